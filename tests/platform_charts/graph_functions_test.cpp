// The graph functions of ui.h, on controls found through the control table.
#include "control_table_stub.h"
#include "platform/graph_widgets.h"
#include "platform/internal.h"
#include "platform/ui.h"

#include <QCoreApplication>
#include <QLabel>
#include <array>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

// SetUp registers the first three control numbers on kPanel. kMissing is registered nowhere, so it
// serves both as a missing panel and as a missing control.
constexpr int kPanel = 2;
constexpr int kGraph = 28;
constexpr int kStrip = 33;
constexpr int kLabel = 26;
constexpr int kMissing = 99;

// Puts one graph, one strip chart and one plain label in the control table, so each graph function
// can be called by number and its effect read straight from the widget's model. The label is a
// control of neither chart kind, for the wrong-type cases.
class GraphFunctions : public testing::Test {
  protected:
    void SetUp() override {
        graph = new GraphControl(&panel);
        // Three cursors make 1 to 3 the valid numbers; the failure cases below use 0 and 4, the
        // nearest values outside.
        graph->setCursorCount(3);
        strip = new StripChartControl(&panel);
        label = new QLabel(&panel);
        table.add(kPanel, kGraph, graph);
        table.add(kPanel, kStrip, strip);
        table.add(kPanel, kLabel, label);
    }

    // The panel is the Qt parent of the three widgets and deletes them. Members are destroyed in
    // reverse order, so the table, declared last, goes before the widgets it points to.
    QWidget panel;
    GraphControl* graph = nullptr;
    StripChartControl* strip = nullptr;
    QLabel* label = nullptr;
    chartstest::ControlTable table;
};

const double kX[] = {0, 4, 8};
// 65535 is the largest 16-bit unsigned value. Read as a signed short it would turn into -1, so it
// shows whether the element type is honoured.
const unsigned short kY[] = {100, 200, 65535};

} // namespace

TEST_F(GraphFunctions, PlotXYKeepsTheCurveAndReturnsIncreasingHandles) {
    const int a = PlotXY(kPanel, kGraph, kX, kY, 3, 5, 10, 0, 1, VAL_RED);
    // The same arrays with a count of 2: the second plot must hold two points although three are
    // available.
    const int b = PlotXY(kPanel, kGraph, kX, kY, 2, 5, 10, 0, 1, VAL_DK_GREEN);
    // Handles are positive while refused calls return -1 to -3, so one return value can carry
    // either.
    EXPECT_GT(a, 0);
    EXPECT_GT(b, a);
    const auto& plots = graph->model().plots();
    ASSERT_EQ(plots.size(), 2u);
    // The model keeps its own doubles whatever the input type was, so the unsigned short y values
    // are compared after widening.
    EXPECT_EQ(plots[0].xy.x, (std::vector<double>{0, 4, 8}));
    EXPECT_EQ(plots[0].xy.y, (std::vector<double>{100, 200, 65535}));
    EXPECT_EQ(plots[0].xy.color, VAL_RED);
    EXPECT_EQ(plots[0].xy.plotStyle, 5);
    EXPECT_EQ(plots[0].xy.pointStyle, 10);
    EXPECT_EQ(plots[1].xy.y.size(), 2u);
    EXPECT_EQ(plots[1].xy.color, VAL_DK_GREEN);
}

TEST_F(GraphFunctions, PlotRectangleKeepsCornersAndColoursEvenWhenTheLeftIsNegative) {
    // A left edge of -50 is stored as given and not clipped to 0. Both -50 and 0.25 have exact
    // binary forms, so plain equality is enough.
    const int h = PlotRectangle(kPanel, kGraph, -50, 0.0, 150, 0.25, VAL_GREEN, VAL_GREEN);
    EXPECT_GT(h, 0);
    const auto* p = graph->model().find(h);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->rect.x0, -50);
    EXPECT_EQ(p->rect.y1, 0.25);
    EXPECT_EQ(p->rect.frameColor, VAL_GREEN);
    EXPECT_EQ(p->rect.fillColor, VAL_GREEN);
}

