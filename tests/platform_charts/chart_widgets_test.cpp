// The graph and strip-chart widgets: their properties, the chart series they sync to, the
// series pool, the drawing order and their dump JSON.
#include "platform/graph_widgets.h"
#include "platform/internal.h"
#include "platform/ui.h"

#include <QAreaSeries>
#include <QChart>
#include <QChartView>
#include <QCoreApplication>
#include <QGraphicsScene>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineSeries>
#include <QScatterSeries>
#include <QSet>
#include <QValueAxis>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>

// Readable colours in failure messages.
void PrintTo(const QColor& c, std::ostream* os) {
    *os << c.name().toStdString();
}

namespace {

// Colours are written as 0xRRGGBB. QColor built from such a number ignores the top byte and is
// opaque, so the tests can compare against QColor(kRed) directly.
constexpr int kGreen = 0x00FF00;
constexpr int kGrey = 0xA0A0A0;
constexpr int kRed = 0xFF0000;

platform::RectPlot rect(double x0, double y0, double x1, double y1, int frame, int fill) {
    return {x0, y0, x1, y1, frame, fill};
}

// The style numbers are the same for all curves made here, so tests differ only in points and
// colour.
platform::XyPlot curve(std::vector<double> x, std::vector<double> y, int color) {
    platform::XyPlot p;
    p.x = std::move(x);
    p.y = std::move(y);
    p.color = color;
    p.plotStyle = 5;
    p.pointStyle = 10;
    return p;
}

// Spare series stay in the chart hidden, so chart->series() alone would count too many. The
// chart's order is kept, and the tests rely on it: plots come first in the order added, then a
// line and a marker for each cursor.
QList<QAbstractSeries*> visibleSeries(QChart* chart) {
    QList<QAbstractSeries*> out;
    for (auto* s : chart->series())
        if (s->isVisible()) out.append(s);
    return out;
}

// Gives null when the chart has no axis in that direction or when the first one is not a value
// axis.
QValueAxis* axis(QChart* chart, Qt::Orientation o) {
    const auto axes = chart->axes(o);
    return axes.isEmpty() ? nullptr : qobject_cast<QValueAxis*>(axes.first());
}

// Malformed text gives an empty object, so a typing error in an expected dump shows up as a
// mismatch.
QJsonObject parse(const char* json) {
    return QJsonDocument::fromJson(json).object();
}

// Runs what is waiting in the event queue, including the sync that a widget has put off after a
// change of its model.
void processEvents() {
    QCoreApplication::processEvents();
}

// The chart pixel at a point of the graph's data plane.
QPoint viewPixel(GraphControl& g, QAbstractSeries* any, QPointF value) {
    // The series only tells the chart which axes to use for the conversion. The result is in chart
    // coordinates and still has to pass through the scene to become a pixel of the view.
    const QPointF inChart = g.chart()->mapToPosition(value, any);
    return g.chartView()->mapFromScene(g.chart()->mapToScene(inChart));
}

QColor pixelAt(GraphControl& g, QAbstractSeries* any, QPointF value) {
    // The colour is read from a fresh rendering, so it shows which item ends up on top. The
    // properties of the series could not tell that.
    return g.chartView()->grab().toImage().pixelColor(viewPixel(g, any, value));
}

// A one-pixel line lands on the pixel the value rounds to or on a neighbour.
bool lineNear(GraphControl& g, QAbstractSeries* any, QPointF value, const QColor& color) {
    // The view is rendered once and three pixels are read from that image. Only x varies, because
    // the lines looked for are vertical.
    const QImage image = g.chartView()->grab().toImage();
    const QPoint p = viewPixel(g, any, value);
    for (int dx = -1; dx <= 1; ++dx)
        if (image.pixelColor(p + QPoint(dx, 0)) == color) return true;
    return false;
}

class GraphWidget : public testing::Test {
  protected:
    // Gives both axes a manual range, so data does not move them unless a test turns autoscale on.
    // The three cursor colours differ from each other and from the plot colours, so a pixel or
    // series can be told apart by its colour.
    void SetUp() override {
        graph = std::make_unique<GraphControl>();
        graph->resize(400, 300);
        graph->setXMin(1);
        graph->setXMax(1024);
        graph->setYMin(0);
        graph->setYMax(1);
        graph->setCursorCount(3);
        graph->setCursorColors("#ffff00,#00ffff,#ff00ff");
    }
    std::unique_ptr<GraphControl> graph;
};

} // namespace

