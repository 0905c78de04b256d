// The storage target, and moving both parameter sets to and from it.
#include "KORVANTScopeV301/callbacks.h"
#include "KORVANTScopeV301/operator.h"

#include <string>
#include <vector>

#include "com232/frames.h"
#include "com232/link.h"
#include "com232/param_memory.h"
#include "com232/record.h"
#include "com232/rs232.h"
#include "common/state.h"
#include "gui/panelvalues.h"
#include "gui/paramfiles.h"
#include "gui/paramtransfer.h"
#include "gui/unsent.h"
#include "panel_ids.h"
#include "platform/com.h"
#include "platform/timing.h"
#include "platform/ui.h"

namespace {
constexpr double SET_PAUSE = 0.1; // between the two sets, so the sensor can store the first

struct TargetButton {
    int control;
    int storage;
};
constexpr TargetButton kTargetButtons[] = {
    {PANEL_RBTRam, RAM},
    {PANEL_RBTEeprom, EEPROM},
    {PANEL_RBTFile, DATFILE},
};

// Exactly one of the three buttons is on, the one that matches target.
void ChooseTarget(int panel, int control, int storage) {
    int on = 0;
    GetCtrlVal(panel, control, &on);
    if (on) {
        SetCtrlVal(panel, control, 1);
        target = storage;
        for (const TargetButton& b : kTargetButtons)
            if (b.control != control) SetCtrlVal(panel, b.control, 0);
    } else {
        target = RAM;
        SetCtrlVal(panel, PANEL_RBTRam, 1);
    }
}

// Writes one set as a frame of parameter.command; no reply is awaited.
void WriteSet(std::uint16_t setIndex, const char* confirmation) {
    parameter.argument = setIndex;
    CopyVarsToPP(setIndex);
    FillTxBuf(parameter.command, parameter.argument, pp.data());
    nBytesW = protocol::Write(Link(), parameter.command, parameter.argument, PPWords()).written;
    if (nBytesW == static_cast<int>(FRAME_LEN)) {
        ShowStatusText(confirmation);
        NoteParameterWrite(parameter.command == CMD_WRITEEEPROM ? EEPROM : RAM, setIndex,
                           pp.data());
    }
}

void SendToFile() {
    const int chosen = FileSelectPopup(proj_dir.data(), "KORVpara.dat", "*.cfg;*.dat",
                                       "KORVANT-Series Parameter File", VAL_SAVE_BUTTON, 0, 1, 1, 1,
                                       file_name.data(), file_name.size());
    if (chosen == VAL_DIRECTORY_SELECTED) {
        SetParaFileError("written", "a folder, not a file");
        ShowStatusText(szParaFileError.data());
        return;
    }
    if (chosen == VAL_EXISTING_FILE_SELECTED &&
        !ConfirmPopup("ATTENTION!", "Output-File already exists! - Overwrite ?"))
        return;
    if (chosen != VAL_EXISTING_FILE_SELECTED && chosen != VAL_NEW_FILE_SELECTED) return;
    // A parameter file that was not written must not pass for saved.
    if (!SendParaToFile()) ShowStatusText(szParaFileError.data());
}

int CC_RBTRam(int panel, int control, int event, void*, int, int) {
    if (event == EVENT_VAL_CHANGED) ChooseTarget(panel, control, RAM);
    return 0;
}

int CC_RBTEeprom(int panel, int control, int event, void*, int, int) {
    if (event == EVENT_VAL_CHANGED) ChooseTarget(panel, control, EEPROM);
    return 0;
}

int CC_RBTFile(int panel, int control, int event, void*, int, int) {
    if (event == EVENT_VAL_CHANGED) ChooseTarget(panel, control, DATFILE);
    return 0;
}

int CC_BTNSend(int panel, int control, int event, void*, int, int) {
    if (event != EVENT_COMMIT) return 0;
    if (RefusedInOperatorMode(panel, control)) return 0;
    if (QueueWhileLoopRuns(CC_BTNSend, panel, control, event)) return 0;
    ShowStatusText("Transmit...");
    if (target == DATFILE) {
        SendToFile();
        return 0;
    }
    parameter.syncWord = REQUEST_SYNC;
    parameter.command = target == EEPROM ? CMD_WRITEEEPROM : CMD_WRITERAM;
    GetPanelValues();
    // What is sent now; an edit made while it goes out stays marked.
    const std::vector<std::string> sent = ParameterSnapshot();
    WriteSet(0, "Transmit ...");
    const bool first = nBytesW == static_cast<int>(FRAME_LEN);
    Delay(SET_PAUSE);
    WriteSet(1, "Line Ok!");
    if (first && nBytesW == static_cast<int>(FRAME_LEN)) NoteParametersInSensor(sent);
    return 0;
}

int CC_BTNGet(int panel, int control, int event, void*, int, int) {
    if (event != EVENT_COMMIT) return 0;
    if (QueueWhileLoopRuns(CC_BTNGet, panel, control, event)) return 0;
    const bool fromFile = target == DATFILE;
    const int read = fromFile ? ReadParaFromFile() : 1;
    // Both sets from the target Get was pressed for, even if it is switched while waiting.
    const auto storage = static_cast<unsigned short>(target);
    PushGET(storage, 0);
    Delay(SET_PAUSE);
    PushGET(storage, 1);
    Delay(SET_PAUSE);
    // The refresh re-showed an older text; a file that could not be read must not pass
    // for a success.
    if (fromFile && !read && szParaFileError[0] != '\0') ShowStatusText(szParaFileError.data());
    return 0;
}

} // namespace

void RegisterTransferCallbacks() {
    RegisterCtrlCallback("CC_RBTRam", CC_RBTRam);
    RegisterCtrlCallback("CC_RBTEeprom", CC_RBTEeprom);
    RegisterCtrlCallback("CC_RBTFile", CC_RBTFile);
    RegisterCtrlCallback("CC_BTNSend", CC_BTNSend);
    RegisterCtrlCallback("CC_BTNGet", CC_BTNGet);
}
