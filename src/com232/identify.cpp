/*
 * Asks the sensor for its hardware description and firmware text and keeps the answers in globals
 * that other modules read. GetHARDWAREInfo should run before GetVERSIONInfo, because the pcbtype
 * it decodes selects how the firmware text is unpacked. The sample positions in xArray follow from
 * the decoded virtual pixel count.
 */
#include "com232/identify.h"

#include <algorithm>
#include <cstring>

#include "com232/frames.h"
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
constexpr std::size_t kFirmwareLen = 72;

struct StepRow {
    std::uint16_t virtualPixels;
    int step;
};
// Each step is the pixel count divided by 256, for example 2048 / 256 = 8, so the 256 samples span
// the virtual pixels.
constexpr StepRow kSampleSteps[] = {
    {512, 2}, {768, 3}, {1024, 4}, {1280, 5}, {1536, 6}, {2048, 8},
};
} // namespace

int VideoSampleStep(std::uint16_t virtualPixels) {
    for (const StepRow& row : kSampleSteps)
        if (row.virtualPixels == virtualPixels) return row.step;
    return 0;
}

// An unlisted count also rewrites ccdvirtpixel, so that the global and the spacing in xArray
// agree. With 2048 the step is 8 and sample 10 lies at 80.
void FillSamplePositions() {
    int step = VideoSampleStep(ccdvirtpixel);
    if (step == 0) {
        step = 4;
        ccdvirtpixel = 1024;
    }
    for (std::size_t i = 0; i < xArray.size(); ++i) xArray[i] = static_cast<double>(i) * step;
}

// Offsets count from the start of the frame, after sync and echo. The word at byte 22 is skipped.
void DecodeHardwareFields(const std::uint8_t* r) {
    ccdtype = WordAt(r, 4);
    ccdmaxpixel = WordAt(r, 6);
    ccdresolution = WordAt(r, 8);
    pcbtype = WordAt(r, 10);
    ccdvirtpixel = WordAt(r, 12);
    ccdsubpixel = WordAt(r, 14);
    ccdpixB = WordAt(r, 16);
    ccdpixE = WordAt(r, 18);
    softversion = WordAt(r, 20);
    adcmax = WordAt(r, 24);
}

void DecodeFirmwareText(const std::uint8_t* r, std::uint16_t boardType,
                        std::array<char, TEXT_LEN>& out) {
    out.fill('\0');
    const std::size_t room = out.size() - 1;
    // Takes bytes 1, 3, 5 up to 71, at most 36 characters.
    if (boardType == 0) {
        for (std::size_t k = 0; k < kFirmwareLen / 2 && k < room; ++k)
            out[k] = static_cast<char>(r[2 * k + 1]);
        return;
    }
    // Without a zero byte the search stops at 72. The copy adds no terminator; the earlier fill
    // and the spare last element provide it.
    const auto* end = std::find(r, r + kFirmwareLen, 0);
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(end - r), room);
    std::memcpy(out.data(), r, n);
}

// Returns 1 only for a reply that echoes the command. Without a reply the hardware fields keep
// their old values.
int GetHARDWAREInfo() {
    YAXISMAX = 1024;
    parameter.command = CMD_HARDWARE;
    parameter.argument = 0;
    FillTxBuf(CMD_HARDWARE, 0, pp.data());
    LinkRequest request(ReplyKind::Frame);
    ExchangeFrame(request);
    if (rx_flag != 1) return 0;

    // The fields are taken before the echo is checked, so a wrong reply still lands here.
    DecodeHardwareFields(szReadBuf.data());
    if (WordAt(szReadBuf.data(), 2) != CMD_HARDWARE) return 0;

    // The axis, positions, profile and board steps come after the echo check, so a wrong reply
    // does not reach them.
    SetAxisScalingMode(pHandle, PANEL_GRAPHVideo, VAL_XAXIS, VAL_MANUAL, 1.0, ccdsubpixel);
    FillSamplePositions();
    ApplySensorProfile();
    ApplyBoardType();
    return 1;
}

// Sent as a Frame request, the link would read 36 bytes and drop the rest, so the raw count is
// what gets all 72 through.
int GetVERSIONInfo() {
    parameter.command = CMD_VERSION;
    parameter.argument = 0;
    FillTxBuf(CMD_VERSION, 0, pp.data());
    // The firmware text comes back as raw bytes, read by count instead of as a frame.
    LinkRequest request(ReplyKind::Raw, static_cast<int>(kFirmwareLen));
    nBytesW = request.send(szWriteBuf.data());
    ShowStatusText("Waiting for firmware info ...");

    const int n = ReadRawReply(request, "Timeout - reading firmware info!");
    szVersion.fill('\0');
    if (nBytesR == static_cast<int>(kFirmwareLen)) {
        // Board type 0 goes through szVersion into the status buffer; other types decode straight
        // into szStatus and leave szVersion empty. Either way the note below takes the text from
        // szStatus.
        if (pcbtype == 0) {
            DecodeFirmwareText(szReadBuf.data(), 0, szVersion);
            SetStatusBuffer(szVersion.data());
        } else {
            DecodeFirmwareText(szReadBuf.data(), pcbtype, szStatus);
        }
    }
    platform::NoteSensorFirmwareText(
        com, nBytesR == static_cast<int>(kFirmwareLen) ? szStatus.data() : "");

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