TEST_F(GraphWidget, ModelChangesReachTheChartOnceTheEventLoopTurns) {
    // Applies the fixture's own settings first, so that the pending sync checked below comes from
    // the plot and the cursor.
    graph->syncNow();
    const int h = graph->plotRectangle(rect(100, 0, 300, 0.25, kGreen, kGreen));
    EXPECT_GT(h, 0);
    graph->setCursor(1, 200, 0.75);
    EXPECT_TRUE(graph->syncPending());
    const int cursorsOnly = static_cast<int>(visibleSeries(graph->chart()).size());
    // The plot is already in the model but not in the chart: three cursors with two series each
    // make 6. After the event loop has run, the rectangle's area makes it 7.
    EXPECT_EQ(cursorsOnly, 6) << "before the sync only the three cursors (line and marker) show";
    processEvents();
    EXPECT_FALSE(graph->syncPending());
    const auto shown = visibleSeries(graph->chart());
    ASSERT_EQ(shown.size(), 7);
    auto* area = qobject_cast<QAreaSeries*>(shown[0]);
    ASSERT_NE(area, nullptr);
    // A rectangle is drawn as the area between two horizontal lines, the upper at y1 and the lower
    // at y0, both running from x0 to x1.
    EXPECT_EQ(area->upperSeries()->points(), (QList<QPointF>{{100, 0.25}, {300, 0.25}}));
    EXPECT_EQ(area->lowerSeries()->points(), (QList<QPointF>{{100, 0}, {300, 0}}));
}

TEST_F(GraphWidget, RectanglesAndCurvesAreDrawnInTheirColoursWithCursorsAfterThem) {
    graph->plotRectangle(rect(0, 0, 1024, 1, kGrey, kGrey));
    graph->plotXy(curve({0, 4, 8}, {10, 20, 30}, kRed));
    // Frame and fill differ here, so swapping the two would be noticed. The grey rectangle, with
    // one colour for both, could not reveal it.
    graph->plotRectangle(rect(50, 0, 150, 0.25, kGreen, 0x123456));
    graph->setCursor(1, 500, 0.75);
    graph->setCursor(2, 10, 0.5);
    graph->setCursor(3, 900, 0.25);
    processEvents();

    const auto shown = visibleSeries(graph->chart());
    ASSERT_EQ(shown.size(), 3 + 6);
    auto* grey = qobject_cast<QAreaSeries*>(shown[0]);
    auto* line = qobject_cast<QLineSeries*>(shown[1]);
    auto* green = qobject_cast<QAreaSeries*>(shown[2]);
    // Stops the test on a failed cast, before the pointers are used.
    ASSERT_TRUE(grey && line && green);
    EXPECT_EQ(grey->color(), QColor(kGrey));
    EXPECT_EQ(grey->borderColor(), QColor(kGrey));
    EXPECT_EQ(line->points(), (QList<QPointF>{{0, 10}, {4, 20}, {8, 30}}));
    EXPECT_EQ(line->color(), QColor(kRed));
    EXPECT_EQ(green->borderColor(), QColor(kGreen));
    EXPECT_EQ(green->color(), QColor(0x123456));

    const QColor cursorColors[] = {QColor("#ffff00"), QColor("#00ffff"), QColor("#ff00ff")};
    const QPointF at[] = {{500, 0.75}, {10, 0.5}, {900, 0.25}};
    // The three plots take places 0 to 2, so the cursor with index c has its line at 3 + 2c and
    // its marker right after it. The second cursor is found at 5 and 6.
    for (int c = 0; c < 3; ++c) {
        auto* vertical = qobject_cast<QLineSeries*>(shown[3 + 2 * c]);
        auto* marker = qobject_cast<QScatterSeries*>(shown[4 + 2 * c]);
        ASSERT_TRUE(vertical && marker) << "cursor " << c + 1;
        EXPECT_EQ(vertical->points(), (QList<QPointF>{{at[c].x(), 0.0}, {at[c].x(), 1.0}}))
            << "the cursor line spans the whole y range";
        EXPECT_EQ(marker->points(), QList<QPointF>{at[c]});
        EXPECT_EQ(vertical->color(), cursorColors[c]);
        EXPECT_EQ(marker->color(), cursorColors[c]);
    }
}

