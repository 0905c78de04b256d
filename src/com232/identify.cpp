/*
 * Asks the connected sensor for its hardware description and firmware text and keeps the answers
 * in globals. Each query mirrors its request into the transmit buffer, exchanges it over the
 * shared link and decodes the reply from szReadBuf. The hardware query belongs first, because
 * pcbtype from its reply is passed to the firmware read and selects the decoding.
 */
#include "com232/identify.h"

#include <algorithm>
#include <cstring>

#include "com232/frames.h"
#include "com232/hardware.h"
#include "com232/link.h"
#include "com232/livedata.h"
#include "com232/profile.h"
#include "com232/record.h"
#include "com232/rs232.h"
#include "panel_ids.h"
#include "platform/com.h"
#include "platform/desktop.h"
#include "platform/timing.h"
#include "platform/ui.h"

std::uint16_t ccdtype = 0;
std::uint16_t ccdmaxpixel = 0;
std::uint16_t ccdresolution = 0;
std::uint16_t pcbtype = 0;
std::uint16_t ccdvirtpixel = 0;
std::uint16_t ccdsubpixel = 0;
std::uint16_t ccdpixB = 0;
std::uint16_t ccdpixE = 0;
std::uint16_t softversion = 0;
std::uint16_t adcmax = 0;
std::array<char, TEXT_LEN> szVersion{};

namespace {
constexpr std::size_t kFirmwareLen = FIRMWARE_LEN;
} // namespace

void FillSamplePositions() {
    // A count of 1280 gives step 5 and positions 0, 5, 10; an unlisted 900 is overwritten with
    // 1024 and gives 0, 4, 8.
    int step = VideoSampleStep(ccdvirtpixel);
    if (step == 0) {
        step = 4;
        ccdvirtpixel = 1024;
    }
    for (std::size_t i = 0; i < xArray.size(); ++i) xArray[i] = static_cast<double>(i) * step;
}

// Copies the values as reported; an unlisted ccdvirtpixel stays until FillSamplePositions replaces
// it.
void DecodeHardwareFields(const std::uint8_t* r) {
    const HardwareInfo hw = DecodeHardware(r);
    ccdtype = hw.ccdtype;
    ccdmaxpixel = hw.ccdmaxpixel;
    ccdresolution = hw.ccdresolution;
    pcbtype = hw.pcbtype;
    ccdvirtpixel = hw.ccdvirtpixel;
    ccdsubpixel = hw.ccdsubpixel;
    ccdpixB = hw.ccdpixB;
    ccdpixE = hw.ccdpixE;
    softversion = hw.softversion;
    adcmax = hw.adcmax;
}

int GetHARDWAREInfo() {
    YAXISMAX = 1024;
    parameter.command = CMD_HARDWARE;
    parameter.argument = 0;
    FillTxBuf(CMD_HARDWARE, 0, pp.data());
    const auto hardware = protocol::ReadHardware(Link(), PPWords(), ReplyKind::Frame, NoteSent);
    if (!hardware.replied()) {
        SetStatusBuffer(FailText("Timeout-RS-232..."));
        return 0;
    }
    RX_Receive_Function(hardware.frame);

    // The fields are taken before the echo is checked, so a wrong reply still lands here.
    DecodeHardwareFields(szReadBuf.data());
    // A refused reply returns here, so the x axis, sample positions and profile are not adapted to
    // it.
    if (!hardware) return 0;

    SetAxisScalingMode(pHandle, PANEL_GRAPHVideo, VAL_XAXIS, VAL_MANUAL, 1.0, ccdsubpixel);
    FillSamplePositions();
    ApplySensorProfile();
    ApplyBoardType();
    return 1;
}

int GetVERSIONInfo() {
    parameter.command = CMD_VERSION;
    parameter.argument = 0;
    FillTxBuf(CMD_VERSION, 0, pp.data());
    // The firmware text comes back as raw bytes, read by count instead of as a frame.
    const auto firmware = protocol::ReadFirmware(Link(), PPWords(), pcbtype, [](int written) {
        nBytesW = written;
        ShowStatusText("Waiting for firmware info ...");
    });
    const int n = TakeRawReply(firmware, "Timeout - reading firmware info!");
    // Emptied first, so no old version survives a short reply or a board type other than 0, whose
    // text goes to szStatus instead.
    szVersion.fill('\0');
    if (nBytesR == static_cast<int>(kFirmwareLen)) {
        if (pcbtype == 0) {
            DecodeFirmwareText(szReadBuf.data(), 0, szVersion);
            SetStatusBuffer(szVersion.data());
        } else {
            DecodeFirmwareText(szReadBuf.data(), pcbtype, szStatus);
        }
    }
    // A reply of other than 72 bytes is reported as an empty text, so what szStatus then holds is
    // not taken for firmware.
    platform::NoteSensorFirmwareText(
        com, nBytesR == static_cast<int>(kFirmwareLen) ? szStatus.data() : "");

    // flush leaves the queues alone while another request still waits for its reply.
    Link().flush();
    rx_flag = 0;
    ShowStatus();
    return n;
}

void ResetIdentifyState() {
    ccdtype = ccdmaxpixel = ccdresolution = pcbtype = 0;
    ccdvirtpixel = ccdsubpixel = ccdpixB = ccdpixE = softversion = adcmax = 0;
    szVersion = {};
}

std::uint32_t CalSlopeScale() {
    return ccdtype == 104 ? SLOPEx512 : SLOPEx1024;
}

// ccdtype, ccdresolution, ccdpixB, ccdpixE, softversion and adcmax are not set here and keep their
// contents.
void SetStartIdentity() {
    const HardwareInfo start{};
    ccdmaxpixel = start.ccdmaxpixel;
    ccdsubpixel = start.ccdsubpixel;
    ccdvirtpixel = start.ccdvirtpixel;
    pcbtype = start.pcbtype;
    pixB = kStartProfile.pixB;
    pixE = kStartProfile.pixE;
    pixEWindow = kStartProfile.pixEWindow;
    ADCMAX = kStartProfile.adcMax;
    YAXISMAX = kStartProfile.yAxisMax;
}
