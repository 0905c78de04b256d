// Graph and strip-chart controls on Qt Charts. Each control keeps what the program plotted in
// a plain model; a model change only marks the chart dirty, and one sync at most per screen
// refresh copies the model into chart series taken from a pool, so fast redraw loops neither
// create and destroy chart objects nor draw frames nobody can see. A person can pause the
// display, read values under a crosshair, zoom, and save a chart as PNG or its data as CSV.
#pragma once

#include <QColor>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QList>
#include <QPointF>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <climits>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

QT_BEGIN_NAMESPACE
class QAbstractSeries;
class QAreaSeries;
class QChart;
class QChartView;
class QGraphicsLineItem;
class QGraphicsRectItem;
class QGraphicsSimpleTextItem;
class QLineSeries;
class QMenu;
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

// A tick spacing of 1, 2 or 5 times a power of ten that cuts r into about `ticks` steps.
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

// What both chart controls share: the chart and its view, the paced sync, and what a person
// does with a chart. The program's ranges stay in the model (and in `dump`); a zoom only
// changes what the axes show until it is reset.
class ChartControl : public QWidget {
    Q_OBJECT

  public:
    ~ChartControl() override;

    QChart* chart() const { return chart_; }
    QChartView* chartView() const { return view_; }
    bool syncPending() const { return dirty_; }
    // A sync is on its way: posted, or waiting for its pace.
    bool syncScheduled() const { return posted_ || paceTimer_.isActive(); }
    // Copies what is to be shown into the chart now instead of at the next paced sync.
    void syncNow();
    // Syncs done so far (each one repaints what changed). Those of the event loop come at most
    // once per screen refresh while the chart is on screen; syncNow() is not held back.
    int syncCount() const { return syncCount_; }
    // The shortest time between two syncs: one screen refresh.
    int syncIntervalMs() const;

    // A paused display keeps what it showed; the program's plots still reach the model.
    bool displayPaused() const { return frozen_; }
    void setDisplayPaused(bool paused);

    // The axes' ranges in data units: the zoom while there is one, else the program's.
    bool zoomed() const { return zoom_.has_value(); }
    platform::AxisRange shownRange(platform::Axis axis) const;
    // Refused (false) for a range that is not finite with min < max.
    bool zoomTo(const platform::AxisRange& x, const platform::AxisRange& y);
    // Zooms both axes about a point in data units: factor < 1 zooms in.
    void zoomAbout(QPointF value, double factor);
    void resetZoom();

    // The value under a point of the view widget, and the crosshair's text for it; nothing
    // outside the plot area.
    std::optional<QPointF> valueAt(QPoint viewPos) const;
    QString crosshairText() const;
    bool crosshairVisible() const;

    // The chart as shown, as a PNG image; the shown data as CSV (see csv()). False with the
    // reason, and no file left behind, when the file cannot be written.
    bool savePng(const QString& path, QString* error);
    bool saveCsv(const QString& path, QString* error);
    // The shown data as CSV text.
    virtual QString csv() const = 0;

    // The menu a right click opens; the caller owns it.
    QMenu* makeContextMenu(QWidget* parent);

    // How the context menu's save actions ask for a file: title and suggested file name in,
    // the chosen path out (empty: cancelled). A file dialog unless set.
    using FileChooser = std::function<QString(const QString& title, const QString& suggested)>;
    static void setFileChooser(FileChooser chooser);

  protected:
    explicit ChartControl(QWidget* parent);
    void markDirty();
    // A sync that must reach the chart before any repaint: the changes made before the
    // event loop turns again are drawn together with it.
    void syncBeforeNextPaint();
    // The program's ranges, which the axes show unless zoomed.
    virtual platform::AxisRange programRange(platform::Axis axis) const = 0;
    virtual void sync() = 0;
    // Keeps or drops a copy of the model for a paused display.
    virtual void freeze(bool on) = 0;
    void setAxesShown(const platform::AxisRange& x, const platform::AxisRange& y);

    bool event(QEvent* e) override;
    void showEvent(QShowEvent* e) override;

    QChart* chart_ = nullptr;
    QChartView* view_ = nullptr;
    QValueAxis* xAxis_ = nullptr;
    QValueAxis* yAxis_ = nullptr;

