/*
 * Sends the sensor's automatic-function requests from buttons and reports the outcome on the
 * status line. A callback waits for its event, may be turned away by the operator-mode or
 * running-loop check, and then calls ActivateAutoTrack. That call goes through
 * SensorFunctionExchange, so it blocks until the sensor echoes the command or the timeout passes.
 * The two starting buttons also ask for a free measuring section, set src_flag and act_flag, and
 * then call PushVIDEO.
 */
#include "popup/autotrack.h"

#include <cstdint>

#include "com232/frames.h"
#include "com232/livedata.h"
#include "com232/rs232.h"
#include "common/access.h"
#include "common/state.h"
#include "gui/loops.h"
#include "panel_ids.h"
#include "platform/timing.h"
#include "platform/ui.h"
#include "popup/calib.h"
#include "popup/threshold.h"

namespace {
void dim(int control, int dimmed) {
    SetCtrlAttribute(pPara2, control, ATTR_DIMMED, dimmed);
}

bool confirmFreeSection() {
    return ConfirmPopup("ATTENTION!", "Laser light measureing section must be FREE!") != 0;
}
} // namespace

const char* AutoTrackStatusText(int argument) {
    switch (argument) {
    case 0:
        return "Threshold auto-tracking stopped!";
    case 1:
        return "Threshold auto-tracking activated!";
    case 2:
        return "Threshold curve auto-tracking activated!";
    case 3:
        return "Threshold curve stored in the sensor!";
    default:
        return nullptr;
    }
}

int ActivateAutoTrack(int mode) {
    // Just the low 16 bits travel: 0x10002 is sent as 2, and -1 as 65535, which has no status
    // text.
    const auto argument = static_cast<std::uint16_t>(mode & 0xFFFF);
    if (SensorFunctionExchange(CMD_AUTOTRACK, argument, {}, nullptr)) {
        if (const char* text = AutoTrackStatusText(argument)) SetStatusBuffer(text);
        ShowStatus();
    }
    // The result is 0 whether or not the sensor answered, so callers cannot use it as a success
    // flag.
    return 0;
}

int CC_CBTNAutoPower(int panel, int control, int event, void*, int, int) {
    if (event != EVENT_COMMIT) return 0;
    // The refusal comes before the queueing, so a press refused in operator mode is not queued for
    // later.
    if (RefusedInOperatorMode(panel, control)) return 0;
    if (QueueWhileLoopRuns(CC_CBTNAutoPower, panel, control, event)) return 0;
    // The button stays dimmed through the question, the exchange and PushVIDEO, and is enabled
    // again whichever way the question is answered.
    dim(PARA2_CBTNAutoPower, 1);
    if (confirmFreeSection()) {
        ActivateAutoTrack(1);
        src_flag = 0;
        act_flag = 1;
        PushVIDEO();
    }
    dim(PARA2_CBTNAutoPower, 0);
    return 0;
}

int CC_CBTNAutoTrackThreshold(int panel, int control, int event, void*, int, int) {
    if (event != EVENT_COMMIT) return 0;
    if (RefusedInOperatorMode(panel, control)) return 0;
    if (QueueWhileLoopRuns(CC_CBTNAutoTrackThreshold, panel, control, event)) return 0;
    dim(PARA2_CBTNAutoTrackThreshold, 1);
    if (confirmFreeSection()) {
        // Taken before the request goes out, so adbuf100 dates from before the tracking starts.
        adbuf100 = adcbuf;
        ActivateAutoTrack(2);
        src_flag = 0;
        act_flag = 2;
        PushVIDEO();
    }
    dim(PARA2_CBTNAutoTrackThreshold, 0);
    return 0;
}

int CC_CBTNSaveThreshold(int panel, int control, int event, void*, int, int) {
    if (event != EVENT_COMMIT) return 0;
    if (RefusedInOperatorMode(panel, control)) return 0;
    if (QueueWhileLoopRuns(CC_CBTNSaveThreshold, panel, control, event)) return 0;
    ActivateAutoTrack(3);
    return 0;
}

int CC_BTNExitAutoTrack(int panel, int control, int event, void*, int, int) {
    if (event != EVENT_COMMIT) return 0;
    if (QueueWhileLoopRuns(CC_BTNExitAutoTrack, panel, control, event)) return 0;
    ActivateAutoTrack(0);
    return 0;
}

int CC_CBTNGetThreshold(int panel, int control, int event, void*, int, int) {
    // One press is handled in two steps: the click asks a running loop to stop, and the commit
    // that follows reads the curve.
    if (event == EVENT_LEFT_CLICK) {
        // A running loop ends first, so that the block reads below have the line alone.
        stop_flag = 1;
        ProcessSystemEvents();
        Delay(0.1);
    } else if (event == EVENT_COMMIT &&
               !QueueWhileLoopRuns(CC_CBTNGetThreshold, panel, control, event)) {
        GetEEThreshold();
    }
    return 0;
}

void RegisterAutoTrackCallbacks() {
    RegisterCtrlCallback("CC_CBTNAutoPower", CC_CBTNAutoPower);
    RegisterCtrlCallback("CC_CBTNAutoTrackThreshold", CC_CBTNAutoTrackThreshold);
    RegisterCtrlCallback("CC_CBTNSaveThreshold", CC_CBTNSaveThreshold);
    RegisterCtrlCallback("CC_BTNExitAutoTrack", CC_BTNExitAutoTrack);
    RegisterCtrlCallback("CC_CBTNGetThreshold", CC_CBTNGetThreshold);
}