TEST_F(GraphFunctions, DeleteGraphPlotRemovesAllPlotsOrTheOneNamed) {
    const int a = PlotRectangle(kPanel, kGraph, 0, 0, 1, 1, VAL_GRAY, VAL_GRAY);
    const int b = PlotRectangle(kPanel, kGraph, 1, 0, 2, 1, VAL_GREEN, VAL_GREEN);
    // Deleting a must leave b under its old handle: handles name plots and do not shift the way
    // positions in plots() do.
    EXPECT_EQ(DeleteGraphPlot(kPanel, kGraph, a, VAL_IMMEDIATE_DRAW), 0);
    ASSERT_EQ(graph->model().plots().size(), 1u);
    EXPECT_EQ(graph->model().plots()[0].handle, b);
    EXPECT_EQ(DeleteGraphPlot(kPanel, kGraph, a, VAL_DELAYED_DRAW), -3) << "already gone";
    PlotRectangle(kPanel, kGraph, 2, 0, 3, 1, VAL_RED, VAL_RED);
    // Two plots are present here, b and the red one just added, so an empty list shows that
    // VAL_ALL_PLOTS took more than one.
    EXPECT_EQ(DeleteGraphPlot(kPanel, kGraph, VAL_ALL_PLOTS, VAL_DELAYED_DRAW), 0);
    EXPECT_TRUE(graph->model().plots().empty());
    EXPECT_EQ(DeleteGraphPlot(kPanel, kGraph, VAL_ALL_PLOTS, VAL_DELAYED_DRAW), 0)
        << "deleting all of nothing is fine";
}

TEST_F(GraphFunctions, CursorsAreSetAndReadBackByNumber) {
    // Cursors 1 and 3 get different positions and are read back in the opposite order into the
    // same x and y, so a mixed-up number or an output left unwritten would show.
    EXPECT_EQ(SetGraphCursor(kPanel, kGraph, 1, 512, 1.0), 0);
    EXPECT_EQ(SetGraphCursor(kPanel, kGraph, 3, 1024, 0.75), 0);
    double x = 0, y = 0;
    EXPECT_EQ(GetGraphCursor(kPanel, kGraph, 3, &x, &y), 0);
    EXPECT_EQ(x, 1024);
    EXPECT_EQ(y, 0.75);
    EXPECT_EQ(GetGraphCursor(kPanel, kGraph, 1, &x, &y), 0);
    EXPECT_EQ(x, 512);
    EXPECT_EQ(y, 1.0);
}

TEST_F(GraphFunctions, SetAxisScalingModeSetsManualRangesAndAutoscale) {
    EXPECT_EQ(SetAxisScalingMode(kPanel, kGraph, VAL_XAXIS, VAL_MANUAL, 1.0, 1024.0), 0);
    EXPECT_EQ(SetAxisScalingMode(kPanel, kGraph, VAL_LEFT_YAXIS, VAL_MANUAL, 0.0, 256.0), 0);
    EXPECT_EQ(graph->model().range(platform::Axis::X), (platform::AxisRange{1, 1024}));
    EXPECT_EQ(graph->model().range(platform::Axis::Y), (platform::AxisRange{0, 256}));
    // Only the first two points are plotted, with y values 100 and 200. Autoscale must therefore
    // replace the manual range 0 to 256 with 100 to 200; the third point would have pushed the top
    // to 65535.
    PlotXY(kPanel, kGraph, kX, kY, 2, 5, 10, 0, 1, VAL_RED);
    EXPECT_EQ(SetAxisScalingMode(kPanel, kGraph, VAL_LEFT_YAXIS, VAL_AUTOSCALE, 0, 0), 0);
    EXPECT_EQ(graph->model().range(platform::Axis::Y), (platform::AxisRange{100, 200}));

    // The same call also serves a strip chart, where the left y axis ends up in yRange().
    EXPECT_EQ(SetAxisScalingMode(kPanel, kStrip, VAL_LEFT_YAXIS, VAL_MANUAL, 300, 900), 0);
    EXPECT_EQ(strip->model().yRange(), (platform::AxisRange{300, 900}));
}

