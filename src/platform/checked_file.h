// Files named by a person: a path may name a named pipe, a device, a folder or a file without
// end. Inputs are read only from regular files and only up to a limit; outputs go only to a
// regular file or a new name, and a whole-file output replaces the old file only once the
// new one is complete and on the disk. Every refusal is a short text that says why
// ("it is a named pipe"), for the caller to put after the path. Plain C++ on POSIX.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// "it is a named pipe", "it is a device", "it is a folder", "it is a socket"; empty for a
// regular file. `mode` is a stat st_mode.
std::string FileKindText(unsigned mode);
// What the path names when that is no regular file (links followed); empty for a regular
// file and for a name that is not there.
std::string NotRegularFileText(const std::string& path);

// Reads a regular file of at most `maxBytes`. False with the reason otherwise: it cannot be
// opened, it is no regular file, or it is larger than the limit.
bool ReadWholeFile(const std::string& path, std::size_t maxBytes, std::string* content,
                   std::string* error);
// False with the reason ("line 3 is longer than 65536 bytes") when a line of `text` is
// longer than `maxLineBytes`.
bool CheckLineLengths(std::string_view text, std::size_t maxLineBytes, std::string* error);

// Opens a regular file or a new name for writing, emptied unless `append`; never blocks on
// a named pipe and never writes into a device. The descriptor, or -1 with the reason.
int OpenOutputFile(const std::string& path, bool append, std::string* error);
// Writes all of `bytes`; false with the reason when the disk takes less.
bool WriteAllTo(int fd, std::string_view bytes, std::string* error);

// Replaces the file at `path` (or the file a symbolic link there names) by `bytes` in one
// step: a temporary file beside it is written, synced and renamed over the old one, so the
// old file stays whole until the new one is. A named pipe, a device or a folder there is
// refused and left alone. False with the reason.
// *written tells whether the temporary file could be made (false: the place refuses files).
bool ReplaceFileContent(const std::string& path, std::string_view bytes, std::string* error,
                        bool* written = nullptr);

// Longest path the system opens, terminating zero included.
constexpr std::size_t kMaxPathBytes = 4096;

} // namespace platform
