/*
 * Converts between a text of thirty unsigned decimals and the two 15-word sets the sensor stores.
 * Reading loads the file under a size cap and passes its content to the parser, which fills a
 * local object and copies it to the caller only after the last check, so a failure leaves the
 * caller's data untouched. Values keep 32 bits here and are cut to 16 only when a set is taken
 * out.
 */
#include "sim/param_file.h"

#include <cerrno>
#include <cstring>
#include <sstream>

#include "platform/checked_file.h"

namespace sim {
namespace {

bool isBlank(char c) {
    // The carriage return counts as blank because getline leaves it at the end of a CRLF line.
    return c == ' ' || c == '\t' || c == '\r';
}

} // namespace

Words15 ParameterFile::set1() const {
    Words15 w{};
    // The cast keeps the value modulo 65536: 65537 in the file becomes word 1, with no error.
    for (std::size_t k = 0; k < kDataWords; ++k) w[k] = static_cast<std::uint16_t>(values[k]);
    return w;
}

Words15 ParameterFile::set2() const {
    Words15 w{};
    for (std::size_t k = 0; k < kDataWords; ++k)
        w[k] = static_cast<std::uint16_t>(values[kDataWords + k]);
    return w;
}

bool parseParameterText(const std::string& text, const std::string& name, ParameterFile& out,
                        std::string& error) {
    ParameterFile parsed;
    std::size_t count = 0;
    std::size_t lineNo = 0;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        ++lineNo;
        std::size_t i = 0;
        while (i < line.size() && isBlank(line[i])) ++i;
        if (i == line.size()) continue; // blank lines carry no value
        std::uint64_t value = 0;
        std::size_t digits = 0;
        while (i < line.size() && line[i] >= '0' && line[i] <= '9') {
            value = value * 10 + static_cast<std::uint64_t>(line[i] - '0');
            // Tested after each digit, so the 64-bit value cannot overflow: 4294967295 passes,
            // 4294967296 is refused.
            if (value > 0xFFFFFFFFull) {
                error = name + ": line " + std::to_string(lineNo) +
                        ": value does not fit 32 bits unsigned";
                return false;
            }
            ++i;
            ++digits;
        }
        while (i < line.size() && isBlank(line[i])) ++i;
        // Refuses signs, fractions and a second number on the line.
        if (digits == 0 || i != line.size()) {
            error = name + ": line " + std::to_string(lineNo) + ": not an unsigned decimal value";
            return false;
        }
        // Guards the array index below; blank lines after the thirtieth value are still accepted.
        if (count == kParameterFileValues) {
            error = name + ": more than 30 values (line " + std::to_string(lineNo) + ")";
            return false;
        }
        parsed.values[count++] = static_cast<std::uint32_t>(value);
    }
    if (count < kParameterFileValues) {
        error = name + ": only " + std::to_string(count) + " of 30 values";
        return false;
    }
    out = parsed;
    return true;
}

bool readParameterFile(const std::string& path, ParameterFile& out, std::string& error) {
    // Thirty numbers: a pipe, a device or a file without end is refused unread.
    constexpr std::size_t kMaxBytes = 1024 * 1024;
    std::string content;
    std::string why;
    if (!platform::ReadWholeFile(path, kMaxBytes, &content, &why)) {
        error = path + ": cannot open (" + why + ")";
        return false;
    }
    return parseParameterText(content, path, out, error);
}

std::string formatParameterText(const ParameterFile& file) {
    std::string text;
    for (auto v : file.values) {
        std::string s = std::to_string(v);
        // Ten digits hold the largest 32-bit value; 221 gets seven blanks.
        if (s.size() < 10) text.append(10 - s.size(), ' ');
        text += s;
        text += '\n';
    }
    return text;
}

} // namespace sim
