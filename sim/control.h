// The control channel of korvant-sim: one command a line, acting on the sensor model.
#pragma once

#include <string>

#include "sim/sensor_model.h"

namespace sim {

struct ControlResult {
    bool ok = true;
    bool quit = false;
    std::string text; // the line to print: "ok ...", "counters ...", "error: ..."
};

// Runs one control line at time `now` (the model's clock). Blank lines and lines starting
// with '#' do nothing and print nothing.
ControlResult runControlLine(SensorModel& model, const std::string& line, double now);
// "counters req5=1 rep5=1 ... dropped=0 partial=0 unknown=0 faults=0".
std::string formatCounters(const Counters& counters);
// The command summary for --help.
std::string controlHelp();

} // namespace sim
