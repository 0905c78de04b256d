// Individuals and moving-range control chart: limits from the mean and the mean moving
// range, and the eight run rules on the values judged against them. Plain C++.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "data/stats.h"

namespace data {

// x-bar +- 2.66 MR-bar for the values (2.66 = 3 / 1.128), 3.267 MR-bar for the moving ranges.
constexpr double kE2 = 2.66;
constexpr double kD4 = 3.267;

struct ControlLimits {
    double cl = kUndefined;
    double ucl = kUndefined;
    double lcl = kUndefined;
    double mrBar = kUndefined;
    double mrUcl = kUndefined;
    // The short-term sigma the rules use: MR-bar / 1.128.
    double sigma() const { return mrBar / kD2; }
    bool valid() const;
};
ControlLimits LimitsOf(const Summary& s);

constexpr int kRuleCount = 8;
constexpr unsigned RuleBit(int rule) {
    return 1u << (rule - 1);
}
constexpr unsigned kAllRules = (1u << kRuleCount) - 1;
// What each rule asks, for the journal and the page.
const char* RuleText(int rule);

// Judges each value against the limits in force when it came. A rule fires at the point that
// completes its pattern and then not again until the pattern has been broken, so a long run
// gives one violation, not one a frame: for rule 1, consecutive points beyond 3 sigma on
// one side are one excursion, marked at its first point.
class RuleChecker {
  public:
    void setRules(unsigned mask) { rules_ = mask & kAllRules; }
    unsigned rules() const { return rules_; }
    // The rules (bits as RuleBit) this value completes; none while the limits are not valid.
    unsigned add(double x, const ControlLimits& limits);
    void reset();

  private:
    struct Point {
        double z = 0; // (x - CL) / sigma
        int side = 0; // +1 above CL, -1 below, 0 on it
        int step = 0; // +1 rising from the point before, -1 falling, 0 equal or none
    };
    static constexpr std::size_t kHistory = 15; // the longest pattern
    const Point& back(std::size_t k) const {    // k = 0 the newest
        return ring_[(head_ + kHistory - 1 - k) % kHistory];
    }
    bool holds(int rule) const;

    unsigned rules_ = RuleBit(1);
    std::array<Point, kHistory> ring_{};
    std::size_t head_ = 0;  // where the next point goes
    std::size_t count_ = 0; // points judged, at most kHistory counted
    bool havePrevious_ = false;
    double previous_ = 0;
    unsigned holding_ = 0; // patterns that held at the point before
    int beyondSide_ = 0;   // the side of the point before when it was beyond 3 sigma
};

} // namespace data
