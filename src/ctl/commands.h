// The subcommands of korvant-ctl. The sensor is port 1 of the platform's port list (main
// puts the --port device or the simulated sensor there).
#pragma once

#include <csignal>
#include <ostream>
#include <string>

#include "ctl/options.h"

namespace ctl {

// Set from a signal handler: watch ends after the frame on the way.
extern volatile std::sig_atomic_t interrupted;
// Where info looks for the adapter's latency timer: "/sys", or a test's tree.
extern std::string sysfsRoot;

// Runs the subcommand; data goes to `out`, an error in one line to `err`. Returns the exit
// code.
int Run(const Options& options, std::ostream& out, std::ostream& err);

} // namespace ctl
