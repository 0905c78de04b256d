#include "data/journal.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "data/logformat.h"

namespace data {

namespace {
std::string csvField(const std::string& s) {
    if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
    std::string out = "\"";
    for (char c : s) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + '"';
}

// Writes all of `text` at the end; on a short or failed write the file is cut back to the
// size it had, so no half line is left.
bool appendWhole(int fd, const std::string& text, std::string* error) {
    struct stat st {};
    const off_t before = fstat(fd, &st) == 0 ? st.st_size : -1;
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int err = n < 0 ? errno : ENOSPC;
            if (before >= 0 && done > 0 && ftruncate(fd, before) != 0) {
                // Nothing more to do: the reason below is what the user needs.
            }
            *error = std::strerror(err);
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}
} // namespace

std::string JournalColumns() {
    return "time_utc,kind,value,detail\n";
}

std::string JournalLine(const JournalEntry& e) {
    return FormatUtc(e.utcMs) + ',' + csvField(e.kind) + ',' + csvField(e.value) + ',' +
           csvField(e.detail) + '\n';
}

Journal::~Journal() {
    close();
}

void Journal::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    path_.clear();
}

bool Journal::open(const std::string& path, std::string* error) {
    close();
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0644);
    if (fd < 0) {
        // A pipe without a reader refuses a writer that does not wait.
        *error = errno == ENXIO ? "it is a named pipe" : std::strerror(errno);
        return false;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        *error = "not a regular file";
        ::close(fd);
        return false;
    }
    // Back to blocking writes: a journal line is small and must go whole.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (st.st_size == 0 && !appendWhole(fd, JournalColumns(), error)) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    path_ = path;
    return true;
}

bool Journal::add(const JournalEntry& e, std::string* error) {
    recent_.push_back(e);
    while (recent_.size() > kKept) recent_.pop_front();
    ++total_;
    if (fd_ < 0) return true;
    if (appendWhole(fd_, JournalLine(e), error)) return true;
    ++unwritten_;
    return false;
}

} // namespace data
