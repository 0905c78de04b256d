// The text of a settings file: INI sections of key=value lines, read and written as Qt's INI
// settings format does for texts ("[port]" then "device=/dev/ttyUSB0" is the key
// "port/device"). Reading is strict: a file with one line that is none of a section, a
// key=value, a ';' comment or a blank line is no settings file, so it is never written over.
// Plain C++.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

namespace platform {

using SettingsValues = std::map<std::string, std::string>;

// A settings file is small; one larger than this is not read.
constexpr std::size_t kMaxSettingsBytes = 1024 * 1024;

// True with every key and value; false with the reason ("line 3: no key=value") when a line
// does not belong in a settings file or the text is no UTF-8.
bool ParseSettingsText(std::string_view text, SettingsValues* values, std::string* error);
// The file's text: keys without a group under [General] first, then one section per group.
std::string FormatSettingsText(const SettingsValues& values);

} // namespace platform
