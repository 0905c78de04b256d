// The plain models behind the graph and strip-chart controls.
#include "platform/graph_widgets.h"

#include <climits>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <numeric>
#include <vector>

using platform::AxisRange;
using platform::AxisScale;
using platform::GraphModel;
using platform::GraphPlot;
using platform::RangeFit;
using platform::StripModel;

namespace {

// Trace numbers count from one, as in setTraceColor(), so the index is one less. A number outside
// the range throws from at() instead of reading past the end. The copy into a vector lets the
// tests compare against plain lists.
std::vector<double> traceValues(const StripModel& m, int trace) {
    const auto& y = m.traces().at(static_cast<std::size_t>(trace - 1)).y;
    return {y.begin(), y.end()};
}

// Both the frame and the fill are green, since the model tests look only at the corners.
platform::RectPlot rect(double x0, double y0, double x1, double y1) {
    return {x0, y0, x1, y1, 0x00FF00, 0x00FF00};
}

} // namespace

TEST(RangeFit, FitsTheSmallestRangeHoldingEveryFiniteValue) {
    RangeFit fit;
    // NaN stands before 7.0 so that a later finite value must still count after it, and infinity
    // comes last, where it would otherwise become the maximum. What is left spans -2.5 to 7.
    for (double v : {3.0, -2.5, std::numeric_limits<double>::quiet_NaN(), 7.0,
                     std::numeric_limits<double>::infinity()})
        fit.add(v);
    EXPECT_EQ(fit.range({0, 1}), (AxisRange{-2.5, 7.0}));
}

TEST(RangeFit, GivesTheFallbackWithoutValuesAndASpanAroundASingleValue) {
    // Without values the argument comes back unchanged. With them it is ignored: two equal fives
    // give a span of zero, which is widened by one on both sides to 4..6.
    EXPECT_EQ(RangeFit{}.range({1, 1024}), (AxisRange{1, 1024}));
    RangeFit one;
    one.add(5.0);
    one.add(5.0);
    EXPECT_EQ(one.range({0, 1}), (AxisRange{4.0, 6.0}));
}

TEST(DrawableRange, KeepsAnOrderedRangeAndOpensAnEmptyOrInvertedOne) {
    struct Case {
        AxisRange in;
        AxisRange out;
    };
    // An ordered range passes through. An empty or inverted one keeps its lower end and becomes
    // one unit wide, so {10, 2} turns into {10, 11}. With NaN as the lower end there is nothing to
    // keep, and the result is 0..1.
    const Case cases[] = {
        {{1, 1024}, {1, 1024}},
        {{5, 5}, {5, 6}},
        {{10, 2}, {10, 11}},
        {{std::numeric_limits<double>::quiet_NaN(), 3}, {0, 1}},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::drawableRange(c.in), c.out);
}

TEST(NiceTickInterval, PicksOneTwoOrFiveTimesAPowerOfTen) {
    struct Case {
        AxisRange r;
        double step;
    };
    // The expected steps cut the span into roughly four to six parts: 1023 / 200 is about 5.1, 600
    // / 100 is 6 and 200 / 50 is 4.
    const Case cases[] = {
        {{1, 1024}, 200},  {{0, 1}, 0.2}, {{0, 256}, 50},   {{0, 100}, 20},
        {{300, 900}, 100}, {{0, 10}, 2},  {{-50, 150}, 50}, {{0, 4000}, 1000},
    };
    // The comparison allows a few units of rounding, because a step such as 0.2 has no exact
    // binary form.
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(platform::niceTickInterval(c.r), c.step) << c.r.min << ".." << c.r.max;
}

