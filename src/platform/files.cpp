#include "files.h"

#include "core_arrays.h"
#include "runtime.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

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

int GetProjectDir(char* directory, std::size_t size) {
    if (directory == nullptr || size == 0) return -1;
    std::string dir = programDirectoryOverride;
    if (dir.empty()) {
        if (QCoreApplication::instance() != nullptr) {
            dir =
                QFile::encodeName(QDir::toNativeSeparators(QCoreApplication::applicationDirPath()))
                    .toStdString();
        } else {
            std::error_code ec;
            const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
            if (!ec) dir = exe.parent_path().string();
        }
    }
    while (dir.size() > 1 && (dir.back() == '/' || dir.back() == '\\')) dir.pop_back();
    if (dir.empty() || dir.size() + 1 > size) {
        directory[0] = '\0';
        return -1;
    }
    std::memcpy(directory, dir.c_str(), dir.size() + 1);
    return 0;
}

namespace {
// Opens a regular file for reading. A pipe or a device would block the opening (a FIFO
// without a writer) or never end, so the descriptor is opened without blocking and
// checked before anything is read from it.
int openRegularFile(const QString& name, QFile& file) {
#ifdef Q_OS_UNIX
    const int fd = ::open(QFile::encodeName(name).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno == EISDIR ? ARRAYFILE_ERR_NOT_A_FILE : ARRAYFILE_ERR_OPEN;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return ARRAYFILE_ERR_NOT_A_FILE;
    }
    // Regular files never block; reads go back to the ordinary blocking mode.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return ARRAYFILE_ERR_OPEN;
    }
    return 0;
#else
    const QFileInfo info(name);
    if (info.exists() && !info.isFile()) return ARRAYFILE_ERR_NOT_A_FILE;
    file.setFileName(name);
    return file.open(QIODevice::ReadOnly) ? 0 : ARRAYFILE_ERR_OPEN;
#endif
}
} // namespace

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

    const std::string text = platform::core::arrayFileContent(
        array, dataType, layout, columnSeparator, fieldWidth, fileType);
    QByteArray content(text.data(), static_cast<qsizetype>(text.size()));

    const QString target = localPath(path);
    if (fileAction == VAL_APPEND) {
        // Appending also goes through a new copy, so a failure leaves the old file as it was.
        QFile old(target);
        if (old.exists()) {
            const int opened = openRegularFile(target, old);
            if (opened != 0) return opened;
            content.prepend(old.readAll());
            if (old.error() != QFileDevice::NoError) return ARRAYFILE_ERR_OPEN;
        }
    }
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly)) return ARRAYFILE_ERR_OPEN;
    // QSaveFile forgets an error of the final flush inside commit(), so flush first.
    if (file.write(content) != content.size() || !file.flush()) {
        file.cancelWriting();
        file.commit();
        return ARRAYFILE_ERR_WRITE;
    }
    return file.commit() ? 0 : ARRAYFILE_ERR_WRITE;
}

int FileToArray(const char* path, void* array, int dataType, int numElements, int numGroups,
                int dataOrder, int fileLayout, int fileType) {
    platform::core::ArrayLayout layout;
    if (path == nullptr || *path == '\0' || platform::core::arrayElementSize(dataType) == 0 ||
        !platform::core::makeArrayLayout(numElements, numGroups, dataOrder, fileLayout, &layout) ||
        (array == nullptr && numElements > 0) || (fileType != VAL_BINARY && fileType != VAL_ASCII))
        return ARRAYFILE_ERR_ARGUMENT;

    QFile file;
    const int opened = openRegularFile(localPath(path), file);
    if (opened != 0) return opened;
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError) return ARRAYFILE_ERR_OPEN;
    return platform::core::readArrayFileContent(
        std::string_view(data.constData(), static_cast<std::size_t>(data.size())), array, dataType,
        layout, fileType);
}

int CVI_DeleteFile(const char* path) {
    if (path == nullptr || *path == '\0') return -1;
    return QFile::remove(localPath(path)) ? 0 : -1;
}
