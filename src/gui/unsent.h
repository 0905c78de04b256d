// Edits not yet sent: every panel control that holds a parameter of the sensor is marked
// while its value differs from what the sensor holds as far as the tool knows (what Get last
// read or Send last sent), and the parameter-transfer group counts them.
#pragma once

#include <string>
#include <vector>

// After the panels are loaded: watches the parameter controls and keeps the count shown.
void WatchParameterEdits();
// The parameter controls' values, as Send takes them before it sends.
std::vector<std::string> ParameterSnapshot();
// The panels (or the values of `snapshot`) are what the sensor now holds.
void NoteParametersInSensor();
void NoteParametersInSensor(const std::vector<std::string>& snapshot);
// Only the calibration's two values (after the calibration is stored).
void NoteCalibrationInSensor();
// "3 changes not sent"; empty for none.
std::string UnsentCountText(int count);
