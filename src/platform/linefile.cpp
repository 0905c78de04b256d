/*
 * Collects text in memory and writes it to a file descriptor, keeping the byte and line counts in
 * step with what the file holds. open() first closes any earlier file, and flush() empties the
 * buffer into the new one. A refused write goes to fail(), which cuts the file back to a whole
 * line and closes it, so the object must be opened again before more can be written.
 */
#include "linefile.h"

#include "checked_file.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

namespace platform {

// A destructor cannot report a failed last write; call close() first to learn of one.
LineFile::~LineFile() {
    std::string ignored;
    close(&ignored);
}

bool LineFile::open(const std::string& path, std::string* error) {
    std::string ignored;
    close(&ignored);
    // A named pipe or a device is refused, never emptied nor waited on.
    const int fd = OpenOutputFile(path, false, error);
    if (fd < 0) return false;
    fd_ = fd;
    path_ = path;
    buffer_.clear();
    written_ = 0;
    lines_ = 0;
    return true;
}

bool LineFile::flush(std::string* error) {
    if (fd_ < 0) {
        buffer_.clear();
        return true;
    }
    std::size_t done = 0;
    while (done < buffer_.size()) {
        const ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // A write of 0 bytes is treated as a full disk, otherwise this loop could turn forever.
        if (n <= 0) return fail(n < 0 ? errno : ENOSPC, done, error);
        done += static_cast<std::size_t>(n);
    }
    written_ += done;
    lines_ += static_cast<std::uint64_t>(std::count(buffer_.begin(), buffer_.end(), '\n'));
    buffer_.clear();
    return true;
}

bool LineFile::fail(int err, std::size_t done, std::string* error) {
    // A short write may have stopped inside a line: that part goes again.
    const std::size_t lastNewline = buffer_.rfind('\n', done == 0 ? 0 : done - 1);
    // With "ab\ncd\n" pending and 5 bytes written, the newline found is at index 2, so whole is 3
    // and "cd" is cut off.
    const std::size_t whole = done == 0 || lastNewline == std::string::npos ? 0 : lastNewline + 1;
    written_ += whole;
    lines_ += static_cast<std::uint64_t>(
        std::count(buffer_.begin(), buffer_.begin() + static_cast<long>(whole), '\n'));
    // Should the cut fail too, the reader still finds every complete line before the rest.
    if (whole != done && ::ftruncate(fd_, static_cast<off_t>(written_)) != 0) {
    }
    ::close(fd_);
    fd_ = -1;
    buffer_.clear();
    *error = std::strerror(err);
    return false;
}

bool LineFile::close(std::string* error) {
    if (fd_ < 0) return true;
    const bool ok = flush(error);
    // A failed flush has already closed the descriptor, which must not be closed twice.
    if (fd_ >= 0) {
        if (::close(fd_) != 0 && ok) {
            *error = std::strerror(errno);
            fd_ = -1;
            return false;
        }
        fd_ = -1;
    }
    return ok;
}

} // namespace platform

bool platform::WriteWholeFile(const std::string& path, std::string_view text, std::string* error) {
    return ReplaceFileContent(path, text, error);
}
