/*
 * Finds the directory the program runs from, keeps the data directory, and carries arrays of
 * numbers to and from files. ArrayToFile and FileToArray check their arguments and the path length
 * before they touch the disk, and leave the conversion between elements and bytes to
 * platform::core. A write builds the whole content in memory and hands it over in one piece; a
 * read fetches the whole file before a value is converted. The two directories are plain shared
 * strings without a lock.
 */
#include "files.h"

#include "checked_file.h"
#include "core_arrays.h"
#include "runtime.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

#include <sys/stat.h>

namespace {

// An array file is text of numbers; far larger is no array file and is not read.
constexpr std::size_t kMaxArrayFileBytes = 16 * 1024 * 1024;

// Takes precedence in GetProjectDir while it is not empty; setting it back to empty returns to
// looking the directory up.
std::string programDirectoryOverride;
std::string dataDirectory;

// Paths are plain file names in the local encoding, never interpreted further.
QString localPath(const char* path) {
    return QFile::decodeName(QByteArray(path));
}

} // namespace

namespace platform {
void SetProgramDirectory(const std::string& dir) {
    programDirectoryOverride = dir;
}
void SetDataDirectory(const std::string& dir) {
    dataDirectory = dir;
}
const std::string& DataDirectory() {
    return dataDirectory;
}
} // namespace platform

// Tries the override, then Qt, then the link of the running process. On any failure after the
// first check the buffer holds an empty string, so a caller that ignores the result still reads a
// terminated one.
int GetProjectDir(char* directory, std::size_t size) {
    if (directory == nullptr || size == 0) return -1;
    std::string dir = programDirectoryOverride;
    if (dir.empty()) {
        if (QCoreApplication::instance() != nullptr) {
            dir =
                QFile::encodeName(QDir::toNativeSeparators(QCoreApplication::applicationDirPath()))
                    .toStdString();
        } else {
            // Qt knows the application's path only once the application object exists; before that
            // the kernel's link to the executable gives it. A failed read leaves dir empty, which
            // ends in -1 below.
            std::error_code ec;
            const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
            if (!ec) dir = exe.parent_path().string();
        }
    }
    while (dir.size() > 1 && (dir.back() == '/' || dir.back() == '\\')) dir.pop_back();
    // The terminating zero needs room too: "/opt/x" has 6 characters and needs a size of at least
    // 7. A longer path is refused, not cut short.
    if (dir.empty() || dir.size() + 1 > size) {
        directory[0] = '\0';
        return -1;
    }
    std::memcpy(directory, dir.c_str(), dir.size() + 1);
    return 0;
}

int ArrayToFile(const char* path, const void* array, int dataType, int numElements, int numGroups,
                int dataOrder, int fileLayout, int columnSeparator, int fieldWidth, int fileType,
                int fileAction) {
    platform::core::ArrayLayout layout;
    if (path == nullptr || *path == '\0' || platform::core::arrayElementSize(dataType) == 0 ||
        !platform::core::makeArrayLayout(numElements, numGroups, dataOrder, fileLayout, &layout) ||
        (array == nullptr && numElements > 0) || columnSeparator < VAL_SEP_NEWLINE ||
        columnSeparator > VAL_SEP_SPACE || fieldWidth < 0 ||
        (fileType != VAL_BINARY && fileType != VAL_ASCII) ||
        (fileAction != VAL_TRUNCATE && fileAction != VAL_APPEND))
        return ARRAYFILE_ERR_ARGUMENT;

    if (std::strlen(path) >= platform::kMaxPathBytes) return ARRAYFILE_ERR_NAME_TOO_LONG;
    std::string content = platform::core::arrayFileContent(array, dataType, layout, columnSeparator,
                                                           fieldWidth, fileType);

    // A pipe or a device there is left as it is, never replaced by a file.
    if (!platform::NotRegularFileText(path).empty()) return ARRAYFILE_ERR_NOT_A_FILE;
    if (fileAction == VAL_APPEND && QFileInfo::exists(localPath(path))) {
        // Appending also goes through a new copy, so a failure leaves the old file as it was.
        std::string old;
        std::string error;
        if (!platform::ReadWholeFile(path, kMaxArrayFileBytes, &old, &error))
            return ARRAYFILE_ERR_OPEN;
        // The old bytes go in front with nothing put between them and the new ones.
        content.insert(0, old);
    }
    // The flag written tells the two failures apart: set, the content could not be completed;
    // clear, the file could not be opened.
    std::string error;
    bool written = false;
    if (platform::ReplaceFileContent(path, content, &error, &written)) return 0;
    return written ? ARRAYFILE_ERR_WRITE : ARRAYFILE_ERR_OPEN;
}

int FileToArray(const char* path, void* array, int dataType, int numElements, int numGroups,
                int dataOrder, int fileLayout, int fileType) {
    platform::core::ArrayLayout layout;
    if (path == nullptr || *path == '\0' || platform::core::arrayElementSize(dataType) == 0 ||
        !platform::core::makeArrayLayout(numElements, numGroups, dataOrder, fileLayout, &layout) ||
        (array == nullptr && numElements > 0) || (fileType != VAL_BINARY && fileType != VAL_ASCII))
        return ARRAYFILE_ERR_ARGUMENT;

    if (std::strlen(path) >= platform::kMaxPathBytes) return ARRAYFILE_ERR_NAME_TOO_LONG;
    std::string data;
    std::string error;
    if (!platform::ReadWholeFile(path, kMaxArrayFileBytes, &data, &error)) {
        // The cause is looked for only after a failed read, so a normal read pays nothing for it.
        // The kind of file is asked first, then its size.
        if (!platform::NotRegularFileText(path).empty()) return ARRAYFILE_ERR_NOT_A_FILE;
        struct stat st {};
        const bool tooLarge = ::stat(path, &st) == 0 &&
                              static_cast<unsigned long long>(st.st_size) > kMaxArrayFileBytes;
        return tooLarge ? ARRAYFILE_ERR_TOO_LARGE : ARRAYFILE_ERR_OPEN;
    }
    return platform::core::readArrayFileContent(data, array, dataType, layout, fileType);
}

// A file that does not exist counts as a failure, as QFile::remove reports it.
int CVI_DeleteFile(const char* path) {
    if (path == nullptr || *path == '\0') return -1;
    return QFile::remove(localPath(path)) ? 0 : -1;
}
