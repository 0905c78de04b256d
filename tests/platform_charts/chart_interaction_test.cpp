// How the chart controls draw (paced, never empty, caught up when shown) and what a person
// does with them: crosshair, wheel and box zoom, reset, pause, context menu, PNG and CSV.
#include "platform/graph_widgets.h"
#include "platform/internal.h"
#include "platform/ui.h"

#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QLineSeries>
#include <QMenu>
#include <QPixmap>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QValueAxis>
#include <QWheelEvent>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

using platform::Axis;
using platform::AxisRange;

platform::XyPlot curve(std::vector<double> x, std::vector<double> y, int color) {
    platform::XyPlot p;
    p.x = std::move(x);
    p.y = std::move(y);
    p.color = color;
    return p;
}

// Lets the event loop run until cond holds or a generous time has passed.
bool waitFor(const std::function<bool()>& cond) {
    // Returns as soon as cond holds and false after 5000 ms, so callers wrap it in ASSERT_TRUE to
    // stop a test whose chart never settles.
    return QTest::qWaitFor(cond, 5000);
}

// Delivers what is posted, until nothing is left: a repaint asked for is painted by then (Qt
// posts it as an event), so what has not been painted afterwards was never asked for.
void deliverPosted() {
    // Handling one event can post another, hence several rounds; the fixed count ends the loop
    // even if handlers keep posting. Timers do not fire here, so a sync that waits for a timer is
    // not run by this.
    for (int i = 0; i < 8; ++i) QCoreApplication::sendPostedEvents();
}

// Counts the paints of a chart's viewport and notes at each what the chart held.
class PaintProbe : public QObject {
  public:
    PaintProbe(QChartView* view, std::function<int()> look) : look_(std::move(look)) {
        // The filter sits on the viewport because a graphics view, being a scroll area, receives
        // its paint events there and not on the view itself.
        view->viewport()->installEventFilter(this);
    }
    int paints = 0;
    std::vector<int> seen;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) {
            ++paints;
            // A filter runs before its target handles the event, so this notes the chart's content
            // just before it is drawn, one entry per paint.
            seen.push_back(look_());
        }
        // False passes the event on; returning true would swallow the paint and leave the viewport
        // undrawn.
        return false;
    }

  private:
    std::function<int()> look_;
};

int visibleLines(QChart* chart) {
    int n = 0;
    // Only visible line series count, so a series that is kept but hidden, or one of another kind,
    // does not make an empty graph look full.
    for (auto* s : chart->series())
        if (s->isVisible() && qobject_cast<QLineSeries*>(s)) ++n;
    return n;
}

// A point of the view widget at a value of the graph's data plane, as Qt Charts maps it.
QPoint viewPoint(GraphControl& g, QPointF value) {
    // Qt Charts uses the series to pick the axes for the mapping. There must be at least one,
    // since first() may not be called on an empty list.
    QAbstractSeries* any = g.chart()->series().first();
    const QPointF inChart = g.chart()->mapToPosition(value, any);
    // Goes from chart to scene to viewport pixels. The result is rounded to whole pixels, which is
    // why tests using it allow an error of one pixel's worth of range.
    return g.chartView()->mapFromScene(g.chart()->mapToScene(inChart));
}

// The inverse of viewPoint. Tests take their expected value from the rounded pixel through this,
// not from the value they first asked for, because rounding may have moved it.
QPointF valueOf(GraphControl& g, QPoint viewPos) {
    QAbstractSeries* any = g.chart()->series().first();
    return g.chart()->mapToValue(g.chart()->mapFromScene(g.chartView()->mapToScene(viewPos)), any);
}

void wheel(QWidget* target, QPoint at, int steps) {
    // A positive step count turns the wheel away from the user, which zooms in. One step is 120
    // units of angle, so steps = -2 sends -240.
    QWheelEvent e(QPointF(at), QPointF(target->mapToGlobal(at)), QPoint(),
                  QPoint(0, steps * QWheelEvent::DefaultDeltasPerStep), Qt::NoButton,
                  Qt::NoModifier, Qt::NoScrollPhase, false);
    // sendEvent returns after the event has been handled, so the caller can check the zoom at
    // once.
    QApplication::sendEvent(target, &e);
}

