// Moving the whole parameter record between the record and the panels.
#pragma once

#include <cstdint>

#include "com232/identify.h"   // CalSlopeScale
#include "com232/paramtable.h" // ToSensorForm and the panel forms of the calibration values
// Every sample of the static threshold curve: ADCMAX x videoThreshold / 100.
void FillStaticThreshold(std::uint16_t videoThreshold);
// Writes calSlope and calOffset in panel form (slope / k, offset - 30000) to the calibration
// page.
void ShowCalibrationValues();
// The record's legal ranges, applied field by field before the record is shown.
void ApplyRecordLimits();

void GetPanelValues();
void SetPanelValues();
