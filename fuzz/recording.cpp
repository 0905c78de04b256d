// Recordings from outside (--replay FILE): the reader takes any bytes, keeps what the replay
// relies on (a request in every exchange, times it can subtract, lines it can name), and
// what it reads written back with the tool's own writers reads again the same. The replay
// then answers the recorded requests, played in order, with the bytes recorded after them
// (one the recording was cut off on with those recorded after another).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "data/recording.h"
#include "data/replay.h"
#include "fuzz_check.h"

namespace {

using data::Exchange;
using data::Recording;
using Bytes = std::vector<std::uint8_t>;

// The number in "line N: why".
std::size_t problemLine(const std::string& problem) {
    FUZZ_CHECK(problem.rfind("line ", 0) == 0);
    const std::size_t colon = problem.find(": ");
    FUZZ_CHECK(colon != std::string::npos && colon > 5 && colon + 2 < problem.size());
    std::size_t n = 0;
    for (std::size_t i = 5; i < colon; ++i) {
        FUZZ_CHECK(problem[i] >= '0' && problem[i] <= '9');
        n = n * 10 + static_cast<std::size_t>(problem[i] - '0');
    }
    return n;
}

struct Lines {
    std::size_t count = 0;   // as the reader numbers them
    std::size_t records = 0; // neither empty nor a comment
    std::vector<std::size_t> tooLong;
};

Lines linesOf(std::string_view text) {
    Lines l;
    while (!text.empty()) {
        const std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
        ++l.count;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line.front() == '#') continue;
        ++l.records;
        if (line.size() > data::kMaxLineLength) l.tooLong.push_back(l.count);
    }
    return l;
}

void checkShape(const Recording& r, std::string_view text) {
    const Lines lines = linesOf(text);
    FUZZ_CHECK(r.problems.size() <= Recording::kMaxProblems);
    FUZZ_CHECK(r.problems.size() <= r.skippedLines);
    std::size_t previous = 0;
    for (const std::string& p : r.problems) {
        const std::size_t n = problemLine(p);
        FUZZ_CHECK(n > previous && n <= lines.count);
        previous = n;
    }
    std::size_t chunks = 0;
    previous = 0;
    for (const Exchange& e : r.exchanges) {
        FUZZ_CHECK(e.line > previous && e.line <= lines.count);
        previous = e.line;
        FUZZ_CHECK(!e.request.empty());
        // The replay waits chunk.time - e.time; both must be numbers it can subtract.
        FUZZ_CHECK(std::isfinite(e.time) && e.time >= 0);
        for (const data::ReplyChunk& c : e.reply) {
            FUZZ_CHECK(!c.bytes.empty());
            FUZZ_CHECK(std::isfinite(c.time) && c.time >= 0);
        }
        chunks += e.reply.size();
    }
    // Every record line is an exchange, a reply, the port's story or skipped; at most once.
    FUZZ_CHECK(r.exchanges.size() + chunks + r.skippedLines <= lines.records);
    // An over-long line is skipped, whatever it holds.
    FUZZ_CHECK(r.skippedLines >= lines.tooLong.size());
    for (std::size_t n : lines.tooLong)
        for (const Exchange& e : r.exchanges) FUZZ_CHECK(e.line != n);
}

bool nearTime(double back, double t) {
    // The format keeps microseconds.
    return std::abs(back - t) <=
           5.0001e-7 + std::abs(t) * 4 * std::numeric_limits<double>::epsilon();
}

bool fits(const std::string& line) {
    return line.size() - 1 <= data::kMaxLineLength; // without its '\n'
}

// The exchanges whose lines the writers keep within the reader's limit, written back as the
// recorder writes them; the rest are left out.
std::string writeBack(const Recording& r, std::vector<const Exchange*>& written,
                      std::size_t& lineCount) {
    std::string text = std::string(data::kRecordingMagic) + "\n" +
                       data::FormatOpenLine(0, 1, "/dev/pts/0\r\n") + "# a comment\r\n";
    lineCount = 3;
    for (const Exchange& e : r.exchanges) {
        std::string lines =
            data::FormatBytesLine('W', e.time, 1, e.request.data(), e.request.size());
        bool all = fits(lines);
        for (const data::ReplyChunk& c : e.reply) {
            const std::string line =
                data::FormatBytesLine('R', c.time, 1, c.bytes.data(), c.bytes.size());
            all = all && fits(line);
            lines += line;
        }
        if (!all) continue;
        text += lines;
        lineCount += 1 + e.reply.size();
        written.push_back(&e);
    }
    text += data::FormatCloseLine(r.exchanges.empty() ? 0 : r.exchanges.back().time, 1);
    ++lineCount;
    return text;
}

