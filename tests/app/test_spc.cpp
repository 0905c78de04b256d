// Control limits and the eight run rules against hand-made sequences: each fixture completes
// its pattern at one known point.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "data/spc.h"
#include "data/stats.h"

namespace {

using data::ControlLimits;
using data::RuleBit;
using data::RuleChecker;

// CL 0 and sigma 1, so the values below are in sigmas.
ControlLimits unitLimits() {
    ControlLimits l;
    l.cl = 0;
    l.mrBar = data::kD2;
    l.ucl = 3;
    l.lcl = -3;
    l.mrUcl = data::kD4 * l.mrBar;
    return l;
}

// The indices at which the checker, with `rules` chosen, reports `rule`.
std::vector<std::size_t> firings(const std::vector<double>& values, unsigned rules, int rule) {
    RuleChecker c;
    c.setRules(rules);
    std::vector<std::size_t> at;
    const ControlLimits l = unitLimits();
    for (std::size_t i = 0; i < values.size(); ++i)
        if (c.add(values[i], l) & RuleBit(rule)) at.push_back(i);
    return at;
}

std::vector<double> repeat(std::vector<double> pattern, std::size_t n) {
    std::vector<double> out;
    for (std::size_t i = 0; i < n; ++i) out.push_back(pattern[i % pattern.size()]);
    return out;
}

struct RuleCase {
    int rule;
    std::vector<double> values;
    std::vector<std::size_t> firesAt;
};

const RuleCase kRuleCases[] = {
    // One point beyond 3 sigma; 3 itself is not beyond.
    {1, {0.5, -3.0, 3.0, 3.5, -0.2, -3.2}, {3, 5}},
    // An excursion of several points is one violation; on the other side, a new one.
    {1, {3.5, 3.6, 4.0, 0.0, 3.2, -3.3, -3.4}, {0, 4, 5}},
    // Nine on one side: the ninth completes it; the tenth continues the same run.
    {2, {-0.5, 0.5, 0.6, 0.5, 0.6, 0.5, 0.6, 0.5, 0.6, 0.5, 0.6}, {9}},
    // Six rising: five steps up.
    {3, {0.5, 0.0, 0.1, 0.2, 0.3, 0.4, 0.5}, {6}},
    // Six falling.
    {3, {0.5, 0.4, 0.3, 0.2, 0.1, 0.0}, {5}},
    // Fourteen alternating: thirteen steps, each the other way.
    {4, repeat({0.1, -0.1}, 14), {13}},
    // Two of three beyond 2 sigma on one side; on opposite sides they do not count.
    {5, {0.0, 2.5, -2.5, 0.0, 2.5, 0.0, 2.5}, {6}},
    // Four of five beyond 1 sigma on one side.
    {6, {1.5, 1.5, 0.0, 1.5, 1.5}, {4}},
    // Fifteen within 1 sigma.
    {7, repeat({0.2, -0.3, 0.4}, 15), {14}},
    // Eight beyond 1 sigma with points on both sides.
    {8, {0.0, 1.5, -1.5, 1.5, -1.5, 1.5, -1.5, 1.5, -1.5}, {8}},
};

class RunRules : public ::testing::TestWithParam<RuleCase> {};

TEST_P(RunRules, ARuleFiresExactlyAtThePointThatCompletesIt) {
    const RuleCase& c = GetParam();
    EXPECT_EQ(firings(c.values, RuleBit(c.rule), c.rule), c.firesAt);
    // Not chosen, it stays silent.
    EXPECT_TRUE(firings(c.values, data::kAllRules & ~RuleBit(c.rule), c.rule).empty());
}

INSTANTIATE_TEST_SUITE_P(Fixtures, RunRules, ::testing::ValuesIn(kRuleCases), [](const auto& tc) {
    return "Rule" + std::to_string(tc.param.rule) + "_" + std::to_string(tc.index);
});

TEST(RunRules, ASequenceThatBreaksEveryPatternFiresNone) {
    // Sides + + - - +, steps up down down up up, at most one point a cycle beyond 1 sigma
    // on each side, three in a row within it.
    const std::vector<double> values = repeat({0.5, 1.2, -0.3, -1.1, 0.2}, 60);
    RuleChecker c;
    c.setRules(data::kAllRules);
    const ControlLimits l = unitLimits();
    for (std::size_t i = 0; i < values.size(); ++i) EXPECT_EQ(c.add(values[i], l), 0u) << i;
}

TEST(RunRules, APatternFiresAgainOnlyAfterItWasBroken) {
    std::vector<double> values(12, 0.5); // nine and three more on one side
    values.push_back(-0.5);
    values.insert(values.end(), 9, 0.5);
    EXPECT_EQ(firings(values, RuleBit(2), 2), (std::vector<std::size_t>{8, 21}));
}

TEST(RunRules, RuleOneAloneIsTheDefaultAndNoLimitsJudgeNothing) {
    RuleChecker c;
    EXPECT_EQ(c.rules(), RuleBit(1));
    EXPECT_EQ(c.add(100, ControlLimits{}), 0u); // no limits yet
    ControlLimits flat = unitLimits();
    flat.mrBar = 0; // no spread
    EXPECT_EQ(c.add(100, flat), 0u);
    EXPECT_EQ(c.add(100, unitLimits()), RuleBit(1));
}

TEST(ControlLimitsOf, TheHandComputedIndividualsAndMovingRangeLimits) {
    data::RunStats r;
    for (double v : {1.0, 2.0, 3.0, 4.0}) r.add(v);
    const ControlLimits l = data::LimitsOf(r.summary());
    ASSERT_TRUE(l.valid());
    EXPECT_DOUBLE_EQ(l.cl, 2.5);
    EXPECT_DOUBLE_EQ(l.mrBar, 1.0);
    EXPECT_DOUBLE_EQ(l.ucl, 2.5 + 2.66);
    EXPECT_DOUBLE_EQ(l.lcl, 2.5 - 2.66);
    EXPECT_DOUBLE_EQ(l.mrUcl, 3.267);
    EXPECT_NEAR(l.sigma(), 1 / 1.128, 1e-12);
    data::RunStats one;
    one.add(5);
    EXPECT_FALSE(data::LimitsOf(one.summary()).valid());
}

} // namespace
