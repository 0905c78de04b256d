/*
 * Draws the graph and strip chart controls: models hold what the program plotted, and widgets
 * bring a chart in line with them. A change goes into the model and marks the control dirty; a
 * posted event or a timer then runs the control's sync(), at most about once per screen refresh,
 * and a hidden or paused control stays dirty until it is shown or resumed. Zoom, crosshair, pause
 * and export live in the shared ChartControl, which asks the derived class for its ranges, its
 * frozen copy and its CSV. The free functions at the end let code that holds a plain QWidget
 * create, export, dump and configure these controls.
 */
#include "platform/graph_widgets.h"
#include "platform/checked_file.h"

#include "platform/internal.h"
#include "platform/ui.h"

#include <QAreaSeries>
#include <QBuffer>
#include <QChart>
#include <QChartView>
#include <QColor>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QFont>
#include <QGraphicsLayout>
#include <QGraphicsLineItem>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QGraphicsTextItem>
#include <QImage>
#include <QJsonArray>
#include <QLineSeries>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>
#include <QPolygonF>
#include <QScatterSeries>
#include <QScreen>
#include <QVBoxLayout>
#include <QValueAxis>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <memory>
#include <tuple>

namespace platform {

// ---- models ---------------------------------------------------------------------------------

void RangeFit::add(double v) {
    // A NaN or an infinity would spoil the minimum and maximum for good, so such values do not
    // take part in the fit.
    if (!std::isfinite(v)) return;
    if (!any_) {
        min_ = max_ = v;
        any_ = true;
        return;
    }
    min_ = std::min(min_, v);
    max_ = std::max(max_, v);
}

// With no finite value added, the fallback comes back unchanged. A single distinct value has no
// width to draw, so it gets one unit on either side: 5 becomes 4 to 6.
AxisRange RangeFit::range(const AxisRange& fallback) const {
    if (!any_) return fallback;
    if (min_ == max_) return {min_ - 1.0, max_ + 1.0};
    return {min_, max_};
}

// Guarantees finite ends with min below max, which the axis and the divisions by the range's width
// rely on. A usable range passes unchanged; otherwise the lower end is kept if it is finite: 3 to
// 3 becomes 3 to 4, 5 to 2 becomes 5 to 6, and NaN to 7 becomes 0 to 1.
AxisRange drawableRange(const AxisRange& r) {
    if (std::isfinite(r.min) && std::isfinite(r.max) && r.min < r.max) return r;
    const double lo = std::isfinite(r.min) ? r.min : 0.0;
    return {lo, lo + 1.0};
}

// Rounds the raw interval to 1, 2, 5 or 10 times a power of ten. For 0 to 100 and 4 ticks the raw
// interval is 25, its magnitude 10 and its norm 2.5, so the result is 20. Rounding can go down, so
// slightly more ticks than asked for may appear.
double niceTickInterval(const AxisRange& r, int ticks) {
    const AxisRange d = drawableRange(r);
    const double raw = (d.max - d.min) / std::max(ticks, 1);
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    const double norm = raw / magnitude;
    const double step = norm < 1.5 ? 1.0 : norm < 3.5 ? 2.0 : norm < 7.5 ? 5.0 : 10.0;
    return step * magnitude;
}

// Handles count up and go back to 1 after INT_MAX instead of overflowing. After such a wrap a
// number may still belong to a living plot, so those are passed over and no two plots share a
// handle.
int GraphModel::takeHandle() {
    for (;;) {
        const int h = nextHandle_;
        nextHandle_ = nextHandle_ == INT_MAX ? 1 : nextHandle_ + 1;
        if (!find(h)) return h;
    }
}

int GraphModel::addXy(XyPlot plot) {
    GraphPlot p;
    p.handle = takeHandle();
    p.kind = GraphPlot::Kind::Xy;
    p.xy = std::move(plot);
    plots_.push_back(std::move(p));
    return plots_.back().handle;
}

int GraphModel::addRect(RectPlot rect) {
    GraphPlot p;
    p.handle = takeHandle();
    p.kind = GraphPlot::Kind::Rect;
    p.rect = rect;
    plots_.push_back(std::move(p));
    return plots_.back().handle;
}

// The pointer leads into plots_ and does not outlive a plot being added or removed.
const GraphPlot* GraphModel::find(int handle) const {
    for (const auto& p : plots_)
        if (p.handle == handle) return &p;
    return nullptr;
}

// Erasing keeps the order of the other plots, and with it which one is drawn above which.
bool GraphModel::remove(int handle) {
    const auto it = std::find_if(plots_.begin(), plots_.end(),
                                 [handle](const GraphPlot& p) { return p.handle == handle; });
    if (it == plots_.end()) return false;
    plots_.erase(it);
    return true;
}

void GraphModel::clear() {
    plots_.clear();
}

// Cursors that remain keep their positions. Counts outside 0 to kMaxCursors are pulled to the
// nearer end, not refused.
void GraphModel::setCursorCount(int count) {
    cursors_.resize(static_cast<std::size_t>(std::clamp(count, 0, kMaxCursors)));
}

// Cursor numbers start at 1, as in the graph functions, while the storage starts at 0; number 0 is
// refused along with those past the count.
bool GraphModel::setCursor(int cursor, double x, double y) {
    if (cursor < 1 || cursor > cursorCount()) return false;
    cursors_[static_cast<std::size_t>(cursor - 1)] = {x, y};
    return true;
}

bool GraphModel::cursor(int cursor, CursorPos* pos) const {
    if (cursor < 1 || cursor > cursorCount()) return false;
    if (pos) *pos = cursors_[static_cast<std::size_t>(cursor - 1)];
    return true;
}

void GraphModel::setScale(Axis axis, const AxisScale& scale) {
    (axis == Axis::X ? xScale_ : yScale_) = scale;
}

// A manual range is returned as it was set, even one that cannot be drawn; shownRange repairs it
// for the screen. Autoscale covers the finite values of every plot, both corners of a rectangle
// included, but not the cursors. With nothing to fit, the manual range serves instead.
AxisRange GraphModel::range(Axis axis) const {
    const AxisScale& s = scale(axis);
    if (!s.autoscale) return s.manual;
    RangeFit fit;
    for (const auto& p : plots_) {
        if (p.kind == GraphPlot::Kind::Xy) {
            for (double v : axis == Axis::X ? p.xy.x : p.xy.y) fit.add(v);
        } else if (axis == Axis::X) {
            fit.add(p.rect.x0);
            fit.add(p.rect.x1);
        } else {
            fit.add(p.rect.y0);
            fit.add(p.rect.y1);
        }
    }
    return fit.range(s.manual);
}

namespace {
constexpr int kDefaultTraceColors[] = {0xFF0000, 0x008000, 0x0000FF, 0x000000,
                                       0xFF00FF, 0x808000, 0x00A0A0, 0x808080};
constexpr int kDefaultCursorColors[] = {0x0000FF, 0xFF8000, 0x800080, 0x000000};

// The colours repeat after the eighth: index 8 gets the colour of index 0.
int defaultTraceColor(std::size_t i) {
    return kDefaultTraceColors[i % std::size(kDefaultTraceColors)];
}
} // namespace

StripModel::StripModel() {
    setNumTraces(1);
}

// A new count empties every trace, because rows appended earlier were dealt out for the old count;
// the same count again keeps the values. Colours of the traces that remain are kept: going from 2
// to 4 traces, indexes 0 and 1 keep theirs and indexes 2 and 3 get 0x0000FF and 0x000000.
bool StripModel::setNumTraces(int count) {
    if (count < 1 || count > kMaxTraces) return false;
    if (count == numTraces()) return true;
    const std::size_t kept = std::min(traces_.size(), static_cast<std::size_t>(count));
    traces_.resize(static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < traces_.size(); ++i) {
        traces_[i].y.clear();
        if (i >= kept) traces_[i].color = defaultTraceColor(i);
    }
    return true;
}

// Shrinking the screen drops the oldest values at once, so that no trace holds more than
// pointsPerScreen_ values; csv() counts on that when it numbers its rows.
bool StripModel::setPointsPerScreen(int points) {
    if (points < kMinPointsPerScreen) return false;
    pointsPerScreen_ = points;
    for (auto& t : traces_)
        while (t.y.size() > static_cast<std::size_t>(points)) t.y.pop_front();
    return true;
}

bool StripModel::setTraceColor(int trace, int color) {
    if (trace < 1 || trace > numTraces() || !isRgbColor(color)) return false;
    traces_[static_cast<std::size_t>(trace - 1)].color = color;
    return true;
}

// The values are interleaved, one per trace and row, and count is the number of values used, not
// the length of the array. With 2 traces, count 6, start 1 and skip 1, the indexes read are 1, 3,
// 5, 7, 9 and 11: the first trace gets 1, 5, 9 and the second 3, 7, 11. A count that does not fill
// whole rows is refused before anything is stored, so the traces stay equally long.
bool StripModel::append(const double* values, int count, int start, int skip) {
    if (count < 0 || start < 0 || skip < 0) return false;
    if (count == 0) return true;
    if (!values || count % numTraces() != 0) return false;
    const std::size_t step = static_cast<std::size_t>(skip) + 1;
    const std::size_t n = traces_.size();
    const auto cap = static_cast<std::size_t>(pointsPerScreen_);
    // Only the values that stay on screen are copied; the rows before them would scroll out.
    const std::size_t rows = static_cast<std::size_t>(count) / n;
    // With 500 rows and a screen of 200 points, copying starts at row 300. The index arithmetic
    // below still counts from row 0, so start and skip keep their meaning.
    const std::size_t firstRow = rows > cap ? rows - cap : 0;
    for (std::size_t r = firstRow; r < rows; ++r) {
        for (std::size_t t = 0; t < n; ++t) {
            const std::size_t k = r * n + t;
            auto& y = traces_[t].y;
            y.push_back(values[static_cast<std::size_t>(start) + k * step]);
            if (y.size() > cap) y.pop_front();
        }
    }
    return true;
}

// Fits only the values still held, so an autoscaled axis narrows again once a peak has scrolled
// out.
AxisRange StripModel::yRange() const {
    if (!yScale_.autoscale) return yScale_.manual;
    RangeFit fit;
    for (const auto& t : traces_)
        for (double v : t.y) fit.add(v);
    return fit.range(yScale_.manual);
}

// ---- shared rendering helpers -----------------------------------------------------------------

namespace {

// The mask drops whatever stands above the 24 colour bits; the QColor made from it is opaque.
QColor rgb(int color) {
    return QColor(static_cast<QRgb>(color & 0xFFFFFF));
}

QString colorName(int color) {
    return rgb(color).name(QColor::HexRgb);
}

QJsonArray rangeJson(const AxisRange& r) {
    return QJsonArray{r.min, r.max};
}

template <typename Container> QJsonArray numbersJson(const Container& values) {
    QJsonArray a;
    for (double v : values) a.append(v);
    return a;
}

// Cosmetic, so the line stays one pixel wide whatever transformation the view applies.
QPen thinPen(const QColor& c) {
    QPen p(c);
    p.setWidthF(1.0);
    p.setCosmetic(true);
    return p;
}

// Ticks on round numbers, no closer than the labels need: the axis elides every label when
// they crowd, which the panel's 100-pixel-high graphs would otherwise provoke.
constexpr double kXTickSpacing = 80.0;
constexpr double kYTickSpacing = 24.0;

// Between 1 and 10 ticks, by the room there is: 400 pixels at a spacing of 80 ask for 5, 100
// pixels at 24 ask for 4. Before the first layout there are no pixels to go by, and 5 is assumed.
double tickIntervalFor(const AxisRange& r, double pixels, double spacing) {
    const int ticks = pixels > 0.0 ? std::clamp(static_cast<int>(pixels / spacing), 1, 10) : 5;
    return niceTickInterval(r, ticks);
}

// Called when the plot area changes. A new interval can change the labels and through them the
// plot area, which leads back here; setting only an interval that differs lets this come to rest.
void fitTicks(QChart* chart, QValueAxis* x, QValueAxis* y) {
    const QRectF area = chart->plotArea();
    for (auto [axis, pixels, spacing] : {std::tuple{x, area.width(), kXTickSpacing},
                                         std::tuple{y, area.height(), kYTickSpacing}}) {
        const double step = tickIntervalFor({axis->min(), axis->max()}, pixels, spacing);
        if (axis->tickInterval() != step) axis->setTickInterval(step);
    }
}

// True when the range changed.
bool setAxisRange(QChart* chart, QValueAxis* axis, const AxisRange& r) {
    // The repaired range is compared, not the one passed in: 3 to 3 is shown as 3 to 4, and asking
    // for 3 to 3 again must count as no change.
    const AxisRange d = drawableRange(r);
    if (axis->min() == d.min && axis->max() == d.max) return false;
    const bool horizontal = axis->orientation() == Qt::Horizontal;
    const QRectF area = chart->plotArea();
    // The interval first: the axis lays out its ticks when the range changes.
    axis->setTickInterval(tickIntervalFor(d, horizontal ? area.width() : area.height(),
                                          horizontal ? kXTickSpacing : kYTickSpacing));
    axis->setRange(d.min, d.max);
    return true;
}

// Replacing the points makes the chart rebuild the curve and repaint it even when they are equal,
// so the comparison pays for itself.
void replaceIfChanged(QXYSeries* series, const QList<QPointF>& points) {
    if (series->points() != points) series->replace(points);
}

void setPenIfChanged(QXYSeries* series, const QPen& pen) {
    if (series->pen() != pen) series->setPen(pen);
}

// Compact fonts and margins: the panel's graphs are as little as 100 pixels high.
void setupChart(QChart* chart, QValueAxis* x, QValueAxis* y) {
    // A hidden legend still relays out the whole chart on every series change; detached, it
    // lays out only itself.
    chart->legend()->detachFromChart();
    chart->legend()->hide();
    chart->setMargins(QMargins(2, 0, 4, 0));
    chart->layout()->setContentsMargins(0, 0, 0, 0);
    QFont small = chart->titleFont();
    small.setPointSizeF(7.5);
    chart->setTitleFont(small);
    chart->setBackgroundRoundness(0);
    // The theme's background is a gradient of one colour: as that colour alone it is filled,
    // not computed pixel by pixel.
    if (const QGradient* g = chart->backgroundBrush().gradient(); g && !g->stops().isEmpty()) {
        const QColor first = g->stops().constFirst().second;
        if (std::all_of(g->stops().cbegin(), g->stops().cend(),
                        [&](const QGradientStop& s) { return s.second == first; }))
            chart->setBackgroundBrush(first);
    }
    // Data may change on every screen refresh; an animation would still be running when the next
    // values arrive.
    chart->setAnimationOptions(QChart::NoAnimation);
    for (QValueAxis* a : {x, y}) {
        a->setTickType(QValueAxis::TicksDynamic);
        // Dynamic ticks lie at the anchor plus multiples of the interval. Anchored at 0 with an
        // interval of 20, they fall on 0, 20, 40 and so on even when the axis starts at 7.
        a->setTickAnchor(0.0);
        a->setLabelFormat("%g");
        a->setLabelsFont(small);
        a->setTitleFont(small);
    }
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);
    // Lines of width 0 (one pixel, as drawn without antialiasing): for a wider pen a line item
    // strokes its outline to find its bounds, on every repaint.
    for (QValueAxis* a : {x, y}) {
        // Each pair holds the getter and the setter of one kind of pen. The pen is read, changed
        // and set back, so its colour and style stay as the theme chose them.
        for (auto [get, set] :
             {std::pair{&QAbstractAxis::linePen, &QAbstractAxis::setLinePen},
              std::pair{&QAbstractAxis::gridLinePen, &QAbstractAxis::setGridLinePen},
              std::pair{&QAbstractAxis::minorGridLinePen, &QAbstractAxis::setMinorGridLinePen}}) {
            QPen pen = (a->*get)();
            pen.setWidth(0);
            (a->*set)(pen);
        }
    }
}

// An entry that is no colour stays in the list as -1, so the ones after it still belong to their
// own cursors: "red,bogus,#0000ff" gives 0xFF0000, -1, 0x0000FF. cursorColor() puts a default in
// place of the -1.
QList<int> parseColorList(const QString& text) {
    QList<int> out;
    for (const QString& part : text.split(QLatin1Char(','))) {
        const QColor c = QColor::fromString(part.trimmed());
        out.append(c.isValid() ? static_cast<int>(c.rgb() & 0xFFFFFF) : -1);
    }
    return out;
}

} // namespace

} // namespace platform

