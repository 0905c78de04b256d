// The configuration file of the publisher: one `key = value` a line, `#` starts a comment
// line, blank lines are skipped. Keys are the long options without their dashes.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace publish {

struct ConfigEntry {
    std::string key;
    std::string value;
    int line = 0;
};

// A configuration is a small hand-written file: anything larger is a mistake (a log, a
// device) and is refused before it is read whole.
constexpr std::size_t kConfigMaxBytes = 64 * 1024;
constexpr std::size_t kConfigMaxLine = 1024;

// Splits `text` into entries. False with `error` naming `name` and the line on the first
// fault; the keys are not checked here.
bool ParseConfigText(const std::string& text, const std::string& name,
                     std::vector<ConfigEntry>& entries, std::string& error);

// Reads a regular file of at most kConfigMaxBytes and parses it.
bool ReadConfigFile(const std::string& path, std::vector<ConfigEntry>& entries, std::string& error);

} // namespace publish
