/*
 * Gathers one window of values as running sums, without storing the series, and turns them into
 * summary and capability figures. add() updates the sums, take() derives the figures and empties
 * the window, and StatsPayload() writes them as one JSON object. With a single value the sd and
 * the four indices stay NaN.
 */
#include "publish/stats.h"

#include <algorithm>
#include <cmath>

#include "publish/payload.h"

namespace publish {

void StatsWindow::add(double value, double lower, double upper) {
    if (n_ == 0) {
        min_ = max_ = value;
    } else {
        min_ = std::min(min_, value);
        max_ = std::max(max_, value);
        mrSum_ += std::fabs(value - last_);
    }
    ++n_;
    const double delta = value - mean_;
    mean_ += delta / static_cast<double>(n_);
    // The deviation from the old mean times that from the new one keeps m2_ the sum of squares: 2
    // then 4 gives delta 2, mean 3 and m2_ = 2 * 1 = 2.
    m2_ += delta * (value - mean_);
    last_ = value;
    if (value < lower || value > upper) ++out_;
    lower_ = lower;
    upper_ = upper;
}

WindowStats StatsWindow::take() {
    WindowStats s;
    s.n = n_;
    if (n_ > 0) {
        s.mean = mean_;
        s.min = min_;
        s.max = max_;
        s.outShare = static_cast<double>(out_) / static_cast<double>(n_);
        s.lower = lower_;
        s.upper = upper_;
    }
    if (n_ >= 2) {
        s.sd = std::sqrt(m2_ / static_cast<double>(n_ - 1));
        const double width = upper_ - lower_;
        const double nearer = std::min(upper_ - mean_, mean_ - lower_);
        if (s.sd > 0) {
            s.pp = width / (6 * s.sd);
            s.ppk = nearer / (3 * s.sd);
        }
        // n values have n - 1 moving ranges, since the first has no predecessor.
        const double within = mrSum_ / static_cast<double>(n_ - 1) / 1.128;
        if (within > 0) {
            s.cp = width / (6 * within);
            s.cpk = nearer / (3 * within);
        }
    }
    *this = StatsWindow();
    return s;
}

std::string StatsPayload(const WindowStats& s, double windowSeconds, std::int64_t tMs) {
    return JsonObject()
        .str("t", IsoTime(tMs))
        .num("window", windowSeconds)
        .integer("n", s.n)
        .num("mean", s.mean)
        .num("sd", s.sd)
        .num("min", s.min)
        .num("max", s.max)
        .num("Pp", s.pp)
        .num("Ppk", s.ppk)
        .num("Cp", s.cp)
        .num("Cpk", s.cpk)
        .num("outOfTolerance", s.outShare)
        .num("lower", s.lower)
        .num("upper", s.upper)
        .text();
}

} // namespace publish
