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
