// korvant-sim as a process for end-to-end tests: on a pseudo-terminal of its own, with its
// log and its control channel; ended by PID.
#pragma once

#include <string>
#include <vector>

#include "process.h"

namespace testproc {

class SimProcess {
  public:
    // Starts build/sim/korvant-sim with `--log DIR/NAME.log` and the extra arguments; its
    // error output goes to DIR/NAME-stderr.txt. `device` stays empty when it did not start.
    explicit SimProcess(const std::string& dir, const std::string& name = "sensor",
                        const std::vector<std::string>& extra = {});
    ~SimProcess();
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    // A control command; returns the simulator's answer line.
    std::string command(const std::string& line);
    // The lines of its log, in order.
    std::vector<std::string> logLines() const;
    // Commands of the requests in the log, in order ("CMD_ECHO", ...).
    std::vector<std::string> requests() const;

    Child child;
    std::string device;
    std::string log;
};

} // namespace testproc
