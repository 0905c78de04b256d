// Identification of the connected sensor: its hardware description and firmware text.
#pragma once

#include <array>
#include <cstdint>

#include "com232/hardware.h"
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

// Fills xArray for ccdvirtpixel; an unlisted count becomes 1024.
void FillSamplePositions();

// Takes the hardware fields out of a reply frame.
void DecodeHardwareFields(const std::uint8_t* reply36);
// Slope scale of the calibration coefficients: 512 for CCD type 104, else 1024.
std::uint32_t CalSlopeScale();

// The hardware and profile globals before a sensor has answered: HardwareInfo's and
// kStartProfile's values, the ones a Sensor object starts from.
void SetStartIdentity();

int GetHARDWAREInfo();
int GetVERSIONInfo();

void ResetIdentifyState();