// A graph on screen with a manual range of 0 .. 1000 by 0 .. 1 and one cursor.
class ShownGraph : public testing::Test {
  protected:
    void SetUp() override {
        graph = std::make_unique<GraphControl>();
        graph->resize(500, 300);
        graph->setScale(Axis::X, {false, {0, 1000}});
        graph->setScale(Axis::Y, {false, {0, 1}});
        graph->setCursorCount(1);
        graph->setCursor(1, 500, 0.5);
        graph->show();
        // A failed ASSERT here makes googletest skip the test body, so no test runs against a
        // window that never appeared.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(graph.get()));
        // The first sync has to be over before a test maps points or counts paints, or it would
        // work with axes and series that are still changing.
        ASSERT_TRUE(waitFor([&] { return !graph->syncPending(); }));
    }
    QWidget* viewport() const { return graph->chartView()->viewport(); }
    std::unique_ptr<GraphControl> graph;
};

} // namespace

// ---- drawing ------------------------------------------------------------------------------

TEST_F(ShownGraph, PlotsReplacedAfterAnImmediateDeletionAreNeverPaintedAsAnEmptyGraph) {
    // Without cursors, the two curves are all that visibleLines could count on this graph.
    graph->setCursorCount(0);
    graph->plotXy(curve({0, 500, 1000}, {0.2, 0.4, 0.6}, 0xFF0000));
    graph->plotXy(curve({0, 1000}, {0.3, 0.3}, 0x008000));
    ASSERT_TRUE(waitFor([&] { return !graph->syncPending(); }));
    deliverPosted(); // the first drawing is done
    PaintProbe probe(graph->chartView(), [&] { return visibleLines(graph->chart()); });
    // Checks the method of measuring first: one update() must give exactly one paint by the time
    // deliverPosted returns. The counts in the loop below rest on that.
    viewport()->update();
    deliverPosted();
    ASSERT_EQ(probe.paints, 1) << "a repaint asked for is painted once what is posted is in";
    probe.paints = 0;
    probe.seen.clear();

    // As the video loop redraws its graph: delete with an immediate redraw, then two curves.
    for (int pass = 0; pass < 3; ++pass) {
        const int before = probe.paints;
        // The critical moment: the deletion asks for an immediate redraw while the new curves do
        // not exist yet. A paint that got through here would be noted by the probe as 0 lines, and
        // one between the two plotXy calls as 1.
        ASSERT_TRUE(graph->deletePlot(VAL_ALL_PLOTS, true));
        // The middle value goes 0.5, 0.6, 0.7 over the passes, so each pass really changes the
        // picture.
        graph->plotXy(curve({0, 500, 1000}, {0.1, 0.5 + 0.1 * pass, 0.9}, 0xFF0000));
        graph->plotXy(curve({0, 1000}, {0.5, 0.5}, 0x008000));
        // Both conditions are needed: a paint alone could precede the last sync, and a finished
        // sync alone does not mean that anything was painted.
        ASSERT_TRUE(waitFor([&] { return probe.paints > before && !graph->syncPending(); }));
        deliverPosted(); // and whatever repaint is still on its way
        // One paint, and one more when a repaint was already on its way.
        EXPECT_LE(probe.paints - before, 2) << "pass " << pass;
    }
    // Covers the paints of all three passes, as seen was last cleared before the loop.
    for (int lines : probe.seen) EXPECT_EQ(lines, 2) << "every paint shows both curves";
}

