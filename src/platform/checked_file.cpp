/*
 * Reads and writes files whose names may lead to something other than a regular file. Paths are
 * checked with stat before opening and the descriptor with fstat afterwards, since the name may
 * point elsewhere by then. ReplaceFileContent instead writes a temporary file through WriteAllTo
 * and renames it over the target. Failures come back as a short text in *error, which success
 * leaves untouched.
 */
#include "platform/checked_file.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

// Uses a larger unit only for exact multiples, so a limit is not rounded: 65536 gives "64 KiB",
// 1536 stays "1536 bytes".
std::string sizeText(std::size_t bytes) {
    constexpr std::size_t kMiB = 1024 * 1024;
    if (bytes >= kMiB && bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MiB";
    if (bytes >= 1024 && bytes % 1024 == 0) return std::to_string(bytes / 1024) + " KiB";
    return std::to_string(bytes) + " bytes";
}

std::string errnoText(int err) {
    return std::strerror(err);
}

// Past a file-size limit the kernel would kill the process instead of failing the write.
void failWritesPastTheSizeLimit() {
    // With the signal ignored, write fails with EFBIG and the caller gets a reason. The setting
    // holds for the whole process.
    std::signal(SIGXFSZ, SIG_IGN);
}

// "a/b.dat" gives "a", "/b.dat" gives "/" and a bare "b.dat" gives ".", so the result can be
// opened as a folder.
std::string directoryOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

mode_t newFileMode() {
    // umask can be read only by setting it, so it is put back at once. A mask of 022 gives new
    // files 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

} // namespace

std::string FileKindText(unsigned mode) {
    if (S_ISREG(mode)) return std::string();
    if (S_ISFIFO(mode)) return "it is a named pipe";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "it is a device";
    if (S_ISDIR(mode)) return "it is a folder";
    if (S_ISSOCK(mode)) return "it is a socket";
    return "it is no regular file";
}

std::string NotRegularFileText(const std::string& path) {
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return std::string();
    return FileKindText(st.st_mode);
}

bool ReadWholeFile(const std::string& path, std::size_t maxBytes, std::string* content,
                   std::string* error) {
    // Looked at before it is opened: opening a serial device alone sets its lines.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        *error = errnoText(errno);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        *error = FileKindText(st.st_mode);
        return false;
    }
    // Without blocking: a pipe put there since would otherwise wait for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        *error = errnoText(errno);
        return false;
    }
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        *error = FileKindText(st.st_mode);
        ::close(fd);
        return false;
    }
    // Refuses early by the reported size, before that much memory is taken.
    if (static_cast<unsigned long long>(st.st_size) > maxBytes) {
        *error = "it is larger than " + sizeText(maxBytes);
        ::close(fd);
        return false;
    }
    // The size is only a hint (a file may grow while read, /proc tells 0): the limit holds.
    std::string text;
    // The extra byte lets a file of the reported size reach its end without growing the buffer:
    // 100 bytes fill 100 of 101, and the next read returns 0.
    text.resize(static_cast<std::size_t>(st.st_size) + 1);
    std::size_t got = 0;
    for (;;) {
        if (got == text.size()) {
            // The buffer stops at maxBytes + 1, where one byte too many proves the file too large.
            // With a limit of 10000 and a reported size of 0 it grows 1, 4098, 10001, then the
            // loop ends and the check below refuses.
            if (text.size() > maxBytes) break;
            text.resize(std::min(maxBytes + 1, text.size() * 2 + 4096));
        }
        const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *error = errnoText(errno);
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (got > maxBytes) {
        *error = "it is larger than " + sizeText(maxBytes);
        return false;
    }
    // Cuts off the unused tail. *content is assigned only after this, so a failed read leaves it
    // as it was.
    text.resize(got);
    *content = std::move(text);
    return true;
}

bool CheckLineLengths(std::string_view text, std::size_t maxLineBytes, std::string* error) {
    std::size_t start = 0;
    std::size_t line = 1;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        if (end - start > maxLineBytes) {
            *error = "line " + std::to_string(line) + " is longer than " + sizeText(maxLineBytes);
            return false;
        }
        start = end + 1;
        ++line;
    }
    return true;
}

