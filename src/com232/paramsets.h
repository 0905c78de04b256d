// The two parameter sets and the header of the request being built, as the record holds
// them. The words each field takes in its set's image are in com232/paramtable.h.
#pragma once

#include <array>
#include <cstdint>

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