TEST(ChartDrawing, ValuesFasterThanTheScreenRefreshAreDrawnAtMostOncePerRefreshAndNoneIsLost) {
    StripChartControl strip;
    strip.resize(400, 200);
    strip.setPointsPerScreen(1000);
    strip.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&strip));
    ASSERT_TRUE(waitFor([&] { return !strip.syncPending(); }));
    // Showing the chart has already caused syncs, so only the difference from this count is
    // judged.
    const int syncsBefore = strip.syncCount();
    QElapsedTimer clock;
    clock.start();
    for (int i = 1; i <= 200; ++i) {
        const double v = i;
        strip.append(&v, 1, 0, 0);
        // The event loop runs after every value, which gives the chart 200 chances to sync. Only
        // its own pacing keeps the number down.
        QCoreApplication::processEvents();
    }
    const double elapsedMs = static_cast<double>(clock.elapsed());
    const int syncs = strip.syncCount() - syncsBefore;
    // One at once, then one per refresh interval at most.
    EXPECT_LE(syncs, static_cast<int>(elapsedMs / strip.syncIntervalMs()) + 2)
        << syncs << " syncs in " << elapsedMs << " ms";
    // The last values may still wait for the next interval, so the drawn points are compared only
    // after that sync.
    ASSERT_TRUE(waitFor([&] { return !strip.syncPending(); }));
    ASSERT_EQ(strip.model().traces()[0].y.size(), 200u) << "the history keeps every value";
    const auto shown = strip.shownTraces();
    ASSERT_EQ(shown.size(), 1u);
    ASSERT_EQ(shown[0].points.size(), 200);
    // The newest value sits at the right edge, x = 1000 - 1 = 999, even though only 200 of the
    // 1000 places are filled.
    EXPECT_EQ(shown[0].points.back(), QPointF(999, 200)) << "the last value is drawn";
}

TEST(ChartDrawing, AChartTheProgramHidIsDrawnWhenShownAgain) {
    QWidget panel;
    panel.resize(500, 300);
    auto* strip = new StripChartControl(&panel);
    strip->setGeometry(0, 0, 400, 200);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    strip->hide();
    // Lets events left over from showing and hiding run before the count is taken, so they are not
    // blamed on the append.
    QCoreApplication::processEvents();
    const int syncs = strip->syncCount();
    const double rows[] = {3, 4, 5};
    strip->append(rows, 3, 0, 0);
    deliverPosted();
    EXPECT_FALSE(strip->syncScheduled()) << "no sync is on its way while hidden";
    EXPECT_EQ(strip->syncCount(), syncs) << "nothing is drawn while hidden";
    // The sync is still owed although none is scheduled; show() has to pick it up, as nothing is
    // appended after it.
    EXPECT_TRUE(strip->syncPending());
    strip->show();
    ASSERT_TRUE(waitFor([&] { return !strip->syncPending(); }));
    ASSERT_EQ(strip->shownTraces().size(), 1u);
    // No screen width was set, and the newest of the three values lands at 99, so the others are
    // at 97 and 98.
    EXPECT_EQ(strip->shownTraces()[0].points, (QList<QPointF>{{97, 3}, {98, 4}, {99, 5}}));
}

TEST(StripDrawing, ATraceIsPaintedWhereTheAxesPutItsValues) {
    StripChartControl strip;
    strip.resize(400, 240);
    strip.setPointsPerScreen(11);
    strip.setScale({false, {0, 100}});
    strip.setTraceColor(1, 0xFF0000);
    // Eleven equal values fill all eleven places of the screen, so the trace is a flat line across
    // the whole plot area at 25 of 100.
    std::vector<double> flat(11, 25.0);
    strip.append(flat.data(), 11, 0, 0);
    strip.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&strip));
    ASSERT_TRUE(waitFor([&] { return !strip.syncPending(); }));
    const QRectF area = strip.chart()->plotArea();
    const QImage image = strip.chartView()->grab().toImage();
    // A quarter of the way up the plot area, across its width.
    const QPoint at = strip.chartView()->mapFromScene(
        strip.chart()->mapToScene(QPointF(area.center().x(), area.bottom() - area.height() / 4)));
    bool red = false;
    // Rounding to pixels may put the line one row off, so the rows just above and below count too.
    for (int dy = -1; dy <= 1; ++dy) red = red || image.pixelColor(at + QPoint(0, dy)) == Qt::red;
    EXPECT_TRUE(red);
    // Ten rows further down must not be red, which tells a thin line from a filled area.
    EXPECT_NE(image.pixelColor(at + QPoint(0, 10)), QColor(Qt::red));
}

