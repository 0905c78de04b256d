// The sensor's automatic functions (laser power, threshold auto-tracking), storing its
// threshold curve, and showing the stored curve.
#pragma once

// Command 13 with the low 16 bits of `mode` as its argument: 0 ends the automatic function,
// 1 starts the automatic laser power, 2 the threshold auto-tracking, 3 stores the curve.
int ActivateAutoTrack(int mode);

// Status text for a confirmed command 13 argument, or nullptr when there is none.
const char* AutoTrackStatusText(int argument);

int CC_CBTNAutoPower(int panel, int control, int event, void* callbackData, int eventData1,
                     int eventData2);
int CC_CBTNAutoTrackThreshold(int panel, int control, int event, void* callbackData, int eventData1,
                              int eventData2);
int CC_CBTNSaveThreshold(int panel, int control, int event, void* callbackData, int eventData1,
                         int eventData2);
int CC_BTNExitAutoTrack(int panel, int control, int event, void* callbackData, int eventData1,
                        int eventData2);
int CC_CBTNGetThreshold(int panel, int control, int event, void* callbackData, int eventData1,
                        int eventData2);

// The callbacks of the automatic functions and the stored threshold curve, by name.
void RegisterAutoTrackCallbacks();
