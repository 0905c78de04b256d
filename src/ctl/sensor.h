// The exchanges of korvant-ctl, each one request through the sensor link with the codec of
// com232. Each returns false with `fail` holding the status text korvant-scope shows for the
// same failure (a time-out, a wrong reply, the lost-port text).
#pragma once

#include <string>

#include "com232/livedata.h"
#include "compare/paramimage.h"

namespace ctl {

// The start values korvant-scope gives the hardware and profile globals before a sensor
// has answered.
void InitSensorState();

// The echo check: the reply's sync word must be 0x00AA.
bool EchoCheck(std::string& fail);
// The hardware description into the identify globals, then the sample positions and the
// profile adaptation (pixB, pixE, ADCMAX, YAXISMAX), as the connect sequence applies them.
bool ReadHardware(std::string& fail);
// The firmware text, decoded for the board type read by ReadHardware.
bool ReadFirmware(std::string& text, std::string& fail);
// Writes one set to RAM or EEPROM; no reply is awaited, as with Send.
bool WriteSet(int storage, int setIndex, const SetImage& set, std::string& fail);
// One live request carrying parameter set 1 of the record; the reply goes into the live
// globals (CopyPPtoRAWVars), which also updates the record's setpoint and tolerance.
bool ReadLive(std::string& fail);
// The four blocks of a curve: source 0 the video line, 1 the threshold curve stored in the
// sensor.
bool ReadCurveBlocks(int source, Curve& out, std::string& fail);
// Command 6: the sensor takes its measured value as the setpoint.
bool Teach(std::string& fail);
// Command 11: resets the analog output's maximum and minimum.
bool ResetMinMax(std::string& fail);

// The pause korvant-scope makes between two steps of the connect sequence and between the
// two sets of a transfer.
void Pause();

} // namespace ctl