TEST(GraphModel, HandsOutIncreasingHandlesAndKeepsPlotsInTheOrderAdded) {
    GraphModel m;
    platform::XyPlot xy;
    xy.x = {0, 4, 8};
    xy.y = {10, 20, 30};
    xy.color = 0xFF0000;
    const int a = m.addXy(xy);
    const int b = m.addRect(rect(1, 0, 2, 0.25));
    const int c = m.addRect(rect(3, 0, 4, 1));
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
    EXPECT_EQ(c, 3);
    ASSERT_EQ(m.plots().size(), 3u);
    EXPECT_EQ(m.plots()[0].kind, GraphPlot::Kind::Xy);
    EXPECT_EQ(m.plots()[0].xy.y, (std::vector<double>{10, 20, 30}));
    EXPECT_EQ(m.plots()[2].rect.x1, 4);
}

TEST(GraphModel, DeletesOnePlotByHandleOrAllOfThem) {
    GraphModel m;
    const int a = m.addRect(rect(0, 0, 1, 1));
    const int b = m.addRect(rect(1, 0, 2, 1));
    const int c = m.addRect(rect(2, 0, 3, 1));
    EXPECT_TRUE(m.remove(b));
    // The first removal used the handle up, so repeating it must report failure and leave the two
    // neighbours in their order.
    EXPECT_FALSE(m.remove(b));
    ASSERT_EQ(m.plots().size(), 2u);
    EXPECT_EQ(m.plots()[0].handle, a);
    EXPECT_EQ(m.plots()[1].handle, c);
    m.clear();
    EXPECT_TRUE(m.plots().empty());
    // If numbering restarted after a clear, a caller still holding an old handle could delete a
    // new plot by mistake.
    EXPECT_GT(m.addRect(rect(0, 0, 1, 1)), c) << "handles are not reused after a clear";
}

TEST(GraphModel, HandlesWrapPastTheLargestIntBackToOne) {
    // The constructor argument is the first handle to give out, which reaches the wrap without
    // adding billions of plots. After INT_MAX the next handle is 1, so handles stay positive.
    GraphModel m(INT_MAX - 1);
    EXPECT_EQ(m.addRect(rect(0, 0, 1, 1)), INT_MAX - 1);
    EXPECT_EQ(m.addRect(rect(0, 0, 1, 1)), INT_MAX);
    EXPECT_EQ(m.addRect(rect(0, 0, 1, 1)), 1);
    EXPECT_EQ(m.plots().size(), 3u);
}

TEST(GraphModel, PlacesAndReadsBackCursorsNumberedFromOne) {
    GraphModel m;
    m.setCursorCount(3);
    EXPECT_TRUE(m.setCursor(1, 512, 0.75));
    EXPECT_TRUE(m.setCursor(3, 1024, 1.0));
    platform::CursorPos p;
    ASSERT_TRUE(m.cursor(3, &p));
    EXPECT_EQ(p.x, 1024);
    EXPECT_EQ(p.y, 1.0);
    // With three cursors, 0 and 4 lie just outside the valid numbers at either end.
    for (int bad : {0, 4, -1}) {
        EXPECT_FALSE(m.setCursor(bad, 1, 1)) << bad;
        EXPECT_FALSE(m.cursor(bad, &p)) << bad;
    }
    m.setCursorCount(2);
    ASSERT_TRUE(m.cursor(1, &p));
    EXPECT_EQ(p.x, 512) << "a smaller count keeps the remaining cursors where they were";
}

TEST(GraphModel, ReportsTheManualRangeOrTheFitOfItsPlots) {
    GraphModel m;
    // The first member of the scale is the autoscale flag, the second the manual range. The plots
    // below reach from -50 to 1020 in x, yet the manual range must be reported unchanged.
    m.setScale(platform::Axis::X, {false, {1, 1024}});
    platform::XyPlot xy;
    xy.x = {0, 4, 1020};
    xy.y = {7, 900, 3};
    m.addXy(xy);
    m.addRect(rect(-50, 0, 150, 0.25));
    EXPECT_EQ(m.range(platform::Axis::X), (AxisRange{1, 1024}));
    m.setScale(platform::Axis::X, {true, {1, 1024}});
    m.setScale(platform::Axis::Y, {true, {0, 10}});
    // The fit merges both kinds of plot: -50 comes from the rectangle and 1020 from the curve. In
    // y the rectangle gives 0 and the curve 900.
    EXPECT_EQ(m.range(platform::Axis::X), (AxisRange{-50, 1020}));
    EXPECT_EQ(m.range(platform::Axis::Y), (AxisRange{0, 900}));
    m.clear();
    EXPECT_EQ(m.range(platform::Axis::X), (AxisRange{1, 1024}))
        << "autoscale without data falls back to the manual range";
}

