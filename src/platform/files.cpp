/*
 * Writes numeric arrays to files and reads them back, as text or raw bytes; it also finds the
 * program's directory and deletes files. ArrayToFile and FileToArray check their arguments with
 * elementSize() and makeLayout(), then walk the values in file order while Layout::arrayIndex()
 * gives each one's place in the array, so both directions agree. Results are built in memory
 * first, and the target file or the caller's array is changed only as the last step.
 */
#include "files.h"

#include "runtime.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <charconv>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// While this is empty, GetProjectDir works the directory out itself.
std::string programDirectoryOverride;

// Returns 0 for an unknown type, which both array functions reject before any arithmetic. The
// sizes must match the types used in formatValue() and parseValue(), since those step through the
// array by sizeof(T).
std::size_t elementSize(int type) {
    switch (type) {
    case VAL_CHAR:
    case VAL_UNSIGNED_CHAR:
        return 1;
    case VAL_SHORT_INTEGER:
    case VAL_UNSIGNED_SHORT_INTEGER:
        return 2;
    case VAL_INTEGER:
    case VAL_UNSIGNED_INTEGER:
        return 4;
    case VAL_FLOAT:
        return sizeof(float);
    case VAL_DOUBLE:
        return sizeof(double);
    default:
        return 0;
    }
}

// Copies bytes instead of reading through a typed pointer, so the array needs no particular
// alignment; FileToArray relies on the same in store() for its byte buffer.
template <class T> T load(const void* array, std::size_t index) {
    T v;
    std::memcpy(&v, static_cast<const unsigned char*>(array) + index * sizeof(T), sizeof(T));
    return v;
}

template <class T> void store(void* array, std::size_t index, T v) {
    std::memcpy(static_cast<unsigned char*>(array) + index * sizeof(T), &v, sizeof(T));
}

template <class T> std::string numberText(T v) {
    // Ample room: the shortest text of a double takes at most 24 characters, so the conversion
    // cannot run out of space. A float is converted as a float, so 0.1f gives "0.1" and not the
    // longer digits of its double value.
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v); // shortest text that reads back
    return std::string(buf, r.ptr);
}

std::string formatValue(const void* array, int type, std::size_t index) {
    switch (type) {
    case VAL_CHAR:
        // Character types are written as numbers: the byte 65 gives "65", not "A".
        return numberText<int>(load<std::int8_t>(array, index));
    case VAL_SHORT_INTEGER:
        return numberText<int>(load<std::int16_t>(array, index));
    case VAL_INTEGER:
        return numberText(load<std::int32_t>(array, index));
    case VAL_FLOAT:
        return numberText(load<float>(array, index));
    case VAL_DOUBLE:
        return numberText(load<double>(array, index));
    case VAL_UNSIGNED_SHORT_INTEGER:
        return numberText<unsigned>(load<std::uint16_t>(array, index));
    case VAL_UNSIGNED_CHAR:
        return numberText<unsigned>(load<std::uint8_t>(array, index));
    case VAL_UNSIGNED_INTEGER:
        return numberText(load<std::uint32_t>(array, index));
    default:
        return {};
    }
}

// Reads a whole token as an integer and checks it against T. Nothing is stored unless 0 is
// returned.
template <class T> int storeInteger(std::string_view token, void* array, std::size_t index) {
    // from_chars does not accept a leading plus sign.
    if (!token.empty() && token.front() == '+') token.remove_prefix(1);
    long long v = 0;
    const auto r = std::from_chars(token.data(), token.data() + token.size(), v);
    if (r.ec == std::errc::result_out_of_range) return ARRAYFILE_ERR_RANGE;
    // The number must use up the token, so "12x" and "1.5" are refused rather than cut to 12 and
    // 1.
    if (r.ec != std::errc() || r.ptr != token.data() + token.size())
        return ARRAYFILE_ERR_NOT_A_NUMBER;
    // long long holds the full range of each type used here, up to 4294967295 for the unsigned
    // 32-bit one, so the comparison is exact: "300" parses but does not fit an unsigned char.
    if (v < static_cast<long long>(std::numeric_limits<T>::min()) ||
        v > static_cast<long long>(std::numeric_limits<T>::max()))
        return ARRAYFILE_ERR_RANGE;
    store<T>(array, index, static_cast<T>(v));
    return 0;
}

// The floating-point twin of storeInteger(). from_chars ignores the locale, so the decimal sign is
// a point whatever the desktop's language.
template <class T> int storeFloating(std::string_view token, void* array, std::size_t index) {
    if (!token.empty() && token.front() == '+') token.remove_prefix(1);
    T v = 0;
    const auto r = std::from_chars(token.data(), token.data() + token.size(), v);
    if (r.ec == std::errc::result_out_of_range) return ARRAYFILE_ERR_RANGE;
    if (r.ec != std::errc() || r.ptr != token.data() + token.size())
        return ARRAYFILE_ERR_NOT_A_NUMBER;
    store<T>(array, index, v);
    return 0;
}