TEST_F(GraphWidget, LaterRectanglesCoverEarlierOnesAndCursorsCoverThemAll) {
    graph->show();
    // Drawn first, then the pool grows with the second plot while the cursors already exist.
    graph->plotRectangle(rect(100, 0.1, 900, 0.9, kRed, kRed));
    // Puts the first rectangle and the cursors into the chart before the second rectangle is
    // added. With a single sync the growth of the pool behind existing cursors would not be
    // tested.
    graph->syncNow();
    graph->plotRectangle(rect(400, 0.1, 900, 0.9, kGreen, kGreen));
    graph->setCursor(1, 700, 0.5);
    // The other two cursors are parked at x = -10, left of the axis minimum of 1, to keep them
    // away from the pixels that are read.
    graph->setCursor(2, -10, 0);
    graph->setCursor(3, -10, 0);
    processEvents();
    // Whichever series comes first will do, since it is needed only for converting coordinates.
    auto* any = graph->chart()->series().first();
    // At x = 250 only the red rectangle is present. At 550 both overlap and the later, green one
    // must win.
    EXPECT_EQ(pixelAt(*graph, any, {250, 0.5}), QColor(kRed));
    EXPECT_EQ(pixelAt(*graph, any, {550, 0.5}), QColor(kGreen));
    // Read at y = 0.3 to meet the line itself, away from the marker at 0.5.
    EXPECT_TRUE(lineNear(*graph, any, {700, 0.3}, QColor("#ffff00")));
}

TEST_F(GraphWidget, RepeatedDeleteAllAndRedrawReusesTheSameSeriesObjects) {
    auto cycle = [&](int pass) {
        // The deletion is not immediate, so the old plots and the five new ones are exchanged in a
        // single sync when the events are processed.
        graph->deletePlot(VAL_ALL_PLOTS, false);
        for (int i = 0; i < 5; ++i)
            graph->plotRectangle(rect(10.0 * i + pass, 0.25, 10.0 * i + 5 + pass, 1, kRed, kRed));
        processEvents();
    };
    cycle(0);
    const auto first = graph->chart()->series();
    // Comparing the pointers as a set shows that the same objects are still there, whatever their
    // order. An equal count alone would also hold if series were destroyed and created anew.
    const QSet<QAbstractSeries*> firstSet(first.begin(), first.end());
    for (int pass = 1; pass <= 50; ++pass) cycle(pass);
    const auto last = graph->chart()->series();
    EXPECT_EQ(last.size(), first.size());
    EXPECT_EQ(QSet<QAbstractSeries*>(last.begin(), last.end()), firstSet);
    auto* area = qobject_cast<QAreaSeries*>(visibleSeries(graph->chart())[4]);
    ASSERT_NE(area, nullptr);
    // The fifth rectangle of pass 50 starts at 10 * 4 + 50 = 90 and ends at 95, so the reused
    // series carries the latest data.
    EXPECT_EQ(area->lowerSeries()->points(), (QList<QPointF>{{90, 0.25}, {95, 0.25}}));
}