TEST(StripModel, AppendsInterleavedValuesToTheirTraces) {
    StripModel m;
    ASSERT_TRUE(m.setNumTraces(3));
    const double v[] = {1, 2, 3, 11, 12, 13};
    // The count is the number of values, not of rows: six values for three traces make two rows.
    ASSERT_TRUE(m.append(v, 6, 0, 0));
    EXPECT_EQ(traceValues(m, 1), (std::vector<double>{1, 11}));
    EXPECT_EQ(traceValues(m, 2), (std::vector<double>{2, 12}));
    EXPECT_EQ(traceValues(m, 3), (std::vector<double>{3, 13}));
}

TEST(StripModel, ReadsFromStartAndSkipsValuesBetweenTheOnesItTakes) {
    struct Case {
        int traces, count, start, skip;
        std::vector<std::vector<double>> expected; // by trace
    };
    const Case cases[] = {
        {1, 3, 0, 0, {{0, 1, 2}}},       {1, 3, 2, 0, {{2, 3, 4}}}, {1, 3, 0, 1, {{0, 2, 4}}},
        {2, 4, 1, 2, {{1, 7}, {4, 10}}}, {2, 0, 0, 0, {{}, {}}},
    };
    // Each value equals its own index, so the expected lists show which positions were read. The
    // step is skip + 1: count 4, start 1, skip 2 reads 1, 4, 7 and 10, which two traces share as
    // {1, 7} and {4, 10}. A count of zero is accepted and adds nothing.
    std::vector<double> values(32);
    std::iota(values.begin(), values.end(), 0.0);
    for (const auto& c : cases) {
        StripModel m;
        ASSERT_TRUE(m.setNumTraces(c.traces));
        ASSERT_TRUE(m.append(values.data(), c.count, c.start, c.skip));
        for (int t = 1; t <= c.traces; ++t)
            EXPECT_EQ(traceValues(m, t), c.expected[static_cast<std::size_t>(t - 1)])
                << "count " << c.count << " start " << c.start << " skip " << c.skip << " trace "
                << t;
    }
}

TEST(StripModel, RefusesACountThatIsNoWholeNumberOfRowsOrANegativeArgument) {
    StripModel m;
    ASSERT_TRUE(m.setNumTraces(5));
    const std::vector<double> v(20, 1.0);
    EXPECT_FALSE(m.append(v.data(), 7, 0, 0));
    // -5 divides evenly by five traces, so the check for whole rows alone would not catch it.
    EXPECT_FALSE(m.append(v.data(), -5, 0, 0));
    EXPECT_FALSE(m.append(v.data(), 5, -1, 0));
    EXPECT_FALSE(m.append(v.data(), 5, 0, -1));
    EXPECT_FALSE(m.append(nullptr, 5, 0, 0));
    // The same model took all the refused calls, so one look at the end covers them together.
    for (const auto& t : m.traces()) EXPECT_TRUE(t.y.empty()) << "nothing half-appended";
}

