// Callbacks of the parameter pages PARA1 and PARA2 that act at once, before the next whole
// read of the panels: the tolerance display, the hardware selection and the threshold preview.
#pragma once

int CC_NEDITTolerance(int panel, int control, int event, void* callbackData, int eventData1,
                      int eventData2);
int CC_DROPhardware(int panel, int control, int event, void* callbackData, int eventData1,
                    int eventData2);
int CC_SLIDEVideoThreshold(int panel, int control, int event, void* callbackData, int eventData1,
                           int eventData2);