TEST_F(GraphWidget, FewerPlotsThanBeforeHideTheSpareSeries) {
    for (int i = 0; i < 4; ++i) graph->plotRectangle(rect(i, 0, i + 1, 1, kRed, kRed));
    processEvents();
    // Four areas give way to one curve, so the kind of the first plot changes along with the
    // number. The areas must be hidden and a line series must take the first place, ahead of the 6
    // cursor series.
    graph->deletePlot(VAL_ALL_PLOTS, false);
    graph->plotXy(curve({1, 2}, {3, 4}, kGreen));
    processEvents();
    const auto shown = visibleSeries(graph->chart());
    ASSERT_EQ(shown.size(), 1 + 6);
    EXPECT_EQ(qobject_cast<QLineSeries*>(shown[0])->points(), (QList<QPointF>{{1, 3}, {2, 4}}));
}

TEST_F(GraphWidget, ImmediateDeletionEmptiesTheChartBeforeReturning) {
    graph->plotRectangle(rect(0, 0, 1, 1, kRed, kRed));
    // Brings the rectangle into the chart first, otherwise there would be nothing for the deletion
    // to remove from it.
    processEvents();
    ASSERT_TRUE(graph->deletePlot(VAL_ALL_PLOTS, true));
    // No events are processed after the deletion, so the call itself must have done the sync.
    // Deleting all plots leaves the cursors, hence the 6 series.
    EXPECT_FALSE(graph->syncPending());
    EXPECT_EQ(visibleSeries(graph->chart()).size(), 6);
}

TEST_F(GraphWidget, DeletesOnePlotByItsHandle) {
    const int a = graph->plotRectangle(rect(0, 0, 1, 1, kRed, kRed));
    const int b = graph->plotRectangle(rect(2, 0, 3, 1, kGreen, kGreen));
    EXPECT_TRUE(graph->deletePlot(a, false));
    // The model forgets the handle at once, before a sync, so the second attempt fails already.
    EXPECT_FALSE(graph->deletePlot(a, false));
    processEvents();
    ASSERT_EQ(graph->model().plots().size(), 1u);
    EXPECT_EQ(graph->model().plots()[0].handle, b);
    // The remaining plot moves up to the first place and must bring its own colour with it.
    auto* area = qobject_cast<QAreaSeries*>(visibleSeries(graph->chart())[0]);
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(area->color(), QColor(kGreen));
}

TEST_F(GraphWidget, AxesFollowTheManualRangeOrTheFitOfTheData) {
    graph->plotXy(curve({0, 4, 1020}, {7, 900, 3}, kRed));
    processEvents();
    // The axis pointers are fetched once and read again after the next sync, so the test also
    // relies on the axes being updated rather than replaced.
    QValueAxis* x = axis(graph->chart(), Qt::Horizontal);
    QValueAxis* y = axis(graph->chart(), Qt::Vertical);
    ASSERT_TRUE(x && y);
    EXPECT_EQ(x->min(), 1);
    EXPECT_EQ(x->max(), 1024);
    EXPECT_EQ(y->min(), 0);
    EXPECT_EQ(y->max(), 1);
    // Only y is set to autoscale. The curve's y values run from 3 to 900, while its x values from
    // 0 to 1020 must not disturb the manual 1..1024.
    graph->setScale(platform::Axis::Y, {true, {0, 1}});
    processEvents();
    EXPECT_EQ(y->min(), 3);
    EXPECT_EQ(y->max(), 900);
    EXPECT_EQ(x->max(), 1024) << "the x axis stays manual";
}

TEST_F(GraphWidget, AShortGraphSpacesItsTicksSoThatTheLabelsFit) {
    // At a height of 96 pixels the title and labels leave little room, so the ticks along y have
    // to be spread out.
    graph->resize(600, 96);
    graph->show();
    processEvents();
    processEvents();
    QValueAxis* y = axis(graph->chart(), Qt::Vertical);
    QValueAxis* x = axis(graph->chart(), Qt::Horizontal);
    ASSERT_TRUE(x && y);
    // The plot area is known only after the layout, which is why the graph is shown and its events
    // are processed first.
    const QRectF area = graph->chart()->plotArea();
    ASSERT_GT(area.height(), 0);
    // The distance between two ticks in pixels is the plot length times the interval over the
    // span. A plot 60 pixels high with an interval of 0.5 on 0..1 has ticks 30 pixels apart, which
    // is enough for 24.
    EXPECT_GE(area.height() * y->tickInterval() / (y->max() - y->min()), 24.0);
    EXPECT_GE(area.width() * x->tickInterval() / (x->max() - x->min()), 80.0);
    // An interval of 200 cuts the span of 1023 into about 5.1 parts, so 80 pixels per tick need a
    // plot area at least 410 pixels wide.
    EXPECT_EQ(x->tickInterval(), 200) << "round numbers along 1 .. 1024";
}

