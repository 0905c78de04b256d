#include "gui/paramfiles.h"

#include <cstdint>
#include <cstdio>

#include "com232/record.h"
#include "gui/panelvalues.h"
#include "platform/core_arrays.h"
#include "platform/files.h"
#include "platform/ui.h"

std::array<char, PATH_LEN> file_name{};
std::array<char, TEXT_LEN> szParaFileError{};

namespace {
constexpr std::size_t SET_WORDS = FRAME_DATA_WORDS;
constexpr int FIELD_WIDTH = 10;
} // namespace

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

std::string ParaValuesText(const ParaFileValues& values) {
    platform::core::ArrayLayout layout;
    platform::core::makeArrayLayout(static_cast<int>(PARA_FILE_VALUES), 1, VAL_GROUPS_TOGETHER,
                                    VAL_GROUPS_AS_COLUMNS, &layout);
    return platform::core::arrayFileContent(values.data(), VAL_UNSIGNED_INTEGER, layout,
                                            VAL_SEP_NEWLINE, FIELD_WIDTH, VAL_ASCII);
}

int ReadParaValues(const char* path, ParaFileValues& values) {
    return FileToArray(path, values.data(), VAL_UNSIGNED_INTEGER,
                       static_cast<int>(PARA_FILE_VALUES), 1, VAL_GROUPS_TOGETHER,
                       VAL_GROUPS_AS_COLUMNS, VAL_ASCII);
}

void SetParaFileError(const char* what, const char* reason) {
    std::snprintf(szParaFileError.data(), szParaFileError.size(), "Parameter file not %s: %s", what,
                  reason);
}

int SendParaToFile() {
    szParaFileError = {};
    GetPanelValues();
    ParaFileValues values{};
    for (int set = 0; set < 2; ++set) {
        CopyVarsToPP(set);
        for (std::size_t i = 0; i < SET_WORDS; ++i) values[set * SET_WORDS + i] = pp[i];
    }
    const int rc = WriteParaValues(file_name.data(), values);
    if (rc == 0) return 1;
    SetParaFileError("written", ParaFileWriteReason(rc));
    return 0;
}

int ReadParaFromFile() {
    szParaFileError = {};
    const int chosen =
        FileSelectPopup(proj_dir.data(), "KORVpara.dat", "*.dat;*.cfg", "KORVANT-Parameter-File",
                        VAL_LOAD_BUTTON, 0, 1, 1, 1, file_name.data(), file_name.size());
    if (chosen == VAL_DIRECTORY_SELECTED) {
        SetParaFileError("read", "a folder, not a file");
        return 0;
    }
    if (chosen != VAL_EXISTING_FILE_SELECTED && chosen != VAL_NEW_FILE_SELECTED) return 0;

    ParaFileValues values{};
    const int rc = ReadParaValues(file_name.data(), values);
    if (rc != 0) {
        SetParaFileError("read", ParaFileReadReason(rc));
        return 0;
    }
    for (int set = 0; set < 2; ++set) {
        for (std::size_t i = 0; i < SET_WORDS; ++i)
            pp[i] = static_cast<std::uint16_t>(values[set * SET_WORDS + i] & 0xFFFFu);
        CopyPPtoVars(set);
    }
    return 1;
}

void ResetParamFileState() {
    file_name = {};
    szParaFileError = {};
}
