// A text file that grows by whole lines: appended lines wait in memory and reach the disk
// only complete, so whoever reads the file, also after the program was killed, never finds
// half a line at its end. Plain C++.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

class LineFile {
  public:
    LineFile() = default;
    ~LineFile();
    LineFile(const LineFile&) = delete;
    LineFile& operator=(const LineFile&) = delete;

    // Creates the file, or empties an existing one. False with the reason in *error.
    bool open(const std::string& path, std::string* error);
    bool isOpen() const { return fd_ >= 0; }
    const std::string& path() const { return path_; }

    // Text made of whole lines, each ending in '\n'; kept until the next flush.
    void append(std::string_view lines) { buffer_.append(lines); }
    std::size_t pending() const { return buffer_.size(); }
    // Bytes and lines that are in the file.
    std::uint64_t written() const { return written_; }
    std::uint64_t lines() const { return lines_; }

    // Writes what is pending. When the disk refuses (full, file-size limit, I/O error) the
    // file is cut back to its last whole line and closed, and false is returned with the
    // reason; what was written before stays.
    bool flush(std::string* error);
    // Flushes and closes. False, with the reason, when the last lines could not be written.
    bool close(std::string* error);

  private:
    bool fail(int err, std::size_t written, std::string* error);

    int fd_ = -1;
    std::string path_;
    std::string buffer_;
    std::uint64_t written_ = 0;
    std::uint64_t lines_ = 0;
};

// Replaces `path` with `text` in one step: the old file stays until the new one is complete.
// False with the reason in *error.
bool WriteWholeFile(const std::string& path, std::string_view text, std::string* error);

} // namespace platform
