// The parameter record: both parameter sets and the header of the request being built,
// and pp, the 16-word block through which data words enter and leave frames.
#pragma once

#include <array>
#include <cstdint>

#include "com232/frames.h"

constexpr std::uint32_t SLOPEx1024 = 1024;
constexpr std::uint32_t SLOPEx512 = 512;
constexpr std::uint32_t YOFFSET = 30000;

struct ParameterSet1 {
    std::uint16_t laserPower;
    std::uint16_t videoThreshold;
    std::uint16_t setting2;
    std::uint16_t evalMode;
    std::uint16_t edgeLeft;
    std::uint16_t edgeRight;
    std::uint16_t setpoint;
    std::uint16_t tolerance;
    std::uint16_t setting8;
    std::uint16_t setting9;
    std::uint16_t analogMode;
    std::uint16_t setting11;
    std::uint16_t videoGain;
    std::uint16_t hardwareSelect;
    std::uint16_t thresholdSource;
};

struct ParameterSet2 {
    std::array<std::uint16_t, 11> carriedWords;
    std::uint32_t calSlope;
    std::uint32_t calOffset;
};

struct SensorParameters {
    std::uint16_t syncWord;
    std::uint16_t command;
    std::uint16_t argument;
    ParameterSet1 set1;
    ParameterSet2 set2;
};

// Set 1 in word order: word k of the set is parameter.set1.*kSet1Words[k].
constexpr std::array<std::uint16_t ParameterSet1::*, 15> kSet1Words = {
    &ParameterSet1::laserPower, &ParameterSet1::videoThreshold, &ParameterSet1::setting2,
    &ParameterSet1::evalMode,   &ParameterSet1::edgeLeft,       &ParameterSet1::edgeRight,
    &ParameterSet1::setpoint,   &ParameterSet1::tolerance,      &ParameterSet1::setting8,
    &ParameterSet1::setting9,   &ParameterSet1::analogMode,     &ParameterSet1::setting11,
    &ParameterSet1::videoGain,  &ParameterSet1::hardwareSelect, &ParameterSet1::thresholdSource,
};

extern SensorParameters parameter;
extern PPBlock pp;

// Set index 0 selects set 1, any other value set 2.
void CopyVarsToPP(int setIndex);
void CopyPPtoVars(int setIndex);

// Zeroes the record and pp (the state before start-up gives them their values).
void ResetRecordState();
