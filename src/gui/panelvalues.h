// Moving the whole parameter record between the record and the panels.
#pragma once

#include <cstdint>

// CalSlopeScale()
#include "com232/identify.h"
// Panel value to sensor form: truncated toward zero, taken modulo 2^32.
std::uint32_t ToSensorForm(double value);
// Every sample of the static threshold curve: ADCMAX x videoThreshold / 100.
void FillStaticThreshold(std::uint16_t videoThreshold);
// Panel form of the calibration coefficients: slope / scale and offset - 30000 (signed), in
// single precision as the panel holds them.
float CalSlopePanelForm(std::uint32_t calSlope, std::uint32_t scale);
float CalOffsetPanelForm(std::uint32_t calOffset);
// Writes calSlope and calOffset in panel form (slope / k, offset - 30000) to the calibration
// page.
void ShowCalibrationValues();
// The record's legal ranges, applied field by field before the record is shown.
void ApplyRecordLimits();

void GetPanelValues();
void SetPanelValues();