TEST_F(GraphFunctions, ARefusedRangeLeavesTheAxisAsItWas) {
    // Sets a known good range first, so that the final check can tell an untouched axis from one
    // that was reset.
    ASSERT_EQ(SetAxisScalingMode(kPanel, kStrip, VAL_LEFT_YAXIS, VAL_MANUAL, 1, 430), 0);
    // A zoom whose limits crossed (setpoint far outside the line) or an empty span.
    EXPECT_EQ(SetAxisScalingMode(kPanel, kStrip, VAL_LEFT_YAXIS, VAL_MANUAL, 1800, 1023), -3);
    EXPECT_EQ(SetAxisScalingMode(kPanel, kStrip, VAL_LEFT_YAXIS, VAL_MANUAL, 0, 0), -3);
    // After two refusals, one with minimum above maximum and one with both equal, the range is
    // still 1 to 430.
    EXPECT_EQ(strip->model().yRange(), (platform::AxisRange{1, 430}));
}

TEST_F(GraphFunctions, PlotStripChartAppendsTheHistoryWithFiveColouredTraces) {
    // What SetCtrlAttribute forwards for a strip chart.
    ASSERT_TRUE(platform::chartSetAttribute(strip, ATTR_NUM_TRACES, 5));
    // The 500 values below spread over 5 traces make 100 rows, one fewer than the 101 points per
    // screen, so each trace can keep its whole history.
    ASSERT_TRUE(platform::chartSetAttribute(strip, ATTR_POINTS_PER_SCREEN, 101));
    const int colors[] = {VAL_DK_GREEN, VAL_DK_GREEN, VAL_BLACK, VAL_RED, VAL_RED};
    // Trace numbers in the call start at 1, while colors and the model's traces() start at 0,
    // hence t - 1.
    for (int t = 1; t <= 5; ++t)
        ASSERT_EQ(SetTraceAttribute(kPanel, kStrip, t, ATTR_TRACE_COLOR, colors[t - 1]), 0);
    // Values are interleaved by row: trace t of row r, both counted from 0, sits at r * 5 + t. The
    // newest of the 100 rows therefore starts at 99 * 5 = 495.
    std::array<double, 500> history{};
    history[495] = 130; // the newest row: upper, lower, setpoint, value, analog
    history[496] = 1;
    history[497] = 30;
    history[498] = 40;
    history[499] = 40;
    EXPECT_EQ(PlotStripChart(kPanel, kStrip, history.data(), 500, 0, 0), 0);
    const auto& traces = strip->model().traces();
    ASSERT_EQ(traces.size(), 5u);
    for (std::size_t t = 0; t < 5; ++t) {
        EXPECT_EQ(traces[t].y.size(), 100u);
        EXPECT_EQ(traces[t].y.front(), 0.0) << "the first call shows 99 rows of zeros first";
        // For t = 2 this compares the last point of the third trace with history[497], which is
        // 30.
        EXPECT_EQ(traces[t].y.back(), history[495 + t]);
        EXPECT_EQ(traces[t].color, colors[t]);
    }
}

