/*
 * Moves the parameter record to and from the panels by walking kParamTable, whose rows name the
 * panel, control, width and form of a field. Reading goes control, conversion, record; showing
 * goes the other way, after the record's limits have been applied. Both directions convert
 * calibration values with the same slope scale and refill the static threshold curve, so the curve
 * follows the record.
 */
#include "gui/panelvalues.h"

#include <cmath>

#include "com232/identify.h"
#include "com232/livedata.h"
#include "com232/profile.h"
#include "com232/record.h"
#include "common/state.h"
#include "gui/graphs.h"
#include "panel_ids.h"
#include "platform/ui.h"

namespace {
// The panel handle of a panel of the table.
int handleOf(int panel) {
    // The table holds panel identifiers, but the control calls need the handles of the loaded
    // panels.
    switch (panel) {
    case PANEL:
        return pHandle;
    case PARA1:
        return pPara1;
    case PARA2:
        return pPara2;
    case CALIB:
        return pCalib;
    default:
        return 0;
    }
}

// A 16-bit field is read as the word its control holds, a 32-bit one shown as it is as an
// unsigned value; the calibration values come in single precision in panel form.
void readControl(const ParamRow& r, std::uint32_t slopeScale) {
    const int panel = handleOf(r.panel);
    // Converted rows go through float and ParamStoredValue(), the counterpart of ParamShownValue()
    // in showControl(). A change to one needs the other, or a value would shift on each round
    // trip.
    if (r.shown != ShownAs::Stored) {
        float shown = 0.0f;
        GetCtrlVal(panel, r.control, &shown);
        SetParamValue(parameter, r, ParamStoredValue(r, static_cast<double>(shown), slopeScale));
    } else if (r.kind == ParamKind::Word) {
        // The variable matches the width of the control's value, and the record's present value is
        // its start.
        auto word = static_cast<std::uint16_t>(ParamValue(parameter, r));
        GetCtrlVal(panel, r.control, &word);
        SetParamValue(parameter, r, word);
    } else {
        unsigned value = ParamValue(parameter, r);
        GetCtrlVal(panel, r.control, &value);
        SetParamValue(parameter, r, value);
    }
}

void showControl(const ParamRow& r, std::uint32_t slopeScale) {
    const int panel = handleOf(r.panel);
    const std::uint32_t value = ParamValue(parameter, r);
    if (r.shown != ShownAs::Stored)
        SetCtrlVal(panel, r.control, static_cast<double>(ParamShownValue(r, value, slopeScale)));
    else if (r.kind == ParamKind::Word)
        SetCtrlVal(panel, r.control, static_cast<int>(value));
    else
        SetCtrlVal(panel, r.control, static_cast<unsigned>(value));
}

constexpr int kGrey = MakeColor(160, 160, 160);
constexpr int kGreen = MakeColor(0, 255, 0);
} // namespace

void FillStaticThreshold(std::uint16_t videoThreshold) {
    const auto level =
        static_cast<std::uint16_t>(static_cast<unsigned>(ADCMAX) * videoThreshold / 100u);
    thdArray.fill(level);
}

void ApplyRecordLimits() {
    // Changes the record itself, not just what is shown; the sizes of the present sensor set the
    // bounds.
    ApplyParamLimits(parameter, LimitSizes{ccdvirtpixel, ccdsubpixel});
}

void ShowCalibrationValues() {
    const std::uint32_t k = CalSlopeScale();
    for (const ParamRow& r : kParamTable)
        if (r.panel == CALIB) showControl(r, k);
}

void GetPanelValues() {
    const std::uint32_t k = CalSlopeScale();
    for (const ParamRow& r : kParamTable)
        if (r.panel != 0) readControl(r, k);
    FillStaticThreshold(parameter.set1.videoThreshold);
}

void SetPanelValues() {
    // Must come first, so that the controls, cursors and tolerance band below all show the limited
    // values.
    ApplyRecordLimits();
    const std::uint32_t k = CalSlopeScale();
    for (const ParamRow& r : kParamTable)
        if (r.panel != 0) showControl(r, k);

    const ParameterSet1& s = parameter.set1;
    FillStaticThreshold(s.videoThreshold);
    SetAxisScalingMode(pHandle, PANEL_GRAPHEdges, VAL_XAXIS, VAL_MANUAL, 1.0, ccdvirtpixel);
    PlotVIDEOCurve(adcbuf, s.thresholdSource == 0 ? thdArray : thdArrayEE, xArray);
    SetGraphCursor(pHandle, PANEL_GRAPHEdges, 2, s.edgeLeft, 0.75);
    SetGraphCursor(pHandle, PANEL_GRAPHEdges, 3, s.edgeRight, 0.75);
    PlotRectangle(pHandle, PANEL_GRAPHEdges, 0.0, 0.0, ccdvirtpixel, 1.0, kGrey, kGrey);
    // Signed, because the band may start left of the axis: setpoint 10 with tolerance 30 gives
    // -20.
    const int left = static_cast<int>(s.setpoint) - static_cast<int>(s.tolerance);
    const int right = static_cast<int>(s.setpoint) + static_cast<int>(s.tolerance);
    // Drawn after the full-height grey background, which would otherwise cover it.
    PlotRectangle(pHandle, PANEL_GRAPHEdges, left, 0.0, right, 0.25, kGreen, kGreen);
}
