// Adaptation to the connected sensor type: the edge window's range, the ADC scale, the
// video graph's y range, the video-stage switch captions and the available controls.
#pragma once

#include <cstdint>

extern std::uint16_t pixB;     // first position allowed for the edge window
extern std::uint16_t pixE;     // last position allowed for the edge window
extern std::uint16_t ADCMAX;   // full scale of a video sample
extern std::uint16_t YAXISMAX; // upper end of the video graph's y axis

enum class Captions { Unchanged, Gain, Conversion, CnvWhen220 };
enum class Window { Unchanged, Standard, FromCcdPixE };
enum class YRange { Full, Reduced256WithNewFirmware };
enum class AdcScale { Unchanged, FromAdcMax };

// One row of the profile table, chosen by CCD type and refined by resolution class and
// firmware version.
struct ProfileRow {
    Captions captions;
    Window window;
    std::uint16_t windowEnd; // pixE for Window::Standard (pixB is then 1)
    YRange yRange;
    AdcScale adc;
    bool dimSetting11;
    bool stripToMaxPixel; // left y axis of the strip chart 0 .. ccdmaxpixel
};

constexpr std::uint16_t NEW_FIRMWARE = 220;

// The on and off texts of the video-stage switch a row gives; both null when the row leaves
// them as they were.
struct SwitchCaptions {
    const char* on;
    const char* off;
};
SwitchCaptions CaptionsOf(Captions captions, std::uint16_t firmware);

ProfileRow SelectProfileRow(std::uint16_t ccdType, std::uint16_t resolution,
                            std::uint16_t firmware);

// Applies the row for the current hardware globals, then the board-type step.
void ApplySensorProfile();
void ApplyBoardType();

// The window the profile rows give, before the board's factor: the board step multiplies
// this, so repeated connections do not multiply an already widened window again.
extern std::uint16_t pixEWindow;

void ResetProfileState();