// Each change repaints only what it touches: what is on the screen after many of them must be
// what a paint of the whole window shows, with nothing left behind where plots, cursors and
// traces were.
TEST(ChartDrawing, AfterManyChangesTheScreenShowsWhatAFreshPaintShows) {
    QWidget panel;
    panel.resize(520, 420);
    auto* graph = new GraphControl(&panel);
    graph->setGeometry(0, 0, 520, 160);
    graph->setScale(Axis::X, {false, {0, 1024}});
    graph->setScale(Axis::Y, {false, {0, 1}});
    graph->setCursorCount(2);
    auto* strip = new StripChartControl(&panel);
    strip->setGeometry(0, 170, 520, 240);
    strip->setNumTraces(2);
    strip->setScale({false, {0, 1024}});
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    for (int i = 0; i < 40; ++i) {
        // left stays within 50 .. 550 and right is 100 to 300 beyond it, at most 850. So the green
        // rectangle, inset by 20 on both sides, is at least 60 wide and everything stays inside 0
        // .. 1024.
        const double left = 300 + 250 * std::sin(i * 0.3);
        const double right = left + 200 + 100 * std::cos(i * 0.2);
        graph->deletePlot(-1, true);
        graph->plotRectangle({0, 0, left, 0.8, 0xFF0000, 0xFF0000});
        graph->plotRectangle({right, 0, 1024, 0.8, 0xFF0000, 0xFF0000});
        graph->plotRectangle({left + 20, 0, right - 20, 0.4, 0x00FF00, 0x00FF00});
        graph->setCursor(1, left, 1);
        graph->setCursor(2, right, 1);
        const double row[] = {(left + right) / 2, right};
        // Two values for two traces make one new point, so the strip scrolls by one place per
        // pass.
        strip->append(row, 2, 0, 0);
        // The pause lets changes reach the screen pass by pass. Without it they could merge into
        // few repaints and leave little to go wrong.
        QTest::qWait(20);
    }
    ASSERT_TRUE(waitFor([&] { return !graph->syncPending() && !strip->syncPending(); }));
    QTest::qWait(20);
    // grabWindow reads the pixels that are really on the screen, the sum of all partial repaints,
    // while grab() below renders the widgets anew. Both are converted to one format so that only
    // colors can differ.
    const QImage shown =
        panel.screen()->grabWindow(panel.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    const QImage fresh = panel.grab().toImage().convertToFormat(QImage::Format_RGB32);
    // The loops index both images with the same coordinates, so a difference in size has to stop
    // the test here.
    ASSERT_EQ(shown.size(), fresh.size());
    int differ = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x) differ += shown.pixel(x, y) != fresh.pixel(x, y);
    EXPECT_EQ(differ, 0);
}

// ---- crosshair and zoom ---------------------------------------------------------------------

TEST_F(ShownGraph, TheCrosshairShowsTheValueUnderTheMouseInsideThePlotArea) {
    const QPoint at = viewPoint(*graph, {250, 0.75});
    QTest::mouseMove(viewport(), at);
    ASSERT_TRUE(graph->crosshairVisible());
    const auto m = QRegularExpression(R"(^x (\S+)  y (\S+)$)").match(graph->crosshairText());
    ASSERT_TRUE(m.hasMatch()) << graph->crosshairText().toStdString();
    const QPointF expected = valueOf(*graph, at);
    const QRectF area = graph->chart()->plotArea();
    // The tolerance is the range that one pixel covers: 1000 units over the width of the plot
    // area, and 1 over its height for y.
    EXPECT_NEAR(m.captured(1).toDouble(), expected.x(), 1000 / area.width());
    EXPECT_NEAR(m.captured(2).toDouble(), expected.y(), 1 / area.height());

    QTest::mouseMove(viewport(), QPoint(1, 1)); // over the margin, outside the plot area
    EXPECT_FALSE(graph->crosshairVisible());
}

