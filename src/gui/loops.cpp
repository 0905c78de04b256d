/*
 * Runs the two live loops that poll the sensor and draw its answers, and handles the buttons
 * around them. The run loop sends the next request before drawing the frame it has, feeding the
 * strip chart; the video loop fetches a frame and a curve in turn and draws both. They share
 * stop_flag: the stop button only sets it, and the loop leaves at its next check, then restores
 * the buttons and flushes the line. Requests from other buttons get their turn at the cycle
 * boundary inside each loop.
 */
#include "gui/loops.h"

#include <algorithm>
#include <cstdint>

#include "com232/frames.h"
#include "com232/identify.h"
#include "com232/link.h"
#include "com232/livedata.h"
#include "com232/record.h"
#include "com232/rs232.h"
#include "common/events.h"
#include "common/state.h"
#include "gui/display.h"
#include "gui/graphs.h"
#include "panel_ids.h"
#include "platform/com.h"
#include "platform/timing.h"
#include "platform/ui.h"

namespace {
void dim(int control, int dimmed) {
    SetCtrlAttribute(pHandle, control, ATTR_DIMMED, dimmed);
}

// Sets the target variable and all three radio buttons together, so the panel shows the target in
// use.
void forceRamTarget() {
    SetCtrlVal(pHandle, PANEL_RBTRam, 1);
    target = RAM;
    SetCtrlVal(pHandle, PANEL_RBTEeprom, 0);
    SetCtrlVal(pHandle, PANEL_RBTFile, 0);
}

void showStrip(bool strip) {
    SetCtrlAttribute(pHandle, PANEL_GRAPHVideo, ATTR_VISIBLE, strip ? 0 : 1);
    SetCtrlAttribute(pHandle, PANEL_STRIPRaw, ATTR_VISIBLE, strip ? 1 : 0);
}

constexpr int kDarkGreen = MakeColor(0, 128, 0);
constexpr int kBlack = MakeColor(0, 0, 0);
constexpr int kRed = MakeColor(255, 0, 0);
} // namespace

// With sp 1000 and tol 20 the range is 800..1200; mv 1300 lies outside, so high becomes 1400. From
// tol 50 on the half width is 4 * tol, which also starts at 200, so the view does not jump at the
// switch.
void StripZoomRange(int sp, int tol, int mv, int virt, int* low, int* high) {
    if (tol < 50) {
        *low = sp - 200;
        *high = sp + 200;
        if (mv > *high) *high = mv + 100;
        if (mv < *low) *low = mv - 100;
    } else {
        *low = sp - 4 * tol;
        *high = sp + 4 * tol;
        if (mv > *high) *high = mv + 200;
        if (mv < *low) *low = mv - 200;
    }
    // Clamped after the widening, so the margin cannot leave 1..virt - 1: with virt 1250 the 1400
    // above becomes 1249.
    if (*high > virt - 1) *high = virt - 1;
    if (*low < 1) *low = 1;
}