using namespace platform;

// ---- the shared chart control -------------------------------------------------------------

namespace {

// Posted to a chart control for its sync: posted events go in the order they were posted, so
// a sync posted before the chart's own repaint requests is done before them.
const QEvent::Type kSyncEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

constexpr double kWheelStepFactor = 0.8; // one wheel step in: 80 % of the range
constexpr int kMinBandPixels = 4;        // a smaller box is a click, not a zoom

// One chooser shared by all chart controls, made on first use. While it is empty, exportWithDialog
// opens the file dialog.
ChartControl::FileChooser& fileChooser() {
    static ChartControl::FileChooser chooser;
    return chooser;
}

bool usableRange(const AxisRange& r) {
    return std::isfinite(r.min) && std::isfinite(r.max) && r.min < r.max &&
           r.max - r.min > 1e-12 * std::max({std::fabs(r.min), std::fabs(r.max), 1.0});
}

// Digits after the point that tell apart values one pixel apart on an axis of this span.
int decimalsFor(const AxisRange& r, double pixels) {
    // For 0 to 10 over 500 pixels, one pixel is 0.02, minus its logarithm is about 1.7, and 2
    // digits result. For 0 to 1000 over 100 pixels, one pixel is 10 and the clamp gives 0 digits.
    const double perPixel = (r.max - r.min) / std::max(pixels, 1.0);
    if (!(perPixel > 0) || !std::isfinite(perPixel)) return 0;
    return std::clamp(static_cast<int>(std::ceil(-std::log10(perPixel))), 0, 9);
}

// The fewest digits that read back as the same double. QString::number writes a point whatever the
// locale, so a decimal comma cannot break the columns.
QString csvNumber(double v) {
    return QString::number(v, 'g', QLocale::FloatingPointShortest);
}

// Whole on the disk before it replaces the old file; a pipe or a device there is refused.
bool writeFileAtomically(const QString& path, const QByteArray& bytes, QString* error) {
    std::string why;
    if (platform::ReplaceFileContent(
            QFile::encodeName(path).toStdString(),
            std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), &why))
        return true;
    if (error) *error = QString::fromLocal8Bit(why.c_str());
    return false;
}

} // namespace