  private:
    friend class ChartView;
    bool deferred() const;
    void schedule();
    void pacedSync();
    void beforePaint();
    void pointerMoved(QPoint viewPos);
    void pointerLeft();
    void dragStarted(QPoint viewPos);
    void dragMoved(QPoint viewPos);
    void dragEnded(QPoint viewPos);
    void wheelTurned(QPoint viewPos, int steps);
    void exportWithDialog(bool png);
    void placeOverlays();
    void cacheStaticItems();

    bool dirty_ = false;
    bool posted_ = false;
    bool halfWay_ = false; // emptied by an immediate deletion, its next plots not yet in
    bool frozen_ = false;
    int syncCount_ = 0;
    qsizetype cachedItemCount_ = -1;
    bool rangesChanged_ = true;
    QElapsedTimer sinceSync_;
    QTimer paceTimer_;
    std::optional<std::pair<platform::AxisRange, platform::AxisRange>> zoom_;
    std::optional<QPoint> dragFrom_;
    QGraphicsLineItem* crossX_ = nullptr;
    QGraphicsLineItem* crossY_ = nullptr;
    QGraphicsRectItem* crossBox_ = nullptr;
    QGraphicsSimpleTextItem* crossText_ = nullptr;
    QGraphicsRectItem* band_ = nullptr;
    QGraphicsSimpleTextItem* pausedText_ = nullptr;
};

// The graph control of the panel file: plots, rectangles and cursors over two value axes.
class GraphControl : public ChartControl {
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
    // handle -1: every plot. immediate: the chart follows before this returns, and what is
    // plotted next, before the event loop turns, is drawn with it: the graph is never painted
    // empty in between.
    bool deletePlot(int handle, bool immediate);
    bool setCursor(int cursor, double x, double y);
    bool cursor(int cursor, double* x, double* y) const;
    void setScale(platform::Axis axis, const platform::AxisScale& scale);
    // The colour cursor n (from 1) is drawn in.
    int cursorColor(int cursor) const;

    QJsonObject toJson() const;
    // Header "plot,kind,x,y"; an xy plot gives a row per point, a rectangle two (its corners
    // as plotted), a cursor one (its number in the plot column). Plots count from 1 in the
    // order they are drawn.
    QString csv() const override;

  protected:
    platform::AxisRange programRange(platform::Axis axis) const override;
    void sync() override;
    void freeze(bool on) override;

  private:
    struct PlotSlot {
        QAreaSeries* area = nullptr; // rectangle: filled, with its frame
        QLineSeries* line = nullptr; // xy plot
    };
    struct CursorSlot {
        QLineSeries* line = nullptr;
        QScatterSeries* marker = nullptr;
    };

    const platform::GraphModel& shown() const { return frozenModel_ ? *frozenModel_ : model_; }
    void ensurePlotSlots(std::size_t count);
    void ensureCursorSlots(std::size_t count);
    void attach(QAbstractSeries* series);
    void fillRect(PlotSlot& slot, const platform::RectPlot& rect);
    void fillXy(PlotSlot& slot, const platform::XyPlot& plot);

    platform::GraphModel model_;
    std::optional<platform::GraphModel> frozenModel_;
    QString cursorColors_;
    QList<int> cursorPalette_;
    QString backgroundColor_;
    std::vector<PlotSlot> plotSlots_;
    std::vector<CursorSlot> cursorSlots_;
    QList<QPointF> buffer_;
};

// The strip chart control: traces that scroll to the left as values are appended. The traces
// are painted from their values by a layer of their own over the chart's axes and grid.
class StripChartControl : public ChartControl {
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

    // The traces as the chart last drew them: colour and points (x along the screen, y).
    struct ShownTrace {
        QColor color;
        QList<QPointF> points;
    };
    std::vector<ShownTrace> shownTraces() const;

    QJsonObject toJson() const;
    // Header "point,trace1,...,traceN"; a row per point on screen, oldest first, the point
    // being its position along the x axis (the newest at points per screen - 1).
    QString csv() const override;

  protected:
    platform::AxisRange programRange(platform::Axis axis) const override;
    void sync() override;
    void freeze(bool on) override;

  private:
    const platform::StripModel& shown() const { return frozenModel_ ? *frozenModel_ : model_; }

    platform::StripModel model_;
    std::optional<platform::StripModel> frozenModel_;
    class TraceLayer* layer_ = nullptr;
};
