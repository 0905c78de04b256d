#include "com232/rs232.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "KORVANTScopeV301/state.h"
#include "com232/frames.h"
#include "com232/identify.h"
#include "com232/record.h"
#include "gui/paramtransfer.h"
#include "panel_ids.h"
#include "platform/com.h"
#include "platform/runtime.h"
#include "platform/timing.h"
#include "platform/ui.h"
#include "platform/ui_lists.h"
#include "popup/threshold.h"

int nBytesW = 0;
int nBytesR = 0;
int ret = 0;

namespace {
// Past the deadline by this much, so that a wait on the virtual clock lands beyond it.
constexpr double kDeadlineSlack = 0.0005;

void Pause() {
    Delay(0.1);
}

// Set when the port in use went away; the connect sequence shows it again at its end so
// that the reason stays on the status line.
std::string lostText;

bool rawReply = false;
struct PutOff {
    CtrlCallbackPtr callback;
    int panel, control, event;
};
std::vector<PutOff> putOff;

void ShowOutcome() {
    ShowStatus();
    if (!lostText.empty()) ShowStatusText(lostText.c_str());
}
} // namespace

const char* OpenErrorText(int code) {
    switch (code) {
    case -1:
        return "Unknown system error";
    case -2:
        return "Invalid port number";
    case -3:
        return "Port is not open";
    case -4:
        return "Unknown I/0 error";
    case -6:
        return "No serial port found";
    case -7:
        return "Cannot open port";
    case -13:
        return "Invalid parameter";
    case -99:
        return "Timeout";
    default:
        return "RS-232 error!";
    }
}

void WaitPass(double t0, double limit) {
    ProcessSystemEventsUntil(t0 + limit + kDeadlineSlack);
}

void ReceiveCallbackOff() {
    rawReply = true;
    InstallComCallback(com, 0, 36, korvant::sync, nullptr, nullptr);
}

void ReceiveCallbackOn() {
    InstallComCallback(com, eventMask, 36, korvant::sync, RX_Receive_Function, nullptr);
    rawReply = false;
    const std::vector<PutOff> due = std::move(putOff);
    putOff.clear();
    for (const PutOff& p : due) p.callback(p.panel, p.control, p.event, nullptr, 0, 0);
}

bool RawReplyInProgress() {
    return rawReply;
}

bool DeferWhileRawReply(CtrlCallbackPtr callback, int panel, int control, int event) {
    if (!rawReply) return false;
    putOff.push_back({callback, panel, control, event});
    return true;
}

LoopExchange::LoopExchange(bool loopBelow) : loopBelow_(loopBelow) {
    if (!loopBelow_) return;
    if (rx_flag == 0) {
        const double t0 = Timer();
        while (rx_flag == 0) {
            WaitPass(t0, TIMEOUT);
            if (Timer() - t0 > TIMEOUT) break;
        }
    }
    pp_ = pp;
    rx_ = rx_flag;
    graph_ = graph_flag;
}

LoopExchange::~LoopExchange() {
    if (!loopBelow_) return;
    pp = pp_;
    rx_flag = rx_;
    graph_flag = graph_;
}

void RX_Receive_Function(int /*port*/, int mask, void* /*callbackData*/) {
    if (!(mask & LWRS_RECEIVE)) return;
    nBytesR = ComRd(com, reinterpret_cast<char*>(szReadBuf.data()), static_cast<int>(FRAME_LEN));
    // Only a whole frame is decoded: a port that died under the read leaves stale bytes.
    if (nBytesR == static_cast<int>(FRAME_LEN)) {
        graph_flag = GetRxBuf();
        rx_flag = 1;
    }
    FlushInQ(com);
}

int WaitRxFull() {
    const double t0 = Timer();
    for (;;) {
        WaitPass(t0, TIMEOUT);
        if (Timer() - t0 > TIMEOUT) {
            SetStatusBuffer("Timeout-RS-232...");
            return 0;
        }
        if (rx_flag) return 1;
    }
}

void ExchangeFrame(int port) {
    FlushOutQ(port);
    FlushInQ(port);
    rx_flag = 0;
    nBytesW = ComWrt(port, reinterpret_cast<const char*>(szWriteBuf.data()), FRAME_LEN);
    const double t0 = Timer();
    while (rx_flag == 0) {
        WaitPass(t0, TIMEOUT);
        if (Timer() - t0 > TIMEOUT) {
            SetStatusBuffer("Timeout-RS-232...");
            break;
        }
    }
}

int ReadRawReply(int expected, const char* timeoutText) {
    const double t0 = Timer();
    int waiting = 0;
    do {
        WaitPass(t0, TIMEOUT);
        waiting = std::max(0, GetInQLen(com));
        if (Timer() - t0 > TIMEOUT) {
            SetStatusBuffer(timeoutText);
            break;
        }
    } while (waiting < expected);
    const int toRead = std::min<int>(waiting, static_cast<int>(szReadBuf.size()));
    nBytesR = toRead > 0 ? ComRd(com, reinterpret_cast<char*>(szReadBuf.data()), toRead) : 0;
    return waiting;
}

int CheckComLine(int port) {
    parameter.command = CMD_ECHO;
    parameter.argument = 0;
    CopyVarsToPP(0);
    FillTxBuf(CMD_ECHO, 0, pp.data());
    ExchangeFrame(port);

    int result = 0;
    if (rx_flag == 1) {
        pp[0] = WordAt(szReadBuf.data(), 0);
        if (pp[0] == REPLY_SYNC) {
            SetStatusBuffer("Echo Check - Line Ok!");
            result = 1;
        } else {
            SetStatusBuffer("read error - not sync byte 0xAA!");
        }
    }
    ShowStatus();
    return result;
}

void InitRS232(int port) {
    lostText.clear();
    ret = OpenComConfig(port, "", 19200, COM_PARITY_NONE, 8, 1, 4096, 4096);
    if (ret < 0) {
        SetStatusBuffer(OpenErrorText(ret));
        ShowStatus();
        return;
    }
    SetComTime(port, TIMEOUT);
    FlushInQ(port);
    FlushOutQ(port);
    SetCTSMode(port, 0);
    InstallComCallback(port, eventMask, 36, korvant::sync, RX_Receive_Function, nullptr);
    rawReply = false;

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
    if (GetVERSIONInfo() < 72) SetStatusBuffer("Error reading firmware-info!");
    ShowOutcome();
}

int CC_DropDCom(int panel, int control, int event, void*, int, int) {
    if (event != EVENT_COMMIT) return 0;
    stop_flag = 1;
    CloseCom(com);
    GetCtrlVal(panel, control, &com);
    ShowStatusText("Init COM-Port ...");
    InitRS232(com);
    return 0;
}

void FillPortSelector() {
    ClearListCtrl(pHandle, PANEL_DropDCom);
    for (const auto& entry : platform::ComPortList())
        InsertListItem(pHandle, PANEL_DropDCom, -1, platform::ComPortLabel(entry).c_str());
    SetCtrlVal(pHandle, PANEL_DropDCom, com);
}

void InstallPortLostHandler() {
    platform::SetComLostHandler([](int port, const std::string& device) {
        if (port != com) return;
        stop_flag = 1;
        std::string name = device.substr(device.find_last_of('/') + 1);
        lostText = "Port " + name + " lost - choose a port to reconnect";
        ShowStatusText(lostText.c_str());
    });
}

void ResetRs232State() {
    nBytesW = nBytesR = ret = 0;
}
