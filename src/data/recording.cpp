/*
 * Turns serial traffic into lines of text and reads such text back as exchanges, each a write with
 * its replies. A line holds a kind letter, the seconds and the port, then hex bytes or a device
 * name where the kind has them. ParseRecording goes through the text once: a W line opens an
 * exchange and the R lines after it fill that exchange until the next W. A line it can't read is
 * counted and noted, and parsing goes on with the next one.
 */
#include "data/recording.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace data {

namespace {
constexpr char kHex[] = "0123456789abcdef";

std::string timeText(double seconds) {
    // Room for any double: the largest has 309 digits before the point.
    char buf[320];
    // A negative, infinite or NaN time is written as 0.000000, because parseTime refuses such
    // values and the whole line would be lost on reading.
    std::snprintf(buf, sizeof buf, "%.6f", seconds < 0 || !std::isfinite(seconds) ? 0.0 : seconds);
    return buf;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Splits off the next word (up to a space); the rest follows the space.
std::string_view word(std::string_view& rest) {
    // Without a space the whole rest is the word and nothing remains. Two spaces in a row give an
    // empty word, which the number parsers refuse.
    const std::size_t space = rest.find(' ');
    std::string_view w = rest.substr(0, space);
    rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
    return w;
}

bool parseTime(std::string_view w, double* out) {
    double v = 0;
    const auto [end, ec] = std::from_chars(w.data(), w.data() + w.size(), v);
    // The word must be used up, so "1.5s" fails. from_chars also accepts "inf" and "nan", hence
    // the isfinite test.
    if (ec != std::errc() || end != w.data() + w.size() || !std::isfinite(v) || v < 0) return false;
    *out = v;
    return true;
}

bool parsePort(std::string_view w) {
    int v = 0;
    const auto [end, ec] = std::from_chars(w.data(), w.data() + w.size(), v);
    return ec == std::errc() && end == w.data() + w.size() && v >= 1;
}

// "0aff" gives 10 and 255. After a false return `out` may hold old or partial bytes, so the result
// must be tested before they are used.
bool parseHex(std::string_view w, std::vector<std::uint8_t>* out) {
    if (w.empty() || w.size() % 2 != 0) return false;
    out->clear();
    out->reserve(w.size() / 2);
    for (std::size_t i = 0; i < w.size(); i += 2) {
        const int hi = hexValue(w[i]);
        const int lo = hexValue(w[i + 1]);
        if (hi < 0 || lo < 0) return false;
        out->push_back(static_cast<std::uint8_t>(hi * 16 + lo));
    }
    return true;
}

// The line after an exchange's reply tells how long the recording went on past it.
void endExchange(Recording& r, double t) {
    // Only the first such line sets `next`: parsed times are never negative, so the test fails
    // from then on.
    if (!r.exchanges.empty() && r.exchanges.back().next < 0) r.exchanges.back().next = t;
}

void note(Recording& r, std::size_t line, const char* why) {
    // The count goes on past kMaxProblems while the list stops there, which bounds the memory a
    // badly damaged file can take.
    ++r.skippedLines;
    if (r.problems.size() < Recording::kMaxProblems)
        r.problems.push_back("line " + std::to_string(line) + ": " + why);
}
} // namespace

// Kind 'W', 1.5 seconds, port 1 and the bytes 10 and 255 give "W 1.500000 1 0aff".
std::string FormatBytesLine(char kind, double seconds, int port, const std::uint8_t* bytes,
                            std::size_t count) {
    std::string line;
    line.reserve(24 + 2 * count);
    line += kind;
    line += ' ';
    line += timeText(seconds);
    line += ' ';
    line += std::to_string(port);
    line += ' ';
    for (std::size_t i = 0; i < count; ++i) {
        line += kHex[bytes[i] >> 4];
        line += kHex[bytes[i] & 0xF];
    }
    line += '\n';
    return line;
}

std::string FormatOpenLine(double seconds, int port, std::string_view device) {
    std::string line = "O " + timeText(seconds) + ' ' + std::to_string(port) + ' ';
    // The device name stays on its line whatever it holds.
    for (char c : device) line += (c == '\n' || c == '\r') ? '?' : c;
    line += '\n';
    return line;
}

std::string FormatCloseLine(double seconds, int port) {
    return "C " + timeText(seconds) + ' ' + std::to_string(port) + '\n';
}

Recording ParseRecording(std::string_view text) {
    Recording r;
    std::size_t lineNo = 0;
    std::vector<std::uint8_t> bytes;
    while (!text.empty()) {
        const std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
        // Counted before blank and comment lines are passed over, so a noted number matches the
        // line in the file.
        ++lineNo;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line.front() == '#') continue;
        if (line.size() > kMaxLineLength) {
            note(r, lineNo, "too long");
            continue;
        }
        std::string_view rest = line;
        const std::string_view kind = word(rest);
        double t = 0;
        // A line that starts with a space gives an empty kind; stopping it here keeps kind.front()
        // below valid.
        if (kind.size() != 1) {
            note(r, lineNo, "unknown kind");
            continue;
        }
        if (!parseTime(word(rest), &t)) {
            note(r, lineNo, "no valid time");
            continue;
        }
        if (!parsePort(word(rest))) {
            note(r, lineNo, "no valid port");
            continue;
        }
        switch (kind.front()) {
        case 'W':
        case 'R':
            if (!parseHex(rest, &bytes)) {
                note(r, lineNo, "bytes are no even run of hex digits");
                continue;
            }
            if (kind.front() == 'W') {
                endExchange(r, t);
                r.exchanges.push_back({t, bytes, {}, lineNo});
            } else if (r.exchanges.empty()) {
                note(r, lineNo, "a read before the first write");
            } else {
                // Each R line stays a separate piece with its own time, so the pacing of a reply
                // is kept.
                r.exchanges.back().reply.push_back({t, bytes});
            }
            break;
        case 'O':
        case 'C':
            endExchange(r, t); // the port's story; the replay needs only how long it went on
            break;
        default:
            note(r, lineNo, "unknown kind");
            break;
        }
    }
    return r;
}

} // namespace data
