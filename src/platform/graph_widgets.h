// Graph and strip-chart controls on Qt Charts. Each control keeps what the program plotted in
// a plain model; a model change only marks the chart dirty, and one sync per event-loop turn
// copies the model into chart series taken from a pool, so fast redraw loops do not create
// and destroy chart objects.
#pragma once

#include <QJsonObject>
#include <QList>
#include <QPointF>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <climits>
#include <deque>
#include <vector>

QT_BEGIN_NAMESPACE
class QAbstractSeries;
class QAreaSeries;
class QChart;
class QChartView;
class QLineSeries;
class QScatterSeries;
class QValueAxis;
QT_END_NAMESPACE

namespace platform {

struct AxisRange {
    double min = 0.0;
    double max = 10.0;
    bool operator==(const AxisRange&) const = default;
};

enum class Axis { X, Y };

// Manual range, or autoscale (fit the data); the manual range is kept while autoscaling.
struct AxisScale {
    bool autoscale = false;
    AxisRange manual;
};

// Smallest range holding every finite value added. A single value (or all equal) gets a span
// of 1 on either side so that an axis never collapses; no values gives the fallback.
class RangeFit {
  public:
    void add(double v);
    bool empty() const { return !any_; }
    AxisRange range(const AxisRange& fallback) const;

  private:
    bool any_ = false;
    double min_ = 0.0;
    double max_ = 0.0;
};

// A range the chart can draw: min < max. An inverted or empty range gets a span of 1 above min.
AxisRange drawableRange(const AxisRange& r);

// A tick spacing of 1, 2 or 5 times a power of ten that cuts r into about `ticks` parts.
double niceTickInterval(const AxisRange& r, int ticks = 5);

// A colour 0xRRGGBB, the only form the plotting functions accept.
constexpr bool isRgbColor(int color) {
    return color >= 0 && color <= 0xFFFFFF;
}

struct XyPlot {
    std::vector<double> x;
    std::vector<double> y;
    int color = 0;
    int plotStyle = 0;
    int pointStyle = 0;
    int lineStyle = 0;
    int pointFrequency = 1;
};

struct RectPlot {
    double x0 = 0.0;
    double y0 = 0.0;
    double x1 = 0.0;
    double y1 = 0.0;
    int frameColor = 0;
    int fillColor = 0;
};

struct GraphPlot {
    enum class Kind { Xy, Rect };
    int handle = 0;
    Kind kind = Kind::Xy;
    XyPlot xy;     // when kind is Xy
    RectPlot rect; // when kind is Rect
};

struct CursorPos {
    double x = 0.0;
    double y = 0.0;
};

// What a graph shows: plots in the order added (later ones drawn on top), cursors, axes.
class GraphModel {
  public:
    // Handles count up from firstHandle and wrap to 1 past INT_MAX, skipping live ones.
    explicit GraphModel(int firstHandle = 1) : nextHandle_(firstHandle > 0 ? firstHandle : 1) {}

    int addXy(XyPlot plot);
    int addRect(RectPlot rect);
    bool remove(int handle); // false when no plot has that handle
    void clear();
    const std::vector<GraphPlot>& plots() const { return plots_; }
    const GraphPlot* find(int handle) const;

    static constexpr int kMaxCursors = 64;
    int cursorCount() const { return static_cast<int>(cursors_.size()); }
    void setCursorCount(int count); // clamped to 0..kMaxCursors; kept cursors stay put
    // Cursors are numbered from 1; false for a number outside 1..cursorCount.
    bool setCursor(int cursor, double x, double y);
    bool cursor(int cursor, CursorPos* pos) const;
    const std::vector<CursorPos>& cursors() const { return cursors_; }

    void setScale(Axis axis, const AxisScale& scale);
    const AxisScale& scale(Axis axis) const { return axis == Axis::X ? xScale_ : yScale_; }
    // The range in force: the manual one, or what autoscale makes of the plots.
    AxisRange range(Axis axis) const;

  private:
    int takeHandle();

    std::vector<GraphPlot> plots_;
    std::vector<CursorPos> cursors_;
    AxisScale xScale_;
    AxisScale yScale_;
    int nextHandle_;
};

struct StripTrace {
    int color = 0;
    std::deque<double> y; // oldest first, at most pointsPerScreen values
};

// What a strip chart shows: the last pointsPerScreen values of each trace.
class StripModel {
  public:
    StripModel();

    static constexpr int kMaxTraces = 64;
    static constexpr int kMinPointsPerScreen = 2;
    int numTraces() const { return static_cast<int>(traces_.size()); }
    // A changed trace count starts the chart empty, as the interleaving changes meaning;
    // setting the same count again keeps the history. False outside 1..kMaxTraces.
    bool setNumTraces(int count);
    int pointsPerScreen() const { return pointsPerScreen_; }
    // Drops the oldest values beyond the new width. False below kMinPointsPerScreen.
    bool setPointsPerScreen(int points);
    bool scrollContinuous() const { return scrollContinuous_; }
    void setScrollContinuous(bool on) { scrollContinuous_ = on; }

    // Traces are numbered from 1.
    bool setTraceColor(int trace, int color);
    const std::vector<StripTrace>& traces() const { return traces_; }

    // Appends count values read at values[start + k * (skip + 1)], interleaved by trace.
    // False, with nothing appended, for a negative argument or a count that is no whole
    // number of rows.
    bool append(const double* values, int count, int start, int skip);

    void setScale(const AxisScale& scale) { yScale_ = scale; }
    const AxisScale& scale() const { return yScale_; }
    AxisRange yRange() const;

  private:
    std::vector<StripTrace> traces_;
    int pointsPerScreen_ = 100;
    bool scrollContinuous_ = false;
    AxisScale yScale_;
};

} // namespace platform

