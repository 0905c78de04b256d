#include "com232/rs232.h"

#include <algorithm>

#include <cstring>
#include <string>

#include "com232/record.h"
#include "common/events.h"
#include "panel_ids.h"
#include "platform/com.h"
#include "platform/runtime.h"
#include "platform/timing.h"
#include "platform/ui.h"
#include "platform/ui_lists.h"

int nBytesW = 0;
int nBytesR = 0;
int ret = 0;

namespace {
// Past the deadline by this much, so that a wait on the virtual clock lands beyond it.
constexpr double kDeadlineSlack = 0.0005;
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

int OpenSensorPort(int port) {
    ret = Link().open(port, TIMEOUT);
    return ret;
}

void RX_Receive_Function(const LinkRequest& reply) {
    std::memcpy(szReadBuf.data(), reply.bytes(), FRAME_LEN);
    nBytesR = static_cast<int>(FRAME_LEN);
    graph_flag = GetRxBuf();
    rx_flag = 1;
}

void WaitPass(double t0, double limit) {
    if (!Link().lost()) ProcessSystemEventsUntil(t0 + limit + kDeadlineSlack);
    // The reply goes to the request being waited for, once; the receive function takes a
    // frame in, a raw reply is read by count.
    LinkRequest* r = Link().top();
    if (r == nullptr || !r->takeReply()) return;
    if (r->kind() == ReplyKind::Raw) {
        std::memcpy(szReadBuf.data(), r->bytes(), static_cast<std::size_t>(r->count()));
        nBytesR = r->count();
    } else {
        RX_Receive_Function(*r);
    }
}

bool WaitExpired(double t0, const LinkRequest& request) {
    if (Link().lost()) return true;
    return Timer() - t0 > TIMEOUT && !request.answeredBy(t0 + TIMEOUT);
}

const char* FailText(const char* timeoutText) {
    return Link().lost() ? Link().lostText().c_str() : timeoutText;
}

int WaitRxFull() {
    const double t0 = Timer();
    LinkRequest* r = Link().top();
    for (;;) {
        WaitPass(t0, TIMEOUT);
        if (r == nullptr ? Timer() - t0 > TIMEOUT || Link().lost() : WaitExpired(t0, *r)) {
            SetStatusBuffer(FailText("Timeout-RS-232..."));
            return 0;
        }
        if (rx_flag) return 1;
    }
}

void ExchangeFrame(LinkRequest& request) {
    nBytesW = request.send(szWriteBuf.data());
    rx_flag = 0;
    WaitRxFull();
}

int ReadRawReply(LinkRequest& request, const char* timeoutText) {
    const double t0 = Timer();
    for (;;) {
        WaitPass(t0, TIMEOUT);
        if (request.answered()) return request.count();
        if (WaitExpired(t0, request)) {
            SetStatusBuffer(FailText(timeoutText));
            break;
        }
    }
    // What did come is read and dropped.
    nBytesR = 0;
    if (Link().lost()) return 0;
    const int waiting = std::max(0, GetInQLen(com));
    const int toRead = std::min<int>(waiting, static_cast<int>(szReadBuf.size()));
    if (toRead > 0) nBytesR = ComRd(com, reinterpret_cast<char*>(szReadBuf.data()), toRead);
    return waiting;
}

int CheckComLine(int /*port*/) {
    parameter.command = CMD_ECHO;
    parameter.argument = 0;
    CopyVarsToPP(0);
    FillTxBuf(CMD_ECHO, 0, pp.data());
    LinkRequest request(ReplyKind::Frame);
    ExchangeFrame(request);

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

bool QueueWhileLoopRuns(CtrlCallbackPtr callback, int panel, int control, int event) {
    return Link().queueWhileLoopRuns([=] { callback(panel, control, event, nullptr, 0, 0); });
}

void FillPortSelector() {
    ClearListCtrl(pHandle, PANEL_DropDCom);
    for (const auto& entry : platform::ComPortList())
        InsertListItem(pHandle, PANEL_DropDCom, -1, platform::ComPortLabel(entry).c_str());
    SetCtrlVal(pHandle, PANEL_DropDCom, com);
}

void InstallPortLostHandler() {
    Link().setLostHandler([](const std::string& text) {
        stop_flag = 1;
        ShowStatusText(text.c_str());
        RaiseEvent("port-lost", "", text);
    });
}

void ResetRs232State() {
    nBytesW = nBytesR = ret = 0;
    szReadBuf = {};
    szWriteBuf = {};
    Link().reset();
}
