#include "KORVANTScopeV301/setup.h"

#include <array>
#include <cstdint>

#include "KORVANTScopeV301/callbacks.h"
#include "KORVANTScopeV301/operator.h"
#include "com232/frames.h"
#include "com232/link.h"
#include "com232/profile.h"
#include "com232/record.h"
#include "com232/rs232.h"
#include "common/state.h"
#include "data/datapage.h"
#include "gui/paramtransfer.h"
#include "panel_ids.h"
#include "platform/com.h"
#include "platform/timing.h"
#include "platform/ui.h"
#include "popup/para.h"

namespace {
// A sensor command carrying pp, its reply taken in as a frame; `waiting` is shown once the
// request is out. True when the reply came in time.
bool CommandAnswered(std::uint16_t command, const char* waiting) {
    FillTxBuf(command, 0, pp.data());
    const auto reply =
        protocol::Command(Link(), command, 0, PPWords(), ReplyKind::Frame, [waiting](int written) {
            NoteSent(written);
            ShowStatusText(waiting);
        });
    if (reply.replied()) RX_Receive_Function(reply.frame);
    return reply.replied();
}

struct Page {
    int toggle;
    int* panel;
};
const std::array<Page, 4> kPages = {{
    {PANEL_TOGGBTN_Para1, &pPara1},
    {PANEL_TOGGBTN_Para2, &pPara2},
    {PANEL_TOGGBTN_Calib, &pCalib},
    {PANEL_TOGGBTN_Data, &pData},
}};

// A press switches the other toggles off; the commit that follows shows the toggle's page,
// whatever the click did to the toggle itself.
int ChoosePage(int toggle, int event) {
    for (const Page& page : kPages) {
        if (page.toggle == toggle) continue;
        if (event == EVENT_LEFT_CLICK) SetCtrlVal(pHandle, page.toggle, 0);
        if (event == EVENT_COMMIT) HidePanel(*page.panel);
    }
    if (event == EVENT_COMMIT)
        for (const Page& page : kPages)
            if (page.toggle == toggle) DisplayPanel(*page.panel);
    return 0;
}
} // namespace

int CC_ButtonTeach(int panel, int control, int event, void*, int, int) {
    if (event != EVENT_COMMIT) return 0;
    if (RefusedInOperatorMode(panel, control)) return 0;
    if (QueueWhileLoopRuns(CC_ButtonTeach, panel, control, event)) return 0;
    // The request carries pp as it stands; the sensor takes its measured value as setpoint.
    // Only set 1 is read back, so the panels keep showing the old setpoint until a get.
    if (CommandAnswered(CMD_TEACH, "New setpoint value teached!"))
        PushGET(RAM, 0);
    else if (Link().lost())
        ShowStatusText(Link().lostText().c_str());
    return 0;
}

int CC_ButtonReset(int panel, int control, int event, void*, int, int) {
    if (event != EVENT_COMMIT) return 0;
    if (QueueWhileLoopRuns(CC_ButtonReset, panel, control, event)) return 0;
    parameter.command = CMD_RESETMAXMIN;
    parameter.argument = 0;
    SetStatusBuffer(CommandAnswered(parameter.command, "Reset Max/Min values...")
                        ? "Reset of analog-output Max/Min OK!"
                        : FailText("Timeout-RS-232..."));
    ShowStatus();
    return 0;
}

// An entry inside pixB..pixE reaches the record with the next read of the panels; only a
// corrected one is written into the record here.
int CC_NEDITEdgeLeft(int, int, int event, void*, int, int) {
    if (event != EVENT_COMMIT) return 0;
    std::uint16_t v = 0;
    GetCtrlVal(pHandle, PANEL_NEDITEdgeLeft, &v);
    if (v < pixB) {
        v = pixB;
        parameter.set1.edgeLeft = pixB;
    }
    if (v > pixE) {
        v = static_cast<std::uint16_t>(pixE - 1);
        parameter.set1.edgeLeft = v;
    }
    SetCtrlVal(pHandle, PANEL_NEDITEdgeLeft, static_cast<unsigned>(v));
    SetGraphCursor(pHandle, PANEL_GRAPHEdges, 2, v, 1.0);
    return 0;
}

int CC_NEDITEdgeRight(int, int, int event, void*, int, int) {
    if (event != EVENT_COMMIT) return 0;
    std::uint16_t v = 0;
    GetCtrlVal(pHandle, PANEL_NEDITEdgeRight, &v);
    if (v > pixE) {
        v = pixE;
        parameter.set1.edgeRight = pixE;
    }
    if (v < pixB) {
        v = static_cast<std::uint16_t>(pixB + 1);
        parameter.set1.edgeRight = v;
    }
    SetCtrlVal(pHandle, PANEL_NEDITEdgeRight, static_cast<unsigned>(v));
    // The sensor's documented behaviour: this cursor goes to an eighth of the entry here, and
    // to edgeRight itself at the next redraw of the edge graph.
    SetGraphCursor(pHandle, PANEL_GRAPHEdges, 3, v >> 3, 1.0);
    return 0;
}

int CC_TOGGBTN_Para1(int, int control, int event, void*, int, int) {
    return ChoosePage(control, event);
}

int CC_TOGGBTN_Para2(int, int control, int event, void*, int, int) {
    return ChoosePage(control, event);
}

int CC_TOGGBTN_Calib(int, int control, int event, void*, int, int) {
    return ChoosePage(control, event);
}

int CC_TOGGBTN_Data(int, int control, int event, void*, int, int) {
    return ChoosePage(control, event);
}

void RegisterSetupCallbacks() {
    RegisterCtrlCallback("CC_ButtonTeach", CC_ButtonTeach);
    RegisterCtrlCallback("CC_ButtonReset", CC_ButtonReset);
    RegisterCtrlCallback("CC_NEDITEdgeLeft", CC_NEDITEdgeLeft);
    RegisterCtrlCallback("CC_NEDITEdgeRight", CC_NEDITEdgeRight);
    RegisterCtrlCallback("CC_TOGGBTN_Para1", CC_TOGGBTN_Para1);
    RegisterCtrlCallback("CC_TOGGBTN_Para2", CC_TOGGBTN_Para2);
    RegisterCtrlCallback("CC_TOGGBTN_Calib", CC_TOGGBTN_Calib);
    RegisterCtrlCallback("CC_TOGGBTN_Data", CC_TOGGBTN_Data);
    RegisterCtrlCallback("CC_NEDITTolerance", CC_NEDITTolerance);
    RegisterCtrlCallback("CC_DROPhardware", CC_DROPhardware);
    RegisterCtrlCallback("CC_SLIDEVideoThreshold", CC_SLIDEVideoThreshold);
}
