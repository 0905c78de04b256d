#include "timers.h"

#include "core_backend.h"

#include <cmath>

namespace platform::core {
namespace {

void arm(int id, double due);

void fire(int id) {
    auto& timers = state().timers;
    const auto it = timers.find(id);
    if (it == timers.end()) return;
    // A copy: the callback may stop this timer or start others.
    const std::function<void()> fn = it->second.fn;
    if (it->second.interval > 0) {
        // A late timer does not make up for the turns it missed.
        const double now = backend().now();
        double due = it->second.due + it->second.interval;
        if (due <= now) due = now + it->second.interval;
        it->second.due = due;
        arm(id, due);
    } else {
        timers.erase(it);
    }
    fn();
}

void arm(int id, double due) {
    // The back end drops its pending actions when it is replaced, together with this state.
    backend().at(due, [id] { fire(id); });
    wakeEventLoop();
}

int start(double delay, double interval, std::function<void()> fn) {
    if (!fn || !(delay >= 0) || std::isinf(delay)) return 0;
    State& s = state();
    const int id = ++s.lastTimerId;
    const double due = backend().now() + delay;
    s.timers[id] = {interval, due, std::move(fn)};
    arm(id, due);
    return id;
}

} // namespace
} // namespace platform::core

int StartTimer(double interval, std::function<void()> fn) {
    if (!(interval > 0) || std::isinf(interval)) return 0;
    return platform::core::start(interval, interval, std::move(fn));
}

int StartSingleShot(double delay, std::function<void()> fn) {
    return platform::core::start(delay, 0.0, std::move(fn));
}

void StopTimer(int id) {
    platform::core::state().timers.erase(id);
}

bool TimerActive(int id) {
    return platform::core::state().timers.count(id) != 0;
}