// The chart's view, passing what a person does with the mouse to its control.
class ChartView final : public QChartView {
  public:
    // Without tracking, moves would arrive only while a button is held, and the crosshair has to
    // follow the bare pointer.
    ChartView(QChart* chart, ChartControl* owner) : QChartView(chart, owner), owner_(owner) {
        setMouseTracking(true);
    }

  protected:
    // The crosshair is handled first and the drag second: during a drag pointerMoved hides the
    // crosshair and dragMoved draws the box. The event ends here, so the base class does no
    // dragging of its own.
    void mouseMoveEvent(QMouseEvent* e) override {
        owner_->pointerMoved(e->position().toPoint());
        if (e->buttons() & Qt::LeftButton) owner_->dragMoved(e->position().toPoint());
        e->accept();
    }
    void mousePressEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton) owner_->dragStarted(e->position().toPoint());
        e->accept();
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton) owner_->dragEnded(e->position().toPoint());
        e->accept();
    }
    void mouseDoubleClickEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton) owner_->resetZoom();
        e->accept();
    }
    // One step is 120 units of angle: a delta of 240 gives 2 steps and zooms in, -120 gives -1 and
    // zooms out.
    void wheelEvent(QWheelEvent* e) override {
        const int steps = e->angleDelta().y() / QWheelEvent::DefaultDeltasPerStep;
        if (steps != 0) owner_->wheelTurned(e->position().toPoint(), steps);
        e->accept();
    }
    void leaveEvent(QEvent* e) override {
        owner_->pointerLeft();
        QChartView::leaveEvent(e);
    }
    // A graphics view paints on its viewport, so the paint event passes through here. This is the
    // last moment to bring pending plots in before the base class draws the scene.
    bool viewportEvent(QEvent* e) override {
        if (e->type() == QEvent::Paint) owner_->beforePaint();
        return QChartView::viewportEvent(e);
    }
    void contextMenuEvent(QContextMenuEvent* e) override {
        // exec() returns once the menu is closed; the menu made for this one click is then
        // deleted.
        std::unique_ptr<QMenu> menu(owner_->makeContextMenu(this));
        menu->exec(e->globalPos());
        e->accept();
    }

  private:
    ChartControl* owner_;
};

ChartControl::ChartControl(QWidget* parent) : QWidget(parent) {
    // The chart takes over its axes in setupChart, and the view takes over the chart, so none of
    // the three is deleted by hand.
    chart_ = new QChart();
    xAxis_ = new QValueAxis(chart_);
    yAxis_ = new QValueAxis(chart_);
    setupChart(chart_, xAxis_, yAxis_);
    view_ = new ChartView(chart_, this);
    view_->setRenderHint(QPainter::Antialiasing, false);
    view_->setOptimizationFlag(QGraphicsView::DontAdjustForAntialiasing, true);
    view_->setFrameShape(QFrame::NoFrame);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);
    // The plot area changes with the widget's size and with the width of the labels. Tick spacing
    // and the "paused" text depend on its pixels, and a relayout may have made new grid lines to
    // cache.
    connect(chart_, &QChart::plotAreaChanged, this, [this] {
        fitTicks(chart_, xAxis_, yAxis_);
        placeOverlays();
        cacheStaticItems();
        markDirty(); // what is painted by hand follows the plot area
    });

    // Overlays above the series, in the chart's coordinates.
    const QPen crossPen(QColor(96, 96, 96), 0, Qt::DashLine);
    // As children of the chart these items are deleted with it and share the coordinates of
    // plotArea(). The text is a child of its box instead, so moving or hiding the box takes the
    // text along.
    crossX_ = new QGraphicsLineItem(chart_);
    crossY_ = new QGraphicsLineItem(chart_);
    crossBox_ = new QGraphicsRectItem(chart_);
    crossText_ = new QGraphicsSimpleTextItem(crossBox_);
    band_ = new QGraphicsRectItem(chart_);
    pausedText_ = new QGraphicsSimpleTextItem(tr("paused"), chart_);
    for (QGraphicsLineItem* l : {crossX_, crossY_}) l->setPen(crossPen);
    crossBox_->setPen(QPen(QColor(96, 96, 96), 0));
    crossBox_->setBrush(QColor(255, 255, 225));
    band_->setPen(QPen(QColor(0, 90, 200), 0));
    band_->setBrush(QColor(0, 90, 200, 40));
    QFont small = chart_->titleFont();
    crossText_->setFont(small);
    small.setBold(true);
    pausedText_->setFont(small);
    pausedText_->setBrush(QColor(200, 0, 0));
    for (QGraphicsItem* i :
         std::initializer_list<QGraphicsItem*>{crossX_, crossY_, crossBox_, band_, pausedText_}) {
        // Above the trace layer of the strip chart, which sits at 500.
        i->setZValue(1000);
        i->setVisible(false);
    }

    paceTimer_.setSingleShot(true);
    paceTimer_.setTimerType(Qt::PreciseTimer);
    // The conditions are asked again because the control may have been hidden or paused since the
    // timer started. dirty_ then stays set, and showing or resuming the control schedules the sync
    // anew.
    connect(&paceTimer_, &QTimer::timeout, this, [this] {
        if (dirty_ && !deferred() && !frozen_) pacedSync();
    });
}

ChartControl::~ChartControl() = default;

void ChartControl::setFileChooser(FileChooser chooser) {
    fileChooser() = std::move(chooser);
}

// Milliseconds per screen refresh: 60 Hz gives 17. The rate is held between 24 and 240 Hz, which
// bounds the interval to 42 and 4 ms; a missing screen or a rate of zero counts as 60 Hz.
int ChartControl::syncIntervalMs() const {
    const QScreen* s = screen();
    const double hz = s ? s->refreshRate() : 60.0;
    return static_cast<int>(std::lround(1000.0 / std::clamp(hz > 0 ? hz : 60.0, 24.0, 240.0)));
}

// A control the program hid on purpose (the loops show the video graph or the strip chart)
// catches up when it is shown again.
bool ChartControl::deferred() const {
    // isHidden() is about this widget having been hidden itself, not about a parent that is not
    // shown. A control without a parent is hidden until its first show(), and that does not count
    // as put off.
    return parentWidget() != nullptr && isHidden();
}

