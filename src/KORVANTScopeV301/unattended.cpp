#include "KORVANTScopeV301/unattended.h"

#include <cstdio>

#include "KORVANTScopeV301/connect.h"
#include "com232/link.h"
#include "common/events.h"
#include "common/state.h"
#include "data/datapage.h"
#include "platform/desktop.h"
#include "platform/timers.h"

namespace {
constexpr double kCheckInterval = 0.5; // seconds

struct State {
    UnattendedStart wanted;
    int timer = 0;
    int handled = 0;         // connect sequences acted on
    bool logStarted = false; // once; it outlives losses of the port
    bool saidWaiting = false;
};

State& state() {
    static State s;
    return s;
}

void act() {
    State& s = state();
    const int count = ConnectCount();
    if (count == s.handled) return;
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
