/*
 * Chooses a row of settings for the connected sensor and applies it to the window and scale
 * globals and to the panel controls. SelectProfileRow and CaptionsOf only look values up;
 * ApplySensorProfile reads the hardware globals, calls both and writes the results. ApplyBoardType
 * has to run after it, because it widens the window the row gave, and ApplySensorProfile sets pixE
 * back to the unwidened value.
 */
#include "com232/profile.h"

#include "com232/identify.h"
#include "common/state.h"
#include "panel_ids.h"
#include "platform/ui.h"

std::uint16_t pixB = 0;
std::uint16_t pixE = 0;
std::uint16_t ADCMAX = 1024;
std::uint16_t YAXISMAX = 1024;
// Rows with Window::Unchanged fall back on this value when no earlier row has set another: type 2
// with resolution 750, applied first, gets pixE = 1024 while pixB stays 0.
std::uint16_t pixEWindow = 1024;

namespace {
// The end counts only for Window::Standard; rows with another window pass 0, which is never read.
constexpr ProfileRow row(Captions c, Window w, std::uint16_t end, YRange y, AdcScale a,
                         bool dim = false, bool strip = false) {
    return ProfileRow{c, w, end, y, a, dim, strip};
}
using C = Captions;
using W = Window;
using Y = YRange;
using A = AdcScale;

// The table, row by row.
constexpr ProfileRow kType1Old = row(C::Gain, W::Standard, 1024, Y::Full, A::FromAdcMax, true);
constexpr ProfileRow kType1New =
    row(C::Gain, W::Standard, 2048, Y::Reduced256WithNewFirmware, A::FromAdcMax, true);
constexpr ProfileRow kType2Res750 = row(C::Gain, W::Unchanged, 0, Y::Full, A::Unchanged);
constexpr ProfileRow kType2Res350or250 =
    row(C::Gain, W::Standard, 1024, Y::Reduced256WithNewFirmware, A::Unchanged);
constexpr ProfileRow kType2Other = row(C::Unchanged, W::Unchanged, 0, Y::Full, A::Unchanged);
constexpr ProfileRow kType3 = row(C::Gain, W::Standard, 1024, Y::Full, A::Unchanged, false, true);
constexpr ProfileRow kType4 =
    row(C::Unchanged, W::Standard, 512, Y::Full, A::Unchanged, false, true);
constexpr ProfileRow kType101 = row(C::Conversion, W::Standard, 256, Y::Full, A::Unchanged);
constexpr ProfileRow kType102 =
    row(C::CnvWhen220, W::Standard, 768, Y::Reduced256WithNewFirmware, A::Unchanged);
constexpr ProfileRow kType103 =
    row(C::Conversion, W::FromCcdPixE, 0, Y::Reduced256WithNewFirmware, A::Unchanged);
constexpr ProfileRow kType104 =
    row(C::Conversion, W::Standard, 1536, Y::Reduced256WithNewFirmware, A::Unchanged);
constexpr ProfileRow kOtherType = row(C::Conversion, W::Standard, 1024, Y::Full, A::Unchanged);

} // namespace

SwitchCaptions CaptionsOf(Captions captions, std::uint16_t firmware) {
    switch (captions) {
    case Captions::Gain:
        return {"HI-CCD-GAIN", "LO-CCD-GAIN"};
    case Captions::Conversion:
        return {"ADC-CONVERSION", "DIG-COMPARATION"};
    case Captions::CnvWhen220:
        // The match is exact, unlike the "at least" test used for the y range: 220 gives these
        // captions, while 219 and 221 both leave the switch as it was.
        if (firmware == NEW_FIRMWARE) return {"ADC-CNV", "DIG-COMPARATION"};
        return {nullptr, nullptr};
    case Captions::Unchanged:
        break;
    }
    return {nullptr, nullptr};
}

// Resolution matters only for type 2 and firmware only for type 1. The firmware's effect on the y
// range of other rows is worked out later, in ApplySensorProfile.
ProfileRow SelectProfileRow(std::uint16_t ccdType, std::uint16_t resolution,
                            std::uint16_t firmware) {
    const bool newFirmware = firmware >= NEW_FIRMWARE;
    switch (ccdType) {
    case 1:
        return newFirmware ? kType1New : kType1Old;
    case 2:
        if (resolution == 750) return kType2Res750;
        if (resolution == 350 || resolution == 250) return kType2Res350or250;
        return kType2Other;
    case 3:
        return kType3;
    case 4:
        return kType4;
    case 101:
        return kType101;
    case 102:
        return kType102;
    case 103:
        return kType103;
    case 104:
        return kType104;
    default:
        return kOtherType;
    }
}

void ApplySensorProfile() {
    // Type 102 with firmware 230, for example, gives no captions, pixB = 1, pixE = 768 and
    // YAXISMAX = 256, and leaves ADCMAX alone.
    const ProfileRow r = SelectProfileRow(ccdtype, ccdresolution, softversion);
    const bool newFirmware = softversion >= NEW_FIRMWARE;

    const SwitchCaptions captions = CaptionsOf(r.captions, softversion);
    if (captions.on != nullptr) {
        SetCtrlAttribute(pPara2, PARA2_SWITCHVideoGain, ATTR_ON_TEXT, captions.on);
        SetCtrlAttribute(pPara2, PARA2_SWITCHVideoGain, ATTR_OFF_TEXT, captions.off);
    }

    switch (r.window) {
    case Window::Standard:
        pixB = 1;
        pixEWindow = r.windowEnd;
        break;
    case Window::FromCcdPixE:
        pixB = 1;
        pixEWindow = ccdpixE;
        break;
    case Window::Unchanged:
        break;
    }
    // Done for Unchanged rows too, so that a board factor left in pixE by an earlier connection is
    // dropped.
    pixE = pixEWindow;

    // Set for every row, so a 256 from the previous sensor does not linger. A reduced row gives
    // 1024 with firmware 219 and 256 with 220.
    YAXISMAX = (r.yRange == YRange::Reduced256WithNewFirmware && newFirmware) ? 256 : 1024;
    // Any reported adcmax other than 256 counts as 1024.
    if (r.adc == AdcScale::FromAdcMax) ADCMAX = adcmax == 256 ? 256 : 1024;
    if (r.dimSetting11) SetCtrlAttribute(pPara1, PARA1_SWITCHSetting11, ATTR_DIMMED, 1);
    if (r.stripToMaxPixel)
        SetAxisScalingMode(pHandle, PANEL_STRIPRaw, VAL_LEFT_YAXIS, VAL_MANUAL, 0.0, ccdmaxpixel);
}

void ApplyBoardType() {
    // For other board types pixE stays as the profile row gave it.
    if (pcbtype != 100 && pcbtype != 101) return;
    SetCtrlAttribute(pPara1, PARA1_DROPAnalogMode, ATTR_DIMMED, 0);
    SetCtrlAttribute(pHandle, PANEL_CTRLAnalogOutput, ATTR_DIMMED, 0);
    SetCtrlAttribute(pHandle, PANEL_NUMAnalogMax, ATTR_DIMMED, 0);
    SetCtrlAttribute(pHandle, PANEL_NUMAnalogMin, ATTR_DIMMED, 0);
    // Computed from pixEWindow, not from pixE, so a second call gives the same result: 1024
    // becomes 8192 each time. The product fits 16 bits for windows up to 8191.
    pixE = static_cast<std::uint16_t>(pixEWindow * 8u);
}

void ResetProfileState() {
    pixB = pixE = 0;
    ADCMAX = 1024;
    YAXISMAX = 1024;
    pixEWindow = 1024;
}