int parseValue(std::string_view token, int type, void* array, std::size_t index) {
    switch (type) {
    case VAL_CHAR:
        return storeInteger<std::int8_t>(token, array, index);
    case VAL_SHORT_INTEGER:
        return storeInteger<std::int16_t>(token, array, index);
    case VAL_INTEGER:
        return storeInteger<std::int32_t>(token, array, index);
    case VAL_FLOAT:
        return storeFloating<float>(token, array, index);
    case VAL_DOUBLE:
        return storeFloating<double>(token, array, index);
    case VAL_UNSIGNED_SHORT_INTEGER:
        return storeInteger<std::uint16_t>(token, array, index);
    case VAL_UNSIGNED_CHAR:
        return storeInteger<std::uint8_t>(token, array, index);
    case VAL_UNSIGNED_INTEGER:
        return storeInteger<std::uint32_t>(token, array, index);
    default:
        return ARRAYFILE_ERR_ARGUMENT;
    }
}

// Maps the order of values in the file to their order in the array. Valid only after makeLayout()
// has returned true.
struct Layout {
    std::size_t count = 0; // all elements
    std::size_t groups = 1;
    std::size_t perGroup = 0;
    bool multiplexed = false; // the array interleaves the groups
    bool groupsAsRows = false;

    // The array index of the k-th value in the file.
    std::size_t arrayIndex(std::size_t k) const {
        // Six values in two groups, groups as columns: file value k = 3 is group 1, item 1. Its
        // array index is 1 * 3 + 1 = 4 with the groups stored together, and 1 * 2 + 1 = 3 when
        // interleaved. With groups as rows the same k is group 1, item 0, giving 3 or 1.
        std::size_t group, item;
        if (groupsAsRows) {
            group = k / perGroup;
            item = k % perGroup;
        } else {
            group = k % groups;
            item = k / groups;
        }
        return multiplexed ? item * groups + group : group * perGroup + item;
    }
    std::size_t valuesPerLine() const { return groupsAsRows ? perGroup : groups; }
};

bool makeLayout(int numElements, int numGroups, int dataOrder, int fileLayout, Layout* out) {
    // The groups must come out equally long; checking numGroups first also keeps the remainder
    // from dividing by zero.
    if (numElements < 0 || numGroups < 1 || numElements % numGroups != 0) return false;
    if (dataOrder != VAL_GROUPS_TOGETHER && dataOrder != VAL_DATA_MULTIPLEXED) return false;
    if (fileLayout != VAL_GROUPS_AS_COLUMNS && fileLayout != VAL_GROUPS_AS_ROWS) return false;
    out->count = static_cast<std::size_t>(numElements);
    out->groups = static_cast<std::size_t>(numGroups);
    // Zero when there are no elements. arrayIndex() could then divide by zero, but the loops that
    // call it run `count` times and so not at all.
    out->perGroup = out->count / out->groups;
    out->multiplexed = dataOrder == VAL_DATA_MULTIPLEXED;
    out->groupsAsRows = fileLayout == VAL_GROUPS_AS_ROWS;
    return true;
}

// Paths are plain file names in the local encoding, never interpreted further.
QString localPath(const char* path) {
    return QFile::decodeName(QByteArray(path));
}

// FileToArray skips runs of these, so any mix of separators, padding and line ends written by
// ArrayToFile reads back, and "1,,2" holds two values.
bool isSeparator(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ',';
}

} // namespace

namespace platform {
void SetProgramDirectory(const std::string& dir) {
    programDirectoryOverride = dir;
}
} // namespace platform