TEST_F(GraphWidget, PropertiesFromThePanelFileSetRangesCursorsTitlesAndBackground) {
    // Created without a parent, so the test owns the widget.
    auto w = std::unique_ptr<QWidget>(platform::createChartControl("GraphControl", nullptr));
    ASSERT_NE(qobject_cast<GraphControl*>(w.get()), nullptr);
    EXPECT_EQ(QString(w->metaObject()->className()), "GraphControl");
    // Property by property, as the loader sets them: xMin above the default xMax first.
    EXPECT_TRUE(w->setProperty("xMin", 100.0));
    // setProperty() returns true only for a property the class declares. An unknown name would be
    // stored as a dynamic property and return false, so these checks also catch a wrong name.
    EXPECT_TRUE(w->setProperty("xMax", 2048.0));
    EXPECT_TRUE(w->setProperty("yMin", -5.0));
    EXPECT_TRUE(w->setProperty("yMax", 5.0));
    EXPECT_TRUE(w->setProperty("cursorCount", 2));
    EXPECT_TRUE(w->setProperty("cursorColors", "#102030, not-a-colour"));
    EXPECT_TRUE(w->setProperty("xLabel", "pixel"));
    EXPECT_TRUE(w->setProperty("yLabel", "ADC"));
    EXPECT_TRUE(w->setProperty("title", "Video"));
    EXPECT_TRUE(w->setProperty("backgroundColor", "#e0e0e0"));
    auto* g = static_cast<GraphControl*>(w.get());
    processEvents();
    EXPECT_EQ(g->cursorCount(), 2);
    EXPECT_EQ(g->cursorColor(1), 0x102030);
    EXPECT_NE(g->cursorColor(2), -1) << "an unreadable colour falls back to a default";
    EXPECT_EQ(axis(g->chart(), Qt::Horizontal)->min(), 100);
    EXPECT_EQ(axis(g->chart(), Qt::Horizontal)->max(), 2048);
    EXPECT_EQ(axis(g->chart(), Qt::Vertical)->min(), -5);
    EXPECT_EQ(axis(g->chart(), Qt::Horizontal)->titleText(), "pixel");
    EXPECT_EQ(axis(g->chart(), Qt::Vertical)->titleText(), "ADC");
    EXPECT_EQ(g->chart()->title(), "Video");
    EXPECT_EQ(g->chart()->backgroundBrush().color(), QColor("#e0e0e0"));
    // The text is returned as it was set, unreadable entry included, and is not rebuilt from the
    // parsed colours.
    EXPECT_EQ(w->property("cursorColors").toString(), "#102030, not-a-colour");
}

TEST_F(GraphWidget, DumpsRangesCursorsAndPlotsInTheScriptFormat) {
    graph->setCursor(1, 512, 0.75);
    graph->setCursor(2, 1, 0.75);
    graph->setCursor(3, 1024, 0.75);
    graph->plotXy(curve({0, 4}, {512, 600}, 0x008000));
    graph->plotRectangle(rect(-50, 0, 150, 0.25, kGreen, 0xA0A0A0));
    // No events are processed before the dump, so it must show the cursors and plots without
    // waiting for the chart. For a rectangle "color" is the frame and "fill" the inside, both as
    // lower-case hex. Cursors are [x, y] pairs in the order of their numbers.
    const QJsonObject expected = parse(R"({
        "x_range": [1, 1024], "y_range": [0, 1],
        "cursors": [[512, 0.75], [1, 0.75], [1024, 0.75]],
        "plots": [
            {"kind": "xy", "color": "#008000", "x": [0, 4], "y": [512, 600]},
            {"kind": "rect", "x0": -50, "y0": 0, "x1": 150, "y1": 0.25,
             "color": "#00ff00", "fill": "#a0a0a0"}
        ]})");
    EXPECT_EQ(platform::chartToJson(graph.get()), expected)
        << QJsonDocument(platform::chartToJson(graph.get())).toJson().toStdString();
}

