// Recordings of the serial line: every byte the tool wrote and read, with time stamps, in a
// line-based text format (README, "Recording format"), and its reader. Plain C++.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace data {

constexpr const char* kRecordingMagic = "# KORVANT-Scope recording 1";

// One line of the format: "W 12.345678 1 0055000800..." (kind W or R, time in seconds since
// the recording started, port, the bytes in hex).
std::string FormatBytesLine(char kind, double seconds, int port, const std::uint8_t* bytes,
                            std::size_t count);
// "O 0.000000 1 /dev/ttyUSB0" and "C 12.500000 1".
std::string FormatOpenLine(double seconds, int port, std::string_view device);
std::string FormatCloseLine(double seconds, int port);

struct ReplyChunk {
    double time = 0; // when the tool read it
    std::vector<std::uint8_t> bytes;
};

// A request and whatever the tool read after it, up to the next request.
struct Exchange {
    double time = 0;
    std::vector<std::uint8_t> request;
    std::vector<ReplyChunk> reply;
    std::size_t line = 0; // of the request, from 1
    // When the recording went on past the reply: the time of the next request or of the
    // port's next opening or closing; -1 when the recording ends first.
    double next = -1;
};

struct Recording {
    std::vector<Exchange> exchanges;
    // Lines that were skipped, each with its number and why; at most kMaxProblems are kept.
    std::vector<std::string> problems;
    std::size_t skippedLines = 0;
    static constexpr std::size_t kMaxProblems = 20;
};

// Reads a recording. Never fails: a line that does not parse is skipped and noted, and a
// file that is no recording gives no exchanges. Lines longer than kMaxLineLength are
// skipped.
constexpr std::size_t kMaxLineLength = 16384;
Recording ParseRecording(std::string_view text);

} // namespace data
