// The sensor's identity as its replies give it: the hardware description, the firmware text,
// and what they mean for the edge window and the video scale. Pure functions, no port.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/state.h"

// The hardware reply's fields (command 10), in the order of the frame.
struct HardwareInfo {
    std::uint16_t ccdtype = 0;
    std::uint16_t ccdmaxpixel = 1024;
    std::uint16_t ccdresolution = 0;
    std::uint16_t pcbtype = 0;
    std::uint16_t ccdvirtpixel = 1024;
    std::uint16_t ccdsubpixel = 1024;
    std::uint16_t ccdpixB = 0;
    std::uint16_t ccdpixE = 0;
    std::uint16_t softversion = 0;
    std::uint16_t adcmax = 0;
};

// Takes the hardware fields out of a reply frame.
HardwareInfo DecodeHardware(const std::uint8_t* reply36);

constexpr std::size_t FIRMWARE_LEN = 72; // bytes of the firmware reply (command 7)

// Firmware text of a 72-byte reply into `out` (at most out.size()-1 characters): board type 0
// sends one character per word in its low byte, the others plain text up to a zero byte.
void DecodeFirmwareText(const std::uint8_t* reply72, std::uint16_t boardType,
                        std::array<char, TEXT_LEN>& out);

// Sample spacing of the 256 video samples for a virtual pixel count; 0 for a count the
// sensor family does not have.
int VideoSampleStep(std::uint16_t virtualPixels);

// The adaptation values the profile table and the board type give a sensor (the panels'
// part of it, captions and dimmed controls, is the desktop's).
struct ProfileValues {
    std::uint16_t pixB = 1;          // first position allowed for the edge window
    std::uint16_t pixE = 1024;       // last position allowed for the edge window
    std::uint16_t pixEWindow = 1024; // the window before the board's factor
    std::uint16_t adcMax = 1024;     // full scale of a video sample
    std::uint16_t yAxisMax = 1024;   // upper end of the video graph's y axis
};
// The values before any sensor has answered.
constexpr ProfileValues kStartProfile{};

// The values for `hw`, from those in force before (a row that leaves a value unchanged keeps
// it).
ProfileValues ProfileFor(const HardwareInfo& hw, const ProfileValues& before);

// The spacing of the video samples for `hw`: a virtual pixel count the family does not have
// is taken as 1024 (and so noted in `hw`), spaced 4.
int SampleStepOf(HardwareInfo& hw);

// Slope scale k of the calibration coefficients: 512 for CCD type 104, else 1024.
constexpr std::uint32_t SlopeScaleOf(const HardwareInfo& hw) {
    return hw.ccdtype == 104 ? 512u : 1024u;
}
