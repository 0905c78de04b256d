// The connect sequence on a chosen port, and the port selector's callback. It sits above
// the sensor link and the parameter and threshold modules, since it calls all of them.
#pragma once

void InitRS232(int port);
// Whether the last connect sequence read the firmware text on an open, unlost port, and how
// many connect sequences have succeeded so far.
bool LastConnectSucceeded();
int ConnectCount();
int CC_DropDCom(int panel, int control, int event, void* callbackData, int eventData1,
                int eventData2);