// To be called after every change to what is shown. Many calls between two syncs cost one sync,
// since schedule() returns while one is already posted or timed.
void ChartControl::markDirty() {
    dirty_ = true;
    schedule();
}

// A chart on screen is synced (and so repainted) at most once per screen refresh; one that is
// not shown has nothing to pace.
void ChartControl::schedule() {
    if (!dirty_ || frozen_ || deferred() || posted_ || paceTimer_.isActive()) return;
    // Before the first paced sync there is no time to measure from; the huge value makes that sync
    // due at once.
    const qint64 since = sinceSync_.isValid() ? sinceSync_.elapsed() : LLONG_MAX;
    const int interval = syncIntervalMs();
    if (since >= interval || !isVisible()) {
        posted_ = true;
        QCoreApplication::postEvent(this, new QEvent(kSyncEvent));
    } else {
        // The rest of the interval: with 17 ms per refresh and the last sync 5 ms ago, the timer
        // runs for 12 ms. All changes made until then go into that one sync.
        paceTimer_.start(static_cast<int>(interval - since));
    }
}

// Used when plots are deleted for immediate redraw, usually to be plotted anew. The sync event is
// posted first, ahead of the repaint that syncNow() makes the chart ask for. Plots added before
// control returns to the event loop are therefore in the chart when it is painted, and the emptied
// graph does not flash up.
void ChartControl::syncBeforeNextPaint() {
    dirty_ = true;
    halfWay_ = true;
    paceTimer_.stop();
    if (!posted_) {
        posted_ = true;
        QCoreApplication::postEvent(this, new QEvent(kSyncEvent));
    }
    syncNow();
    halfWay_ = true; // until what is plotted next is in: the posted sync or a paint brings it
}

// A repaint asked for before an immediate deletion (another widget's, or one of ours still
// queued) would show the graph emptied for its next plots: they are brought in first.
void ChartControl::beforePaint() {
    // halfWay_ marks the time between such a deletion and the next sync. Outside it a paint shows
    // the chart as last synced, and the pacing is left alone.
    if (halfWay_ && dirty_ && !frozen_ && !deferred()) pacedSync();
}

bool ChartControl::event(QEvent* e) {
    if (e->type() == kSyncEvent) {
        // Cleared before the sync, so that a change made during it can post the next event.
        posted_ = false;
        if (dirty_ && !deferred() && !frozen_) pacedSync();
        return true;
    }
    return QWidget::event(e);
}

// Catches up on changes made while the control was hidden: dirty_ was kept, but nothing was
// scheduled.
void ChartControl::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    schedule();
}

// Starts the clock schedule() measures against. A direct syncNow(), as for a PNG or an immediate
// deletion, does not move it and so does not delay the next regular sync.
void ChartControl::pacedSync() {
    sinceSync_.start();
    syncNow();
}

void ChartControl::syncNow() {
    if (paceTimer_.isActive()) paceTimer_.stop();
    // The flags are cleared before sync() runs, so whatever is marked during it counts for the
    // next round and is not lost.
    dirty_ = false;
    halfWay_ = false;
    ++syncCount_;
    // New ranges bring new grid lines, made when the chart was laid out since.
    if (rangesChanged_) cacheStaticItems();
    // Reset before sync(), which may set it again through setAxesShown; the new grid lines are
    // then cached at the following sync, when they exist.
    rangesChanged_ = false;
    sync();
}

// Both axes are set before the results are looked at; joining the two calls with || would leave y
// unset whenever x had changed.
void ChartControl::setAxesShown(const AxisRange& x, const AxisRange& y) {
    const bool xChanged = setAxisRange(chart_, xAxis_, x);
    const bool yChanged = setAxisRange(chart_, yAxis_, y);
    if (xChanged || yChanged) rangesChanged_ = true;
}

// The person's zoom goes before the range of the program. zoom_ passed usableRange when it was set
// and the other branch is repaired, so callers may divide by the width.
AxisRange ChartControl::shownRange(Axis axis) const {
    if (zoom_) return axis == Axis::X ? zoom_->first : zoom_->second;
    return drawableRange(programRange(axis));
}

// While paused, the program keeps changing the live model and the display stays with the copy made
// by freeze(). Syncs are held back but dirty_ is still recorded; resuming drops the copy and marks
// the control dirty, so the current state appears.
void ChartControl::setDisplayPaused(bool paused) {
    if (paused == frozen_) return;
    frozen_ = paused;
    freeze(paused);
    pausedText_->setVisible(paused);
    placeOverlays();
    if (!paused) markDirty();
}

// Takes both ranges or neither: if one is unusable, the result is false and the earlier zoom
// stays.
bool ChartControl::zoomTo(const AxisRange& x, const AxisRange& y) {
    if (!usableRange(x) || !usableRange(y)) return false;
    zoom_ = std::make_pair(x, y);
    // The zoom shows at once, also on a paused display.
    setAxesShown(x, y);
    markDirty();
    return true;
}

// Distances to the fixed value shrink alike on both sides, so it keeps its place under the
// pointer. For 0 to 10 about 4 with a factor of 0.8, the range becomes 0.8 to 8.8. A result too
// narrow to use is refused by zoomTo and nothing changes.
void ChartControl::zoomAbout(QPointF value, double factor) {
    if (!(factor > 0) || !std::isfinite(factor)) return;
    auto scaled = [factor](const AxisRange& r, double at) {
        return AxisRange{at - (at - r.min) * factor, at + (r.max - at) * factor};
    };
    zoomTo(scaled(shownRange(Axis::X), value.x()), scaled(shownRange(Axis::Y), value.y()));
}

void ChartControl::resetZoom() {
    if (!zoom_) return;
    zoom_.reset();
    // zoom_ is already empty here, so shownRange gives the program's ranges again. They are set
    // directly because a paused display gets no sync.
    setAxesShown(shownRange(Axis::X), shownRange(Axis::Y));
    markDirty();
}

// Goes from view pixels through the scene to the chart, then linearly to data units; y is turned
// over because pixels count downwards. With a plot area 200 pixels wide showing 0 to 10, a pointer
// 50 pixels from its left edge gives 2.5. Outside the plot area there is no value, and an empty
// area contains no point, so the division by its size is not reached.
std::optional<QPointF> ChartControl::valueAt(QPoint viewPos) const {
    const QPointF inChart = chart_->mapFromScene(view_->mapToScene(viewPos));
    if (!chart_->plotArea().contains(inChart)) return std::nullopt;
    const QRectF area = chart_->plotArea();
    const AxisRange x = shownRange(Axis::X);
    const AxisRange y = shownRange(Axis::Y);
    return QPointF(x.min + (inChart.x() - area.left()) / area.width() * (x.max - x.min),
                   y.max - (inChart.y() - area.top()) / area.height() * (y.max - y.min));
}

QString ChartControl::crosshairText() const {
    return crossBox_->isVisible() ? crossText_->text() : QString();
}

bool ChartControl::crosshairVisible() const {
    return crossX_->isVisible();
}

void ChartControl::pointerMoved(QPoint viewPos) {
    const auto value = valueAt(viewPos);
    // During a drag the selection box takes the place of the crosshair.
    const bool show = value.has_value() && !dragFrom_;
    for (QGraphicsItem* i : std::initializer_list<QGraphicsItem*>{crossX_, crossY_, crossBox_})
        i->setVisible(show);
    if (!show) return;
    const QRectF area = chart_->plotArea();
    const QPointF at = chart_->mapFromScene(view_->mapToScene(viewPos));
    crossX_->setLine(at.x(), area.top(), at.x(), area.bottom());
    crossY_->setLine(area.left(), at.y(), area.right(), at.y());
    const AxisRange x = shownRange(Axis::X);
    const AxisRange y = shownRange(Axis::Y);
    crossText_->setText(QStringLiteral("x %1  y %2")
                            .arg(value->x(), 0, 'f', decimalsFor(x, area.width()))
                            .arg(value->y(), 0, 'f', decimalsFor(y, area.height())));
    // Room around the text: 3 pixels left and right, 1 above and below. The text's position (3, 1)
    // at the end matches it and must change with it.
    const QRectF text = crossText_->boundingRect().adjusted(-3, -1, 3, 1);
    // Beside the pointer, turned back inside the plot area near its right and bottom edges.
    QPointF box = at + QPointF(8, 8);
    // Each direction turns on its own, so in the bottom right corner the box ends up to the left
    // of and above the pointer.
    if (box.x() + text.width() > area.right()) box.setX(at.x() - 8 - text.width());
    if (box.y() + text.height() > area.bottom()) box.setY(at.y() - 8 - text.height());
    crossBox_->setRect(QRectF(QPointF(0, 0), text.size()));
    crossBox_->setPos(box);
    crossText_->setPos(3, 1);
}

