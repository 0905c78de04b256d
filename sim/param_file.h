// The tool's parameter file: ASCII, 30 lines, one unsigned decimal value per line (leading
// blanks allowed). Values 1-15 are set 1's words 0-14, values 16-30 set 2's words 0-14.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "sim/protocol.h"

namespace sim {

constexpr std::size_t kParameterFileValues = 30;

struct ParameterFile {
    std::array<std::uint32_t, kParameterFileValues> values{};
    // The sets as the sensor stores them: the low 16 bits of each value.
    Words15 set1() const;
    Words15 set2() const;
};

// Reads and checks the whole file before anything is used. On failure returns false and
// puts a one-line reason naming the file (and the line) into `error`.
bool readParameterFile(const std::string& path, ParameterFile& out, std::string& error);
// Parses file content; `name` only appears in messages.
bool parseParameterText(const std::string& text, const std::string& name, ParameterFile& out,
                        std::string& error);
// The same layout as the tool writes: each value right-aligned in 10 characters.
std::string formatParameterText(const ParameterFile& file);

} // namespace sim
