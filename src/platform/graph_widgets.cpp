#include "platform/graph_widgets.h"

#include "platform/internal.h"
#include "platform/ui.h"

#include <QAreaSeries>
#include <QChart>
#include <QChartView>
#include <QColor>
#include <QFont>
#include <QGraphicsLayout>
#include <QJsonArray>
#include <QLineSeries>
#include <QPen>
#include <QScatterSeries>
#include <QVBoxLayout>
#include <QValueAxis>
#include <algorithm>
#include <cmath>
#include <tuple>

namespace platform {

// ---- models ---------------------------------------------------------------------------------

void RangeFit::add(double v) {
    if (!std::isfinite(v)) return;
    if (!any_) {
        min_ = max_ = v;
        any_ = true;
        return;
    }
    min_ = std::min(min_, v);
    max_ = std::max(max_, v);
}

AxisRange RangeFit::range(const AxisRange& fallback) const {
    if (!any_) return fallback;
    if (min_ == max_) return {min_ - 1.0, max_ + 1.0};
    return {min_, max_};
}

AxisRange drawableRange(const AxisRange& r) {
    if (std::isfinite(r.min) && std::isfinite(r.max) && r.min < r.max) return r;
    const double lo = std::isfinite(r.min) ? r.min : 0.0;
    return {lo, lo + 1.0};
}

double niceTickInterval(const AxisRange& r, int ticks) {
    const AxisRange d = drawableRange(r);
    const double raw = (d.max - d.min) / std::max(ticks, 1);
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    const double norm = raw / magnitude;
    const double step = norm < 1.5 ? 1.0 : norm < 3.5 ? 2.0 : norm < 7.5 ? 5.0 : 10.0;
    return step * magnitude;
}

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

const GraphPlot* GraphModel::find(int handle) const {
    for (const auto& p : plots_)
        if (p.handle == handle) return &p;
    return nullptr;
}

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

void GraphModel::setCursorCount(int count) {
    cursors_.resize(static_cast<std::size_t>(std::clamp(count, 0, kMaxCursors)));
}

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

int defaultTraceColor(std::size_t i) {
    return kDefaultTraceColors[i % std::size(kDefaultTraceColors)];
}
} // namespace

StripModel::StripModel() {
    setNumTraces(1);
}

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

bool StripModel::append(const double* values, int count, int start, int skip) {
    if (count < 0 || start < 0 || skip < 0) return false;
    if (count == 0) return true;
    if (!values || count % numTraces() != 0) return false;
    const std::size_t step = static_cast<std::size_t>(skip) + 1;
    const std::size_t n = traces_.size();
    const auto cap = static_cast<std::size_t>(pointsPerScreen_);
    // Only the values that stay on screen are copied; the rows before them would scroll out.
    const std::size_t rows = static_cast<std::size_t>(count) / n;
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

AxisRange StripModel::yRange() const {
    if (!yScale_.autoscale) return yScale_.manual;
    RangeFit fit;
    for (const auto& t : traces_)
        for (double v : t.y) fit.add(v);
    return fit.range(yScale_.manual);
}

// ---- shared rendering helpers -----------------------------------------------------------------

namespace {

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

double tickIntervalFor(const AxisRange& r, double pixels, double spacing) {
    const int ticks = pixels > 0.0 ? std::clamp(static_cast<int>(pixels / spacing), 1, 10) : 5;
    return niceTickInterval(r, ticks);
}

void fitTicks(QChart* chart, QValueAxis* x, QValueAxis* y) {
    const QRectF area = chart->plotArea();
    for (auto [axis, pixels, spacing] : {std::tuple{x, area.width(), kXTickSpacing},
                                         std::tuple{y, area.height(), kYTickSpacing}}) {
        const double step = tickIntervalFor({axis->min(), axis->max()}, pixels, spacing);
        if (axis->tickInterval() != step) axis->setTickInterval(step);
    }
}

void setAxisRange(QChart* chart, QValueAxis* axis, const AxisRange& r) {
    const AxisRange d = drawableRange(r);
    if (axis->min() == d.min && axis->max() == d.max) return;
    const bool horizontal = axis->orientation() == Qt::Horizontal;
    const QRectF area = chart->plotArea();
    // The interval first: the axis lays out its ticks when the range changes.
    axis->setTickInterval(tickIntervalFor(d, horizontal ? area.width() : area.height(),
                                          horizontal ? kXTickSpacing : kYTickSpacing));
    axis->setRange(d.min, d.max);
}

void replaceIfChanged(QXYSeries* series, const QList<QPointF>& points) {
    if (series->points() != points) series->replace(points);
}

void setPenIfChanged(QXYSeries* series, const QPen& pen) {
    if (series->pen() != pen) series->setPen(pen);
}

// Compact fonts and margins: the panel's graphs are as little as 100 pixels high.
void setupChart(QChart* chart, QValueAxis* x, QValueAxis* y) {
    chart->legend()->hide();
    chart->setMargins(QMargins(2, 0, 4, 0));
    chart->layout()->setContentsMargins(0, 0, 0, 0);
    QFont small = chart->titleFont();
    small.setPointSizeF(7.5);
    chart->setTitleFont(small);
    chart->setBackgroundRoundness(0);
    chart->setAnimationOptions(QChart::NoAnimation);
    for (QValueAxis* a : {x, y}) {
        a->setTickType(QValueAxis::TicksDynamic);
        a->setTickAnchor(0.0);
        a->setLabelFormat("%g");
        a->setLabelsFont(small);
        a->setTitleFont(small);
    }
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);
}

QChartView* makeView(QWidget* owner, QChart* chart) {
    auto* view = new QChartView(chart, owner);
    view->setRenderHint(QPainter::Antialiasing, false);
    view->setFrameShape(QFrame::NoFrame);
    auto* layout = new QVBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view);
    return view;
}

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

