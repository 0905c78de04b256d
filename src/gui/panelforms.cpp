// The calibration coefficients between the form the sensor stores and the one the panels
// show; no panels.
#include "gui/panelvalues.h"

#include <cmath>
#include <cstdint>

#include "com232/record.h"

std::uint32_t ToSensorForm(double value) {
    // Beyond +-2^62 the int64 conversion would be undefined; no panel value gets there.
    const double t = std::trunc(std::fmax(std::fmin(value, 4.0e18), -4.0e18));
    return static_cast<std::uint32_t>(static_cast<std::int64_t>(t));
}

float CalSlopePanelForm(std::uint32_t calSlope, std::uint32_t scale) {
    return static_cast<float>(static_cast<double>(calSlope) / scale);
}

float CalOffsetPanelForm(std::uint32_t calOffset) {
    return static_cast<float>(static_cast<std::int64_t>(calOffset) -
                              static_cast<std::int64_t>(YOFFSET));
}
