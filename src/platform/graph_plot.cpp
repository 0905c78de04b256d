/*
 * Copies the caller's points into an XyPlot and adds it to the graph control, leaving every style
 * field at its default; the caller may free its arrays afterwards.
 */
#include "platform/graph_plot.h"

#include "platform/graph_widgets.h"
#include "platform/internal.h"

int PlotXYValues(int panel, int control, const double* x, const double* y, int count, int color) {
    QWidget* w = platform::ctrlWidget(panel, control);
    if (!w) return -1;
    auto* g = qobject_cast<GraphControl*>(w);
    if (!g) return -2;
    if (!x || !y || count < 1 || !platform::isRgbColor(color)) return -3;
    platform::XyPlot p;
    const auto n = static_cast<std::size_t>(count);
    p.x.assign(x, x + n);
    p.y.assign(y, y + n);
    p.color = color;
    return g->plotXy(std::move(p));
}