// Checks the error codes in one table: -1 when no control is found, -2 when the control is of the
// wrong kind, -3 when the control fits but an argument is refused.
TEST_F(GraphFunctions, FailuresAreToldApartByTheirCodes) {
    double x = 0, y = 0;
    const double values[5] = {};
    struct Case {
        std::string what;
        std::function<int()> call;
        int expected;
    };
    // The lambdas capture by reference and run only in the loop below, while x, y, values and the
    // fixture are still alive. The two colour cases sit on either side of the 24-bit range: -1 is
    // below it, and 0x1000000 is one above 0xFFFFFF.
    const std::vector<Case> cases = {
        {"PlotXY on a missing control",
         [&] { return PlotXY(kPanel, kMissing, kX, kY, 3, 5, 10, 0, 1, VAL_RED); }, -1},
        {"PlotXY on a missing panel",
         [&] { return PlotXY(kMissing, kGraph, kX, kY, 3, 5, 10, 0, 1, VAL_RED); }, -1},
        {"PlotXY on a strip chart",
         [&] { return PlotXY(kPanel, kStrip, kX, kY, 3, 5, 10, 0, 1, VAL_RED); }, -2},
        {"PlotXY on a label", [&] { return PlotXY(kPanel, kLabel, kX, kY, 3, 5, 10, 0, 1, 0); },
         -2},
        {"PlotXY without points",
         [&] { return PlotXY(kPanel, kGraph, kX, kY, 0, 5, 10, 0, 1, VAL_RED); }, -3},
        {"PlotXY without x", [&] { return PlotXY(kPanel, kGraph, nullptr, kY, 3, 5, 10, 0, 1, 0); },
         -3},
        {"PlotXY in no colour", [&] { return PlotXY(kPanel, kGraph, kX, kY, 3, 5, 10, 0, 1, -1); },
         -3},
        {"PlotRectangle on a strip chart",
         [&] { return PlotRectangle(kPanel, kStrip, 0, 0, 1, 1, VAL_GREEN, VAL_GREEN); }, -2},
        {"PlotRectangle in no colour",
         [&] { return PlotRectangle(kPanel, kGraph, 0, 0, 1, 1, VAL_GREEN, 0x1000000); }, -3},
        {"cursor 0", [&] { return SetGraphCursor(kPanel, kGraph, 0, 1, 1); }, -3},
        {"cursor past the count", [&] { return SetGraphCursor(kPanel, kGraph, 4, 1, 1); }, -3},
        {"reading cursor 4", [&] { return GetGraphCursor(kPanel, kGraph, 4, &x, &y); }, -3},
        {"reading a cursor into nothing",
         [&] { return GetGraphCursor(kPanel, kGraph, 1, nullptr, &y); }, -3},
        {"cursor on a missing control", [&] { return SetGraphCursor(kPanel, kMissing, 1, 1, 1); },
         -1},
        {"deleting handle 0", [&] { return DeleteGraphPlot(kPanel, kGraph, 0, 0); }, -3},
        {"deleting with an unknown redraw",
         [&] { return DeleteGraphPlot(kPanel, kGraph, VAL_ALL_PLOTS, 7); }, -3},
        {"deleting on a label", [&] { return DeleteGraphPlot(kPanel, kLabel, -1, 0); }, -2},
        {"scaling a label", [&] { return SetAxisScalingMode(kPanel, kLabel, 0, 0, 0, 1); }, -2},
        {"scaling a missing control",
         [&] { return SetAxisScalingMode(kPanel, kMissing, 0, 0, 0, 1); }, -1},
        {"scaling an unknown axis", [&] { return SetAxisScalingMode(kPanel, kGraph, 5, 0, 0, 1); },
         -3},
        {"scaling the strip chart's x axis",
         [&] { return SetAxisScalingMode(kPanel, kStrip, VAL_XAXIS, VAL_MANUAL, 0, 1); }, -3},
        {"an unknown scaling mode",
         [&] { return SetAxisScalingMode(kPanel, kGraph, VAL_XAXIS, 9, 0, 1); }, -3},
        {"strip values on a graph", [&] { return PlotStripChart(kPanel, kGraph, values, 1, 0, 0); },
         -2},
        {"strip values on a missing control",
         [&] { return PlotStripChart(kPanel, kMissing, values, 1, 0, 0); }, -1},
        {"a negative strip count", [&] { return PlotStripChart(kPanel, kStrip, values, -1, 0, 0); },
         -3},
        {"trace colour on a graph",
         [&] { return SetTraceAttribute(kPanel, kGraph, 1, ATTR_TRACE_COLOR, 0); }, -2},
        {"trace 2 of one",
         [&] { return SetTraceAttribute(kPanel, kStrip, 2, ATTR_TRACE_COLOR, 0); }, -3},
        {"a trace attribute other than colour",
         [&] { return SetTraceAttribute(kPanel, kStrip, 1, ATTR_DIMMED, 0); }, -3},
    };
    // The description is streamed into the message because all cases share this one line, which
    // alone would not tell which call failed.
    for (const auto& c : cases) EXPECT_EQ(c.call(), c.expected) << c.what;
    EXPECT_TRUE(graph->model().plots().empty()) << "no failed call plotted anything";
    // No test code set the trace count here, so the strip chart still has its single initial
    // trace, which is also why trace 2 is refused above.
    EXPECT_TRUE(strip->model().traces()[0].y.empty());
}
