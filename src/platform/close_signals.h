// Signals that ask the program to end (SIGTERM, SIGINT, SIGHUP) as a request to close the
// main window, handled like a person's close: never inside the handler, never in the middle
// of a transfer or an exchange. Plain C++.
#pragma once

#include <functional>

namespace platform {

// Call first thing in main: from here on the three signals are caught (the handler only
// notes them) and SIGPIPE is ignored, so a reader of standard error that went away costs
// the tool its diagnostics, not its life.
void CatchCloseSignals();

// Once the panels are loaded: a caught signal, or one noted since CatchCloseSignals, runs
// `stop` at once (on the user-interface thread; a running loop ends as on Stop) and sends
// `panel` its close event once no callback waits any more and no modal popup is open (one
// that is, is cancelled). Repeated signals are the same request.
void RouteCloseSignals(int panel, std::function<void()> stop);

// The signal that asked to close, or 0.
int CloseSignalNumber();

} // namespace platform