void ChartControl::pointerLeft() {
    for (QGraphicsItem* i : std::initializer_list<QGraphicsItem*>{crossX_, crossY_, crossBox_})
        i->setVisible(false);
}

// A press on the labels or the title starts nothing; dragMoved and dragEnded then see no dragFrom_
// and return.
void ChartControl::dragStarted(QPoint viewPos) {
    if (!valueAt(viewPos)) return;
    dragFrom_ = viewPos;
}

void ChartControl::dragMoved(QPoint viewPos) {
    if (!dragFrom_) return;
    const QRectF area = chart_->plotArea();
    const QPointF a = chart_->mapFromScene(view_->mapToScene(*dragFrom_));
    QPointF b = chart_->mapFromScene(view_->mapToScene(viewPos));
    // The pointer may leave the plot area during a drag; the box stops at its edge. The start
    // needs no clamping, as dragStarted accepts only points inside.
    b.setX(std::clamp(b.x(), area.left(), area.right()));
    b.setY(std::clamp(b.y(), area.top(), area.bottom()));
    band_->setRect(QRectF(a, b).normalized());
    band_->setVisible(true);
    pointerLeft();
}

void ChartControl::dragEnded(QPoint viewPos) {
    if (!dragFrom_) return;
    const QPoint from = *dragFrom_;
    // Ended before any of the returns below, so a plain click leaves no drag behind and the
    // crosshair may show again.
    dragFrom_.reset();
    band_->setVisible(false);
    // Both sides must reach the minimum: a box 100 pixels wide and 3 high is still taken as a
    // click, since it would flatten the y range to almost nothing.
    if (std::abs(viewPos.x() - from.x()) < kMinBandPixels ||
        std::abs(viewPos.y() - from.y()) < kMinBandPixels)
        return;
    const QRectF area = chart_->plotArea();
    // Pulls a point to the nearest place in the plot area, because valueAt gives nothing outside
    // it and a drag released over the labels should still zoom. The way back to view pixels is
    // needed since valueAt starts from those.
    auto inside = [&](QPoint p) {
        QPointF c = chart_->mapFromScene(view_->mapToScene(p));
        c.setX(std::clamp(c.x(), area.left(), area.right()));
        c.setY(std::clamp(c.y(), area.top(), area.bottom()));
        return view_->mapFromScene(chart_->mapToScene(c));
    };
    const auto a = valueAt(inside(from));
    const auto b = valueAt(inside(viewPos));
    if (!a || !b) return;
    // Sorted, so the box may be drawn from any corner; zoomTo refuses a range with min above max.
    zoomTo({std::min(a->x(), b->x()), std::max(a->x(), b->x())},
           {std::min(a->y(), b->y()), std::max(a->y(), b->y())});
    pointerMoved(viewPos);
}

void ChartControl::wheelTurned(QPoint viewPos, int steps) {
    const auto value = valueAt(viewPos);
    if (!value) return;
    // Steps multiply: 2 steps in give 0.64 of the range, and 1 step out gives 1.25 times the
    // range, which undoes one step in.
    zoomAbout(*value, std::pow(kWheelStepFactor, steps));
    // The pointer has not moved, but the number of digits in the crosshair text depends on the new
    // range.
    pointerMoved(viewPos);
}

// The grid and axes change with the ranges, not with the data; drawn from a pixmap they cost a
// copy when the series over them change (stroking the grid's lines costs far more). The
// background, of one colour, is cheaper filled than copied.
void ChartControl::cacheStaticItems() {
    if (!chart_->scene()) return;
    const QList<QGraphicsItem*> items = chart_->scene()->items();
    // The number of items serves as a cheap sign that grid lines were added or removed, so the
    // walk over all items is skipped at most syncs.
    if (items.size() == cachedItemCount_) return;
    cachedItemCount_ = items.size();
    const std::initializer_list<QGraphicsItem*> ours{crossX_, crossY_,    crossBox_,
                                                     band_,   crossText_, pausedText_};
    for (QGraphicsItem* i : items) {
        const int t = i->type();
        // Not the labels: a text item whose text changes keeps drawing its old cache.
        if (t != QGraphicsLineItem::Type) continue;
        // The crosshair's lines are line items too, but they move with the pointer, so a cached
        // picture of them would be redrawn again and again.
        if (std::find(ours.begin(), ours.end(), i) != ours.end()) continue;
        if (i->cacheMode() == QGraphicsItem::NoCache)
            i->setCacheMode(QGraphicsItem::DeviceCoordinateCache);
    }
}

// Only the "paused" text is tied to the plot area itself; the other overlays are placed from the
// pointer as it moves.
void ChartControl::placeOverlays() {
    const QRectF area = chart_->plotArea();
    const QRectF text = pausedText_->boundingRect();
    pausedText_->setPos(area.right() - text.width() - 4, area.top() + 2);
}

// The caller gets a new menu each time, set up for the present state. The object names identify
// the actions independently of their translated texts.
QMenu* ChartControl::makeContextMenu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    QAction* pause = menu->addAction(tr("Pause display"));
    pause->setObjectName(QStringLiteral("pauseDisplay"));
    pause->setCheckable(true);
    pause->setChecked(frozen_);
    // Connected after setChecked, so that ticking the entry of a paused display while building the
    // menu does not call setDisplayPaused.
    connect(pause, &QAction::toggled, this, &ChartControl::setDisplayPaused);
    QAction* reset = menu->addAction(tr("Reset zoom"));
    reset->setObjectName(QStringLiteral("resetZoom"));
    reset->setEnabled(zoomed());
    connect(reset, &QAction::triggered, this, &ChartControl::resetZoom);
    menu->addSeparator();
    QAction* png = menu->addAction(tr("Save image as PNG..."));
    png->setObjectName(QStringLiteral("savePng"));
    connect(png, &QAction::triggered, this, [this] { exportWithDialog(true); });
    QAction* csvAction = menu->addAction(tr("Save data as CSV..."));
    csvAction->setObjectName(QStringLiteral("saveCsv"));
    connect(csvAction, &QAction::triggered, this, [this] { exportWithDialog(false); });
    return menu;
}

void ChartControl::exportWithDialog(bool png) {
    const QString suffix = png ? QStringLiteral(".png") : QStringLiteral(".csv");
    const QString title = png ? tr("Save image as PNG") : tr("Save data as CSV");
    const QString suggested = objectName() + suffix;
    QString path;
    if (fileChooser()) {
        path = fileChooser()(title, suggested);
    } else {
        path = QFileDialog::getSaveFileName(
            this, title, suggested, png ? tr("PNG images (*.png)") : tr("CSV files (*.csv)"),
            nullptr, QFileDialog::DontUseNativeDialog);
    }
    if (path.isEmpty()) return;
    // The suffix is added when missing: "plot" becomes "plot.png", while "plot.PNG" stays as it
    // is.
    if (!path.endsWith(suffix, Qt::CaseInsensitive)) path += suffix;
    QString error;
    if (!(png ? savePng(path, &error) : saveCsv(path, &error)))
        QMessageBox::warning(this, title, tr("Cannot write %1: %2").arg(path, error));
}

// Takes a picture of the view as displayed, with its zoom, and with the frozen contents while
// paused. The image is encoded in memory first, so a failure there does not touch an existing
// file.
bool ChartControl::savePng(const QString& path, QString* error) {
    // A hidden chart is laid out and brought up to date before it is drawn.
    if (layout()) layout()->activate();
    // Calls syncNow directly, because the paced way puts off a hidden control until it is shown.
    if (dirty_ && !frozen_) syncNow();
    // Changed series and axes ask for their layout by a posted event. It is delivered now, or the
    // picture would be taken with the old layout.
    QCoreApplication::sendPostedEvents(chart_, QEvent::LayoutRequest);
    if (chart_->layout()) chart_->layout()->activate();
    const QImage image = view_->grab().toImage();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (image.isNull() || !buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG")) {
        if (error) *error = tr("the image could not be made");
        return false;
    }
    return writeFileAtomically(path, bytes, error);
}

