// Port-list helpers that need no Qt: ordering and the selector labels.
#pragma once

#include <string>

namespace platform::core {

// "ttyS2" before "ttyS10": runs of digits compare by value.
bool naturalLess(const std::string& a, const std::string& b);
// The short name people know a device by: "ttyUSB0" for "/dev/ttyUSB0", "COM3" for
// "\\.\COM3"; any other path as it was given.
std::string portDisplayName(const std::string& device);

} // namespace platform::core
