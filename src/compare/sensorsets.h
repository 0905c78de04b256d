// Reading the sensor's parameter sets into an image of their own, through the sensor link:
// the record, pp and the panels are left as they are.
#pragma once

#include <string>

#include "compare/paramimage.h"

class SensorLink;

// Reads one set from RAM or EEPROM (the storage constants of state.h); the request carries
// `carried` as its data words. Only a frame that echoes the read counts. False when none came
// in time, with `failText` the status text the tool shows for it.
bool ReadSensorSet(SensorLink& link, int storage, int setIndex, const SetImage& carried,
                   SetImage& out, std::string& failText);
// Both sets, set 1 first, with the tool's pause between them.
bool ReadSensorSets(SensorLink& link, int storage, const ParamImage& carried, ParamImage& out,
                    std::string& failText);

// The text of the storage for people: "sensor RAM", "sensor EEPROM".
const char* StorageName(int storage);
