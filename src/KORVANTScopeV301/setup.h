// Main-panel callbacks around the setpoint and the edge window, and the page toggles that
// choose which child panel is shown.
#pragma once

// Refused while operator mode locks the writes; pressed during a running loop, it is queued.
int CC_ButtonTeach(int panel, int control, int event, void* callbackData, int eventData1,
                   int eventData2);
// Not refused in operator mode. Also overwrites the record's command and argument.
int CC_ButtonReset(int panel, int control, int event, void* callbackData, int eventData1,
                   int eventData2);
// With pixB 10 and pixE 500, an entry of 5 becomes 10 and 600 becomes 499.
int CC_NEDITEdgeLeft(int panel, int control, int event, void* callbackData, int eventData1,
                     int eventData2);
// With the same limits, 600 becomes 500 and 5 becomes 11.
int CC_NEDITEdgeRight(int panel, int control, int event, void* callbackData, int eventData1,
                      int eventData2);
int CC_TOGGBTN_Para1(int panel, int control, int event, void* callbackData, int eventData1,
                     int eventData2);
int CC_TOGGBTN_Para2(int panel, int control, int event, void* callbackData, int eventData1,
                     int eventData2);
int CC_TOGGBTN_Calib(int panel, int control, int event, void* callbackData, int eventData1,
                     int eventData2);
int CC_TOGGBTN_Data(int panel, int control, int event, void* callbackData, int eventData1,
                    int eventData2);
