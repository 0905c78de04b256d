/*
 * Brings the numeric displays and the edge graph up to date from the global measurement values.
 * The numbers go first, then the old plots are deleted, the cursors are placed, and red bars and
 * green tolerance bands are drawn in sub-pixel coordinates. The call also writes to a global: it
 * can replace anaMin.
 */
#include "gui/display.h"

#include "com232/identify.h"
#include "com232/livedata.h"
#include "com232/profile.h"
#include "com232/record.h"
#include "common/state.h"
#include "panel_ids.h"
#include "platform/ui.h"

namespace {
constexpr int kRed = MakeColor(255, 0, 0);
constexpr int kGreen = MakeColor(0, 255, 0);

void bar(double x0, double x1) {
    PlotRectangle(pHandle, PANEL_GRAPHEdges, x0, 0.25, x1, 1.0, kRed, kRed);
}
void band(int x0, int x1) {
    PlotRectangle(pHandle, PANEL_GRAPHEdges, x0, 0.0, x1, 0.35, kGreen, kGreen);
}

// Writes a display only when it shows another value: each write repaints the box and the
// group behind it, and the run loop comes here some 25 times a second.
void show(int panel, int control, double value) {
    // A failed read falls through to the write.
    double shown = 0.0;
    if (GetCtrlVal(panel, control, &shown) == 0 && shown == value) return;
    SetCtrlVal(panel, control, value);
}

// Left end below zero becomes 1; right end beyond the last sub-pixel becomes ccdsubpixel.
void clippedBand(int x0, int x1) {
    if (x0 < 0) x0 = 1;
    if (x1 > static_cast<int>(ccdsubpixel) - 1) x1 = ccdsubpixel;
    band(x0, x1);
}
} // namespace

std::uint16_t MeasuredPosition(std::uint16_t evalMode, std::uint16_t left, std::uint16_t right) {
    if (evalMode == 0) return left;
    if (evalMode == 1) return right;
    // In the remaining modes a missing edge, given as 0, yields position 1 rather than half of the
    // other edge.
    if (left == 0 || right == 0) return 1;
    // An odd sum rounds down: edges 100 and 103 give 101.
    return static_cast<std::uint16_t>((static_cast<unsigned>(left) + right) / 2);
}

void PlotVIDEOBarGraph() {
    const ParameterSet1& s = parameter.set1;
    std::uint16_t p = MeasuredPosition(s.evalMode, Ledge, Redge);

    show(pHandle, PANEL_NUMLeftEdge, Ledge);
    show(pHandle, PANEL_NUMRightEdge, Redge);
    show(pHandle, PANEL_NUMValue2, Mvalue);
    show(pHandle, PANEL_NUMValue, Mvalue);
    // Signed: with the calibration's offset a small measured value gives a negative size.
    show(pHandle, PANEL_NUMValueMicrometre, static_cast<std::int32_t>(umValue));
    show(pHandle, PANEL_NUMTolerance, s.tolerance);
    show(pHandle, PANEL_NUMAnalogMax, anaMax);
    // Changes the global itself, so later readers see 1 too.
    if (anaMin == ccdsubpixel) anaMin = 1;
    show(pHandle, PANEL_NUMAnalogMin, anaMin);

    int ticked = 0;
    GetCtrlVal(pCalib, CALIB_CheckStep1, &ticked);
    if (ticked == 1) show(pCalib, CALIB_NUMValueObject1, Mvalue);
    // Cleared again so that a failed read cannot carry over the tick of step 1.
    ticked = 0;
    GetCtrlVal(pCalib, CALIB_CheckStep2, &ticked);
    if (ticked == 1) show(pCalib, CALIB_NUMValueObject2, Mvalue);

    SetAxisScalingMode(pHandle, PANEL_GRAPHEdges, VAL_XAXIS, VAL_MANUAL, 1.0, ccdsubpixel);
    SetGraphCursor(pHandle, PANEL_GRAPHEdges, 2, s.edgeLeft, 0.75);
    SetGraphCursor(pHandle, PANEL_GRAPHEdges, 3, s.edgeRight, 0.75);
    // The delayed draw leaves the repaint to the plots that follow, so the graph need not appear
    // empty in between.
    DeleteGraphPlot(pHandle, PANEL_GRAPHEdges, VAL_ALL_PLOTS, VAL_DELAYED_DRAW);

    // The axis limits come after pixB and pixE, so the cursor stays on the graph whatever those
    // two hold.
    if (p < pixB) p = pixB;
    if (p > pixE) p = pixE;
    if (p == 0) p = 1;
    if (p > ccdsubpixel) p = ccdsubpixel;
    SetGraphCursor(pHandle, PANEL_GRAPHEdges, 1, p, 0.75);

    // With a single edge, the order of mvstart and mvend decides which side of it is filled.
    if (edcnt == 1 && mvstart < mvend) {
        bar(Ledge, pixE);
    } else if (edcnt == 1) {
        bar(1, Ledge);
    } else {
        bar(1, Ledge);
        bar(Redge, pixE);
    }

    const int sp = s.setpoint;
    const int tol = s.tolerance;
    // Two bands, each tol wide, lie half a setpoint either side of the centre: position 500,
    // setpoint 200 and tolerance 20 give 390-410 and 590-610. The other modes draw one band of
    // twice the tolerance around the setpoint.
    if (s.evalMode == 2) {
        if (edcnt > 0) {
            const int pos = p;
            clippedBand(pos - sp / 2 - tol / 2, pos - sp / 2 + tol / 2);
            band(pos + sp / 2 - tol / 2, pos + sp / 2 + tol / 2);
        }
    } else {
        clippedBand(sp - tol, sp + tol);
    }
}