TEST_F(ShownGraph, TheWheelZoomsAboutThePointUnderTheMouseAndADoubleClickResets) {
    const QPoint at = viewPoint(*graph, {250, 0.25});
    const QPointF v = valueOf(*graph, at);
    wheel(viewport(), at, 1);
    ASSERT_TRUE(graph->zoomed());
    // One step in shows 80 % of each range, the value under the mouse where it was.
    const QRectF area = graph->chart()->plotArea();
    const AxisRange x = graph->shownRange(Axis::X);
    const AxisRange y = graph->shownRange(Axis::Y);
    // For a mouse at exactly (250, 0.25) this gives x from 250 - 200 = 50 to 250 + 600 = 850 and y
    // from 0.05 to 0.85. The mouse keeps its relative place, a quarter of the way along both
    // ranges.
    EXPECT_NEAR(x.min, v.x() - 0.8 * v.x(), 1000 / area.width());
    EXPECT_NEAR(x.max, v.x() + 0.8 * (1000 - v.x()), 1000 / area.width());
    EXPECT_NEAR(y.min, v.y() - 0.8 * v.y(), 1 / area.height());
    EXPECT_NEAR(y.max, v.y() + 0.8 * (1 - v.y()), 1 / area.height());
    wheel(viewport(), at, -2);
    // A step out divides by 0.8: 800 becomes 1000 and then 1250. Zooming out may thus go beyond
    // the range the program set.
    EXPECT_NEAR(graph->shownRange(Axis::X).max - graph->shownRange(Axis::X).min, 1250, 1e-6);

    QTest::mouseDClick(viewport(), Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_FALSE(graph->zoomed());
    EXPECT_EQ(graph->shownRange(Axis::X), (AxisRange{0, 1000}));
    // Reads the Qt axes directly and without waiting, so the reset has to reach them at once and
    // not with some later sync.
    auto* axisX = qobject_cast<QValueAxis*>(graph->chart()->axes(Qt::Horizontal).first());
    EXPECT_EQ(axisX->min(), 0);
    EXPECT_EQ(axisX->max(), 1000);
}

TEST_F(ShownGraph, ABoxDrawnWithTheMouseZoomsToItAndASmallOneDoesNot) {
    const QPoint from = viewPoint(*graph, {200, 0.8});
    const QPoint to = viewPoint(*graph, {600, 0.2});
    // Press and release lie only two pixels apart, as when a hand shakes during a click.
    QTest::mousePress(viewport(), Qt::LeftButton, Qt::NoModifier, from + QPoint(2, 0));
    QTest::mouseRelease(viewport(), Qt::LeftButton, Qt::NoModifier, from);
    EXPECT_FALSE(graph->zoomed()) << "a click is no box";

    QTest::mousePress(viewport(), Qt::LeftButton, Qt::NoModifier, from);
    QTest::mouseMove(viewport(), to);
    QTest::mouseRelease(viewport(), Qt::LeftButton, Qt::NoModifier, to);
    ASSERT_TRUE(graph->zoomed());
    const QRectF area = graph->chart()->plotArea();
    // The box is dragged from upper left to lower right. As y values grow upward, the release
    // point gives the lower y limit and the press point the upper one.
    EXPECT_NEAR(graph->shownRange(Axis::X).min, 200, 1000 / area.width());
    EXPECT_NEAR(graph->shownRange(Axis::X).max, 600, 1000 / area.width());
    EXPECT_NEAR(graph->shownRange(Axis::Y).min, 0.2, 1 / area.height());
    EXPECT_NEAR(graph->shownRange(Axis::Y).max, 0.8, 1 / area.height());
}

TEST_F(ShownGraph, RangesTheProgramSetsWhileZoomedAreKeptAndShownOnceTheZoomIsReset) {
    ASSERT_TRUE(graph->zoomTo({100, 200}, {0.4, 0.6}));
    // The program's range and the zoom are held apart: this changes the first while the second
    // decides what is shown.
    graph->setScale(Axis::X, {false, {1, 1024}});
    ASSERT_TRUE(waitFor([&] { return !graph->syncPending(); }));
    EXPECT_EQ(graph->shownRange(Axis::X), (AxisRange{100, 200})) << "the zoom stays";
    EXPECT_EQ(platform::chartToJson(graph.get())["x_range"].toArray(), (QJsonArray{1, 1024}))
        << "the program's range is what the graph holds";
    // No new setScale call follows, so the reset can only bring back the range that was stored
    // during the zoom.
    graph->resetZoom();
    EXPECT_EQ(graph->shownRange(Axis::X), (AxisRange{1, 1024}));
    EXPECT_FALSE(graph->zoomTo({5, 5}, {0, 1})) << "an empty range is refused";
    EXPECT_FALSE(graph->zoomed());
}

// ---- pause --------------------------------------------------------------------------------

TEST(ChartPause, APausedStripChartKeepsItsPictureWhileItsHistoryGoesOn) {
    StripChartControl strip;
    strip.setPointsPerScreen(5);
    const double first[] = {1, 2, 3};
    strip.append(first, 3, 0, 0);
    // Draws at once although the strip is never shown, so there is a picture to keep when the
    // pause begins.
    strip.syncNow();
    strip.setDisplayPaused(true);
    const double more[] = {4, 5, 6};
    strip.append(more, 3, 0, 0);
    QCoreApplication::processEvents();
    // Three values on a screen of five end at place 4, so they stand at 2, 3 and 4; the values
    // added during the pause have not moved them.
    EXPECT_EQ(strip.shownTraces()[0].points, (QList<QPointF>{{2, 1}, {3, 2}, {4, 3}}));
    // Six values have arrived by now, so the five places hold 2 to 6 and the 1 has scrolled off.
    EXPECT_EQ(platform::chartToJson(&strip)["traces"].toArray()[0].toObject()["y"].toArray(),
              (QJsonArray{2, 3, 4, 5, 6}))
        << "the values go on into the history";
    EXPECT_EQ(strip.csv(), QString("point,trace1\n2,1\n3,2\n4,3\n")) << "what is shown";
    strip.setDisplayPaused(false);
    ASSERT_TRUE(waitFor([&] { return !strip.syncPending(); }));
    EXPECT_EQ(strip.shownTraces()[0].points.size(), 5);
    EXPECT_EQ(strip.shownTraces()[0].points.back(), QPointF(4, 6));
}

TEST(ChartPause, APausedGraphKeepsItsPlotsEvenThroughAnImmediateDeletion) {
    GraphControl graph;
    graph.plotXy(curve({0, 1}, {2, 3}, 0xFF0000));
    graph.syncNow();
    graph.setDisplayPaused(true);
    graph.deletePlot(VAL_ALL_PLOTS, true);
    QCoreApplication::processEvents();
    // The immediate flag does not override the pause: the old curve stays visible while the model
    // is already empty.
    EXPECT_EQ(visibleLines(graph.chart()), 1);
    EXPECT_TRUE(graph.model().plots().empty());
    graph.setDisplayPaused(false);
    ASSERT_TRUE(waitFor([&] { return !graph.syncPending(); }));
    EXPECT_EQ(visibleLines(graph.chart()), 0);
}

// ---- context menu ---------------------------------------------------------------------------

TEST_F(ShownGraph, ARightClickOpensTheMenuOfPauseResetAndTheTwoSaves) {
    QStringList names;
    // The names are compared right after sendEvent, with no event loop run in between. The timer
    // therefore has to fire while the menu is open within that call, and so it must be started
    // beforehand.
    QTimer::singleShot(0, [&] {
        // If no menu is open, names stays empty and the comparison at the end fails.
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            for (QAction* a : menu->actions())
                if (!a->isSeparator()) names << a->objectName();
            // Ends the menu, so that the event handler that opened it can return.
            menu->close();
        }
    });
    const QPoint at = viewPoint(*graph, {500, 0.5});
    QContextMenuEvent e(QContextMenuEvent::Mouse, at, viewport()->mapToGlobal(at));
    QApplication::sendEvent(viewport(), &e);
    EXPECT_EQ(names, (QStringList{"pauseDisplay", "resetZoom", "savePng", "saveCsv"}));
}

