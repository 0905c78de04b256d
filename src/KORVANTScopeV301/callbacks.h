// Each group of panel callbacks registers itself by name before the panels are loaded.
#pragma once

void RegisterTransferCallbacks(); // target radio buttons, Send, Get
void RegisterSetupCallbacks();    // teach, edge window, tolerance, threshold, pages, reset
#include "popup/autotrack.h"      // RegisterAutoTrackCallbacks: automatic functions, stored curve
#include "popup/calib.h"          // RegisterCalibrationCallbacks: the calibration page
