/*
 * Reads the xy curves of a graph control back: both functions turn panel and control numbers into
 * the control's model, then walk its plots in stored order and pass over the rectangles.
 */
#include "graph_read.h"

#include "platform/graph_widgets.h"
#include "platform/internal.h"

namespace {
constexpr int kNoControl = -1;
constexpr int kWrongKind = -2;
constexpr int kBadArgument = -3;

const platform::GraphModel* modelOf(int panel, int control, int* error) {
    QWidget* w = platform::ctrlWidget(panel, control);
    if (!w) {
        *error = kNoControl;
        return nullptr;
    }
    auto* g = qobject_cast<GraphControl*>(w);
    if (!g) {
        *error = kWrongKind;
        return nullptr;
    }
    return &g->model();
}
} // namespace

int GetGraphXYPlotCount(int panel, int control) {
    int error = 0;
    const platform::GraphModel* m = modelOf(panel, control, &error);
    if (!m) return error;
    int n = 0;
    for (const auto& p : m->plots())
        if (p.kind == platform::GraphPlot::Kind::Xy) ++n;
    return n;
}

int GetGraphXYPlot(int panel, int control, int index, std::vector<double>* x,
                   std::vector<double>* y) {
    int error = 0;
    const platform::GraphModel* m = modelOf(panel, control, &error);
    if (!m) return error;
    if (!x || !y || index < 0) return kBadArgument;
    int n = 0;
    for (const auto& p : m->plots()) {
        if (p.kind != platform::GraphPlot::Kind::Xy) continue;
        // The counter moves on for xy plots only: with xy, rectangle, xy stored, index 1 gives the
        // third plot.
        if (n++ == index) {
            *x = p.xy.x;
            *y = p.xy.y;
            return 0;
        }
    }
    // Reached when index is not below the number of xy plots; x and y keep what they held.
    return kBadArgument;
}
