/*
 * Runs single exchanges with the sensor over the shared link and turns each protocol result into a
 * bool and a failure text. Decoded replies go into the program's globals or into the caller's
 * output, so nothing is kept here between calls. ReadHardware has to come before ReadFirmware,
 * because the firmware text is decoded by the board type held in pcbtype.
 */
#include "ctl/sensor.h"

#include <array>

#include "com232/frames.h"
#include "com232/identify.h"
#include "com232/link.h"
#include "com232/profile.h"
#include "com232/protocol.h"
#include "com232/record.h"
#include "com232/rs232.h"
#include "common/state.h"
#include "platform/timing.h"

namespace ctl {

void InitSensorState() {
    pixB = 1;
    pixE = 1024;
    pixEWindow = 1024;
    ADCMAX = 1024;
    YAXISMAX = 1024;
    ccdmaxpixel = ccdsubpixel = ccdvirtpixel = 1024;
    pcbtype = 0;
    parameter.syncWord = REQUEST_SYNC;
}

void Pause() {
    Delay(0.1);
}

bool EchoCheck(std::string& fail) {
    const auto echo = protocol::CheckLine(Link(), protocol::kNoWords);
    fail = echo.fail;
    return static_cast<bool>(echo);
}

bool ReadHardware(std::string& fail) {
    // Set before the request, so a failed exchange also leaves the scale at 1024 and not at an
    // earlier sensor's value.
    YAXISMAX = 1024;
    const auto hardware = protocol::ReadHardware(Link(), protocol::kNoWords, ReplyKind::EchoFrame);
    if (!hardware) {
        fail = protocol::FailText(Link(), protocol::kHardwareText);
        return false;
    }
    DecodeHardwareFields(hardware.frame.data());
    FillSamplePositions();
    ApplySensorProfile();
    ApplyBoardType();
    return true;
}

bool ReadFirmware(std::string& text, std::string& fail) {
    const auto firmware = protocol::ReadFirmware(Link(), protocol::kNoWords, pcbtype);
    if (!firmware) {
        fail = firmware.fail;
        return false;
    }
    text = *firmware.value;
    return true;
}

bool WriteSet(int storage, int setIndex, const SetImage& set, std::string& fail) {
    protocol::Words words{};
    std::copy_n(set.begin(), words.size(), words.begin());
    // Index 0 addresses the first set and every other index the second, so 1 and 5 write to the
    // same place.
    const auto write = protocol::WriteSet(Link(), storage, setIndex == 0 ? 0 : 1, words);
    fail = write.fail;
    return write.fail.empty();
}

bool ReadLive(std::string& fail) {
    // Fills pp from the current variables first, since PPWords supplies the request's words. The
    // reply then overwrites pp before CopyPPtoRAWVars unpacks it.
    CopyVarsToPP(0);
    const auto live = protocol::ReadLive(Link(), PPWords(), ReplyKind::EchoFrame);
    if (!live) {
        fail = live.fail;
        return false;
    }
    std::copy(live.value->begin(), live.value->end(), pp.begin());
    CopyPPtoRAWVars();
    return true;
}

bool ReadCurveBlocks(int source, Curve& out, std::string& fail) {
    const auto curve = protocol::ReadCurve(Link(), parameter.syncWord, source);
    if (!curve) {
        // On failure the caller's curve stays untouched; it is assigned after all blocks have
        // arrived.
        fail = protocol::FailText(Link(), protocol::kBlockTimeoutText);
        return false;
    }
    out = *curve.value;
    return true;
}

bool Teach(std::string& fail) {
    const auto teach = protocol::Teach(Link(), protocol::kNoWords);
    fail = teach.fail;
    return static_cast<bool>(teach);
}

bool ResetMinMax(std::string& fail) {
    const auto reset = protocol::ResetMinMax(Link(), protocol::kNoWords);
    fail = reset.fail;
    return static_cast<bool>(reset);
}

} // namespace ctl
