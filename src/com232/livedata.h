// Live frames and the 256-sample curves read in four blocks of 64 words.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

constexpr std::size_t CURVE_LEN = 256;
constexpr std::size_t BLOCK_WORDS = 64;
constexpr std::size_t BLOCK_BYTES = 128;
constexpr std::size_t STRIP_ROWS = 100;
constexpr std::size_t STRIP_ROW_VALUES = 5;

using Curve = std::array<std::uint16_t, CURVE_LEN>;

extern std::uint16_t Ledge, Redge, Mvalue;
extern std::uint32_t umValue;
extern std::uint16_t edcnt, mvstart, mvend, anaMax, anaMin, in0, videoMax;

extern Curve adcbuf;     // the video line
extern Curve thdArray;   // flat static threshold curve
extern Curve thdArrayEE; // threshold curve stored in the sensor
extern Curve thdArray0;  // all zero
extern Curve adbuf100;   // the video line when threshold tracking started
extern std::array<double, CURVE_LEN> xArray;
extern std::array<double, STRIP_ROWS * STRIP_ROW_VALUES> arrayNORM;

class LinkRequest;

int PushGETRAW();
// The same through the caller's request, so that a reply that comes after the time-out
// still reaches a caller that goes on waiting (the run loop).
int PushGETRAW(LinkRequest& request);
void CopyPPtoRAWVars();
// Called at the end of every CopyPPtoRAWVars, once the live globals hold the new frame.
void SetLiveFrameHook(std::function<void()> hook);
// Further observers of every frame, called after the hook (the plant publisher's).
void AddLiveFrameObserver(std::function<void()> observer);
void ClearLiveFrameObservers();
int ReadData64(int blockStart, int source);
// The four blocks of one curve, each only while the previous one arrived. Returns the
// number of blocks stored.
int ReadCurve(int source);

// The value the analog output carries in `analogMode`, from the live values.
double AnalogOutputValue(unsigned analogMode);

void ResetLiveState();
