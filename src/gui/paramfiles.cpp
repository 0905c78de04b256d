/*
 * Moves both parameter sets between the panels and a file, one set at a time through the shared
 * image pp. Saving goes from panels to variables to pp to file; loading goes from file to pp to
 * variables and leaves the panels as they are. Each run clears szParaFileError first, so a text
 * found afterwards belongs to that run.
 */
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
} // namespace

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
        // pp holds one set at a time, so it is copied out before the next CopyVarsToPP overwrites
        // it.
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
    // A new name goes on to ReadParaValues too, whose code gives the reason; a cancel returns with
    // the text still empty.
    if (chosen != VAL_EXISTING_FILE_SELECTED && chosen != VAL_NEW_FILE_SELECTED) return 0;

    ParaFileValues values{};
    const int rc = ReadParaValues(file_name.data(), values);
    if (rc != 0) {
        SetParaFileError("read", ParaFileReadReason(rc));
        return 0;
    }
    // Reached once the whole file has been read, so a failed read changes neither set. The mask
    // keeps the low 16 bits: 70000 would become 4464.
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