TEST_F(GraphWidget, DumpReportsTheRangeAutoscaleComputed) {
    graph->setScale(platform::Axis::X, {true, {1, 1024}});
    graph->plotRectangle(rect(-50, 0, 150, 0.25, kGreen, kGreen));
    const QJsonObject j = platform::chartToJson(graph.get());
    // The x range is the rectangle's -50..150, not the manual 1..1024. In y the manual 0..1 stays,
    // although the rectangle reaches only 0.25.
    EXPECT_EQ(j["x_range"].toArray(), (QJsonArray{-50, 150}));
    EXPECT_EQ(j["y_range"].toArray(), (QJsonArray{0, 1}));
}

// ---- strip chart ------------------------------------------------------------------------

namespace {

class StripWidget : public testing::Test {
  protected:
    // Sets only the size. Trace count, width and scale keep their defaults until a test changes
    // them.
    void SetUp() override {
        strip = std::make_unique<StripChartControl>();
        strip->resize(400, 300);
    }
    // 100 rows of five values, value = pass * 10000 + row * 10 + trace index.
    std::vector<double> history(int pass) const {
        // The 500 values are interleaved row by row, as append() expects them. The last one of
        // pass 1 is 10000 + 990 + 4 = 10994.
        std::vector<double> v(500);
        for (int row = 0; row < 100; ++row)
            for (int t = 0; t < 5; ++t)
                v[static_cast<std::size_t>(row * 5 + t)] = pass * 10000 + row * 10 + t;
        return v;
    }
    std::unique_ptr<StripChartControl> strip;
};

} // namespace

TEST_F(StripWidget, ShowsTheLastPointsOfEachTraceWithTheNewestAtTheRightEdge) {
    ASSERT_TRUE(strip->setNumTraces(5));
    ASSERT_TRUE(strip->setPointsPerScreen(101));
    // Some traces share a colour, so they are told apart by their place and values.
    const int colors[] = {0x008000, 0x008000, 0x000000, kRed, kRed};
    for (int t = 0; t < 5; ++t) ASSERT_TRUE(strip->setTraceColor(t + 1, colors[t]));
    // The vector from history() lives only until the call ends. The values are checked much later,
    // so the strip chart must have its own copy.
    for (int pass = 1; pass <= 2; ++pass)
        ASSERT_TRUE(strip->append(history(pass).data(), 500, 0, 0));
    EXPECT_TRUE(strip->syncPending());
    processEvents();
    EXPECT_FALSE(strip->syncPending());

    const auto shown = strip->shownTraces();
    ASSERT_EQ(shown.size(), 5u);
    QValueAxis* x = axis(strip->chart(), Qt::Horizontal);
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->min(), 0);
    // 101 points stand at x = 0 to 100, so the axis ends one below the number of points.
    EXPECT_EQ(x->max(), 100);
    for (int t = 0; t < 5; ++t) {
        const auto& points = shown[static_cast<std::size_t>(t)].points;
        ASSERT_EQ(points.size(), 101) << "trace " << t + 1;
        // Two passes give 200 rows, of which the last 101 fit: row 99 of the first pass at x = 0,
        // then the second pass from 1 to 100. For trace index 2 the first point is 10992.
        EXPECT_EQ(points.front(), QPointF(0, 10000 + 990 + t)) << "last row of the first pass";
        EXPECT_EQ(points[1], QPointF(1, 20000 + t));
        EXPECT_EQ(points.back(), QPointF(100, 20000 + 990 + t));
        EXPECT_EQ(shown[static_cast<std::size_t>(t)].color, QColor(colors[t]));
    }
}

