// Each group of panel callbacks registers itself by name before the panels are loaded.
#pragma once

void RegisterTransferCallbacks();    // target radio buttons, Send, Get
void RegisterSetupCallbacks();       // teach, edge window, tolerance, threshold, pages, reset
void RegisterCalibrationCallbacks(); // the calibration page
void RegisterAutoTrackCallbacks();   // automatic functions and the stored threshold curve
