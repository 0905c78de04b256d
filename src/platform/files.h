// Program directory and array files.
#pragma once

#include <cstddef>

// Directory of the running program, without a trailing separator. 0 on success.
int GetProjectDir(char* directory, std::size_t size);

enum ArrayDataType {
    VAL_CHAR = 0,
    VAL_SHORT_INTEGER = 1,
    VAL_INTEGER = 2,
    VAL_FLOAT = 3,
    VAL_DOUBLE = 4,
    VAL_UNSIGNED_SHORT_INTEGER = 5,
    VAL_UNSIGNED_CHAR = 6,
    VAL_UNSIGNED_INTEGER = 7,
};
enum ArrayFileType { VAL_BINARY = 0, VAL_ASCII = 1 };
enum ArrayFileAction { VAL_TRUNCATE = 0, VAL_APPEND = 1 };
enum ArrayDataOrder { VAL_GROUPS_TOGETHER = 0, VAL_DATA_MULTIPLEXED = 1 };
enum ArrayFileLayout { VAL_GROUPS_AS_COLUMNS = 0, VAL_GROUPS_AS_ROWS = 1 };
enum ArrayColumnSeparator {
    VAL_SEP_NEWLINE = 0,
    VAL_SEP_TAB = 1,
    VAL_SEP_COMMA = 2,
    VAL_SEP_SPACE = 3
};

// Negative results of ArrayToFile and FileToArray.
enum ArrayFileError {
    ARRAYFILE_ERR_ARGUMENT = -1,      // bad type, count, layout or path
    ARRAYFILE_ERR_OPEN = -2,          // missing or cannot be opened
    ARRAYFILE_ERR_WRITE = -3,         // could not be written completely
    ARRAYFILE_ERR_SHORT = -4,         // fewer values than asked for
    ARRAYFILE_ERR_NOT_A_NUMBER = -5,  // a value that is no number of the element type
    ARRAYFILE_ERR_RANGE = -6,         // a value outside the element type's range
    ARRAYFILE_ERR_NOT_A_FILE = -7,    // a folder, a pipe or a device, not a regular file
    ARRAYFILE_ERR_TOO_LARGE = -8,     // far larger than any array file
    ARRAYFILE_ERR_NAME_TOO_LONG = -9, // a path longer than the system opens
};

// 0 on success, negative on failure. A truncating write replaces the file only once the
// whole array is on disk, so a failed write never leaves a half-written file behind.
int ArrayToFile(const char* path, const void* array, int dataType, int numElements, int numGroups,
                int dataOrder, int fileLayout, int columnSeparator, int fieldWidth, int fileType,
                int fileAction);
// 0 on success; negative when the file is missing, unreadable, short, or holds a value that
// does not fit the element type (the array is then left unchanged).
int FileToArray(const char* path, void* array, int dataType, int numElements, int numGroups,
                int dataOrder, int fileLayout, int fileType);
// 0 on success, negative on failure.
int CVI_DeleteFile(const char* path);
