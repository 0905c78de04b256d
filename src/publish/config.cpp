/*
 * Loads the publisher's settings from a text file. ReadConfigFile opens and checks the file,
 * collects its bytes and hands them to ParseConfigText, which cuts them into lines and each line
 * into key and value. The first fault ends the work with false and a message that names the file,
 * plus the line for a fault within one.
 */
#include "publish/config.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace publish {
namespace {

// The carriage return counts as space, so files with CRLF line ends parse alike.
bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

std::string trimmed(const std::string& s) {
    std::size_t b = 0, e = s.size();
    while (b < e && isSpace(s[b])) ++b;
    while (e > b && isSpace(s[e - 1])) --e;
    return s.substr(b, e - b);
}

bool validKey(const std::string& key) {
    if (key.empty()) return false;
    for (const char c : key)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
    return true;
}

} // namespace

bool ParseConfigText(const std::string& text, const std::string& name,
                     std::vector<ConfigEntry>& entries, std::string& error) {
    // Earlier results are dropped, but entries read before a fault stay in the list; use it only
    // after a true result.
    entries.clear();
    if (text.size() > kConfigMaxBytes) {
        error = name + ": larger than " + std::to_string(kConfigMaxBytes) + " bytes";
        return false;
    }
    std::size_t at = 0;
    for (int lineNo = 1; at < text.size(); ++lineNo) {
        // A last line without a newline still counts. In "a=1\nb=2" the second search finds
        // nothing, end becomes 7 and at 8, which ends the loop.
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string raw = text.substr(at, end - at);
        at = end + 1;
        const std::string where = name + ":" + std::to_string(lineNo) + ": ";
        if (raw.size() > kConfigMaxLine) {
            error = where + "line longer than " + std::to_string(kConfigMaxLine) + " bytes";
            return false;
        }
        if (raw.find('\0') != std::string::npos) {
            error = where + "a NUL byte in the line";
            return false;
        }
        const std::string line = trimmed(raw);
        if (line.empty() || line[0] == '#') continue;
        // The first '=' splits, so "a = b=c" gives the value "b=c". An empty value is accepted,
        // and repeated keys are all kept in file order.
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos) {
            error = where + "expected 'key = value'";
            return false;
        }
        ConfigEntry entry{trimmed(line.substr(0, eq)), trimmed(line.substr(eq + 1)), lineNo};
        if (!validKey(entry.key)) {
            error = where + "'" + entry.key + "' is no key (lower-case letters, digits, '-')";
            return false;
        }
        entries.push_back(std::move(entry));
    }
    return true;
}

bool ReadConfigFile(const std::string& path, std::vector<ConfigEntry>& entries,
                    std::string& error) {
    // O_NONBLOCK: a named pipe given by mistake must not hang the start.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    // Checks the open descriptor, not the path, so the file tested is the one read.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        error = path + ": not a regular file";
        return false;
    }
    std::string text;
    char buf[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // The message is built before close, which may change errno.
            error = path + ": " + std::strerror(errno);
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        text.append(buf, static_cast<std::size_t>(n));
        // One block past the limit is enough; ParseConfigText then reports the size.
        if (text.size() > kConfigMaxBytes) break;
    }
    ::close(fd);
    return ParseConfigText(text, path, entries, error);
}

} // namespace publish
