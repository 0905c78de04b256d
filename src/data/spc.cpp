/*
 * Derives control limits for single values and checks each new value against eight run rules.
 * RuleChecker::add turns a value into its distance from the centre in sigmas, its side and its
 * step, stores that in a ring, asks holds about every rule and returns those that have just begun
 * to hold. Values must come in measuring order.
 */
#include "data/spc.h"

#include <cmath>

namespace data {

// A mean moving range of 0 is refused because add divides by sigma.
bool ControlLimits::valid() const {
    return std::isfinite(cl) && std::isfinite(mrBar) && mrBar > 0;
}

ControlLimits LimitsOf(const Summary& s) {
    ControlLimits l;
    // One value has no moving range, so the limits stay at their defaults.
    if (s.count < 2 || !std::isfinite(s.mean) || !std::isfinite(s.mrBar)) return l;
    l.cl = s.mean;
    l.mrBar = s.mrBar;
    l.ucl = s.mean + kE2 * s.mrBar;
    l.lcl = s.mean - kE2 * s.mrBar;
    l.mrUcl = kD4 * s.mrBar;
    return l;
}

const char* RuleText(int rule) {
    static const char* const texts[kRuleCount] = {
        "one point beyond 3 sigma",
        "nine in a row on one side of CL",
        "six in a row rising or falling",
        "fourteen in a row alternating up and down",
        "two of three beyond 2 sigma, same side",
        "four of five beyond 1 sigma, same side",
        "fifteen in a row within 1 sigma",
        "eight in a row beyond 1 sigma, both sides",
    };
    return rule >= 1 && rule <= kRuleCount ? texts[rule - 1] : "";
}

// Clears history and running rules but keeps the choice of rules.
void RuleChecker::reset() {
    const unsigned rules = rules_;
    *this = RuleChecker();
    rules_ = rules;
}

// back(0) is the newest point. The longest rule looks at 15, so kHistory must not be smaller.
bool RuleChecker::holds(int rule) const {
    auto run = [&](std::size_t n, auto pred) {
        if (count_ < n) return false;
        for (std::size_t k = 0; k < n; ++k)
            if (!pred(back(k), k)) return false;
        return true;
    };
    // The points must lie on one side: for rule 5, z of 2.4, 0.3, 2.1 holds, but 2.4, 0.3, -2.1
    // does not.
    auto ofLast = [&](std::size_t n, std::size_t needed, double beyond) {
        if (count_ < n) return false;
        std::size_t up = 0, down = 0;
        for (std::size_t k = 0; k < n; ++k) {
            if (back(k).z > beyond) ++up;
            if (back(k).z < -beyond) ++down;
        }
        return up >= needed || down >= needed;
    };
    switch (rule) {
    case 1:
        return std::fabs(back(0).z) > 3;
    case 2: {
        const int side = back(0).side;
        return side != 0 && run(9, [&](const Point& p, std::size_t) { return p.side == side; });
    }
    case 3: {
        // Six points: the newest five steps all one way.
        const int step = back(0).step;
        // The oldest point's step (k = 5) leads in from a seventh value and is ignored.
        return step != 0 &&
               run(6, [&](const Point& p, std::size_t k) { return k == 5 || p.step == step; });
    }
    case 4:
        // Fourteen points: thirteen steps, each the other way from the one before.
        return run(14, [&](const Point& p, std::size_t k) {
            if (k == 13) return true;
            if (p.step == 0) return false;
            return k == 0 || p.step == -back(k - 1).step;
        });
    case 5:
        return ofLast(3, 2, 2);
    case 6:
        return ofLast(5, 4, 1);
    case 7:
        return run(15, [](const Point& p, std::size_t) { return std::fabs(p.z) < 1; });
    case 8: {
        bool above = false, below = false;
        const bool all = run(8, [&](const Point& p, std::size_t) {
            above |= p.z > 1;
            below |= p.z < -1;
            return std::fabs(p.z) > 1;
        });
        return all && above && below;
    }
    default:
        return false;
    }
}

unsigned RuleChecker::add(double x, const ControlLimits& limits) {
    // A skipped value leaves no gap: its neighbours count as consecutive.
    if (!limits.valid() || !std::isfinite(x)) return 0;
    Point p;
    p.z = (x - limits.cl) / limits.sigma();
    p.side = x > limits.cl ? 1 : (x < limits.cl ? -1 : 0);
    if (havePrevious_) p.step = x > previous_ ? 1 : (x < previous_ ? -1 : 0);
    havePrevious_ = true;
    previous_ = x;
    ring_[head_] = p;
    head_ = (head_ + 1) % kHistory;
    if (count_ < kHistory) ++count_;

    unsigned holding = 0;
    for (int rule = 1; rule <= kRuleCount; ++rule)
        if (holds(rule)) holding |= RuleBit(rule);
    // Rule 1 on the other side is a new excursion.
    const int beyondSide = (holding & RuleBit(1)) ? p.side : 0;
    unsigned before = holding_;
    // A jump from +4 to -4 sigma thus reports rule 1 again, though it held both times.
    if (beyondSide != beyondSide_) before &= ~RuleBit(1);
    beyondSide_ = beyondSide;
    const unsigned fired = holding & ~before;
    holding_ = holding;
    // Masked only on return, so unselected rules are tracked as well.
    return fired & rules_;
}

} // namespace data
