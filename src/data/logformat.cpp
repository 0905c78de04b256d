/*
 * Builds the log's text from plain values, with no state between calls. LogColumns and
 * AppendLogRow must list the same twelve fields in the same order. Undefined statistics come out
 * as a dash, so a NaN never reaches the display as a number.
 */
#include "data/logformat.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace data {

std::string FormatUtc(std::int64_t ms) {
    std::int64_t secs = ms / 1000;
    int milli = static_cast<int>(ms % 1000);
    // The remainder takes the sign of ms, so times before 1970 borrow a second: -1 gives 0 s and
    // -1 ms, which becomes -1 s and 999 ms.
    if (milli < 0) {
        milli += 1000;
        --secs;
    }
    const std::time_t t = static_cast<std::time_t>(secs);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[96];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, milli);
    return buf;
}

std::int64_t UtcNowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::string LogColumns() {
    return "time_utc,seconds,value,value_um,value2,left_edge,right_edge,analog,in_tolerance,"
           "setpoint,tolerance,edges\n";
}

void AppendLogRow(std::string& out, const LogRow& r) {
    char buf[192];
    // Starts with a comma because the time stamp goes in front of it below.
    const int n = std::snprintf(buf, sizeof buf, ",%.3f,%u,%d,%u,%u,%u,%.0f,%d,%u,%u,%u\n",
                                r.seconds, r.value, r.micrometre, r.value2, r.leftEdge, r.rightEdge,
                                r.analog, r.inTolerance ? 1 : 0, r.setpoint, r.tolerance, r.edges);
    out += FormatUtc(r.utcMs);
    if (n > 0) out.append(buf, static_cast<std::size_t>(n));
}

std::string CommentLine(std::string_view key, std::string_view text) {
    std::string line = "# ";
    line += key;
    line += ": ";
    for (char c : text) {
        // Where char is signed, UTF-8 bytes would be negative and count as control characters
        // without this cast.
        const auto u = static_cast<unsigned char>(c);
        line += (u < 0x20 || u == 0x7F) ? ' ' : c;
    }
    line += '\n';
    return line;
}

std::string FormatStat(double v, int decimals) {
    if (!std::isfinite(v)) return "\u2014";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

std::string FormatValue(double v) {
    if (!std::isfinite(v)) return "\u2014";
    // 12.0 gives "12", 12.5 gives "12.50".
    return FormatStat(v, std::floor(v) == v ? 0 : 2);
}

std::string FormatShare(double share) {
    if (!std::isfinite(share)) return "\u2014";
    return FormatStat(100.0 * share, 1) + " %";
}

} // namespace data