int GetProjectDir(char* directory, std::size_t size) {
    if (directory == nullptr || size == 0) return -1;
    // The order is: the directory set by SetProgramDirectory, then Qt's answer when an application
    // object exists, then the link to the running program under /proc.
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
    // One byte more than the text is needed for the terminating zero. On failure the buffer holds
    // an empty string, never a shortened path.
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
    // The check is made on the open descriptor, not on the name, so what was checked is what gets
    // read even if the name is replaced meanwhile.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return ARRAYFILE_ERR_NOT_A_FILE;
    }
    // Regular files never block; reads go back to the ordinary blocking mode.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // From here on the QFile owns the descriptor and closes it.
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
    Layout layout;
    const std::size_t size = elementSize(dataType);
    // Everything is checked before any file is touched. A null array is accepted only together
    // with zero elements.
    if (path == nullptr || *path == '\0' || size == 0 ||
        !makeLayout(numElements, numGroups, dataOrder, fileLayout, &layout) ||
        (array == nullptr && numElements > 0) || columnSeparator < VAL_SEP_NEWLINE ||
        columnSeparator > VAL_SEP_SPACE || fieldWidth < 0 ||
        (fileType != VAL_BINARY && fileType != VAL_ASCII) ||
        (fileAction != VAL_TRUNCATE && fileAction != VAL_APPEND))
        return ARRAYFILE_ERR_ARGUMENT;

    QByteArray content;
    if (fileType == VAL_ASCII) {
        static constexpr char separators[] = {'\n', '\t', ',', ' '};
        const char separator = separators[columnSeparator];
        const std::size_t perLine = layout.valuesPerLine();
        for (std::size_t k = 0; k < layout.count; ++k) {
            const std::string text = formatValue(array, dataType, layout.arrayIndex(k));
            // The width is a minimum: at 6, "12.5" gets two spaces in front, and a longer number
            // is written in full.
            const std::size_t width = static_cast<std::size_t>(fieldWidth);
            if (text.size() < width)
                content.append(static_cast<qsizetype>(width - text.size()), ' ');
            content.append(text.data(), static_cast<qsizetype>(text.size()));
            // The newline replaces the separator after the last value of a line, so the text also
            // ends with one.
            content.append((k + 1) % perLine == 0 ? '\n' : separator);
        }
    } else {
        const auto* bytes = static_cast<const char*>(array);
        for (std::size_t k = 0; k < layout.count; ++k)
            content.append(bytes + layout.arrayIndex(k) * size, static_cast<qsizetype>(size));
    }

    const QString target = localPath(path);
    if (fileAction == VAL_APPEND) {
        // Appending also goes through a new copy, so a failure leaves the old file as it was.
        QFile old(target);
        // A file that does not exist yet is no error when appending; it is simply created.
        if (old.exists()) {
            const int opened = openRegularFile(target, old);
            if (opened != 0) return opened;
            content.prepend(old.readAll());
            if (old.error() != QFileDevice::NoError) return ARRAYFILE_ERR_OPEN;
        }
    }
    // The data goes to a temporary file that takes the target's place in commit(), so a reader
    // sees the old content or the new, not a half-written file.
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly)) return ARRAYFILE_ERR_OPEN;
    // QSaveFile forgets an error of the final flush inside commit(), so flush first.
    if (file.write(content) != content.size() || !file.flush()) {
        // After cancelWriting(), commit() throws the temporary file away and leaves the target
        // alone.
        file.cancelWriting();
        file.commit();
        return ARRAYFILE_ERR_WRITE;
    }
    return file.commit() ? 0 : ARRAYFILE_ERR_WRITE;
}

int FileToArray(const char* path, void* array, int dataType, int numElements, int numGroups,
                int dataOrder, int fileLayout, int fileType) {
    Layout layout;
    const std::size_t size = elementSize(dataType);
    if (path == nullptr || *path == '\0' || size == 0 ||
        !makeLayout(numElements, numGroups, dataOrder, fileLayout, &layout) ||
        (array == nullptr && numElements > 0) || (fileType != VAL_BINARY && fileType != VAL_ASCII))
        return ARRAYFILE_ERR_ARGUMENT;

    QFile file;
    const int opened = openRegularFile(localPath(path), file);
    if (opened != 0) return opened;
    // The whole file is read, even when fewer values are wanted.
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError) return ARRAYFILE_ERR_OPEN;

    // Everything is read into a copy first: on any failure the caller's array is untouched.
    std::vector<unsigned char> values(layout.count * size);
    if (fileType == VAL_ASCII) {
        const std::string_view text(data.constData(), static_cast<std::size_t>(data.size()));
        std::size_t pos = 0;
        for (std::size_t k = 0; k < layout.count; ++k) {
            while (pos < text.size() && isSeparator(text[pos])) ++pos;
            // Fewer values than asked for is an error; text after the last wanted value is not
            // looked at.
            if (pos == text.size()) return ARRAYFILE_ERR_SHORT;
            const std::size_t start = pos;
            while (pos < text.size() && !isSeparator(text[pos])) ++pos;
            const int rc = parseValue(text.substr(start, pos - start), dataType, values.data(),
                                      layout.arrayIndex(k));
            if (rc < 0) return rc;
        }
    } else {
        // Checked before copying, so the loop cannot read past the data. A longer file is accepted
        // and its rest ignored.
        if (static_cast<std::size_t>(data.size()) < layout.count * size) return ARRAYFILE_ERR_SHORT;
        for (std::size_t k = 0; k < layout.count; ++k)
            std::memcpy(values.data() + layout.arrayIndex(k) * size, data.constData() + k * size,
                        size);
    }
    // With zero elements `array` may be null, and memcpy must not be given a null pointer even for
    // no bytes.
    if (!values.empty()) std::memcpy(array, values.data(), values.size());
    return 0;
}

// Any failure gives -1, including a file that does not exist.
int CVI_DeleteFile(const char* path) {
    if (path == nullptr || *path == '\0') return -1;
    return QFile::remove(localPath(path)) ? 0 : -1;
}