void PlotRAWGraphX8() {
    const ParameterSet1& s = parameter.set1;
    const double analog = AnalogOutputValue(s.analogMode);
    // Drops the oldest row by moving the rest one row forward. The ranges overlap, which std::copy
    // allows because the destination starts before the source.
    std::copy(arrayNORM.begin() + STRIP_ROW_VALUES, arrayNORM.end(), arrayNORM.begin());
    std::fill(arrayNORM.end() - STRIP_ROW_VALUES, arrayNORM.end(), 0.0);

    const int virt = ccdvirtpixel;
    int low = 0, high = 0;
    StripZoomRange(s.setpoint, s.tolerance, Mvalue, virt, &low, &high);
    int upper = s.setpoint + s.tolerance;
    int lower = s.setpoint - s.tolerance;
    if (upper > virt - 1) upper = virt - 1;
    if (lower < 1) lower = 1;

    // The freed last row takes the newest values. Their order here fixes the trace order and must
    // match the colours below.
    double* row = arrayNORM.data() + (STRIP_ROWS - 1) * STRIP_ROW_VALUES;
    row[0] = upper;
    row[1] = lower;
    row[2] = s.setpoint;
    row[3] = Mvalue;
    row[4] = analog;

    SetCtrlAttribute(pHandle, PANEL_STRIPRaw, ATTR_POINTS_PER_SCREEN, 101);
    SetCtrlAttribute(pHandle, PANEL_STRIPRaw, ATTR_STRIP_SCROLL_CONTINUOUS, 1);
    int zoom = 0;
    GetCtrlVal(pHandle, PANEL_SWITCHStripZoom, &zoom);
    // Switch at 0 shows the whole sensor, otherwise the range computed above.
    if (zoom == 0)
        SetAxisScalingMode(pHandle, PANEL_STRIPRaw, VAL_LEFT_YAXIS, VAL_MANUAL, 0.0, virt);
    else
        SetAxisScalingMode(pHandle, PANEL_STRIPRaw, VAL_LEFT_YAXIS, VAL_MANUAL, low, high);
    // Tolerance limits green, setpoint black, measured value and analog output red; traces are
    // numbered from 1, hence t + 1.
    const int colours[] = {kDarkGreen, kDarkGreen, kBlack, kRed, kRed};
    for (int t = 0; t < 5; ++t)
        SetTraceAttribute(pHandle, PANEL_STRIPRaw, t + 1, ATTR_TRACE_COLOR, colours[t]);
    SetCtrlAttribute(pHandle, PANEL_STRIPRaw, ATTR_NUM_TRACES, 5);
    // The whole history is plotted again each time, not just the new row.
    PlotStripChart(pHandle, PANEL_STRIPRaw, arrayNORM.data(), static_cast<int>(arrayNORM.size()), 0,
                   0);
}

void PushRUN() {
    showStrip(true);
    dim(PANEL_BTNVideo, 1);
    dim(PANEL_BTNRun, 1);
    forceRamTarget();
    // Lives until the function returns, so the cancel and flush at the end are still covered.
    const SensorLink::LoopScope holdsTheLine(Link());
    // One request for the whole run: a reply to the first request that comes late still
    // keeps the run going, as the flags would.
    LinkRequest live(Link(), ReplyKind::Frame);
    PushGETRAW(live);
    double last = Timer();
    stop_flag = 0;
    for (;;) {
        // The reply's values first: the next request carries the setpoint and tolerance it
        // brought. The next request then goes out, and the frame is drawn while the sensor
        // answers it; the bytes on the line are those of drawing first.
        const bool draw = graph_flag == 1;
        const auto drawFrame = [draw] {
            if (!draw) return;
            PlotVIDEOBarGraph();
            PlotRAWGraphX8();
            graph_flag = 0;
        };
        if (draw) CopyPPtoRAWVars();
        // A new request goes out only after a reply, so the loop keeps to the sensor's pace. A
        // pass without one just draws and waits.
        if (rx_flag == 1) {
            // Requests of buttons pressed meanwhile go out here, between two cycles.
            Link().cycleBoundary();
            if (stop_flag != 0) {
                // The normal drawing comes after the send, which a stop skips; without this call
                // the last frame would not be shown.
                drawFrame();
                break;
            }
            Link().flush();
            CopyVarsToPP(0);
            FillTxBuf(CMD_GETRAW, 0, pp.data());
            // Cleared before the send, so that the answer to the new request cannot be wiped out.
            // Restarting the clock here gives each request its own full timeout.
            rx_flag = 0;
            last = Timer();
            nBytesW = live.send(szWriteBuf.data());
        }
        drawFrame();
        // last moves only when a request is sent, so it grows old when replies stay away.
        if (WaitExpired(last, live)) {
            ShowStatusText(FailText("Timeout RS232-Line!"));
            RaiseEvent("timeout", "", "no reply to the live request");
            stop_flag = 1;
            break;
        }
        WaitPass(last, TIMEOUT);
        // Catches a stop that came during the drawing or the wait, before another cycle starts.
        if (stop_flag != 0) break;
    }
    // Gives up the request still open, then clears the flags and the line so that no late reply is
    // taken for one of the next loop.
    live.cancel();
    rx_flag = 0;
    Link().flush();
    graph_flag = 0;
    dim(PANEL_BTNVideo, 0);
    dim(PANEL_BTNRun, 0);
    dim(PANEL_BTNGet, 0);
}