bool ChartControl::saveCsv(const QString& path, QString* error) {
    return writeFileAtomically(path, csv().toUtf8(), error);
}

// ---- GraphControl ---------------------------------------------------------------------------

GraphControl::GraphControl(QWidget* parent) : ChartControl(parent) {
    // Runs here and not in the ChartControl constructor: while the base is being built, the
    // virtual sync() does not yet reach this class.
    syncNow();
}

GraphControl::~GraphControl() = default;

// Changes one end and leaves the other end and the autoscale flag alone. Between two such calls
// the range may be upside down: with a minimum of 20 and the maximum still 10, drawableRange shows
// 20 to 21 until the maximum follows.
void GraphControl::setXMin(double v) {
    AxisScale s = model_.scale(Axis::X);
    s.manual.min = v;
    setScale(Axis::X, s);
}
void GraphControl::setXMax(double v) {
    AxisScale s = model_.scale(Axis::X);
    s.manual.max = v;
    setScale(Axis::X, s);
}
void GraphControl::setYMin(double v) {
    AxisScale s = model_.scale(Axis::Y);
    s.manual.min = v;
    setScale(Axis::Y, s);
}
void GraphControl::setYMax(double v) {
    AxisScale s = model_.scale(Axis::Y);
    s.manual.max = v;
    setScale(Axis::Y, s);
}

void GraphControl::setCursorCount(int count) {
    model_.setCursorCount(count);
    markDirty();
}

void GraphControl::setCursorColors(const QString& colors) {
    cursorColors_ = colors;
    cursorPalette_ = parseColorList(colors);
    markDirty();
}

// Cursor numbers start at 1. A missing or unreadable entry falls back to the defaults, which
// repeat after four: with a palette of one colour, cursor 2 gets 0xFF8000 and cursor 5 gets
// 0x0000FF.
int GraphControl::cursorColor(int cursor) const {
    const auto i = static_cast<qsizetype>(cursor - 1);
    if (i >= 0 && i < cursorPalette_.size() && cursorPalette_[i] >= 0) return cursorPalette_[i];
    return kDefaultCursorColors[static_cast<std::size_t>(std::max<qsizetype>(i, 0)) %
                                std::size(kDefaultCursorColors)];
}

QString GraphControl::xLabel() const {
    return xAxis_->titleText();
}
void GraphControl::setXLabel(const QString& text) {
    // Labels and title go straight to the chart and are not part of the model, so they change at
    // once even on a paused display.
    xAxis_->setTitleText(text);
}
QString GraphControl::yLabel() const {
    return yAxis_->titleText();
}
void GraphControl::setYLabel(const QString& text) {
    yAxis_->setTitleText(text);
}
QString GraphControl::title() const {
    return chart_->title();
}
void GraphControl::setTitle(const QString& text) {
    chart_->setTitle(text);
}

void GraphControl::setBackgroundColor(const QString& color) {
    backgroundColor_ = color;
    // The text is stored as given, but an unreadable colour leaves the chart's background as it
    // was.
    const QColor c = QColor::fromString(color.trimmed());
    if (c.isValid()) chart_->setBackgroundBrush(c);
}

int GraphControl::plotXy(XyPlot plot) {
    const int h = model_.addXy(std::move(plot));
    markDirty();
    return h;
}

int GraphControl::plotRectangle(const RectPlot& rect) {
    const int h = model_.addRect(rect);
    markDirty();
    return h;
}

// Deleting all plots succeeds on an empty graph too; an unknown handle gives false and changes
// nothing. On a paused display the immediate way is not taken, since the frozen copy is what stays
// visible; the deletion shows after resuming.
bool GraphControl::deletePlot(int handle, bool immediate) {
    if (handle == VAL_ALL_PLOTS) {
        model_.clear();
    } else if (!model_.remove(handle)) {
        return false;
    }
    if (immediate && !displayPaused()) {
        syncBeforeNextPaint();
    } else {
        markDirty();
    }
    return true;
}

bool GraphControl::setCursor(int cursor, double x, double y) {
    if (!model_.setCursor(cursor, x, y)) return false;
    markDirty();
    return true;
}

// Reads the live model, so the program gets back the position it set even while the display is
// paused. Either output may be null.
bool GraphControl::cursor(int cursor, double* x, double* y) const {
    CursorPos p;
    if (!model_.cursor(cursor, &p)) return false;
    if (x) *x = p.x;
    if (y) *y = p.y;
    return true;
}

void GraphControl::setScale(Axis axis, const AxisScale& scale) {
    model_.setScale(axis, scale);
    markDirty();
}

AxisRange GraphControl::programRange(Axis axis) const {
    return shown().range(axis);
}

// Copies the whole model, points included, so plots made or deleted during the pause cannot reach
// the picture.
void GraphControl::freeze(bool on) {
    if (on)
        frozenModel_ = model_;
    else
        frozenModel_.reset();
}

// The order matters: a series can be attached to an axis only once it belongs to the chart. The
// chart owns the series from then on; the slots merely point to it.
void GraphControl::attach(QAbstractSeries* series) {
    chart_->addSeries(series);
    series->attachAxis(xAxis_);
    series->attachAxis(yAxis_);
}

// Series stack in the order they were added to the chart. Each slot carries both an area and a
// line so that plot i is always drawn above plot i-1 whatever its kind; the cursors are taken
// off and put back whenever the pool grows so that they stay on top.
void GraphControl::ensurePlotSlots(std::size_t count) {
    // The pool only grows. Slots beyond the current number of plots are hidden by sync() and used
    // again later, which avoids adding and removing series at each redraw.
    if (plotSlots_.size() >= count) return;
    // removeSeries hands the series back without deleting it, so the pointers in the slots stay
    // valid until the same series are attached again below. Removal also undoes the link to the
    // axes, which attach() restores.
    for (auto& c : cursorSlots_) {
        chart_->removeSeries(c.line);
        chart_->removeSeries(c.marker);
    }
    while (plotSlots_.size() < count) {
        PlotSlot s;
        // The area does not own its boundary lines; parent them to it so they go with it.
        s.area = new QAreaSeries();
        s.area->setUpperSeries(new QLineSeries(s.area));
        s.area->setLowerSeries(new QLineSeries(s.area));
        s.area->setVisible(false);
        s.line = new QLineSeries();
        s.line->setVisible(false);
        attach(s.area);
        attach(s.line);
        plotSlots_.push_back(s);
    }
    for (auto& c : cursorSlots_) {
        attach(c.line);
        attach(c.marker);
    }
}

void GraphControl::ensureCursorSlots(std::size_t count) {
    while (cursorSlots_.size() < count) {
        CursorSlot c;
        c.line = new QLineSeries();
        c.marker = new QScatterSeries();
        c.marker->setMarkerShape(QScatterSeries::MarkerShapeRectangle);
        c.marker->setMarkerSize(7.0);
        attach(c.line);
        attach(c.marker);
        cursorSlots_.push_back(c);
    }
}

// The corners may come in any order: (5, 1) and (2, 4) give left 2, right 5, bottom 1 and top 4.
// The area series fills the space between its upper and lower line, two points each.
void GraphControl::fillRect(PlotSlot& slot, const RectPlot& rect) {
    const double left = std::min(rect.x0, rect.x1);
    const double right = std::max(rect.x0, rect.x1);
    const double bottom = std::min(rect.y0, rect.y1);
    const double top = std::max(rect.y0, rect.y1);
    replaceIfChanged(slot.area->upperSeries(), {QPointF(left, top), QPointF(right, top)});
    replaceIfChanged(slot.area->lowerSeries(), {QPointF(left, bottom), QPointF(right, bottom)});
    const QPen pen = thinPen(rgb(rect.frameColor));
    if (slot.area->pen() != pen) slot.area->setPen(pen);
    const QBrush brush(rgb(rect.fillColor));
    if (slot.area->brush() != brush) slot.area->setBrush(brush);
    slot.area->setVisible(true);
    // The slot may have shown a curve before; each fill function hides the series that belongs to
    // the other kind.
    slot.line->setVisible(false);
}

