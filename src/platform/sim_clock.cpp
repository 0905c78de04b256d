#include "sim_clock.h"

#include <cmath>
#include <limits>

namespace platform::core {

void SimClock::advanceTo(double time) {
    if (time > now_) now_ = time; // NaN compares false and is ignored
}

double SimClock::tick() const {
    // A microsecond, or more where doubles get too coarse for it.
    const double next = now_ + 1e-6;
    return next > now_ ? next : std::nextafter(now_, std::numeric_limits<double>::infinity());
}

void SimClock::schedule(double time, std::function<void()> action) {
    if (!action) return;
    if (std::isnan(time)) time = now_;
    actions_.emplace(std::make_pair(time, nextSeq_++), std::move(action));
}

double SimClock::nextActionTime() const {
    return actions_.empty() ? std::numeric_limits<double>::infinity()
                            : actions_.begin()->first.first;
}

bool SimClock::runDueActions() {
    // Actions scheduled while these run wait for the next pass, so that one that schedules
    // itself again cannot hold the loop.
    const std::uint64_t seqLimit = nextSeq_;
    bool ran = false;
    for (;;) {
        auto it = actions_.begin();
        while (it != actions_.end() && it->first.first <= now_ && it->first.second >= seqLimit)
            ++it;
        if (it == actions_.end() || it->first.first > now_) break;
        std::function<void()> action = std::move(it->second);
        actions_.erase(it);
        ran = true;
        action();
    }
    return ran;
}

void SimClock::recordDelay(double seconds) {
    delays_.push_back({now_, seconds});
}

} // namespace platform::core