TEST_F(StripWidget, APartlyFilledScreenGrowsFromTheRightEdge) {
    ASSERT_TRUE(strip->setPointsPerScreen(10));
    const double v[] = {1, 2, 3};
    ASSERT_TRUE(strip->append(v, 3, 0, 0));
    strip->syncNow();
    const auto shown = strip->shownTraces();
    ASSERT_EQ(shown.size(), 1u);
    // Three values on a screen of ten points start at x = 10 - 3 = 7, so the newest stands at 9,
    // the right edge, and the left part stays empty.
    EXPECT_EQ(shown[0].points, (QList<QPointF>{{7, 1}, {8, 2}, {9, 3}}));
}

TEST_F(StripWidget, RedrawsCreateNoChartObjects) {
    ASSERT_TRUE(strip->setNumTraces(5));
    ASSERT_TRUE(strip->setPointsPerScreen(101));
    strip->append(history(1).data(), 500, 0, 0);
    processEvents();
    const auto first = strip->chart()->series();
    // Counting the scene's items as well catches labels or other graphics that a redraw might add
    // without creating a series.
    const auto items = strip->chart()->scene()->items().size();
    for (int pass = 2; pass < 30; ++pass) {
        strip->append(history(pass).data(), 500, 0, 0);
        processEvents();
    }
    EXPECT_EQ(strip->chart()->series(), first);
    EXPECT_EQ(strip->chart()->scene()->items().size(), items);
    // With fewer traces the series list stays the same, order included. The three series no longer
    // needed are kept, but shownTraces() leaves them out.
    ASSERT_TRUE(strip->setNumTraces(2));
    processEvents();
    EXPECT_EQ(strip->chart()->series(), first);
    EXPECT_EQ(strip->shownTraces().size(), 2u);
}

TEST_F(StripWidget, TheYAxisIsManualOrFitsThePointsOnScreen) {
    // The values below cover only 300..900, so the axis shows whether it follows them or the
    // manual range.
    strip->setScale({false, {0, 1024}});
    const double v[] = {300, 900, 500};
    strip->append(v, 3, 0, 0);
    processEvents();
    QValueAxis* y = axis(strip->chart(), Qt::Vertical);
    ASSERT_NE(y, nullptr);
    EXPECT_EQ(y->min(), 0);
    EXPECT_EQ(y->max(), 1024);
    strip->setScale({true, {0, 1024}});
    processEvents();
    EXPECT_EQ(y->min(), 300);
    EXPECT_EQ(y->max(), 900);
}

TEST_F(StripWidget, PropertiesFromThePanelFileSetTracesWidthRangeAndTitle) {
    auto w = std::unique_ptr<QWidget>(platform::createChartControl("StripChartControl", nullptr));
    ASSERT_NE(qobject_cast<StripChartControl*>(w.get()), nullptr);
    EXPECT_EQ(QString(w->metaObject()->className()), "StripChartControl");
    EXPECT_TRUE(w->setProperty("numTraces", 5));
    EXPECT_TRUE(w->setProperty("pointsPerScreen", 101));
    EXPECT_TRUE(w->setProperty("yMin", 1.0));
    EXPECT_TRUE(w->setProperty("yMax", 430.0));
    EXPECT_TRUE(w->setProperty("title", "Raw values"));
    auto* s = static_cast<StripChartControl*>(w.get());
    processEvents();
    EXPECT_EQ(s->numTraces(), 5);
    EXPECT_EQ(s->pointsPerScreen(), 101);
    // No values have been appended, so the axis must show the range from the properties.
    EXPECT_EQ(axis(s->chart(), Qt::Vertical)->min(), 1);
    EXPECT_EQ(axis(s->chart(), Qt::Vertical)->max(), 430);
    EXPECT_EQ(s->chart()->title(), "Raw values");
}