void PushSTOP() {
    stop_flag = 1;
    dim(PANEL_BTNRun, 0);
    dim(PANEL_BTNVideo, 0);
    dim(PANEL_BTNGet, 0);
}

void PushVIDEO() {
    showStrip(false);
    dim(PANEL_BTNVideo, 1);
    dim(PANEL_BTNRun, 1);
    dim(PANEL_BTNGet, 1);
    const SensorLink::LoopScope holdsTheLine(Link());
    stop_flag = 0;
    // The body runs at least once, which the single pass below relies on.
    do {
        // A failed frame ends the loop instead of being tried again.
        if (PushGETRAW() == 1) {
            CopyPPtoRAWVars();
            ReadCurve(src_flag);
            PlotVIDEOBarGraph();
            std::uint16_t source = 0;
            GetCtrlVal(pPara2, PARA2_SWITCHThresholdSource, &source);
            // trk_flag picks the curves: at 1 the sensor data against thdArray0, with the laser
            // power field updated; at 2 adbuf100 against adcbuf; otherwise the data against the
            // threshold source chosen on the panel.
            if (trk_flag == 1) {
                SetCtrlVal(pPara2, PARA2_NEDITLaserPower, dynpow);
                PlotVIDEOCurve(adcbuf, thdArray0, xArray);
            } else if (trk_flag == 2) {
                PlotVIDEOCurve(adbuf100, adcbuf, xArray);
            } else {
                // A raised act_flag asks for one pass: the curve is still plotted, then the loop
                // ends.
                if (act_flag > 0) {
                    stop_flag = 1;
                    act_flag = 0;
                }
                PlotVIDEOCurve(adcbuf, source == 0 ? thdArray : thdArrayEE, xArray);
            }
        } else {
            stop_flag = 1;
        }
        ProcessSystemEvents();
        // Requests of buttons pressed meanwhile go out here, between two passes.
        Link().cycleBoundary();
    } while (stop_flag == 0);
    dim(PANEL_BTNVideo, 0);
    dim(PANEL_BTNRun, 0);
    dim(PANEL_BTNGet, 0);
    Link().flush();
}

// A start pressed while a stopped loop still finishes its pass waits for the loop's end.
int CC_BTNRun(int panel, int control, int event, void*, int, int) {
    if (event != EVENT_COMMIT) return 0;
    if (QueueWhileLoopRuns(CC_BTNRun, panel, control, event)) return 0;
    PushRUN();
    return 0;
}

int CC_BTNStop(int, int, int event, void*, int, int) {
    // Reacts to the click itself, not to the commit the start buttons wait for.
    if (event != EVENT_LEFT_CLICK) return 0;
    stop_flag = 1;
    dim(PANEL_BTNRun, 0);
    dim(PANEL_BTNVideo, 0);
    Delay(0.1);
    return 0;
}

int CC_BTNVideo(int panel, int control, int event, void*, int, int) {
    if (event != EVENT_COMMIT) return 0;
    if (QueueWhileLoopRuns(CC_BTNVideo, panel, control, event)) return 0;
    // PushVIDEO() does not set the target itself, unlike PushRUN(), so it happens here.
    forceRamTarget();
    src_flag = 0;
    PushVIDEO();
    return 0;
}
