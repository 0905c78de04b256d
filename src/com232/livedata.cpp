/*
 * Asks the sensor for a live frame or a curve and puts the answer into globals. PushGETRAW hands
 * whatever frame replies to RX_Receive_Function, while CopyPPtoRAWVars spreads the words of pp
 * over the live values, so pp must hold a live frame by then. Curves bypass pp: ReadCurve calls
 * ReadData64 block by block, and each block lands directly in adcbuf or thdArrayEE.
 */
#include "com232/livedata.h"

#include <algorithm>
#include <vector>

#include "com232/frames.h"
#include "com232/identify.h"
#include "com232/link.h"
#include "com232/record.h"
#include "com232/rs232.h"
#include "common/events.h"
#include "common/state.h"
#include "platform/com.h"
#include "platform/timing.h"

std::uint16_t Ledge = 0, Redge = 0, Mvalue = 0;
std::uint32_t umValue = 0;
std::uint16_t edcnt = 0, mvstart = 0, mvend = 0, anaMax = 0, anaMin = 0, in0 = 0, videoMax = 0;

Curve adcbuf{};
Curve thdArray{};
Curve thdArrayEE{};
Curve thdArray0{};
Curve adbuf100{};
std::array<double, CURVE_LEN> xArray{};
std::array<double, STRIP_ROWS * STRIP_ROW_VALUES> arrayNORM{};

namespace {
std::function<void()> liveFrameHook;
std::vector<std::function<void()>> liveFrameObservers;
} // namespace

void SetLiveFrameHook(std::function<void()> hook) {
    liveFrameHook = std::move(hook);
}

void AddLiveFrameObserver(std::function<void()> observer) {
    liveFrameObservers.push_back(std::move(observer));
}

void ClearLiveFrameObservers() {
    liveFrameObservers.clear();
}

int PushGETRAW(LinkRequest& request) {
    Link().flush();
    parameter.command = CMD_GETRAW;
    parameter.argument = 0;
    FillTxBuf(CMD_GETRAW, 0, pp.data());
    const auto live = protocol::ReadLive(Link(), PPWords(), request, [](int written) {
        NoteSent(written);
        // A short or failed write only skips this text; the result depends on the reply alone.
        if (written == static_cast<int>(FRAME_LEN)) ShowStatusText("Line Ok!");
    });
    // Whatever frame answers is taken in; one that is no live frame draws nothing.
    if (live.replied()) {
        RX_Receive_Function(live.frame);
        return 1;
    }
    ShowStatusText(FailText("Timeout RS232-Line!"));
    RaiseEvent("timeout", "", "no reply to the live request");
    stop_flag = 1;
    return 0;
}

int PushGETRAW() {
    LinkRequest request(Link(), ReplyKind::Frame);
    return PushGETRAW(request);
}

void CopyPPtoRAWVars() {
    Ledge = pp[0];
    Redge = pp[1];
    Mvalue = pp[2];
    // Low word first: pp[3] = 0x86A0 and pp[4] = 1 give 0x186A0, which is 100000. The cast comes
    // before the shift because a bare 16-bit word would be shifted as a signed int.
    umValue = static_cast<std::uint32_t>(pp[3]) | (static_cast<std::uint32_t>(pp[4]) << 16);
    // Every frame overwrites these two fields, so a value set only in parameter.set1 lasts until
    // the next one.
    parameter.set1.setpoint = pp[5];
    parameter.set1.tolerance = pp[6];
    edcnt = pp[7];
    mvstart = pp[8];
    mvend = pp[9];
    dynpow = pp[10];
    anaMax = pp[11];
    anaMin = pp[12];
    in0 = pp[13];
    videoMax = pp[14];
    trk_flag = pp[15];
    if (liveFrameHook) liveFrameHook();
    // An observer must not add or clear observers from inside its call, as that would invalidate
    // this iteration. Unlike the hook, observers are not tested for being empty.
    for (const auto& observer : liveFrameObservers) observer();
}

int ReadData64(int blockStart, int source) {
    parameter.command = CMD_DATA64;
    EncodeBlockRequest(szWriteBuf.data(), parameter.syncWord,
                       static_cast<std::uint16_t>(blockStart), static_cast<std::uint16_t>(source));
    // The block comes back as raw bytes, read by count instead of as a frame.
    const auto block =
        protocol::ReadBlock(Link(), parameter.syncWord, blockStart, source, [blockStart](int) {
            switch (blockStart) {
            case 0:
                ShowStatusText("Waiting for Data[64] Block 0 ...");
                break;
            case 64:
                ShowStatusText("Waiting for Data[64] Block 1 ...");
                break;
            case 128:
                ShowStatusText("Waiting for Data[64] Block 2 ...");
                break;
            case 192:
                ShowStatusText("Waiting for Data[64] Block 3 ...");
                break;
            default:
                ShowStatusText("Waiting for Data[64] Block x ...");
                break;
            }
        });
    TakeRawReply(block, "Timeout-RS-232 while reading 64 data-words!");

    bool stored = false;
    if (block) {
        SetStatusBuffer("Data[64] block received!");
        Curve& dest = source == 0 ? adcbuf : thdArrayEE;
        // blockStart counts words and may be at most 192, whose block fills 192 to 255. If no
        // block came, the curve keeps its old words.
        std::copy(block.value->begin(), block.value->end(), dest.begin() + blockStart);
        stored = true;
    }
    ShowStatus();
    return stored ? 1 : 0;
}

// Only a result of 4 means a fresh curve. If the third block fails, the result is 2 and words 128
// to 255 are still those of an earlier read.
int ReadCurve(int source) {
    Link().flush();
    int blocks = 0;
    for (int start = 0; start < static_cast<int>(CURVE_LEN); start += BLOCK_WORDS) {
        if (ReadData64(start, source) <= 0) break;
        ++blocks;
    }
    return blocks;
}

// The hook and observers stay installed, and dynpow, trk_flag and the set1 fields taken from
// frames keep their values.
void ResetLiveState() {
    Ledge = Redge = Mvalue = 0;
    umValue = 0;
    edcnt = mvstart = mvend = anaMax = anaMin = in0 = videoMax = 0;
    adcbuf = thdArray = thdArrayEE = thdArray0 = adbuf100 = Curve{};
    xArray = {};
    arrayNORM = {};
}

double AnalogOutputValue(unsigned analogMode) {
    switch (analogMode) {
    case 0:
    case 1:
    case 4:
    case 7:
        return Mvalue;
    case 2:
    case 5:
        return anaMax;
    case 3:
    case 6:
        // The top position, ccdvirtpixel - 1, is reported as 1; any other anaMin passes through
        // unchanged.
        return anaMin == static_cast<std::uint16_t>(ccdvirtpixel - 1) ? 1.0 : anaMin;
    default:
        return 0.0;
    }
}