// ---- GraphControl ---------------------------------------------------------------------------

GraphControl::GraphControl(QWidget* parent) : QWidget(parent) {
    chart_ = new QChart();
    xAxis_ = new QValueAxis(chart_);
    yAxis_ = new QValueAxis(chart_);
    setupChart(chart_, xAxis_, yAxis_);
    view_ = makeView(this, chart_);
    connect(chart_, &QChart::plotAreaChanged, this, [this] { fitTicks(chart_, xAxis_, yAxis_); });
    syncTimer_.setSingleShot(true);
    syncTimer_.setInterval(0);
    connect(&syncTimer_, &QTimer::timeout, this, &GraphControl::syncNow);
    syncNow();
}

GraphControl::~GraphControl() = default;

void GraphControl::markDirty() {
    dirty_ = true;
    if (!syncTimer_.isActive()) syncTimer_.start();
}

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

bool GraphControl::deletePlot(int handle, bool immediate) {
    if (handle == VAL_ALL_PLOTS) {
        model_.clear();
    } else if (!model_.remove(handle)) {
        return false;
    }
    if (immediate) {
        syncNow();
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

void GraphControl::attach(QAbstractSeries* series) {
    chart_->addSeries(series);
    series->attachAxis(xAxis_);
    series->attachAxis(yAxis_);
}

// Series stack in the order they were added to the chart. Each slot carries both an area and a
// line so that plot i is always drawn above plot i-1 whatever its kind; the cursors are taken
// off and put back whenever the pool grows so that they stay on top.
void GraphControl::ensurePlotSlots(std::size_t count) {
    if (plotSlots_.size() >= count) return;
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
    slot.line->setVisible(false);
}

void GraphControl::fillXy(PlotSlot& slot, const XyPlot& plot) {
    const std::size_t n = std::min(plot.x.size(), plot.y.size());
    buffer_.resize(static_cast<qsizetype>(n));
    for (std::size_t i = 0; i < n; ++i)
        buffer_[static_cast<qsizetype>(i)] = QPointF(plot.x[i], plot.y[i]);
    slot.line->replace(buffer_);
    setPenIfChanged(slot.line, thinPen(rgb(plot.color)));
    slot.line->setVisible(true);
    slot.area->setVisible(false);
}

void GraphControl::syncNow() {
    syncTimer_.stop();
    dirty_ = false;
    const auto& plots = model_.plots();
    ensurePlotSlots(plots.size());
    ensureCursorSlots(static_cast<std::size_t>(model_.cursorCount()));

    const AxisRange xr = drawableRange(model_.range(Axis::X));
    const AxisRange yr = drawableRange(model_.range(Axis::Y));
    setAxisRange(chart_, xAxis_, xr);
    setAxisRange(chart_, yAxis_, yr);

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

    const auto& cursors = model_.cursors();
    for (std::size_t i = 0; i < cursorSlots_.size(); ++i) {
        CursorSlot& c = cursorSlots_[i];
        const bool used = i < cursors.size();
        c.line->setVisible(used);
        c.marker->setVisible(used);
        if (!used) continue;
        const CursorPos& p = cursors[i];
        const QColor color = rgb(cursorColor(static_cast<int>(i) + 1));
        replaceIfChanged(c.line, {QPointF(p.x, yr.min), QPointF(p.x, yr.max)});
        replaceIfChanged(c.marker, {QPointF(p.x, p.y)});
        setPenIfChanged(c.line, thinPen(color));
        if (c.marker->color() != color) c.marker->setColor(color);
        if (c.marker->borderColor() != color) c.marker->setBorderColor(color);
    }
    // Attaching series may stretch the axes to their data; the model's ranges win.
    setAxisRange(chart_, xAxis_, xr);
    setAxisRange(chart_, yAxis_, yr);
}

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

// ---- StripChartControl ----------------------------------------------------------------------

StripChartControl::StripChartControl(QWidget* parent) : QWidget(parent) {
    chart_ = new QChart();
    xAxis_ = new QValueAxis(chart_);
    yAxis_ = new QValueAxis(chart_);
    setupChart(chart_, xAxis_, yAxis_);
    // Positions along the screen carry no unit worth reading.
    xAxis_->setLabelsVisible(false);
    view_ = makeView(this, chart_);
    connect(chart_, &QChart::plotAreaChanged, this, [this] { fitTicks(chart_, xAxis_, yAxis_); });
    syncTimer_.setSingleShot(true);
    syncTimer_.setInterval(0);
    connect(&syncTimer_, &QTimer::timeout, this, &StripChartControl::syncNow);
    syncNow();
}

StripChartControl::~StripChartControl() = default;

void StripChartControl::markDirty() {
    dirty_ = true;
    if (!syncTimer_.isActive()) syncTimer_.start();
}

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
    model_.setScrollContinuous(on);
}

bool StripChartControl::setTraceColor(int trace, int color) {
    if (!model_.setTraceColor(trace, color)) return false;
    markDirty();
    return true;
}

bool StripChartControl::append(const double* values, int count, int start, int skip) {
    if (!model_.append(values, count, start, skip)) return false;
    markDirty();
    return true;
}

void StripChartControl::setScale(const AxisScale& scale) {
    model_.setScale(scale);
    markDirty();
}

// The newest value of every trace sits at the right edge, older ones to its left.
void StripChartControl::syncNow() {
    syncTimer_.stop();
    dirty_ = false;
    const auto& traces = model_.traces();
    while (traceSeries_.size() < traces.size()) {
        auto* s = new QLineSeries();
        chart_->addSeries(s);
        s->attachAxis(xAxis_);
        s->attachAxis(yAxis_);
        traceSeries_.push_back(s);
    }
    const int pps = model_.pointsPerScreen();
    const AxisRange xr{0.0, static_cast<double>(pps - 1)};
    const AxisRange yr = drawableRange(model_.yRange());
    setAxisRange(chart_, xAxis_, xr);
    setAxisRange(chart_, yAxis_, yr);
    for (std::size_t i = 0; i < traceSeries_.size(); ++i) {
        QLineSeries* s = traceSeries_[i];
        if (i >= traces.size()) {
            s->setVisible(false);
            continue;
        }
        const auto& y = traces[i].y;
        const double x0 = static_cast<double>(pps) - static_cast<double>(y.size());
        QList<QPointF> points;
        points.reserve(static_cast<qsizetype>(y.size()));
        for (std::size_t j = 0; j < y.size(); ++j)
            points.append(QPointF(x0 + static_cast<double>(j), y[j]));
        s->replace(points);
        setPenIfChanged(s, thinPen(rgb(traces[i].color)));
        s->setVisible(true);
    }
    setAxisRange(chart_, xAxis_, xr);
    setAxisRange(chart_, yAxis_, yr);
}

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

// ---- glue for the panel loader, the control attributes and dump ----------------------------

namespace platform {

QWidget* createChartControl(const QString& className, QWidget* parent) {
    if (className == QLatin1String("GraphControl")) return new GraphControl(parent);
    if (className == QLatin1String("StripChartControl")) return new StripChartControl(parent);
    return nullptr;
}

QJsonObject chartToJson(QWidget* widget) {
    if (auto* g = qobject_cast<GraphControl*>(widget)) return g->toJson();
    if (auto* s = qobject_cast<StripChartControl*>(widget)) return s->toJson();
    return {};
}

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