TEST_F(ShownGraph, TheMenuPausesResumesAndResetsOnlyAZoom) {
    // The menu has no parent, so the caller owns it and has to delete it.
    std::unique_ptr<QMenu> menu(graph->makeContextMenu(nullptr));
    auto* pause = menu->findChild<QAction*>("pauseDisplay");
    auto* reset = menu->findChild<QAction*>("resetZoom");
    ASSERT_TRUE(pause && reset);
    EXPECT_FALSE(reset->isEnabled()) << "nothing to reset";
    pause->trigger();
    EXPECT_TRUE(graph->displayPaused());
    graph->zoomTo({0, 10}, {0, 1});
    // Deletes the first menu together with its actions. The pointers pause and reset dangle from
    // here on, which is why the actions are looked up again in the new menu.
    menu.reset(graph->makeContextMenu(nullptr));
    EXPECT_TRUE(menu->findChild<QAction*>("pauseDisplay")->isChecked());
    ASSERT_TRUE(menu->findChild<QAction*>("resetZoom")->isEnabled());
    menu->findChild<QAction*>("resetZoom")->trigger();
    EXPECT_FALSE(graph->zoomed());
    // The action is a toggle: triggered while checked, it resumes the display.
    menu->findChild<QAction*>("pauseDisplay")->trigger();
    EXPECT_FALSE(graph->displayPaused());
}

