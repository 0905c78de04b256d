// The least-squares line of the two-point calibration.
#include "platform/fit.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Runs LinFit on small point sets with known answers. Each FitCase row carries the inputs and the
// expected line, error and fitted values, and the LineFit fixture passes the rows one at a time to
// a single parameterized test. The tests after the table cover the return codes for unusable input
// and the call without a fitted array.
struct FitCase {
    const char* name;
    std::vector<double> x, y;
    double slope, intercept, mse;
    std::vector<double> fitted;
};

class LineFit : public ::testing::TestWithParam<FitCase> {};

TEST_P(LineFit, GivesTheLeastSquaresLineItsFittedValuesAndTheirMeanSquaredError) {
    const FitCase& c = GetParam();
    const int n = static_cast<int>(c.x.size());
    // The expected fitted values are all positive and a mean of squares cannot be negative, so an
    // output that LinFit never wrote fails its comparison.
    std::vector<double> fitted(c.x.size(), -1);
    double slope = 0, intercept = 0, mse = -1;
    ASSERT_EQ(LinFit(c.x.data(), c.y.data(), n, fitted.data(), &slope, &intercept, &mse), 0);
    EXPECT_NEAR(slope, c.slope, 1e-12);
    // In LargeCloseX the intercept is near -2e8, where neighbouring doubles lie about 3e-8 apart,
    // so there only the exact value passes.
    EXPECT_NEAR(intercept, c.intercept, 1e-9);
    EXPECT_NEAR(mse, c.mse, 1e-12);
    for (std::size_t i = 0; i < fitted.size(); ++i) EXPECT_NEAR(fitted[i], c.fitted[i], 1e-9);
}

// SeveralPoints fixes the divisor of the error: the residuals -0.3, 0.9, -0.9 and 0.3 have squares
// summing to 1.8, and 1.8 / 4 = 0.45, so the sum is divided by n, not by n - 2. In LargeCloseX the
// squares of x are near 1e16, beyond the range where doubles hold every integer, while the spread
// about the mean is only 2; sums of raw squares would lose it.
INSTANTIATE_TEST_SUITE_P(
    Points, LineFit,
    ::testing::Values(
        // Two reference objects: the line passes through both.
        FitCase{"TwoPoints",
                {1200, 3400},
                {5000, 15000},
                10000.0 / 2200,
                5000 - 1200 * 10000.0 / 2200,
                0,
                {5000, 15000}},
        FitCase{"FallingLine", {2, 4}, {10, 4}, -3, 16, 0, {10, 4}},
        FitCase{"SeveralPoints", {1, 2, 3, 4}, {1, 3, 2, 4}, 0.8, 0.5, 0.45, {1.3, 2.1, 2.9, 3.7}},
        FitCase{"LargeCloseX",
                {1e8 + 1, 1e8 + 2, 1e8 + 3},
                {2, 4, 6},
                2,
                2 - 2 * (1e8 + 1),
                0,
                {2, 4, 6}}),
    [](const auto& tc) { return std::string(tc.param.name); });

// The outputs start at 7 so that any write during a refused call shows.
TEST(LineFitRefusal, FewerThanTwoPointsGiveMinusOneAndTouchNothing) {
    const double x[] = {1}, y[] = {2};
    double fitted[1] = {7}, slope = 7, intercept = 7, mse = 7;
    EXPECT_EQ(LinFit(x, y, 1, fitted, &slope, &intercept, &mse), -1);
    EXPECT_EQ(LinFit(x, y, 0, fitted, &slope, &intercept, &mse), -1);
    EXPECT_EQ(fitted[0], 7);
    EXPECT_EQ(slope, 7);
    EXPECT_EQ(intercept, 7);
    EXPECT_EQ(mse, 7);
}

// Equal x have no spread to divide by, so no slope exists; the code differs from that for too few
// points.
TEST(LineFitRefusal, EqualXGiveMinusTwoAndTouchNothing) {
    const double x[] = {1500, 1500, 1500}, y[] = {1, 2, 3};
    double fitted[3] = {7, 7, 7}, slope = 7, intercept = 7, mse = 7;
    EXPECT_EQ(LinFit(x, y, 3, fitted, &slope, &intercept, &mse), -2);
    EXPECT_EQ(fitted[0], 7);
    EXPECT_EQ(slope, 7);
    EXPECT_EQ(intercept, 7);
    EXPECT_EQ(mse, 7);
}

TEST(LineFitRefusal, FittedValuesMayBeLeftOut) {
    const double x[] = {0, 1}, y[] = {1, 3};
    double slope = 0, intercept = 0, mse = -1;
    EXPECT_EQ(LinFit(x, y, 2, nullptr, &slope, &intercept, &mse), 0);
    EXPECT_DOUBLE_EQ(slope, 2);
    EXPECT_DOUBLE_EQ(intercept, 1);
}

} // namespace
