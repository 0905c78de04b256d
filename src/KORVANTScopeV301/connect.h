// The connect sequence on a chosen port, and the port selector's callback. It sits above
// the sensor link and the parameter and threshold modules, since it calls all of them.
#pragma once

void InitRS232(int port);
int CC_DropDCom(int panel, int control, int event, void* callbackData, int eventData1,
                int eventData2);
