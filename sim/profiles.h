// Sensor types the simulator can play: the hardware description it reports, the video
// scale and the firmware text. Every row of the tool's profile table has a profile here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

struct SensorProfile {
    std::string name;
    std::uint16_t ccdType = 3;
    std::uint16_t maxPixel = 1024;
    std::uint16_t resolution = 0;
    std::uint16_t boardType = 0;
    std::uint16_t virtualPixels = 1024;
    std::uint16_t subPixels = 1024;
    std::uint16_t firstPixel = 1;
    std::uint16_t lastPixel = 1024;
    std::uint16_t firmwareVersion = 221;
    std::uint16_t adcFullScale = 1024;
    std::string firmwareText;
    std::string description; // for people: what the profile stands for
};

// All named profiles, "default" first.
const std::vector<SensorProfile>& sensorProfiles();
// nullptr when no profile has that name.
const SensorProfile* findProfile(std::string_view name);
const SensorProfile& defaultProfile();

} // namespace sim
