// The two-point calibration of the calibration page, and the command exchange that the
// calibration and the automatic functions share.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "com232/frames.h"

extern std::uint16_t flagstep1, flagstep2; // object 1 (2) accepted since the last save or stop
extern std::uint16_t oldMode;              // evalMode saved by the activation
extern std::array<double, 2> pixel;        // measured values of objects 1 and 2
extern std::array<double, 2> umeter;       // their sizes in micrometres
extern double slopeval;                    // slope of the last fit, micrometres per unit
extern double interval;                    // offset of the last fit, micrometres

// Sends one request of `command` with `argument` and pp as data words, then waits up to
// TIMEOUT for the frame that echoes `command`; frames with another echo are passed over.
// leadingWords replace pp's first words just before the request is built. Returns 1 with
// the reply's data words in *reply, or 0 with "Timeout-RS-232..." (or the lost-port text)
// in szStatus and on the status line.
int SensorFunctionExchange(std::uint16_t command, std::uint16_t argument,
                           std::span<const std::uint16_t> leadingWords, PPBlock* reply);

// Sensor form of a fitted line for slope scale k. False when either coefficient falls
// outside 0..65535, the range the request's 16-bit words carry.
bool CalibrationSensorForm(double slope, double offset, std::uint32_t k, std::uint32_t* calSlope,
                           std::uint32_t* calOffset);

int ActivateCalibration();

int CC_CheckStep1(int panel, int control, int event, void* callbackData, int eventData1,
                  int eventData2);
int CC_CheckStep2(int panel, int control, int event, void* callbackData, int eventData1,
                  int eventData2);
int CC_ButtonAcceptObject1(int panel, int control, int event, void* callbackData, int eventData1,
                           int eventData2);
int CC_ButtonAcceptObject2(int panel, int control, int event, void* callbackData, int eventData1,
                           int eventData2);
int CC_ButtonDoFit(int panel, int control, int event, void* callbackData, int eventData1,
                   int eventData2);
int CC_ButtonSaveCalValues(int panel, int control, int event, void* callbackData, int eventData1,
                           int eventData2);
int CC_DiscardCalibration(int panel, int control, int event, void* callbackData, int eventData1,
                          int eventData2);

// The calibration state as before start-up.
void ResetCalibrationState();

// The calibration page's callbacks, registered by name.
void RegisterCalibrationCallbacks();
