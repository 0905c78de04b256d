// The graph functions of ui.h. Every one returns, besides its own result:
//   -1  the panel or the control does not exist
//   -2  the control is not of the kind the function draws on (graph or strip chart)
//   -3  an argument is out of range (cursor number, plot handle, axis, colour, count, range)
#include "platform/graph_widgets.h"
#include "platform/internal.h"
#include "platform/ui.h"

#include <cmath>

namespace {

constexpr int kNoControl = -1;
constexpr int kWrongKind = -2;
constexpr int kBadArgument = -3;

template <typename Control> Control* lookUp(int panel, int control, int* error) {
    QWidget* w = platform::ctrlWidget(panel, control);
    if (!w) {
        *error = kNoControl;
        return nullptr;
    }
    auto* c = qobject_cast<Control*>(w);
    if (!c) *error = kWrongKind;
    return c;
}

bool finite(double a, double b) {
    return std::isfinite(a) && std::isfinite(b);
}

} // namespace

int PlotXY(int panel, int control, const double* x, const unsigned short* y, int count,
           int plotStyle, int pointStyle, int lineStyle, int pointFrequency, int color) {
    int error = 0;
    auto* g = lookUp<GraphControl>(panel, control, &error);
    if (!g) return error;
    if (!x || !y || count < 1 || !platform::isRgbColor(color)) return kBadArgument;
    platform::XyPlot p;
    const auto n = static_cast<std::size_t>(count);
    p.x.assign(x, x + n);
    p.y.assign(y, y + n);
    p.color = color;
    p.plotStyle = plotStyle;
    p.pointStyle = pointStyle;
    p.lineStyle = lineStyle;
    p.pointFrequency = pointFrequency;
    return g->plotXy(std::move(p));
}

int PlotRectangle(int panel, int control, double x0, double y0, double x1, double y1,
                  int frameColor, int fillColor) {
    int error = 0;
    auto* g = lookUp<GraphControl>(panel, control, &error);
    if (!g) return error;
    if (!finite(x0, y0) || !finite(x1, y1) || !platform::isRgbColor(frameColor) ||
        !platform::isRgbColor(fillColor))
        return kBadArgument;
    return g->plotRectangle({x0, y0, x1, y1, frameColor, fillColor});
}

int SetGraphCursor(int panel, int control, int cursor, double x, double y) {
    int error = 0;
    auto* g = lookUp<GraphControl>(panel, control, &error);
    if (!g) return error;
    if (!finite(x, y) || !g->setCursor(cursor, x, y)) return kBadArgument;
    return 0;
}

int GetGraphCursor(int panel, int control, int cursor, double* x, double* y) {
    int error = 0;
    auto* g = lookUp<GraphControl>(panel, control, &error);
    if (!g) return error;
    if (!x || !y || !g->cursor(cursor, x, y)) return kBadArgument;
    return 0;
}

int DeleteGraphPlot(int panel, int control, int plotHandle, int redraw) {
    int error = 0;
    auto* g = lookUp<GraphControl>(panel, control, &error);
    if (!g) return error;
    if (redraw != VAL_DELAYED_DRAW && redraw != VAL_IMMEDIATE_DRAW) return kBadArgument;
    if (plotHandle != VAL_ALL_PLOTS && plotHandle < 1) return kBadArgument;
    return g->deletePlot(plotHandle, redraw == VAL_IMMEDIATE_DRAW) ? 0 : kBadArgument;
}

// A manual range must be finite with min < max; a bad one is refused and the axis keeps its
// range. Autoscale ignores min and max and keeps the manual range for a later switch back.
int SetAxisScalingMode(int panel, int control, int axis, int scaling, double min, double max) {
    QWidget* w = platform::ctrlWidget(panel, control);
    if (!w) return kNoControl;
    if (scaling != VAL_MANUAL && scaling != VAL_AUTOSCALE) return kBadArgument;
    if (scaling == VAL_MANUAL && (!finite(min, max) || !(min < max))) return kBadArgument;
    auto next = [&](platform::AxisScale s) {
        s.autoscale = scaling == VAL_AUTOSCALE;
        if (!s.autoscale) s.manual = {min, max};
        return s;
    };
    if (auto* g = qobject_cast<GraphControl*>(w)) {
        if (axis != VAL_XAXIS && axis != VAL_LEFT_YAXIS) return kBadArgument;
        const auto a = axis == VAL_XAXIS ? platform::Axis::X : platform::Axis::Y;
        g->setScale(a, next(g->model().scale(a)));
        return 0;
    }
    if (auto* s = qobject_cast<StripChartControl*>(w)) {
        // The strip chart's x axis is its screen width, set through ATTR_POINTS_PER_SCREEN.
        if (axis != VAL_LEFT_YAXIS) return kBadArgument;
        s->setScale(next(s->model().scale()));
        return 0;
    }
    return kWrongKind;
}

int PlotStripChart(int panel, int control, const double* values, int count, int start, int skip) {
    int error = 0;
    auto* s = lookUp<StripChartControl>(panel, control, &error);
    if (!s) return error;
    return s->append(values, count, start, skip) ? 0 : kBadArgument;
}

int SetTraceAttribute(int panel, int control, int trace, int attribute, int value) {
    int error = 0;
    auto* s = lookUp<StripChartControl>(panel, control, &error);
    if (!s) return error;
    if (attribute != ATTR_TRACE_COLOR) return kBadArgument;
    return s->setTraceColor(trace, value) ? 0 : kBadArgument;
}
