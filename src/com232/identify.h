// Identification of the connected sensor: its hardware description and firmware text.
#pragma once

#include <array>
#include <cstdint>

#include "common/state.h"

extern std::uint16_t ccdtype;
extern std::uint16_t ccdmaxpixel;
extern std::uint16_t ccdresolution;
extern std::uint16_t pcbtype;
extern std::uint16_t ccdvirtpixel;
extern std::uint16_t ccdsubpixel;
extern std::uint16_t ccdpixB;
extern std::uint16_t ccdpixE;
extern std::uint16_t softversion;
extern std::uint16_t adcmax;
extern std::array<char, TEXT_LEN> szVersion;

// Sample spacing of the 256 video samples for a virtual pixel count; 0 for a count the
// sensor family does not have.
int VideoSampleStep(std::uint16_t virtualPixels);
// Fills xArray for ccdvirtpixel; an unlisted count becomes 1024.
void FillSamplePositions();

// Takes the hardware fields out of a reply frame.
void DecodeHardwareFields(const std::uint8_t* reply36);
// Firmware text of a 72-byte reply into `out` (at most out.size()-1 characters): board type 0
// sends one character per word in its low byte, the others plain text up to a zero byte.
void DecodeFirmwareText(const std::uint8_t* reply72, std::uint16_t boardType,
                        std::array<char, TEXT_LEN>& out);

int GetHARDWAREInfo();
int GetVERSIONInfo();

void ResetIdentifyState();