void GraphControl::fillXy(PlotSlot& slot, const XyPlot& plot) {
    // Should x and y differ in length, the surplus values are left out and no index runs past the
    // shorter one.
    const std::size_t n = std::min(plot.x.size(), plot.y.size());
    buffer_.resize(static_cast<qsizetype>(n));
    for (std::size_t i = 0; i < n; ++i)
        buffer_[static_cast<qsizetype>(i)] = QPointF(plot.x[i], plot.y[i]);
    // The same curve again (a still video line) costs the chart nothing.
    replaceIfChanged(slot.line, buffer_);
    setPenIfChanged(slot.line, thinPen(rgb(plot.color)));
    slot.line->setVisible(true);
    slot.area->setVisible(false);
}

// Slots come first, since series can only be filled once they exist, and plot slots before cursor
// slots, so new cursors are added above the plots. Plot i then goes into slot i, which keeps the
// stacking in plotting order.
void GraphControl::sync() {
    const GraphModel& m = shown();
    const auto& plots = m.plots();
    ensurePlotSlots(plots.size());
    ensureCursorSlots(static_cast<std::size_t>(m.cursorCount()));

    const AxisRange xr = shownRange(Axis::X);
    const AxisRange yr = shownRange(Axis::Y);
    setAxesShown(xr, yr);

    for (std::size_t i = 0; i < plotSlots_.size(); ++i) {
        PlotSlot& slot = plotSlots_[i];
        if (i >= plots.size()) {
            slot.area->setVisible(false);
            slot.line->setVisible(false);
        } else if (plots[i].kind == GraphPlot::Kind::Rect) {
            fillRect(slot, plots[i].rect);
        } else {
            fillXy(slot, plots[i].xy);
        }
    }

    const auto& cursors = m.cursors();
    for (std::size_t i = 0; i < cursorSlots_.size(); ++i) {
        CursorSlot& c = cursorSlots_[i];
        const bool used = i < cursors.size();
        c.line->setVisible(used);
        c.marker->setVisible(used);
        if (!used) continue;
        const CursorPos& p = cursors[i];
        const QColor color = rgb(cursorColor(static_cast<int>(i) + 1));
        // The line is as high as the y range shown, so it has to follow a zoom or an autoscale
        // even when the cursor itself has not moved.
        replaceIfChanged(c.line, {QPointF(p.x, yr.min), QPointF(p.x, yr.max)});
        replaceIfChanged(c.marker, {QPointF(p.x, p.y)});
        setPenIfChanged(c.line, thinPen(color));
        if (c.marker->color() != color) c.marker->setColor(color);
        if (c.marker->borderColor() != color) c.marker->setBorderColor(color);
    }
    // Attaching series may stretch the axes to their data; the shown ranges win.
    setAxesShown(xr, yr);
}

// Reports the live model and the program's ranges, without the person's zoom or pause. For a
// rectangle, "color" is the frame.
QJsonObject GraphControl::toJson() const {
    QJsonObject o;
    o.insert("x_range", rangeJson(model_.range(Axis::X)));
    o.insert("y_range", rangeJson(model_.range(Axis::Y)));
    QJsonArray cursors;
    for (const auto& c : model_.cursors()) cursors.append(QJsonArray{c.x, c.y});
    o.insert("cursors", cursors);
    QJsonArray plots;
    for (const auto& p : model_.plots()) {
        QJsonObject j;
        if (p.kind == GraphPlot::Kind::Xy) {
            j.insert("kind", "xy");
            j.insert("color", colorName(p.xy.color));
            j.insert("x", numbersJson(p.xy.x));
            j.insert("y", numbersJson(p.xy.y));
        } else {
            j.insert("kind", "rect");
            j.insert("x0", p.rect.x0);
            j.insert("y0", p.rect.y0);
            j.insert("x1", p.rect.x1);
            j.insert("y1", p.rect.y1);
            j.insert("color", colorName(p.rect.frameColor));
            j.insert("fill", colorName(p.rect.fillColor));
        }
        plots.append(j);
    }
    o.insert("plots", plots);
    return o;
}

// Plots are numbered from 1 in drawing order, not by handle, and cursors from 1 again. A curve
// takes a row per point and a rectangle one per corner: from (0, 0) to (2, 3) it gives
// "1,rect,0,0" and "1,rect,2,3". A zoom does not shorten the list.
QString GraphControl::csv() const {
    const GraphModel& m = shown();
    QString out = QStringLiteral("plot,kind,x,y\n");
    auto row = [&out](int n, const char* kind, double x, double y) {
        out += QStringLiteral("%1,%2,%3,%4\n")
                   .arg(n)
                   .arg(QLatin1String(kind), csvNumber(x), csvNumber(y));
    };
    int n = 0;
    for (const auto& p : m.plots()) {
        ++n;
        if (p.kind == GraphPlot::Kind::Xy) {
            const std::size_t count = std::min(p.xy.x.size(), p.xy.y.size());
            for (std::size_t i = 0; i < count; ++i) row(n, "xy", p.xy.x[i], p.xy.y[i]);
        } else {
            row(n, "rect", p.rect.x0, p.rect.y0);
            row(n, "rect", p.rect.x1, p.rect.y1);
        }
    }
    int c = 0;
    for (const auto& cur : m.cursors()) row(++c, "cursor", cur.x, cur.y);
    return out;
}

// ---- StripChartControl ----------------------------------------------------------------------

StripChartControl::StripChartControl(QWidget* parent) : ChartControl(parent) {
    // Positions along the screen carry no unit worth reading.
    xAxis_->setLabelsVisible(false);
    syncNow();
}

StripChartControl::~StripChartControl() = default;

bool StripChartControl::setNumTraces(int count) {
    if (!model_.setNumTraces(count)) return false;
    markDirty();
    return true;
}

bool StripChartControl::setPointsPerScreen(int points) {
    if (!model_.setPointsPerScreen(points)) return false;
    markDirty();
    return true;
}

void StripChartControl::setYMin(double v) {
    AxisScale s = model_.scale();
    s.manual.min = v;
    setScale(s);
}

void StripChartControl::setYMax(double v) {
    AxisScale s = model_.scale();
    s.manual.max = v;
    setScale(s);
}

QString StripChartControl::title() const {
    return chart_->title();
}
void StripChartControl::setTitle(const QString& text) {
    chart_->setTitle(text);
}

void StripChartControl::setScrollContinuous(bool on) {
    // Not marked dirty, because sync() draws the same picture with either setting; the value is
    // kept for reading back.
    model_.setScrollContinuous(on);
}

bool StripChartControl::setTraceColor(int trace, int color) {
    if (!model_.setTraceColor(trace, color)) return false;
    markDirty();
    return true;
}

// Refused arguments leave the display alone as well. An accepted count of 0 marks it dirty, but
// sync() then finds the same picture and paints nothing.
bool StripChartControl::append(const double* values, int count, int start, int skip) {
    if (!model_.append(values, count, start, skip)) return false;
    markDirty();
    return true;
}

void StripChartControl::setScale(const AxisScale& scale) {
    model_.setScale(scale);
    markDirty();
}

AxisRange StripChartControl::programRange(Axis axis) const {
    // Positions count from 0, so a screen of 200 points runs from 0 to 199 and the newest value
    // lies exactly on the right edge.
    if (axis == Axis::X) return {0.0, static_cast<double>(shown().pointsPerScreen() - 1)};
    return shown().yRange();
}

void StripChartControl::freeze(bool on) {
    if (on)
        frozenModel_ = model_;
    else
        frozenModel_.reset();
}

// The traces, painted straight from their values: a series would re-stroke its outline and
// relay out its geometry on every frame.
class TraceLayer final : public QGraphicsItem {
  public:
    explicit TraceLayer(QGraphicsItem* parent) : QGraphicsItem(parent) { setZValue(500); }

    struct Trace {
        QColor color;
        QList<QPointF> points; // in data units
    };
    void show(std::vector<Trace> traces, const QRectF& area, const AxisRange& x,
              const AxisRange& y) {
        // Has to come before area_ changes: boundingRect() is computed from it, and the scene must
        // be told while the old bounds still hold.
        if (area != area_) prepareGeometryChange();
        traces_ = std::move(traces);
        area_ = area;
        x_ = x;
        y_ = y;
        update();
    }
    const std::vector<Trace>& traces() const { return traces_; }
    bool shows(const QRectF& area, const AxisRange& x, const AxisRange& y) const {
        return area == area_ && x == x_ && y == y_;
    }

