#include "KORVANTScopeV301/unattended.h"

#include <cstdio>

#include "KORVANTScopeV301/connect.h"
#include "com232/link.h"
#include "com232/rs232.h"
#include "common/events.h"
#include "common/state.h"
#include "data/datapage.h"
#include "platform/desktop.h"
#include "platform/timers.h"
#include "platform/timing.h"

namespace {
constexpr double kCheckInterval = 0.5; // seconds
// A run ended by a time-out starts again this long after, while the port is open.
constexpr double kRestartDelay = 2.0;
// Only a run's own time-out: a parameter read that timed out leaves a stopped run stopped.
const char* const kLiveTimeout = "no reply to the live request";

struct State {
    UnattendedStart wanted;
    int timer = 0;
    int handled = 0;         // connect sequences acted on
    bool logStarted = false; // once; it outlives losses of the port
    bool saidWaiting = false;
    std::uint64_t timeouts = 0; // time-outs seen when the run was last started
    double timeoutSeenAt = -1;
};

State& state() {
    static State s;
    return s;
}

// Unattended, a time-out must not end the measuring for good: the run goes on after a pause.
void restartAfterTimeout() {
    State& s = state();
    const std::uint64_t timeouts = EventCount("timeout", kLiveTimeout);
    if (!s.wanted.run || timeouts == s.timeouts || s.handled == 0) return;
    if (!Link().isOpen() || Link().lost()) return;
    if (Link().loopRunning()) {
        s.timeouts = timeouts; // running again already
        return;
    }
    if (s.timeoutSeenAt < 0) s.timeoutSeenAt = Timer();
    if (Timer() - s.timeoutSeenAt < kRestartDelay) return;
    s.timeouts = timeouts;
    s.timeoutSeenAt = -1;
    platform::ClickControl(pHandle, "BTNRun");
}

void act() {
    State& s = state();
    const int count = ConnectCount();
    if (count == s.handled) {
        restartAfterTimeout();
        return;
    }
    if (!LastConnectSucceeded() || !Link().isOpen()) {
        if (!s.saidWaiting) {
            std::fprintf(stderr, "korvant-scope: waiting for the sensor before %s\n",
                         s.wanted.run ? "starting the run" : "starting the log");
            s.saidWaiting = true;
        }
        return;
    }
    s.handled = count;
    if (!s.wanted.log.empty() && !s.logStarted) {
        s.logStarted = true;
        std::string error;
        if (!StartMeasurementLog(s.wanted.log, &error, true)) {
            const std::string text = "Log not started: " + s.wanted.log + ": " + error;
            ShowStatusText(text.c_str());
            RaiseEvent("log-stopped", "0", s.wanted.log + ": " + error);
            std::fprintf(stderr, "korvant-scope: %s\n", text.c_str());
        }
    }
    // The run loop keeps the event loop turning inside it, so this returns when it ends.
    s.timeouts = EventCount("timeout", kLiveTimeout);
    s.timeoutSeenAt = -1;
    if (s.wanted.run) platform::ClickControl(pHandle, "BTNRun");
}
} // namespace

void StartUnattended(const UnattendedStart& start) {
    State& s = state();
    s.wanted = start;
    if (!start.run && start.log.empty()) return;
    // The count before the first check: the connect sequence of the start-up counts too.
    s.handled = 0;
    s.timer = StartTimer(kCheckInterval, act);
    StartSingleShot(0.0, act);
}

void ResetUnattendedState() {
    StopTimer(state().timer);
    state() = State();
}
