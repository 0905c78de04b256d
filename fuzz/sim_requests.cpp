// The simulator's side of the line: request bytes from the host in chunks at any pace
// (garbage, partial frames left to go idle, whole requests of every command), control lines
// as korvant-sim reads them from its standard input, replies taken off the line as time
// goes on. The receiver takes a whole request after an idle line whatever came before, the
// reply bytes come in time order and never after a hang-up, and the counters add up.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "sim/control.h"
#include "sim/profiles.h"
#include "sim/protocol.h"
#include "sim/sensor_model.h"

namespace {

// Beyond this the harness closes the port, as a host that stops reading would be cut off;
// it keeps a run within memory when a control line asks for long replies on every request.
constexpr std::size_t kMaxPendingOutput = 1u << 20;

const char* const kControlWords[] = {
    "object",
    "edges",
    "oscillate",
    "profile",
    "fault",
    "faults",
    "hangup",
    "set",
    "counters",
    "help",
    "quit",
    "none",
    "one",
    "two",
    "left",
    "right",
    "off",
    "clear",
    "noreply",
    "short",
    "long",
    "badsync",
    "badecho",
    "garbage",
    "delay",
    "silence",
    "always",
    "cmd=8",
    "count=3",
    "bytes=40",
    "ms=30",
    "value=0x55",
    "processing-ms",
    "power-frames",
    "track-frames",
    "power-target",
    "reply-to-writes",
    "in0",
    "0",
    "1",
    "2",
    "65535",
    "0.5",
    "1e9",
    "-1",
    "nan",
};

std::string controlLine(FuzzedDataProvider& in) {
    if (in.ConsumeBool()) return in.ConsumeRandomLengthString(48);
    std::string line;
    const int words = in.ConsumeIntegralInRange(1, 5);
    for (int i = 0; i < words; ++i) {
        if (i) line += ' ';
        if (i == 1 && in.ConsumeBool()) {
            const auto& profiles = sim::sensorProfiles();
            line += profiles[in.ConsumeIntegralInRange<std::size_t>(0, profiles.size() - 1)].name;
        } else {
            line += in.PickValueInArray(kControlWords);
        }
    }
    return line;
}

struct Run {
    sim::SensorModel model;
    double now = 0.0;
    double rxFree = 0.0;   // when the host-to-sensor line is free again
    double lastDue = 0.0;  // due time of the last reply byte taken
    std::size_t given = 0; // request bytes handed to the sensor before it went away
    explicit Run(const sim::ModelOptions& o) : model(o) {}
};

void send(Run& r, const std::uint8_t* bytes, std::size_t count) {
    if (count == 0) return;
    if (!r.model.hungUp(r.now)) r.given += count;
    r.model.receive(bytes, count, r.now);
    const double bt = r.model.options().paced ? sim::kByteTime : 0.0;
    r.rxFree = std::max(r.now, r.rxFree) + static_cast<double>(count) * bt;
}

void takeReplies(Run& r, std::size_t max) {
    std::vector<std::uint8_t> out(max);
    const auto& pending = r.model.pendingOutput();
    std::size_t due = 0;
    for (const auto& b : pending) {
        if (b.due > r.now) break;
        ++due;
    }
    const std::size_t expected = std::min(due, max);
    const double lastDue = expected > 0 ? pending[expected - 1].due : r.lastDue;
    const std::size_t n = r.model.takeDue(r.now, out.data(), max);
    FUZZ_CHECK(n == expected);
    r.lastDue = lastDue;
}

// A well-formed request after an idle line: taken whatever was on the line before.
void cleanRequest(Run& r, FuzzedDataProvider& in) {
    const double gap = r.model.options().frameGap + 2 * sim::kByteTime;
    r.now = std::max(r.now, r.rxFree + gap);
    sim::Words15 words{};
    for (auto& w : words) w = in.ConsumeIntegral<std::uint16_t>();
    const auto command = in.ConsumeIntegralInRange<std::uint16_t>(0, sim::kLastCommand + 2);
    const auto argument = in.ConsumeIntegralInRange<std::uint16_t>(0, 300);
    const sim::Frame f = sim::buildRequest(command, argument, words);
    const sim::Counters before = r.model.counters();
    const bool quiet = r.model.faults().empty() && !std::isfinite(r.model.hangUpTime());
    send(r, f.data(), f.size());
    if (!quiet) return;
    const sim::Counters& after = r.model.counters();
    if (command >= 1 && command <= sim::kLastCommand) {
        FUZZ_CHECK(after.requests[command] == before.requests[command] + 1);
        const bool answered = !(command == sim::CMD_WRITERAM || command == sim::CMD_WRITEEEPROM) ||
                              r.model.options().replyToWrites;
        FUZZ_CHECK(after.replies[command] == before.replies[command] + (answered ? 1 : 0));
    } else {
        FUZZ_CHECK(after.unknownRequests == before.unknownRequests + 1);
    }
}

void checkLine(const Run& r) {
    const auto& pending = r.model.pendingOutput();
    double previous = r.lastDue;
    for (const auto& b : pending) {
        FUZZ_CHECK(b.due >= previous); // one transmitter: bytes leave in order
        FUZZ_CHECK(b.due <= r.model.hangUpTime());
        previous = b.due;
    }
    const sim::Counters& c = r.model.counters();
    std::size_t frames = c.unknownRequests;
    for (auto n : c.requests) frames += n;
    FUZZ_CHECK(frames * sim::kFrameSize + c.droppedBytes <= r.given);
    FUZZ_CHECK(r.model.log().size() <= r.model.options().maxLogRecords);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    sim::ModelOptions options;
    options.paced = in.ConsumeBool();
    options.replyToWrites = in.ConsumeBool();
    options.maxLogRecords = in.ConsumeIntegralInRange<std::size_t>(1, 200);
    options.autoPowerFrames = in.ConsumeIntegralInRange(0u, 30u);
    options.autoTrackFrames = in.ConsumeIntegralInRange(0u, 30u);
    Run r(options);
    r.model.setLogSink(
        [](const sim::LogRecord& rec) { FUZZ_CHECK(!sim::formatLogLine(rec).empty()); });

    while (in.remaining_bytes() > 0) {
        switch (in.ConsumeIntegralInRange(0, 7)) {
        case 0:
        case 1: { // bytes as the host writes them
            const std::vector<std::uint8_t> bytes =
                in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange<std::size_t>(1, 72));
            send(r, bytes.data(), bytes.size());
            break;
        }
        case 2:
            cleanRequest(r, in);
            break;
        case 3: { // a request split in two writes with a pause between
            const sim::Frame f =
                sim::buildRequest(in.ConsumeIntegralInRange<std::uint16_t>(1, sim::kLastCommand),
                                  in.ConsumeIntegral<std::uint16_t>());
            const std::size_t cut = in.ConsumeIntegralInRange<std::size_t>(0, f.size());
            send(r, f.data(), cut);
            r.now += in.ConsumeIntegralInRange(0, 10) * 0.001;
            send(r, f.data() + cut, f.size() - cut);
            break;
        }
        case 4: { // a control line on standard input
            const sim::ControlResult res = sim::runControlLine(r.model, controlLine(in), r.now);
            FUZZ_CHECK(res.ok || res.text.rfind("error: ", 0) == 0);
            break;
        }
        case 5: // time passes
            r.now += in.ConsumeIntegralInRange(0, 3000) * 0.001;
            break;
        case 6:
            takeReplies(r, in.ConsumeIntegralInRange<std::size_t>(1, 800));
            break;
        case 7: // the port is closed and opened again
            r.model.resetLine();
            r.rxFree = 0.0;
            r.lastDue = 0.0;
            break;
        }
        if (r.model.pendingOutput().size() > kMaxPendingOutput) {
            r.model.resetLine();
            r.rxFree = 0.0;
            r.lastDue = 0.0;
        }
        checkLine(r);
    }
    r.model.flushLogSink();
    // Every reply byte scheduled leaves the sensor in the end.
    if (!r.model.pendingOutput().empty())
        r.now = std::max(r.now, r.model.pendingOutput().back().due);
    takeReplies(r, r.model.pendingOutput().size() + 1);
    FUZZ_CHECK(r.model.pendingOutput().empty());
    return 0;
}