    // One pixel more on each side, so that lines running along the edge lie within the bounds.
    QRectF boundingRect() const override { return area_.adjusted(-1, -1, 1, 1); }
    void paint(QPainter* p, const QStyleOptionGraphicsItem*, QWidget*) override {
        // True until show() has been called with a laid-out chart; the ranges need not be usable
        // before that.
        if (area_.isEmpty()) return;
        p->save();
        // When zoomed, the traces run far beyond the plot area and would cross the labels without
        // the clip. The extra pixel keeps a line that lies on the right or bottom edge.
        p->setClipRect(area_.adjusted(0, 0, 1, 1));
        const double sx = area_.width() / (x_.max - x_.min);
        // Pixels per data unit: a height of 100 for 0 to 50 gives 2, so the value 10 is drawn 20
        // pixels above the bottom edge.
        const double sy = area_.height() / (y_.max - y_.min);
        for (const Trace& t : traces_) {
            polygon_.resize(t.points.size());
            for (qsizetype i = 0; i < t.points.size(); ++i)
                polygon_[i] = QPointF(area_.left() + (t.points[i].x() - x_.min) * sx,
                                      area_.bottom() - (t.points[i].y() - y_.min) * sy);
            p->setPen(thinPen(t.color));
            p->drawPolyline(polygon_);
        }
        p->restore();
    }

  private:
    std::vector<Trace> traces_;
    QRectF area_;
    AxisRange x_;
    AxisRange y_;
    QPolygonF polygon_;
};

// The newest value of every trace sits at the right edge, older ones to its left.
void StripChartControl::sync() {
    // Made at the first sync, which the constructor runs. The chart is its parent item and deletes
    // it.
    if (!layer_) layer_ = new TraceLayer(chart_);
    const StripModel& m = shown();
    const int pps = m.pointsPerScreen();
    const AxisRange xr = shownRange(Axis::X);
    const AxisRange yr = shownRange(Axis::Y);
    setAxesShown(xr, yr);
    std::vector<TraceLayer::Trace> traces;
    traces.reserve(m.traces().size());
    for (const auto& t : m.traces()) {
        TraceLayer::Trace out;
        out.color = rgb(t.color);
        // Shifts a trace that is not yet full to the right: with 100 points per screen and 30
        // values, they take positions 70 to 99.
        const double x0 = static_cast<double>(pps) - static_cast<double>(t.y.size());
        out.points.resize(static_cast<qsizetype>(t.y.size()));
        for (std::size_t j = 0; j < t.y.size(); ++j)
            out.points[static_cast<qsizetype>(j)] = QPointF(x0 + static_cast<double>(j), t.y[j]);
        traces.push_back(std::move(out));
    }
    const QRectF area = chart_->plotArea();
    // A still picture (a still object's values) is not painted again.
    const auto& old = layer_->traces();
    // Colours and points are compared here, plot area and ranges by shows(). Only if all agree is
    // the repaint skipped; a resized or zoomed chart is painted again with the same points.
    bool same = old.size() == traces.size();
    for (std::size_t i = 0; same && i < traces.size(); ++i)
        same = old[i].color == traces[i].color && old[i].points == traces[i].points;
    if (same && layer_->shows(area, xr, yr)) return;
    layer_->show(std::move(traces), area, xr, yr);
}

// Gives what the layer was last told to paint, in data units, which may lag behind the model until
// the next sync.
std::vector<StripChartControl::ShownTrace> StripChartControl::shownTraces() const {
    std::vector<ShownTrace> out;
    if (!layer_) return out;
    for (const auto& t : layer_->traces()) out.push_back({t.color, t.points});
    return out;
}

// Taken from the live model like the graph's, so a paused display does not hold it back.
QJsonObject StripChartControl::toJson() const {
    QJsonObject o;
    QJsonArray traces;
    for (const auto& t : model_.traces()) {
        QJsonObject j;
        j.insert("color", colorName(t.color));
        j.insert("y", numbersJson(t.y));
        traces.append(j);
    }
    o.insert("traces", traces);
    o.insert("points_per_screen", model_.pointsPerScreen());
    o.insert("y_range", rangeJson(model_.yRange()));
    return o;
}

// One row per position on the screen and one column per trace, covering all values held whatever
// the zoom.
QString StripChartControl::csv() const {
    const StripModel& m = shown();
    const auto& traces = m.traces();
    QString out = QStringLiteral("point");
    for (std::size_t t = 0; t < traces.size(); ++t) out += QStringLiteral(",trace%1").arg(t + 1);
    out += QLatin1Char('\n');
    std::size_t rows = 0;
    for (const auto& t : traces) rows = std::max(rows, t.y.size());
    const auto pps = static_cast<std::size_t>(m.pointsPerScreen());
    for (std::size_t r = 0; r < rows; ++r) {
        // The same position as on the screen: with 100 points per screen and 30 rows, the first is
        // 70 and the last 99. rows cannot exceed pps, because the model trims its traces, so the
        // unsigned difference does not wrap.
        out += QString::number(pps - rows + r);
        for (const auto& t : traces) {
            out += QLatin1Char(',');
            // Traces fill together; one that holds fewer values starts later.
            const std::size_t missing = rows - t.y.size();
            // A shorter trace leaves its first cells empty, so that the newest values of all
            // traces stand in the last row: with 12 rows and 10 values, rows 0 and 1 are blank.
            if (r >= missing) out += csvNumber(t.y[r - missing]);
        }
        out += QLatin1Char('\n');
    }
    return out;
}

// ---- glue for the panel loader, the control attributes and dump ----------------------------

namespace platform {

// The class names are those used in the panel description; any other name gives a null pointer,
// which tells the caller that it is no chart.
QWidget* createChartControl(const QString& className, QWidget* parent) {
    if (className == QLatin1String("GraphControl")) return new GraphControl(parent);
    if (className == QLatin1String("StripChartControl")) return new StripChartControl(parent);
    return nullptr;
}

// The ending of the name, in upper or lower case, picks the format. A null widget is answered like
// one of another kind, and error may be null.
bool chartExport(QWidget* widget, const QString& path, QString* error) {
    auto* chart = qobject_cast<ChartControl*>(widget);
    if (!chart) {
        if (error) *error = QStringLiteral("it is no graph or strip chart");
        return false;
    }
    if (path.endsWith(QLatin1String(".png"), Qt::CaseInsensitive))
        return chart->savePng(path, error);
    if (path.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive))
        return chart->saveCsv(path, error);
    if (error) *error = QStringLiteral("the file name ends in neither .png nor .csv");
    return false;
}

QJsonObject chartToJson(QWidget* widget) {
    if (auto* g = qobject_cast<GraphControl*>(widget)) return g->toJson();
    if (auto* s = qobject_cast<StripChartControl*>(widget)) return s->toJson();
    return {};
}

// False covers three cases alike: no strip chart, an attribute not handled here, and a value the
// model refuses. A graph control has none of these attributes.
bool chartSetAttribute(QWidget* w, int attribute, int value) {
    auto* s = qobject_cast<StripChartControl*>(w);
    if (!s) return false;
    switch (attribute) {
    case ATTR_NUM_TRACES:
        return s->setNumTraces(value);
    case ATTR_POINTS_PER_SCREEN:
        return s->setPointsPerScreen(value);
    case ATTR_STRIP_SCROLL_CONTINUOUS:
        s->setScrollContinuous(value != 0);
        return true;
    default:
        return false;
    }
}

// When the result is false, the caller's value is left untouched.
bool chartGetAttribute(QWidget* w, int attribute, int* value) {
    auto* s = qobject_cast<StripChartControl*>(w);
    if (!s || !value) return false;
    switch (attribute) {
    case ATTR_NUM_TRACES:
        *value = s->numTraces();
        return true;
    case ATTR_POINTS_PER_SCREEN:
        *value = s->pointsPerScreen();
        return true;
    case ATTR_STRIP_SCROLL_CONTINUOUS:
        *value = s->scrollContinuous() ? 1 : 0;
        return true;
    default:
        return false;
    }
}

} // namespace platform