// ---- export ---------------------------------------------------------------------------------

TEST(ChartExport, CsvListsPlotsRectanglesAndCursorsOrTracesPerPoint) {
    GraphControl graph;
    graph.setCursorCount(2);
    graph.setCursor(1, 512, 0.75);
    graph.setCursor(2, 1.5, -0.25);
    graph.plotXy(curve({0, 4, 8}, {10, 20.5, 30}, 0xFF0000));
    // Two opposite corners, (-50, 0) and (150, 0.25), which become two lines of the CSV under the
    // same plot number. Cursors are numbered from 1 again.
    graph.plotRectangle({-50, 0, 150, 0.25, 0x00FF00, 0x00FF00});
    StripChartControl strip;
    strip.setNumTraces(2);
    strip.setPointsPerScreen(4);
    // Values are interleaved by trace, so six values for two traces are three points: (1, 10), (2,
    // 20), (3, 30). On a screen of four they stand at places 1 to 3.
    const double rows[] = {1, 10, 2, 20, 3, 30};
    strip.append(rows, 6, 0, 0);
    StripChartControl empty;

    struct Case {
        ChartControl* chart;
        const char* csv;
    };
    const Case cases[] = {
        {&graph, "plot,kind,x,y\n1,xy,0,10\n1,xy,4,20.5\n1,xy,8,30\n2,rect,-50,0\n"
                 "2,rect,150,0.25\n1,cursor,512,0.75\n2,cursor,1.5,-0.25\n"},
        {&strip, "point,trace1,trace2\n1,1,10\n2,2,20\n3,3,30\n"},
        {&empty, "point,trace1\n"},
    };
    // None of these charts was shown and no event loop has run, so csv() cannot rely on an earlier
    // sync by the caller.
    for (const Case& c : cases) EXPECT_EQ(c.chart->csv(), QString(c.csv));
}

TEST(ChartExport, AHiddenGraphIsSavedAsTheImageItWouldShow) {
    QTemporaryDir dir;
    QWidget panel;
    auto* graph = new GraphControl(&panel);
    graph->setGeometry(0, 0, 320, 200);
    graph->hide();
    graph->setScale(Axis::X, {false, {0, 10}});
    graph->setScale(Axis::Y, {false, {0, 10}});
    // The rectangle covers the full range of both axes, so any point well inside the plot area
    // must be red.
    graph->plotRectangle({0, 0, 10, 10, 0xFF0000, 0xFF0000});
    QString error;
    ASSERT_TRUE(graph->savePng(dir.filePath("g.png"), &error)) << error.toStdString();
    QImage image;
    ASSERT_TRUE(image.load(dir.filePath("g.png"), "PNG"));
    EXPECT_EQ(image.size(), QSize(320, 200));
    // Read after savePng, because the layout is settled only once the chart has been drawn.
    const QPointF mid = graph->chart()->plotArea().center();
    EXPECT_EQ(image.pixelColor(mid.toPoint()), QColor(Qt::red)) << "the plot area is filled";
}