int OpenOutputFile(const std::string& path, bool append, std::string* error) {
    failWritesPastTheSizeLimit();
    struct stat st {};
    // A failed stat is no refusal here: the name may be new, and open reports any other trouble.
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        *error = FileKindText(st.st_mode);
        return -1;
    }
    // Not emptied on opening: what turns out to be no regular file is left as it was.
    const int fd = ::open(
        path.c_str(),
        O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (append ? O_APPEND : 0), 0666);
    if (fd < 0) {
        // A pipe without a reader refuses a writer that does not wait.
        *error = errno == ENXIO ? std::string("it is a named pipe") : errnoText(errno);
        return -1;
    }
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        *error = FileKindText(st.st_mode);
        ::close(fd);
        return -1;
    }
    // Emptied only now that the descriptor is known to be a regular file; with append the old
    // content stays.
    if (!append && ::ftruncate(fd, 0) != 0) {
        *error = errnoText(errno);
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // The caller owns the descriptor and has to close it.
    return fd;
}

// Goes on after a short write until all bytes are taken. On failure the part already written stays
// in the file, and the descriptor stays open either way.
bool WriteAllTo(int fd, std::string_view bytes, std::string* error) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // A write that takes nothing sets no errno, so it is reported as a full disk instead of
        // being tried forever.
        if (n <= 0) {
            *error = errnoText(n < 0 ? errno : ENOSPC);
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool ReplaceFileContent(const std::string& path, std::string_view bytes, std::string* error,
                        bool* written) {
    failWritesPastTheSizeLimit();
    // Set before the first check, so each refusal ahead of the temporary file reports false.
    if (written) *written = false;
    if (path.empty()) {
        *error = "no file name";
        return false;
    }
    if (path.size() >= kMaxPathBytes) {
        *error = errnoText(ENAMETOOLONG);
        return false;
    }
    // A symbolic link stays and the file it names gets the new content.
    std::string target = path;
    struct stat st {};
    const bool exists = ::stat(path.c_str(), &st) == 0;
    struct stat lst {};
    if (::lstat(path.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
        if (!exists) {
            *error = "it is a symbolic link to nothing";
            return false;
        }
        char real[PATH_MAX];
        if (::realpath(path.c_str(), real) == nullptr) {
            *error = errnoText(errno);
            return false;
        }
        // The temporary file then lies beside the real file, and the rename replaces that file
        // rather than the link.
        target = real;
    }
    if (exists && !S_ISREG(st.st_mode)) {
        *error = FileKindText(st.st_mode);
        return false;
    }
    // mkostemp creates files with mode 0600, so the old file's permissions, or the usual ones for
    // a new file, are set explicitly later.
    const mode_t mode = exists ? (st.st_mode & 07777) : newFileMode();
    const std::string dir = directoryOf(target);
    std::string temp = dir + "/." + nameOf(target) + ".XXXXXX";
    // The temporary name is 8 bytes longer than the target's: the leading dot and ".XXXXXX". With
    // a NAME_MAX of 255, a name may have up to 247 bytes.
    if (temp.size() >= kMaxPathBytes || nameOf(target).size() + 8 > NAME_MAX) {
        // No room for a temporary name beside it: the name itself is too long.
        *error = errnoText(ENAMETOOLONG);
        return false;
    }
    // Replaces the X characters in temp with the name really used, which the rename and the unlink
    // need.
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        *error = errnoText(errno);
        return false;
    }
    // Stays true even if a later step fails: it tells that the folder accepts files, not that the
    // content was replaced.
    if (written) *written = true;
    std::string why;
    bool ok = true;
    // Keeps the first reason, so a later close error does not hide what went wrong before.
    const auto failed = [&](const std::string& reason) {
        if (ok) why = reason;
        ok = false;
    };
    if (::fchmod(fd, mode) != 0) failed(errnoText(errno));
    if (ok && !WriteAllTo(fd, bytes, &why)) ok = false;
    // On the disk before the rename, so a power loss leaves the old file or the new one.
    if (ok && ::fsync(fd) != 0) failed(errnoText(errno));
    // Closed on failure too, so the descriptor is not leaked; an error here also stops the rename,
    // as close may report a late write error.
    if (::close(fd) != 0) failed(errnoText(errno));
    if (ok && ::rename(temp.c_str(), target.c_str()) != 0) failed(errnoText(errno));
    // The target still has its old content here, so removing the temporary file is all the cleanup
    // needed.
    if (!ok) {
        ::unlink(temp.c_str());
        *error = why;
        return false;
    }
    // Syncing the folder puts the rename itself on the disk. A failure is ignored, because the new
    // content is already in place under its name.
    const int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

} // namespace platform
