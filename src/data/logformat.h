// Text forms of the data page: the CSV measurement log, the saved video line, the numbers
// of the statistics. Plain C++.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace data {

// "2026-12-18T10:00:00.123Z" for milliseconds since 1970 (UTC).
std::string FormatUtc(std::int64_t msSinceEpoch);
// Milliseconds since 1970 now, on the system clock.
std::int64_t UtcNowMs();

// One row of the measurement log, a live frame.
struct LogRow {
    std::int64_t utcMs = 0;
    double seconds = 0; // since the log started
    std::uint16_t value = 0;
    std::int32_t micrometre = 0;
    std::uint16_t value2 = 0; // as the Value 2 display shows it
    std::uint16_t leftEdge = 0;
    std::uint16_t rightEdge = 0;
    double analog = 0; // the value that feeds the analog output
    bool inTolerance = false;
    std::uint16_t setpoint = 0;
    std::uint16_t tolerance = 0;
    std::uint16_t edges = 0;
};
// The column names, one line.
std::string LogColumns();
constexpr int kLogColumns = 12;
void AppendLogRow(std::string& out, const LogRow& row);

// A comment line "# key: text" with the text kept on one line.
std::string CommentLine(std::string_view key, std::string_view text);

// A number of the statistics for people: "—" when undefined, else `decimals` places.
std::string FormatStat(double v, int decimals);
// A value that is whole shows without decimals, others with two.
std::string FormatValue(double v);
// A share 0..1 as "12.5 %".
std::string FormatShare(double share);

} // namespace data
