// The virtual clock of the simulated back end with its scheduled test actions and the
// record of Delay calls.
#pragma once

#include "runtime.h"

#include <cstdint>
#include <functional>
#include <map>
#include <utility>
#include <vector>

namespace platform::core {

class SimClock {
  public:
    double now() const { return now_; }
    // Moves the clock forward; it never goes back.
    void advanceTo(double time);
    // The smallest step that still moves the clock (a pass whose deadline has passed).
    double tick() const;

    void schedule(double time, std::function<void()> action);
    // Earliest scheduled action, or infinity.
    double nextActionTime() const;
    // Runs the actions due by now that were scheduled before this call, in time order.
    // Returns true when any ran.
    bool runDueActions();

    void recordDelay(double seconds);
    const std::vector<SimDelayRecord>& delays() const { return delays_; }

  private:
    double now_ = 0.0;
    std::uint64_t nextSeq_ = 0;
    std::map<std::pair<double, std::uint64_t>, std::function<void()>> actions_;
    std::vector<SimDelayRecord> delays_;
};

} // namespace platform::core
