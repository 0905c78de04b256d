// The replay's timing: recordings made from the input (replies in chunks after any delay,
// bytes long after a reply, requests without a reply, the port closed and opened, a second
// recording joined on with its clock from 0 again), written with the recorder's writers and
// played with requests at any pace, the output taken at any moments. Each byte comes when a
// model of the rule says: after its recorded delay from the request, behind what is still
// on its way of the replies before, except bytes recorded after the tool's whole wait, which
// a later request drops; a request the recording was cut off on, or left unanswered for the
// tool's whole wait, gets nothing.
#include <algorithm>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "common/state.h"
#include "data/recording.h"
#include "data/replay.h"
#include "fuzz_check.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

class Input {
  public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    bool empty() const { return at_ >= size_; }
    // Microseconds: small, around the tool's wait, or long.
    long long span() {
        const std::uint8_t kind = byte();
        const long long v = byte();
        switch (kind % 4) {
        case 0:
            return v * 200; // up to 51 ms
        case 1:
            return 1'400'000 + v * 800; // 1.4 to 1.6 s, across the wait
        case 2:
            return v * 1'000'000; // up to 255 s
        default:
            return v;
        }
    }

  private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

double seconds(long long us) {
    return static_cast<double>(us) / 1e6; // as the format writes and reads it back
}

// A request of its own command for every exchange, so that each answers only for itself.
Bytes requestFor(std::size_t index) {
    Bytes b(data::ReplayDevice::kFrameLength, 0);
    b[1] = 0x55;
    b[2] = static_cast<std::uint8_t>(0x40 + (index >> 8));
    b[3] = static_cast<std::uint8_t>(index);
    return b;
}

struct Made {
    std::string text;
    std::vector<bool> cutOff; // by exchange, from the times as written
};

Made makeRecording(Input& in, std::size_t count) {
    Made m;
    m.text = std::string(data::kRecordingMagic) + "\n" + data::FormatOpenLine(0, 1, "/dev/pts/0");
    long long now = 0;
    long long requestAt = -1;
    bool replied = false;
    // The line after an exchange's reply decides whether its silence was recorded.
    auto endExchange = [&](long long t) {
        if (requestAt < 0) return;
        m.cutOff.push_back(!replied && !(seconds(t) >= seconds(requestAt) + TIMEOUT));
        requestAt = -1;
    };
    for (std::size_t i = 0; i < count && !in.empty(); ++i) {
        const std::uint8_t flags = in.byte();
        if (flags & 0x10) { // the next recording, joined on: its clock starts again
            now = in.byte() * 1000LL;
            endExchange(now);
            m.text += std::string(data::kRecordingMagic) + "\n" +
                      data::FormatOpenLine(seconds(now), 1, "/dev/pts/1");
        } else if (flags & 0x20) { // the port closed and opened again
            now += in.span();
            endExchange(now);
            m.text += data::FormatCloseLine(seconds(now), 1);
            m.text += data::FormatOpenLine(seconds(now), 1, "/dev/pts/0");
        }
        endExchange(now);
        const Bytes request = requestFor(i);
        m.text += data::FormatBytesLine('W', seconds(now), 1, request.data(), request.size());
        requestAt = now;
        replied = false;
        long long t = now;
        for (int c = 0; c < (flags & 3); ++c) {
            t += in.span();
            Bytes chunk(1 + in.byte() % 80, static_cast<std::uint8_t>(i));
            m.text += data::FormatBytesLine('R', seconds(t), 1, chunk.data(), chunk.size());
            replied = true;
        }
        now = t + in.span();
    }
    if (in.byte() & 1) { // the port closed at the end, else the file just ends
        m.text += data::FormatCloseLine(seconds(now), 1);
        endExchange(now);
    }
    endExchange(-1);
    return m;
}

// What the rule says the device holds: chunks in the order they go out, each with its due.
struct Due {
    double due;
    Bytes bytes;
    bool late;
};

void modelAnswer(std::deque<Due>& model, const data::Exchange& e, double now) {
    model.erase(std::remove_if(model.begin(), model.end(),
                               [now](const Due& d) { return d.late && d.due > now; }),
                model.end());
    double last = model.empty() ? now : model.back().due;
    for (const data::ReplyChunk& c : e.reply) {
        const double delay = std::max(0.0, c.time - e.time);
        last = std::max(last, now + delay);
        // Never before its recorded delay after the request it answers.
        FUZZ_CHECK(last >= now + delay);
        model.push_back({last, c.bytes, delay >= TIMEOUT});
    }
}

// Takes what is due by `until` from both and compares them byte for byte, due for due.
void takeUntil(data::ReplayDevice& device, std::deque<Due>& model, double until,
               std::size_t takeSize) {
    Bytes out(takeSize);
    for (;;) {
        const double next = model.empty() ? VirtualDevice::never : model.front().due;
        FUZZ_CHECK(device.nextDue() == next);
        if (next > until) break;
        const std::size_t n = device.takeDue(until, out.data(), out.size());
        FUZZ_CHECK(n > 0 && n <= out.size());
        std::size_t k = 0;
        while (k < n) {
            FUZZ_CHECK(!model.empty() && model.front().due <= until);
            Due& d = model.front();
            const std::size_t part = std::min(n - k, d.bytes.size());
            FUZZ_CHECK(std::equal(out.begin() + static_cast<long>(k),
                                  out.begin() + static_cast<long>(k + part), d.bytes.begin()));
            k += part;
            d.bytes.erase(d.bytes.begin(), d.bytes.begin() + static_cast<long>(part));
            if (d.bytes.empty()) model.pop_front();
        }
    }
    FUZZ_CHECK(device.takeDue(until, out.data(), out.size()) == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in(data, size);
    const std::size_t count = 1 + in.byte() % 48;
    const std::size_t takeSize = 1 + in.byte() % 64;
    const Made made = makeRecording(in, count);
    const data::Recording r = data::ParseRecording(made.text);
    FUZZ_CHECK(r.skippedLines == 0);
    FUZZ_CHECK(r.exchanges.size() == made.cutOff.size());

    data::ReplayDevice device(r, [](const std::string& line) {
        FUZZ_CHECK(line.rfind("replay: ", 0) == 0 && line.find('\n') == std::string::npos);
    });
    for (std::size_t i = 0; i < r.exchanges.size(); ++i)
        FUZZ_CHECK(device.cutOff(i) == made.cutOff[i]);

    // The recorded requests in order, at the input's pace, twice (the second time past the
    // end); the output taken at moments of the input's choosing in between.
    std::deque<Due> model;
    double now = 0;
    for (int pass = 0; pass < 2; ++pass) {
        for (std::size_t i = 0; i < r.exchanges.size(); ++i) {
            const data::Exchange& e = r.exchanges[i];
            device.hostWrite(e.request.data(), e.request.size(), now);
            if (!made.cutOff[i])
                modelAnswer(model, e, now);
            else
                modelAnswer(model, data::Exchange{e.time, e.request, {}, e.line, e.next}, now);
            for (int steps = in.byte() % 4; steps >= 0; --steps) {
                now += seconds(in.span());
                takeUntil(device, model, now, takeSize);
            }
        }
    }
    FUZZ_CHECK(device.mismatched() == 0 && device.skipped() == 0);
    return 0;
}
