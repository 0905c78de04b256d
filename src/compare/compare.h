// The Compare button of the parameter-transfer group: shows the fields in which the panels
// differ from the chosen target (sensor RAM, sensor EEPROM or a parameter file), with both
// values, before anything is sent. It changes nothing: not the record, not the panels, not
// the sensor.
#pragma once

int CC_BTNCompare(int panel, int control, int event, void* callbackData, int eventData1,
                  int eventData2);

void RegisterCompareCallbacks();
