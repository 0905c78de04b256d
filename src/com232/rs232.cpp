/*
 * Sends requests to the sensor over the tool's one link and spreads each reply into the shared
 * globals. Once a request is out, rx_flag is cleared; a frame taken in then fills szReadBuf, sets
 * graph_flag through GetRxBuf and raises rx_flag. ExchangeFrame waits here through WaitRxFull and
 * WaitPass, whereas CheckComLine lets the protocol layer wait and copies its result afterwards.
 */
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

SensorLink& Link() {
    // Never destroyed: its port belongs to the run-time state, which outlives every static.
    static SensorLink* const link = new SensorLink;
    return *link;
}

int OpenSensorPort(int port) {
    ret = Link().open(port, TIMEOUT);
    return ret;
}

namespace {
// rx_flag goes up last, so whoever sees it set finds buffer, count and graph_flag already
// belonging to this frame.
void takeFrame(const std::uint8_t* frame) {
    std::memcpy(szReadBuf.data(), frame, FRAME_LEN);
    nBytesR = static_cast<int>(FRAME_LEN);
    graph_flag = GetRxBuf();
    rx_flag = 1;
}
} // namespace

void RX_Receive_Function(const LinkRequest& reply) {
    takeFrame(reply.bytes());
}

void RX_Receive_Function(const FrameBytes& reply) {
    takeFrame(reply.data());
}

protocol::Words PPWords() {
    protocol::Words words{};
    std::copy_n(pp.begin(), words.size(), words.begin());
    return words;
}

// CheckComLine passes this as the Sent callback, so it runs between the write and the wait.
void NoteSent(int written) {
    nBytesW = written;
    rx_flag = 0;
}

void WaitPass(double t0, double limit) {
    // With t0 = 10 and a limit of 0.5 this sleeps to 10.5005 at the latest, which satisfies the
    // strict "greater than" test of the deadline.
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
    return Link().expired(request, t0);
}

const char* FailText(const char* timeoutText) {
    return Link().lost() ? Link().lostText().c_str() : timeoutText;
}

int WaitRxFull() {
    const double t0 = Timer();
    LinkRequest* r = Link().top();
    for (;;) {
        WaitPass(t0, TIMEOUT);
        // With no request on top, time alone ends the wait; otherwise a reply in by t0 + TIMEOUT
        // still counts, even if this pass ended later.
        const bool over = Timer() - t0 > TIMEOUT && (r == nullptr || !r->answeredBy(t0 + TIMEOUT));
        if (Link().lost() || over) {
            SetStatusBuffer(FailText("Timeout-RS-232..."));
            return 0;
        }
        if (rx_flag) return 1;
    }
}

void ExchangeFrame(LinkRequest& request) {
    nBytesW = request.send(szWriteBuf.data());
    // Must precede the wait: WaitRxFull would take a flag left by an earlier reply for this one's
    // answer.
    rx_flag = 0;
    WaitRxFull();
}

int TakeRawReply(const protocol::Exchange& reply, const char* timeoutText) {
    if (!reply.replied()) SetStatusBuffer(FailText(timeoutText));
    // After a time-out what did come is read and dropped; its count still tells.
    const std::size_t n = std::min(reply.raw.size(), szReadBuf.size());
    // Bytes beyond n keep what an earlier reply left there, so read no further than nBytesR.
    std::copy_n(reply.raw.begin(), n, szReadBuf.begin());
    nBytesR = static_cast<int>(n);
    return reply.replied() ? static_cast<int>(n) : reply.waiting;
}

int CheckComLine(int /*port*/) {
    parameter.command = CMD_ECHO;
    parameter.argument = 0;
    // Has to come first, since FillTxBuf and PPWords both take the request's data words from pp.
    CopyVarsToPP(0);
    FillTxBuf(CMD_ECHO, 0, pp.data());
    const auto echo = protocol::CheckLine(Link(), PPWords(), NoteSent);

    int result = 0;
    // A wrong reply counts as replied too, so a frame with a bad sync word still reaches the
    // globals before its text is shown.
    if (echo.replied()) {
        RX_Receive_Function(echo.frame);
        pp[0] = WordAt(szReadBuf.data(), 0);
        if (pp[0] == REPLY_SYNC) {
            SetStatusBuffer("Echo Check - Line Ok!");
            result = 1;
        } else {
            SetStatusBuffer("read error - not sync byte 0xAA!");
        }
    } else {
        SetStatusBuffer(FailText("Timeout-RS-232..."));
    }
    ShowStatus();
    return result;
}

bool QueueWhileLoopRuns(CtrlCallbackPtr callback, int panel, int control, int event) {
    // The four values are captured by copy and outlive this call. The later call passes null
    // callback data and zero event data, so a callback queued here must not depend on them.
    return Link().queueWhileLoopRuns([=] { callback(panel, control, event, nullptr, 0, 0); });
}

void FillPortSelector() {
    ClearListCtrl(pHandle, PANEL_DropDCom);
    // Appending in list order keeps the entry index equal to the port number, which is what lets
    // com select the entry below.
    for (const auto& entry : platform::ComPortList())
        InsertListItem(pHandle, PANEL_DropDCom, -1, platform::ComPortLabel(entry).c_str());
    SetCtrlVal(pHandle, PANEL_DropDCom, com);
}

void InstallPortLostHandler() {
    Link().setLostHandler([](const std::string& text) {
        stop_flag = 1;
        ShowStatusText(text.c_str());
        // The text travels as the detail, so losses are counted per text as well as in total.
        RaiseEvent("port-lost", "", text);
    });
}

void ResetRs232State() {
    nBytesW = nBytesR = ret = 0;
    szReadBuf = {};
    szWriteBuf = {};
    Link().reset();
}
