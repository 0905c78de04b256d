// The statistics of one window of live values: summary, process performance (Pp, Ppk: the
// overall sample standard deviation) and capability (Cp, Cpk: the within sigma estimated
// from the mean moving range, MR-bar / 1.128), against setpoint +/- tolerance.
#pragma once

#include <cstdint>
#include <limits>
#include <string>

namespace publish {

struct WindowStats {
    static constexpr double kNone = std::numeric_limits<double>::quiet_NaN();
    std::int64_t n = 0;
    double mean = kNone, sd = kNone, min = kNone, max = kNone;
    double pp = kNone, ppk = kNone, cp = kNone, cpk = kNone;
    double outShare = kNone;             // 0..1, each value judged by the band it came with
    double lower = kNone, upper = kNone; // the band of the newest value
};

class StatsWindow {
  public:
    // One value with the tolerance band in force for it.
    void add(double value, double lower, double upper);
    // The statistics so far; the window starts again empty.
    WindowStats take();
    std::int64_t count() const { return n_; }

  private:
    std::int64_t n_ = 0;
    double mean_ = 0, m2_ = 0; // Welford
    double min_ = 0, max_ = 0;
    double mrSum_ = 0;
    double last_ = 0;
    std::int64_t out_ = 0;
    double lower_ = 0, upper_ = 0;
};

std::string StatsPayload(const WindowStats& s, double windowSeconds, std::int64_t tMs);

} // namespace publish