TEST(StripModel, KeepsTheLastPointsPerScreenValuesOfEachTraceNewestLast) {
    StripModel m;
    ASSERT_TRUE(m.setNumTraces(5));
    // One more than the 100 rows of a pass, so after the third pass one row of the second is still
    // held.
    ASSERT_TRUE(m.setPointsPerScreen(101));
    std::vector<double> history(500);
    for (int pass = 1; pass <= 3; ++pass) {
        // The value encodes its origin: pass 2, row 99, trace index 3 gives 20993.
        for (int row = 0; row < 100; ++row)
            for (int t = 0; t < 5; ++t)
                history[static_cast<std::size_t>(row * 5 + t)] = pass * 10000 + row * 10 + t;
        ASSERT_TRUE(m.append(history.data(), 500, 0, 0));
    }
    for (int t = 1; t <= 5; ++t) {
        const auto y = traceValues(m, t);
        ASSERT_EQ(y.size(), 101u);
        EXPECT_EQ(y.front(), 20000 + 99 * 10 + (t - 1)) << "the previous pass's newest row";
        EXPECT_EQ(y[1], 30000 + (t - 1));
        EXPECT_EQ(y.back(), 30000 + 99 * 10 + (t - 1));
    }
}

TEST(StripModel, ANarrowerScreenDropsTheOldestValues) {
    StripModel m;
    const double v[] = {1, 2, 3, 4, 5};
    // The trace count is not set here, so this also relies on a new model having one trace.
    ASSERT_TRUE(m.append(v, 5, 0, 0));
    ASSERT_TRUE(m.setPointsPerScreen(2));
    EXPECT_EQ(traceValues(m, 1), (std::vector<double>{4, 5}));
    // A width of one point is refused, and the width of two set before stays in force.
    EXPECT_FALSE(m.setPointsPerScreen(1));
    EXPECT_EQ(m.pointsPerScreen(), 2);
}

TEST(StripModel, AChangedTraceCountStartsEmptyWhileTheSameCountKeepsTheHistory) {
    StripModel m;
    ASSERT_TRUE(m.setNumTraces(2));
    ASSERT_TRUE(m.setTraceColor(2, 0x008000));
    const double v[] = {1, 2, 3, 4};
    ASSERT_TRUE(m.append(v, 4, 0, 0));
    // Setting the count it already has must not clear anything, so repeating the setup is harmless
    // to the history.
    ASSERT_TRUE(m.setNumTraces(2));
    EXPECT_EQ(traceValues(m, 1), (std::vector<double>{1, 3}));
    // Growing from two to three traces empties the old ones as well, which keeps the traces
    // equally long.
    ASSERT_TRUE(m.setNumTraces(3));
    for (const auto& t : m.traces()) EXPECT_TRUE(t.y.empty());
    EXPECT_EQ(m.traces()[1].color, 0x008000) << "colours of kept traces stay";
    EXPECT_FALSE(m.setNumTraces(0));
    EXPECT_FALSE(m.setNumTraces(StripModel::kMaxTraces + 1));
    EXPECT_EQ(m.numTraces(), 3);
}

TEST(StripModel, TraceColoursAreNumberedFromOneAndMustBeRgb) {
    StripModel m;
    ASSERT_TRUE(m.setNumTraces(2));
    EXPECT_TRUE(m.setTraceColor(1, 0xFF0000));
    EXPECT_FALSE(m.setTraceColor(0, 0xFF0000));
    EXPECT_FALSE(m.setTraceColor(3, 0xFF0000));
    // -1 and 0x1000000 lie just outside the 24-bit colour range. The refused calls must leave the
    // red set first in place.
    EXPECT_FALSE(m.setTraceColor(1, -1));
    EXPECT_FALSE(m.setTraceColor(1, 0x1000000));
    EXPECT_EQ(m.traces()[0].color, 0xFF0000);
}

TEST(StripModel, AutoscaleFitsThePointsOnScreen) {
    StripModel m;
    ASSERT_TRUE(m.setPointsPerScreen(3));
    // Three points fit on the screen, so -100 is pushed out while 5, 7 and 9 remain.
    const double v[] = {-100, 5, 7, 9};
    ASSERT_TRUE(m.append(v, 4, 0, 0));
    m.setScale({false, {0, 1024}});
    EXPECT_EQ(m.yRange(), (AxisRange{0, 1024}));
    m.setScale({true, {0, 1024}});
    EXPECT_EQ(m.yRange(), (AxisRange{5, 9})) << "-100 has scrolled out";
}
