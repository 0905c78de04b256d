// The parameter file's 30 values and the texts of its errors, without dialogs.
#include "gui/paramfiles.h"

#include "platform/core_arrays.h"
#include "platform/files.h"

namespace {
// Shared by the file writer and the text builder, so both lay out a value in the same width.
constexpr int FIELD_WIDTH = 10;
} // namespace

// The default also takes every code not listed, so a new code needs its own case or it is reported
// as a full or failing disk.
const char* ParaFileWriteReason(int code) {
    switch (code) {
    case ARRAYFILE_ERR_ARGUMENT:
        return "invalid file name";
    case ARRAYFILE_ERR_OPEN:
        return "cannot create the file";
    case ARRAYFILE_ERR_NOT_A_FILE:
        return "not a regular file";
    case ARRAYFILE_ERR_NAME_TOO_LONG:
        return "the name is longer than 4095 bytes";
    default:
        return "the disk did not take the whole file";
    }
}

// Has more cases than the write side, since content can also be too short, too large or out of
// range. Anything else reads as a wrong kind of file.
const char* ParaFileReadReason(int code) {
    switch (code) {
    case ARRAYFILE_ERR_ARGUMENT:
        return "invalid file name";
    case ARRAYFILE_ERR_OPEN:
        return "cannot open the file";
    case ARRAYFILE_ERR_SHORT:
        return "fewer than 30 values";
    case ARRAYFILE_ERR_RANGE:
        return "a value out of range";
    case ARRAYFILE_ERR_NOT_A_FILE:
        return "not a regular file";
    case ARRAYFILE_ERR_TOO_LARGE:
        return "larger than 16 MiB";
    case ARRAYFILE_ERR_NAME_TOO_LONG:
        return "the name is longer than 4095 bytes";
    default:
        return "not a parameter file";
    }
}

int WriteParaValues(const char* path, const ParaFileValues& values) {
    // A truncating write replaces the old file in one step, so it is never deleted first.
    return ArrayToFile(path, values.data(), VAL_UNSIGNED_INTEGER,
                       static_cast<int>(PARA_FILE_VALUES), 1, VAL_GROUPS_TOGETHER,
                       VAL_GROUPS_AS_COLUMNS, VAL_SEP_NEWLINE, FIELD_WIDTH, VAL_ASCII,
                       VAL_TRUNCATE);
}

// Builds the text in memory from the same type, layout, separator and width that WriteParaValues()
// passes. Keep the two in step, or the text will no longer match the file.
std::string ParaValuesText(const ParaFileValues& values) {
    platform::core::ArrayLayout layout;
    platform::core::makeArrayLayout(static_cast<int>(PARA_FILE_VALUES), 1, VAL_GROUPS_TOGETHER,
                                    VAL_GROUPS_AS_COLUMNS, &layout);
    return platform::core::arrayFileContent(values.data(), VAL_UNSIGNED_INTEGER, layout,
                                            VAL_SEP_NEWLINE, FIELD_WIDTH, VAL_ASCII);
}

// The numbers go straight into the caller's array with no copy between, so check the returned code
// before using them.
int ReadParaValues(const char* path, ParaFileValues& values) {
    return FileToArray(path, values.data(), VAL_UNSIGNED_INTEGER,
                       static_cast<int>(PARA_FILE_VALUES), 1, VAL_GROUPS_TOGETHER,
                       VAL_GROUPS_AS_COLUMNS, VAL_ASCII);
}
