// The measurement run loop and the video scan loop, and the buttons that start and stop
// them.
#pragma once

#include "com232/livedata.h" // AnalogOutputValue

void PushRUN();
void PushSTOP();
void PushVIDEO();
// The strip chart: appends one row of the live values to the history and redraws it.
void PlotRAWGraphX8();
// Value that feeds the analog output for a mode.
// Zoom range of the strip chart's y axis (signed).
void StripZoomRange(int setpoint, int tolerance, int mvalue, int virtPixels, int* low, int* high);

int CC_BTNRun(int panel, int control, int event, void* callbackData, int eventData1,
              int eventData2);
int CC_BTNStop(int panel, int control, int event, void* callbackData, int eventData1,
               int eventData2);
int CC_BTNVideo(int panel, int control, int event, void* callbackData, int eventData1,
                int eventData2);