TEST_F(StripWidget, DumpsTheTracesOnScreenOldestFirstWithWidthAndRange) {
    ASSERT_TRUE(strip->setNumTraces(2));
    ASSERT_TRUE(strip->setPointsPerScreen(3));
    strip->setTraceColor(1, 0x008000);
    strip->setTraceColor(2, kRed);
    strip->setScale({false, {0, 1024}});
    // Eight values make four rows for two traces. The width of three drops the row {1, 2}, leaving
    // 3, 5, 7 and 4, 6, 8.
    const double v[] = {1, 2, 3, 4, 5, 6, 7, 8};
    strip->append(v, 8, 0, 0);
    const QJsonObject expected = parse(R"({
        "traces": [{"color": "#008000", "y": [3, 5, 7]}, {"color": "#ff0000", "y": [4, 6, 8]}],
        "points_per_screen": 3, "y_range": [0, 1024]})");
    EXPECT_EQ(platform::chartToJson(strip.get()), expected)
        << QJsonDocument(platform::chartToJson(strip.get())).toJson().toStdString();
}

// ---- glue -----------------------------------------------------------------------------------

TEST(ChartGlue, CreatesOnlyTheTwoChartClasses) {
    // A class name other than the two chart controls gives null, even if it names a real Qt
    // widget.
    std::unique_ptr<QWidget> none(platform::createChartControl("QLabel", nullptr));
    EXPECT_EQ(none, nullptr);
    QLabel label;
    // A widget that is no chart, or a null pointer, gives an empty object, so the dump can be
    // asked for without checking the type first.
    EXPECT_TRUE(platform::chartToJson(&label).isEmpty());
    EXPECT_TRUE(platform::chartToJson(nullptr).isEmpty());
}

TEST(ChartGlue, StripChartAttributesAreSetAndReadThroughTheControlAttributeCalls) {
    StripChartControl strip;
    struct Case {
        int attribute;
        int value;
        bool accepted;
        int readBack;
    };
    // One strip chart goes through the rows in order, so a refused value must read back what an
    // earlier row set: 0 traces still gives 5, and a width of 1 still gives 101. The scroll
    // attribute takes 7 as on and reads back 1; the row before it sets 0, so that 1 cannot be left
    // over.
    const Case cases[] = {
        {ATTR_NUM_TRACES, 5, true, 5},
        {ATTR_NUM_TRACES, 0, false, 5},
        {ATTR_POINTS_PER_SCREEN, 101, true, 101},
        {ATTR_POINTS_PER_SCREEN, 1, false, 101},
        {ATTR_STRIP_SCROLL_CONTINUOUS, 1, true, 1},
        {ATTR_STRIP_SCROLL_CONTINUOUS, 0, true, 0},
        {ATTR_STRIP_SCROLL_CONTINUOUS, 7, true, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::chartSetAttribute(&strip, c.attribute, c.value), c.accepted)
            << c.attribute << " := " << c.value;
        // -99 is expected by no row, so a call that reports success without writing a value is
        // noticed.
        int v = -99;
        ASSERT_TRUE(platform::chartGetAttribute(&strip, c.attribute, &v));
        EXPECT_EQ(v, c.readBack) << c.attribute;
    }
    int v = 0;
    EXPECT_FALSE(platform::chartSetAttribute(&strip, 9999, 1)) << "unknown attribute";
    EXPECT_FALSE(platform::chartGetAttribute(&strip, 9999, &v));
    // The attribute is a known one, so the refusal is due to the null output pointer alone.
    EXPECT_FALSE(platform::chartGetAttribute(&strip, ATTR_NUM_TRACES, nullptr));
}

TEST(ChartGlue, AttributeCallsRefuseWidgetsThatAreNoStripChart) {
    GraphControl graph;
    QLabel label;
    int v = 0;
    // The list needs its type spelled out, because the three entries have different types. The
    // graph is a chart control too, but these attributes belong to the strip chart, so it is
    // refused like the label and the null pointer.
    for (QWidget* w : std::initializer_list<QWidget*>{&graph, &label, nullptr}) {
        EXPECT_FALSE(platform::chartSetAttribute(w, ATTR_NUM_TRACES, 5));
        EXPECT_FALSE(platform::chartGetAttribute(w, ATTR_POINTS_PER_SCREEN, &v));
    }
}
