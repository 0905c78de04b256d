/*
 * Draws a curve in red and its threshold in dark green against shared x values, on a y axis fixed
 * at 0 to YAXISMAX. Old plots are deleted first because PlotXY adds to those already there.
 */
#include "gui/graphs.h"

#include "com232/profile.h"
#include "common/state.h"
#include "panel_ids.h"
#include "platform/ui.h"

void PlotVIDEOCurve(const Curve& video, const Curve& threshold,
                    const std::array<double, CURVE_LEN>& x) {
    SetAxisScalingMode(pHandle, PANEL_GRAPHVideo, VAL_LEFT_YAXIS, VAL_MANUAL, 0.0, YAXISMAX);
    DeleteGraphPlot(pHandle, PANEL_GRAPHVideo, VAL_ALL_PLOTS, VAL_IMMEDIATE_DRAW);
    PlotXY(pHandle, PANEL_GRAPHVideo, x.data(), video.data(), CURVE_LEN, 5, 10, 0, 1, VAL_RED);
    PlotXY(pHandle, PANEL_GRAPHVideo, x.data(), threshold.data(), CURVE_LEN, 5, 10, 0, 1,
           VAL_DK_GREEN);
}