// The graph control of the panel file: plots, rectangles and cursors over two value axes.
class GraphControl : public QWidget {
    Q_OBJECT
    Q_PROPERTY(double xMin READ xMin WRITE setXMin)
    Q_PROPERTY(double xMax READ xMax WRITE setXMax)
    Q_PROPERTY(double yMin READ yMin WRITE setYMin)
    Q_PROPERTY(double yMax READ yMax WRITE setYMax)
    Q_PROPERTY(int cursorCount READ cursorCount WRITE setCursorCount)
    Q_PROPERTY(QString cursorColors READ cursorColors WRITE setCursorColors)
    Q_PROPERTY(QString xLabel READ xLabel WRITE setXLabel)
    Q_PROPERTY(QString yLabel READ yLabel WRITE setYLabel)
    Q_PROPERTY(QString title READ title WRITE setTitle)
    Q_PROPERTY(QString backgroundColor READ backgroundColor WRITE setBackgroundColor)

  public:
    explicit GraphControl(QWidget* parent = nullptr);
    ~GraphControl() override;

    double xMin() const { return model_.scale(platform::Axis::X).manual.min; }
    double xMax() const { return model_.scale(platform::Axis::X).manual.max; }
    double yMin() const { return model_.scale(platform::Axis::Y).manual.min; }
    double yMax() const { return model_.scale(platform::Axis::Y).manual.max; }
    void setXMin(double v);
    void setXMax(double v);
    void setYMin(double v);
    void setYMax(double v);
    int cursorCount() const { return model_.cursorCount(); }
    void setCursorCount(int count);
    QString cursorColors() const { return cursorColors_; }
    void setCursorColors(const QString& colors);
    QString xLabel() const;
    void setXLabel(const QString& text);
    QString yLabel() const;
    void setYLabel(const QString& text);
    QString title() const;
    void setTitle(const QString& text);
    QString backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(const QString& color);

    const platform::GraphModel& model() const { return model_; }
    int plotXy(platform::XyPlot plot);
    int plotRectangle(const platform::RectPlot& rect);
    // handle -1: every plot. immediate: the chart follows before this returns.
    bool deletePlot(int handle, bool immediate);
    bool setCursor(int cursor, double x, double y);
    bool cursor(int cursor, double* x, double* y) const;
    void setScale(platform::Axis axis, const platform::AxisScale& scale);
    // The colour cursor n (from 1) is drawn in.
    int cursorColor(int cursor) const;

    QJsonObject toJson() const;

    QChart* chart() const { return chart_; }
    QChartView* chartView() const { return view_; }
    bool syncPending() const { return dirty_; }
    // Copies the model into the chart now instead of on the next event-loop turn.
    void syncNow();

  private:
    struct PlotSlot {
        QAreaSeries* area = nullptr; // rectangle: filled, with its frame
        QLineSeries* line = nullptr; // xy plot
    };
    struct CursorSlot {
        QLineSeries* line = nullptr;
        QScatterSeries* marker = nullptr;
    };

    void markDirty();
    void ensurePlotSlots(std::size_t count);
    void ensureCursorSlots(std::size_t count);
    void attach(QAbstractSeries* series);
    void fillRect(PlotSlot& slot, const platform::RectPlot& rect);
    void fillXy(PlotSlot& slot, const platform::XyPlot& plot);

    platform::GraphModel model_;
    QString cursorColors_;
    QList<int> cursorPalette_;
    QString backgroundColor_;
    QChartView* view_ = nullptr;
    QChart* chart_ = nullptr;
    QValueAxis* xAxis_ = nullptr;
    QValueAxis* yAxis_ = nullptr;
    std::vector<PlotSlot> plotSlots_;
    std::vector<CursorSlot> cursorSlots_;
    QList<QPointF> buffer_;
    QTimer syncTimer_;
    bool dirty_ = false;
};

// The strip chart control: traces that scroll to the left as values are appended.
class StripChartControl : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int numTraces READ numTraces WRITE setNumTraces)
    Q_PROPERTY(int pointsPerScreen READ pointsPerScreen WRITE setPointsPerScreen)
    Q_PROPERTY(double yMin READ yMin WRITE setYMin)
    Q_PROPERTY(double yMax READ yMax WRITE setYMax)
    Q_PROPERTY(QString title READ title WRITE setTitle)

  public:
    explicit StripChartControl(QWidget* parent = nullptr);
    ~StripChartControl() override;

    int numTraces() const { return model_.numTraces(); }
    bool setNumTraces(int count);
    int pointsPerScreen() const { return model_.pointsPerScreen(); }
    bool setPointsPerScreen(int points);
    double yMin() const { return model_.scale().manual.min; }
    double yMax() const { return model_.scale().manual.max; }
    void setYMin(double v);
    void setYMax(double v);
    QString title() const;
    void setTitle(const QString& text);
    bool scrollContinuous() const { return model_.scrollContinuous(); }
    void setScrollContinuous(bool on);

    const platform::StripModel& model() const { return model_; }
    bool setTraceColor(int trace, int color);
    bool append(const double* values, int count, int start, int skip);
    void setScale(const platform::AxisScale& scale);

    QJsonObject toJson() const;

    QChart* chart() const { return chart_; }
    QChartView* chartView() const { return view_; }
    bool syncPending() const { return dirty_; }
    void syncNow();

  private:
    void markDirty();

    platform::StripModel model_;
    QChartView* view_ = nullptr;
    QChart* chart_ = nullptr;
    QValueAxis* xAxis_ = nullptr;
    QValueAxis* yAxis_ = nullptr;
    std::vector<QLineSeries*> traceSeries_;
    QTimer syncTimer_;
    bool dirty_ = false;
};