void roundTrip(const Recording& r, std::size_t extra) {
    std::vector<const Exchange*> written;
    std::size_t lineCount = 0;
    std::string text = writeBack(r, written, lineCount);
    // Last, so that it takes no reply with it: a request line from one below the limit to a
    // few past it (a '\r' before the end of the line does not count). One within is taken.
    const std::size_t length = data::kMaxLineLength - 1 + extra;
    std::string edge = (length - 6) % 2 ? "W 1 01 " : "W 1 1 ";
    edge += std::string(length - edge.size(), 'a');
    if (extra % 2) edge += '\r';
    text += edge;
    const bool taken = length <= data::kMaxLineLength;

    const Recording back = data::ParseRecording(text);
    checkShape(back, text);
    if (taken) {
        FUZZ_CHECK(back.skippedLines == 0 && back.problems.empty());
        FUZZ_CHECK(back.exchanges.size() == written.size() + 1);
        const Exchange& e = back.exchanges.back();
        FUZZ_CHECK(e.line == lineCount + 1 && e.reply.empty());
        FUZZ_CHECK(e.request.size() == (length - (edge[4] == '0' ? 7 : 6)) / 2);
        FUZZ_CHECK(
            std::all_of(e.request.begin(), e.request.end(), [](auto b) { return b == 0xAA; }));
    } else {
        FUZZ_CHECK(back.skippedLines == 1 && back.problems.size() == 1);
        FUZZ_CHECK(back.problems[0] == "line " + std::to_string(lineCount + 1) + ": too long");
        FUZZ_CHECK(back.exchanges.size() == written.size());
    }
    for (std::size_t i = 0; i < written.size(); ++i) {
        const Exchange& a = *written[i];
        const Exchange& b = back.exchanges[i];
        FUZZ_CHECK(a.request == b.request);
        FUZZ_CHECK(nearTime(b.time, a.time));
        FUZZ_CHECK(a.reply.size() == b.reply.size());
        for (std::size_t k = 0; k < a.reply.size(); ++k) {
            FUZZ_CHECK(a.reply[k].bytes == b.reply[k].bytes);
            FUZZ_CHECK(nearTime(b.reply[k].time, a.reply[k].time));
        }
    }
}

// The first exchange at or after `cursor` with this request, else the last one with it
// whose reply is known (the last one with it when none is).
std::size_t expectedExchange(const Recording& r, const data::ReplayDevice& device,
                             const Bytes& request, std::size_t cursor) {
    std::size_t last = r.exchanges.size();
    std::size_t lastKnown = r.exchanges.size();
    for (std::size_t k = 0; k < r.exchanges.size(); ++k) {
        if (r.exchanges[k].request != request) continue;
        if (k >= cursor) return k;
        last = k;
        if (!device.cutOff(k)) lastKnown = k;
    }
    FUZZ_CHECK(last < r.exchanges.size());
    return lastKnown < r.exchanges.size() ? lastKnown : last;
}

Bytes replyBytes(const Exchange& e) {
    Bytes all;
    for (const data::ReplyChunk& c : e.reply) all.insert(all.end(), c.bytes.begin(), c.bytes.end());
    return all;
}

// Requests of a whole frame, played in order twice (the second time past the end): each is
// answered with the reply recorded for it, after its recorded delay, byte for byte.
void replay(const Recording& r, std::size_t takeSize) {
    data::ReplayDevice device(r, [](const std::string& line) {
        FUZZ_CHECK(line.rfind("replay: ", 0) == 0 && line.find('\n') == std::string::npos);
    });
    FUZZ_CHECK(device.exchangeCount() == r.exchanges.size());
    std::size_t cursor = 0;
    double now = 0;
    Bytes out(takeSize);
    for (int pass = 0; pass < 2; ++pass) {
        for (const Exchange& e : r.exchanges) {
            if (e.request.size() != data::ReplayDevice::kFrameLength) continue;
            now += 1;
            const std::size_t k = expectedExchange(r, device, e.request, cursor);
            cursor = std::max(cursor, k + 1);
            const Exchange& chosen = r.exchanges[k];
            device.hostWrite(e.request.data(), e.request.size(), now);
            FUZZ_CHECK(device.position() == cursor);
            FUZZ_CHECK(device.mismatched() == 0);
            if (device.cutOff(k)) {
                // Cut off before its reply: another exchange's known reply, or nothing.
                Bytes got;
                while (device.nextDue() != VirtualDevice::never) {
                    FUZZ_CHECK(device.nextDue() >= now);
                    const std::size_t n =
                        device.takeDue(VirtualDevice::never, out.data(), out.size());
                    FUZZ_CHECK(n > 0 && n <= out.size());
                    got.insert(got.end(), out.begin(), out.begin() + static_cast<long>(n));
                }
                bool fromAnother = got.empty();
                for (std::size_t j = 0; j < r.exchanges.size() && !fromAnother; ++j)
                    fromAnother = j != k && !device.cutOff(j) && replyBytes(r.exchanges[j]) == got;
                FUZZ_CHECK(fromAnother);
                continue;
            }

            // Each chunk is due after its recorded delay from the request, and never before
            // the chunk ahead of it.
            Bytes expected;
            std::vector<double> dues; // of each expected byte
            double due = now;
            for (const data::ReplyChunk& c : chosen.reply) {
                due = std::max(due, now + std::max(0.0, c.time - chosen.time));
                expected.insert(expected.end(), c.bytes.begin(), c.bytes.end());
                dues.insert(dues.end(), c.bytes.size(), due);
            }
            Bytes got;
            while (got.size() < expected.size()) {
                FUZZ_CHECK(device.nextDue() == dues[got.size()]);
                const std::size_t n = device.takeDue(VirtualDevice::never, out.data(), out.size());
                FUZZ_CHECK(n > 0 && n <= out.size() && got.size() + n <= expected.size());
                got.insert(got.end(), out.begin(), out.begin() + static_cast<long>(n));
            }
            FUZZ_CHECK(device.nextDue() == VirtualDevice::never);
            FUZZ_CHECK(got == expected);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const Recording r = data::ParseRecording(text);
    checkShape(r, text);
    const std::uint8_t pick = size > 0 ? data[size - 1] : 0;
    roundTrip(r, pick & 7);
    replay(r, 1 + (pick >> 3));
    return 0;
}
