/*
 * Turns the sensor's reply bytes and identity numbers into plain values, without touching a port
 * or a global. DecodeHardware takes words out of a frame; ProfileFor combines the resulting
 * HardwareInfo with a row of the profile table and the values already in force; the step functions
 * map a virtual pixel count to a sample spacing.
 */
#include "com232/hardware.h"

#include <algorithm>
#include <cstring>

#include "com232/frames.h"
#include "com232/profile.h"

namespace {
struct StepRow {
    std::uint16_t virtualPixels;
    int step;
};
constexpr StepRow kSampleSteps[] = {
    {512, 2}, {768, 3}, {1024, 4}, {1280, 5}, {1536, 6}, {2048, 8},
};
} // namespace

HardwareInfo DecodeHardware(const std::uint8_t* r) {
    HardwareInfo hw;
    hw.ccdtype = WordAt(r, 4);
    hw.ccdmaxpixel = WordAt(r, 6);
    hw.ccdresolution = WordAt(r, 8);
    hw.pcbtype = WordAt(r, 10);
    hw.ccdvirtpixel = WordAt(r, 12);
    hw.ccdsubpixel = WordAt(r, 14);
    hw.ccdpixB = WordAt(r, 16);
    hw.ccdpixE = WordAt(r, 18);
    hw.softversion = WordAt(r, 20);
    // The word at offset 22 is skipped.
    hw.adcmax = WordAt(r, 24);
    return hw;
}

void DecodeFirmwareText(const std::uint8_t* r, std::uint16_t boardType,
                        std::array<char, TEXT_LEN>& out) {
    out.fill('\0');
    // One character is held back so the text always ends in a zero byte.
    const std::size_t room = out.size() - 1;
    if (boardType == 0) {
        for (std::size_t k = 0; k < FIRMWARE_LEN / 2 && k < room; ++k)
            out[k] = static_cast<char>(r[2 * k + 1]);
        return;
    }
    const auto* end = std::find(r, r + FIRMWARE_LEN, 0);
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(end - r), room);
    std::memcpy(out.data(), r, n);
}

int VideoSampleStep(std::uint16_t virtualPixels) {
    for (const StepRow& row : kSampleSteps)
        if (row.virtualPixels == virtualPixels) return row.step;
    return 0;
}

int SampleStepOf(HardwareInfo& hw) {
    const int step = VideoSampleStep(hw.ccdvirtpixel);
    if (step != 0) return step;
    hw.ccdvirtpixel = 1024;
    return 4;
}

ProfileValues ProfileFor(const HardwareInfo& hw, const ProfileValues& before) {
    const ProfileRow r = SelectProfileRow(hw.ccdtype, hw.ccdresolution, hw.softversion);
    ProfileValues v = before;
    switch (r.window) {
    case Window::Standard:
        v.pixB = 1;
        v.pixEWindow = r.windowEnd;
        break;
    case Window::FromCcdPixE:
        v.pixB = 1;
        v.pixEWindow = hw.ccdpixE;
        break;
    case Window::Unchanged:
        break;
    }
    // Recomputed from the unscaled window on each call: with a kept window of 1024 a board of type
    // 100 gets 8192 every time, not eight times the last result.
    v.pixE = v.pixEWindow;
    const bool newFirmware = hw.softversion >= NEW_FIRMWARE;
    v.yAxisMax = (r.yRange == YRange::Reduced256WithNewFirmware && newFirmware) ? 256 : 1024;
    // A reported full scale other than 256 counts as 1024; other rows keep the earlier value.
    if (r.adc == AdcScale::FromAdcMax) v.adcMax = hw.adcmax == 256 ? 256 : 1024;
    // Boards with an analog output carry the window at eight times the resolution.
    if (hw.pcbtype == 100 || hw.pcbtype == 101)
        v.pixE = static_cast<std::uint16_t>(v.pixEWindow * 8u);
    return v;
}
