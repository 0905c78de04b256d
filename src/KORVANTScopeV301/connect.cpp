#include "KORVANTScopeV301/connect.h"

#include <string>

#include "com232/identify.h"
#include "com232/link.h"
#include "com232/rs232.h"
#include "common/state.h"
#include "gui/paramtransfer.h"
#include "platform/com.h"
#include "platform/runtime.h"
#include "platform/timing.h"
#include "platform/ui.h"
#include "popup/threshold.h"

namespace {
bool connected = false;
int connects = 0;

void Pause() {
    Delay(0.1);
}

// A port lost on the way shows its text last, so that the reason is not buried under the
// time-outs of the steps that followed.
void ShowOutcome() {
    ShowStatus();
    if (Link().lost()) ShowStatusText(Link().lostText().c_str());
}

// "Unknown system error" alone leaves a person guessing: the path and what it is follow.
std::string OpenFailureText(int port, int code) {
    std::string text = OpenErrorText(code);
    const std::string problem = ComOpenProblem();
    const auto& ports = platform::ComPortList();
    if (code != COM_ERR_UNKNOWN || problem.empty() || port < 1 ||
        port > static_cast<int>(ports.size()))
        return text;
    return text + ": " + ports[static_cast<std::size_t>(port - 1)].device + ": " + problem;
}
} // namespace

void InitRS232(int port) {
    connected = false;
    if (OpenSensorPort(port) < 0) {
        SetStatusBuffer(OpenErrorText(ret));
        ShowStatus();
        // The whole text, longer than the status buffer, goes straight to the status line.
        const std::string text = OpenFailureText(port, ret);
        if (text != OpenErrorText(ret)) ShowStatusText(text.c_str());
        return;
    }

    ret = CheckComLine(port);
    if (ret != 1) {
        ShowOutcome();
        return;
    }

    Pause();
    if (!GetHARDWAREInfo()) {
        SetStatusBuffer("Error reading HARDWARE-info!");
        ShowStatus();
    }
    Pause();
    PushGET(RAM, 0);
    Pause();
    PushGET(RAM, 1);
    Pause();
    GetEEThreshold();
    const bool firmware = GetVERSIONInfo() >= 72;
    if (!firmware) SetStatusBuffer("Error reading firmware-info!");
    ShowOutcome();
    connected = firmware && Link().isOpen() && !Link().lost();
    if (connected) ++connects;
}

int ConnectCount() {
    return connects;
}

bool LastConnectSucceeded() {
    return connected;
}

int CC_DropDCom(int panel, int control, int event, void*, int, int) {
    if (event != EVENT_COMMIT) return 0;
    stop_flag = 1;
    Link().close();
    GetCtrlVal(panel, control, &com);
    ShowStatusText("Init COM-Port ...");
    InitRS232(com);
    return 0;
}