TEST(ChartExport, AFileThatCannotBeWrittenIsReportedAndNothingIsLeft) {
    QTemporaryDir dir;
    GraphControl graph;
    const QString path = dir.filePath("missing/folder/g.csv");
    QString error;
    EXPECT_FALSE(graph.saveCsv(path, &error));
    EXPECT_FALSE(error.isEmpty());
    // An ending other than those supported is refused, and the message names .png as one that
    // would do.
    EXPECT_FALSE(platform::chartExport(&graph, dir.filePath("g.txt"), &error));
    EXPECT_TRUE(error.contains(".png")) << error.toStdString();
    // The folders named in the path must not have been created either, so the directory is listed
    // for all kinds of entries.
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

TEST(ChartExport, TheMenuSavesWhereTheChosenFileSays) {
    QTemporaryDir dir;
    StripChartControl strip;
    strip.setObjectName("STRIPRaw");
    const double v[] = {7};
    strip.append(v, 1, 0, 0);
    QStringList suggested;
    // The chooser is set on the class and thus shared by all charts. The first call answers with a
    // name without an ending, later ones with an empty path, which stands for a cancelled dialog.
    ChartControl::setFileChooser([&](const QString&, const QString& name) {
        suggested << name;
        return suggested.size() == 1 ? dir.filePath("strip") : QString();
    });
    std::unique_ptr<QMenu> menu(strip.makeContextMenu(nullptr));
    menu->findChild<QAction*>("saveCsv")->trigger();
    menu->findChild<QAction*>("savePng")->trigger(); // cancelled: an empty path
    // The lambda holds references to the local suggested and dir, so it has to be removed before
    // they go out of scope.
    ChartControl::setFileChooser(nullptr);
    EXPECT_EQ(suggested, (QStringList{"STRIPRaw.csv", "STRIPRaw.png"}));
    QFile saved(dir.filePath("strip.csv"));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly)) << "the ending is added";
    // A single value stands at the last place of the screen, here 99.
    EXPECT_EQ(saved.readAll(), QByteArray("point,trace1\n99,7\n"));
    EXPECT_FALSE(QFile::exists(dir.filePath("strip.png")));
}

TEST(ChartLabels, AZoomedGraphLooksLikeOneTheProgramGaveThatRange) {
    auto make = [](AxisRange x, AxisRange y) {
        auto g = std::make_unique<GraphControl>();
        g->resize(400, 200);
        g->setTitle("Video line");
        g->setScale(Axis::X, {false, x});
        g->setScale(Axis::Y, {false, y});
        // The bend at (150, 0.4) lies inside the window of 100 .. 200 by 0.25 .. 0.5. The curve
        // enters it at about y = 0.27 and leaves at about 0.44, so the compared pictures show a
        // clipped curve and not just axes.
        g->plotXy(curve({0, 150, 1000}, {0, 0.4, 1}, 0xFF0000));
        g->show();
        return g;
    };
    auto zoomed = make({0, 1000}, {0, 1});
    auto direct = make({100, 200}, {0.25, 0.5});
    ASSERT_TRUE(QTest::qWaitForWindowExposed(zoomed.get()));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(direct.get()));
    QTest::qWait(50); // the labels of the first range are drawn and kept
    ASSERT_TRUE(zoomed->zoomTo({100, 200}, {0.25, 0.5}));
    ASSERT_TRUE(waitFor([&] { return !zoomed->syncPending() && !direct->syncPending(); }));
    QTest::qWait(50);
    // Compares every pixel, so title, labels, grid and curve must all match, including labels that
    // were first laid out for the range 0 .. 1000.
    EXPECT_EQ(zoomed->chartView()->grab().toImage(), direct->chartView()->grab().toImage());
}
