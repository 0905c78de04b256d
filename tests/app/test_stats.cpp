// Statistics of the measured value and the text forms of the data page.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "data/logformat.h"
#include "data/stats.h"

using data::MeasurementStats;
using data::Sample;

namespace {

// NaN compares unequal to everything, itself included, so == could not find it. Infinity does not
// count as undefined here.
bool undefined(double v) {
    return std::isnan(v);
}

// The rows of the table fill these fields by position, so changing their order shifts the expected
// numbers without a compile error.
struct Expected {
    std::size_t count;
    double mean, sd, min, max, range; // NAN: shown as undefined
    double mrBar, pp, ppk, cp, cpk, out;
};

struct StatsCase {
    const char* name;
    std::vector<Sample> samples;
    Expected run;
};

// A comparison with NaN is false, so EXPECT_NEAR would fail on an undefined value even when that
// is the right answer. NaN therefore gets a branch of its own, and actual must be NaN too.
void expectNear(double actual, double expected, double tolerance, const char* what) {
    if (std::isnan(expected)) {
        EXPECT_TRUE(undefined(actual)) << what << " is " << actual;
    } else {
        EXPECT_NEAR(actual, expected, tolerance) << what;
    }
}

// The value doubles as its own micrometre reading, so one set of expected numbers serves for both.
// Every sample gets the same tolerance band.
std::vector<Sample> inBand(const std::vector<double>& values, double lower, double upper) {
    std::vector<Sample> out;
    for (double v : values) out.push_back({v, v, lower, upper});
    return out;
}

// Starts below the centre. With an even n the mean is the centre itself and every step between
// neighbours is 2 * spread: 0.01 gives a moving range of 0.02. The band reaches 1 to either side.
std::vector<Sample> alternating(double centre, double spread, int n) {
    std::vector<double> v;
    for (int i = 0; i < n; ++i) v.push_back(i % 2 ? centre + spread : centre - spread);
    return inBand(v, centre - 1, centre + 1);
}

// Values worked out by hand: sd with n - 1; Pp = (U - L) / 6 sd, Ppk = min(U - mean,
// mean - L) / 3 sd; Cp and Cpk the same with sigma = mrBar / 1.128.
const StatsCase kCases[] = {
    // mrBar 1, sigma 0.886525: Cp = 6 * 1.128 / 6, Cpk = 2.5 * 1.128 / 3.
    {"FourValues",
     inBand({1, 2, 3, 4}, 0, 6),
     {4, 2.5, 1.2909944487, 1, 4, 3, 1, 0.7745966692, 0.6454972244, 1.128, 0.94, 0}},
    // A slow drift: the overall spread is three times the short-term one.
    {"Drift",
     inBand({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 0, 11),
     {10, 5.5, 3.0276503541, 1, 10, 9, 1, 0.6055300708, 0.6055300708, 2.068, 2.068, 0}},
    // Far from zero with a tiny spread: sums of squares would lose it entirely.
    // mrBar 0.02: Cp = Cpk = 2 * 1.128 / 0.12.
    {"NumericallyHard",
     alternating(1e6, 0.01, 1000),
     {1000, 1e6, 0.0100050038, 1e6 - 0.01, 1e6 + 0.01, 0.02, 0.02, 33.3166625, 33.3166625, 18.8,
      18.8, 0}},
    {"Empty", {}, {0, NAN, NAN, NAN, NAN, NAN, NAN, NAN, NAN, NAN, NAN, NAN}},
    {"OneValue", inBand({5}, 4, 6), {1, 5, NAN, 5, 5, 0, NAN, NAN, NAN, NAN, NAN, 0}},
    {"ZeroToleranceBand",
     inBand({1, 2, 3}, 2, 2),
     {3, 2, 1, 1, 3, 2, 1, NAN, NAN, NAN, NAN, 2.0 / 3}},
    {"NoSpread", inBand({5, 5, 5}, 4, 6), {3, 5, 0, 5, 5, 0, 0, NAN, NAN, NAN, NAN, 0}},
    // Each frame is judged by the band it came with; capability uses the newest band.
    // mrBar (4 + 0) / 2: Cp = 2 * 1.128 / 12, Cpk = -1/3 * 1.128 / 6.
    {"BandOfEachFrame",
     {{1, 1, 0, 2}, {5, 5, 0, 2}, {5, 5, 4, 6}},
     {3, 11.0 / 3, 2.3094010768, 1, 5, 4, 2, 0.1443375673, -0.0481125224, 0.188, -0.0626666667,
      1.0 / 3}},
};

// Each row of kCases becomes one test, named after the row.
class StatisticsTable : public ::testing::TestWithParam<StatsCase> {};

TEST_P(StatisticsTable, RunAndWindowGiveTheHandComputedValues) {
    const StatsCase& c = GetParam();
    MeasurementStats stats;
    stats.setWindow(data::WindowStats::kMaxWindow); // the window holds every value here
    for (const Sample& s : c.samples) stats.add(s);
    // Run and window hold the same samples here, so both must give the row's numbers.
    for (const auto& part : {stats.runPart(), stats.windowPart()}) {
        const Expected& e = c.run;
        // The tolerance grows with the mean: 1e-3 at 1e6, still well below the spread of 0.01. For
        // an undefined mean std::max returns its first argument, 1.0, because the comparison with
        // NaN is false; swapping the arguments would make the tolerance NaN.
        const double tol = 1e-9 * std::max(1.0, std::fabs(e.mean));
        EXPECT_EQ(part.value.count, e.count);
        expectNear(part.value.mean, e.mean, tol, "mean");
        expectNear(part.value.sd, e.sd, 1e-9, "sd");
        expectNear(part.value.min, e.min, tol, "min");
        expectNear(part.value.max, e.max, tol, "max");
        expectNear(part.value.range, e.range, 1e-9, "range");
        expectNear(part.value.mrBar, e.mrBar, 1e-9, "mean moving range");
        // The expected indices are rounded in the table, such as 33.3166625, hence the wider
        // tolerance.
        expectNear(part.capability.pp, e.pp, 1e-6, "pp");
        expectNear(part.capability.ppk, e.ppk, 1e-6, "ppk");
        expectNear(part.capability.cp, e.cp, 1e-6, "cp");
        expectNear(part.capability.cpk, e.cpk, 1e-6, "cpk");
        expectNear(part.outShare, e.out, 1e-12, "out of tolerance");
        // The micrometre values are the same numbers here.
        expectNear(part.micrometre.sd, e.sd, 1e-9, "sd in micrometres");
    }
}

// GoogleTest accepts letters, digits and underscores in these names and needs them unique, so a
// new row needs a name without spaces.
INSTANTIATE_TEST_SUITE_P(Cases, StatisticsTable, ::testing::ValuesIn(kCases),
                         [](const auto& tc) { return std::string(tc.param.name); });

TEST(WindowStatistics, TheWindowHoldsTheNewestValuesAndTheRunAllOfThem) {
    MeasurementStats stats;
    EXPECT_EQ(stats.setWindow(10), 10u);
    // The micrometre reading is ten times the value, which shows that the two are kept apart.
    // After 15 samples the window of 10 holds 6 to 15, mean 10.5, while the run holds 1 to 15,
    // mean 8.
    for (int v = 1; v <= 15; ++v) stats.add({double(v), 10.0 * v, 0, 100});
    const auto w = stats.windowPart();
    EXPECT_EQ(w.value.count, 10u);
    EXPECT_DOUBLE_EQ(w.value.mean, 10.5);
    EXPECT_DOUBLE_EQ(w.value.min, 6);
    EXPECT_DOUBLE_EQ(w.value.max, 15);
    EXPECT_DOUBLE_EQ(w.micrometre.mean, 105);
    const auto r = stats.runPart();
    EXPECT_EQ(r.value.count, 15u);
    EXPECT_DOUBLE_EQ(r.value.mean, 8);
    EXPECT_DOUBLE_EQ(r.value.min, 1);
}

// setWindow returns the size in effect, which is the nearest limit when the request lies outside
// the range.
TEST(WindowStatistics, SizeIsClampedAndALargerWindowFillsUpWithTheValuesThatFollow) {
    MeasurementStats stats;
    EXPECT_EQ(stats.setWindow(3), data::WindowStats::kMinWindow);
    EXPECT_EQ(stats.setWindow(1000000), data::WindowStats::kMaxWindow);
    stats.setWindow(10);
    for (int v = 1; v <= 100; ++v) stats.add({double(v), double(v), 0, 1000});
    // Only the window's values are kept, so memory stays flat over a long run.
    stats.setWindow(40);
    // Values 1 to 90 have already left the window of 10 and do not come back when it grows, so it
    // holds 91 to 100.
    EXPECT_EQ(stats.windowPart().value.count, 10u);
    EXPECT_DOUBLE_EQ(stats.windowPart().value.min, 91);
    // 30 more values join the 10 kept ones and fill the window of 40 exactly, so 91 is still the
    // oldest.
    for (int v = 101; v <= 130; ++v) stats.add({double(v), double(v), 0, 1000});
    EXPECT_EQ(stats.windowPart().value.count, 40u);
    EXPECT_DOUBLE_EQ(stats.windowPart().value.min, 91);
    // Shrinking drops the oldest values at once: 121 to 130 remain, mean 125.5.
    stats.setWindow(10);
    EXPECT_DOUBLE_EQ(stats.windowPart().value.mean, 125.5);
}

TEST(WindowStatistics, ResetEmptiesWindowAndRun) {
    MeasurementStats stats;
    for (int v = 0; v < 20; ++v) stats.add({double(v), double(v), 0, 10});
    // The tolerance band is forgotten with the values, and the share out of tolerance becomes
    // undefined, not 0.
    stats.reset();
    EXPECT_EQ(stats.windowPart().value.count, 0u);
    EXPECT_EQ(stats.runPart().value.count, 0u);
    EXPECT_FALSE(stats.haveBand());
    EXPECT_TRUE(undefined(stats.runPart().outShare));
}

// A long run through a small window against a direct computation over the same values:
// minimum and maximum from the queues, mean and spread without drift.
TEST(WindowStatistics, ALongRunMatchesADirectComputationOfEveryWindow) {
    // The fixed seed repeats the same walk on each run, so a failure can be reproduced.
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> step(-3, 3);
    data::WindowStats w(25);
    std::vector<double> all;
    double x = 1e6;
    for (int i = 0; i < 200000; ++i) {
        // Steps are at most 0.003 on a value near 1e6, which exposes rounding errors that build
        // up. A step of 0 repeats the value, so equal minima and maxima occur too.
        x += step(rng) * 0.001;
        w.add(x);
        all.push_back(x);
        // A direct computation at each step would be slow, so it runs at i = 0, at every 9973rd
        // step and at the last. 9973 is no multiple of the window size 25, so the checks fall at
        // different positions of the 25-value cycle.
        if (i % 9973 != 0 && i != 199999) continue;
        // Until 25 values have come in the window is only partly full; at i = 0 it holds one.
        const std::size_t n = std::min<std::size_t>(25, all.size());
        const auto first = all.end() - static_cast<long>(n);
        double mean = 0;
        for (auto it = first; it != all.end(); ++it) mean += *it;
        mean /= static_cast<double>(n);
        double ss = 0, mr = 0;
        for (auto it = first; it != all.end(); ++it) {
            ss += (*it - mean) * (*it - mean);
            if (it != first) mr += std::fabs(*it - *(it - 1));
        }
        const data::Summary s = w.summary();
        ASSERT_EQ(s.count, n);
        EXPECT_NEAR(s.mean, mean, 1e-9) << i;
        // One value has neither a spread nor a moving range, and n - 1 would divide by zero.
        if (n > 1) {
            EXPECT_NEAR(s.sd, std::sqrt(ss / static_cast<double>(n - 1)), 1e-9) << i;
            EXPECT_NEAR(s.mrBar, mr / static_cast<double>(n - 1), 1e-9) << i;
        }
        // Minimum and maximum are stored samples, not computed numbers, so they must match
        // exactly.
        EXPECT_EQ(s.min, *std::min_element(first, all.end())) << i;
        EXPECT_EQ(s.max, *std::max_element(first, all.end())) << i;
    }
}

TEST(DataText, UndefinedNumbersShowADashAndOthersTheirPlaces) {
    // Infinity shows the same dash as NaN.
    EXPECT_EQ(data::FormatStat(NAN, 2), "\u2014");
    EXPECT_EQ(data::FormatStat(INFINITY, 2), "\u2014");
    EXPECT_EQ(data::FormatStat(0.0100050038, 3), "0.010");
    EXPECT_EQ(data::FormatValue(674), "674");
    EXPECT_EQ(data::FormatValue(999999.99), "999999.99");
    // The share is a fraction and is shown as a percentage with one decimal.
    EXPECT_EQ(data::FormatShare(0.125), "12.5 %");
    EXPECT_EQ(data::FormatShare(NAN), "\u2014");
}

TEST(DataText, UtcTimesCarryMilliseconds) {
    // The argument counts milliseconds since the start of 1970; its last three digits become the
    // fraction, here 123.
    EXPECT_EQ(data::FormatUtc(0), "1970-01-01T00:00:00.000Z");
    EXPECT_EQ(data::FormatUtc(1797589800123), "2026-12-18T10:30:00.123Z");
}

TEST(DataText, ALogRowHoldsEveryColumnOnOneLine) {
    data::LogRow r;
    r.utcMs = 1797589800123;
    r.seconds = 1.5;
    r.value = 674;
    r.micrometre = -12;
    r.value2 = 674;
    r.leftEdge = 274;
    r.rightEdge = 674;
    r.analog = 674;
    r.inTolerance = false;
    r.setpoint = 512;
    r.tolerance = 100;
    r.edges = 2;
    std::string line;
    data::AppendLogRow(line, r);
    EXPECT_EQ(line, "2026-12-18T10:30:00.123Z,1.500,674,-12,674,274,674,674,0,512,100,2\n");
    const std::string columns = data::LogColumns();
    // n columns are separated by n - 1 commas. Checking the heading and the row against the same
    // constant keeps the two in step when a column is added.
    EXPECT_EQ(std::count(columns.begin(), columns.end(), ','), data::kLogColumns - 1);
    EXPECT_EQ(std::count(line.begin(), line.end(), ','), data::kLogColumns - 1);
}

TEST(DataText, ACommentLineStaysOneLineWhateverTheTextHolds) {
    // Carriage return, line feed and tab each turn into one space, so \r\n leaves two. A line
    // break let through would end the comment and make the rest look like data.
    EXPECT_EQ(data::CommentLine("firmware", "V3\r\nnext\tline"), "# firmware: V3  next line\n");
}

} // namespace
