/*
 * Calibrates the sensor from two objects of known size. Ticking a box activates calibration,
 * accepting an object stores its measured value and size as a pair, the fit draws a line through
 * both pairs, and saving sends slope and offset to the sensor. Each step enables the button of the
 * next, with flagstep1 and flagstep2 holding back the fit until both pairs exist. The requests go
 * through SensorFunctionExchange, which blocks for the reply; calibExchange then copies the
 * returned coefficients into parameter.set2. oldMode carries the evaluation mode from the
 * activation to the save or the discard.
 */
#include "popup/calib.h"

#include <algorithm>
#include <cstdint>

#include "com232/link.h"
#include "com232/livedata.h"
#include "com232/record.h"
#include "com232/rs232.h"
#include "common/access.h"
#include "common/state.h"
#include "gui/loops.h"
#include "gui/panelvalues.h"
#include "gui/unsent.h"
#include "panel_ids.h"
#include "platform/com.h"
#include "platform/fit.h"
#include "platform/timing.h"
#include "platform/ui.h"

std::uint16_t flagstep1 = 0, flagstep2 = 0;
std::uint16_t oldMode = 0;
std::array<double, 2> pixel = {241.0, 662.0};
std::array<double, 2> umeter = {7960.0, 21960.0};
double slopeval = 0.0;
double interval = 0.0;

namespace {
// oldMode holds a mode worth restoring only after an activation has saved it; a stop
// without one must not overwrite the user's evaluation mode with a stale value.
bool modeSaved = false;

void dim(int control, int dimmed) {
    SetCtrlAttribute(pCalib, control, ATTR_DIMMED, dimmed);
}

void showStatus(const char* text) {
    SetStatusBuffer(text);
    ShowStatus();
}

// The sensor answers with its slope and offset in data words 0 and 1.
void takeCoefficients(const PPBlock& reply) {
    parameter.set2.calSlope = reply[0];
    parameter.set2.calOffset = reply[1];
}

void restoreEvalMode() {
    if (modeSaved) parameter.set1.evalMode = oldMode;
}

// Argument 1 activates calibration, 2 saves and 0 stops it. Without an answer the coefficients in
// the record are left alone and the result is 0.
int calibExchange(std::uint16_t argument, std::span<const std::uint16_t> leadingWords = {}) {
    PPBlock reply{};
    if (!SensorFunctionExchange(CMD_CALIB, argument, leadingWords, &reply)) return 0;
    takeCoefficients(reply);
    return 1;
}

// Box `own` was just changed by the user; `other` is the second box.
void stepBoxChanged(int own, int other, int ownAccept, int otherAccept) {
    // The boxes exclude each other, so at most one accept button is enabled and a measured value
    // cannot be credited to the wrong object.
    int ticked = 0;
    GetCtrlVal(pCalib, own, &ticked);
    if (ticked) {
        SetCtrlVal(pCalib, other, 0);
        dim(ownAccept, 0);
        dim(otherAccept, 1);
    } else {
        dim(CALIB_ButtonAcceptObject1, 1);
        dim(CALIB_ButtonAcceptObject2, 1);
    }
    if (calib_flag == 0) {
        // Set before the call because ActivateCalibration processes events and may run the
        // measuring loop; a box changed meanwhile must not activate a second time.
        calib_flag = 1;
        ActivateCalibration();
    }
}

void acceptObject(std::size_t index, int sizeControl, int box, int button) {
    (index == 0 ? flagstep1 : flagstep2) = 1;
    // Read as 16 bits, so a size is a whole number of micrometres up to 65535.
    std::uint16_t size = 0;
    GetCtrlVal(pCalib, sizeControl, &size);
    // The pair takes the live value as it stands at the click, so the object must already be in
    // place.
    pixel[index] = Mvalue;
    umeter[index] = size;
    if (flagstep1 == 1 && flagstep2 == 1) dim(CALIB_ButtonDoFit, 0);
    // An accepted object is locked by dimming its box and button; CC_DiscardCalibration opens the
    // boxes again.
    dim(box, 1);
    dim(button, 1);
    SetCtrlVal(pCalib, box, 0);
}
} // namespace

int SensorFunctionExchange(std::uint16_t command, std::uint16_t argument,
                           std::span<const std::uint16_t> leadingWords, PPBlock* reply) {
    // Of the calibration exchanges only saving notes its command in the record.
    if (command != CMD_CALIB || argument == 2) parameter.command = command;
    parameter.argument = argument;
    // The limit keeps the copy within the frame's data words. Words of pp beyond the copied ones
    // go out with the values they already had, and an empty span sends pp unchanged.
    const std::size_t n = std::min(leadingWords.size(), std::size_t{FRAME_DATA_WORDS});
    std::copy_n(leadingWords.begin(), n, pp.begin());
    FillTxBuf(command, argument, pp.data());
    // Only the frame that echoes the command answers it; a live frame would otherwise be
    // taken for the coefficients.
    const auto exchange =
        protocol::SensorFunction(Link(), command, argument, PPWords(), [](int written) {
            NoteSent(written);
            ShowStatusText("Reset Max/Min values...");
        });
    const int answered = exchange.replied() ? 1 : 0;
    // This has to come before the copy below: pp carried the request out, and it holds the reply's
    // words only once the frame has been taken in.
    if (answered) RX_Receive_Function(exchange.frame);
    if (answered && reply != nullptr) *reply = pp;
    if (!answered) showStatus(FailText("Timeout-RS-232..."));
    return answered;
}

bool CalibrationSensorForm(double slope, double offset, std::uint32_t k, std::uint32_t* calSlope,
                           std::uint32_t* calOffset) {
    // With k = 1000 a slope of 33.25 becomes 33250 and fits, while a slope of 70 becomes 70000 and
    // is refused. Both outputs are written even then, so callers must test the result before using
    // them.
    const double s = slope * k;
    const double o = offset + YOFFSET;
    *calSlope = ToSensorForm(s);
    *calOffset = ToSensorForm(o);
    // Compared before the wrap so that a negative value is refused, not sent wrapped.
    const auto fits = [](double v) { return v > -1.0 && v < 65536.0; };
    // The open bounds admit fractions that truncate into range: -0.4 gives 0 and 65535.9 gives
    // 65535. A NaN fails both comparisons and is refused.
    return fits(s) && fits(o);
}

int ActivateCalibration() {
    // Without an answer nothing below happens: no mode is saved and the boxes and the drop-down
    // stay as they are.
    if (!calibExchange(1)) return 0;
    showStatus("Calibration activated!");
    ShowCalibrationValues();
    // Saved before the drop-down is set to 2, since the next read of the panels would replace
    // evalMode with that value.
    oldMode = parameter.set1.evalMode;
    modeSaved = true;
    SetCtrlVal(pPara1, PARA1_DROPEvalMode, 2);
    ProcessSystemEvents();
    dim(CALIB_CheckStep1, 0);
    dim(CALIB_CheckStep2, 0);
    // The run loop runs inside this call, so live values keep coming while the user works.
    if (stop_flag == 1) PushRUN();
    return 0;
}

int CC_CheckStep1(int, int, int event, void*, int, int) {
    if (event == EVENT_VAL_CHANGED)
        stepBoxChanged(CALIB_CheckStep1, CALIB_CheckStep2, CALIB_ButtonAcceptObject1,
                       CALIB_ButtonAcceptObject2);
    return 0;
}

int CC_CheckStep2(int, int, int event, void*, int, int) {
    if (event == EVENT_VAL_CHANGED)
        stepBoxChanged(CALIB_CheckStep2, CALIB_CheckStep1, CALIB_ButtonAcceptObject2,
                       CALIB_ButtonAcceptObject1);
    return 0;
}

int CC_ButtonAcceptObject1(int, int, int event, void*, int, int) {
    if (event == EVENT_COMMIT)
        acceptObject(0, CALIB_NEDITSizeObject1, CALIB_CheckStep1, CALIB_ButtonAcceptObject1);
    return 0;
}

int CC_ButtonAcceptObject2(int, int, int event, void*, int, int) {
    if (event == EVENT_COMMIT)
        acceptObject(1, CALIB_NEDITSizeObject2, CALIB_CheckStep2, CALIB_ButtonAcceptObject2);
    return 0;
}

int CC_ButtonDoFit(int, int, int event, void*, int, int) {
    if (event != EVENT_COMMIT) return 0;
    std::array<double, 2> fitted{};
    double mse = 0.0;
    // Two points determine the line exactly. The start-up pairs (241, 7960) and (662, 21960) give
    // a slope of 14000 / 421, about 33.254, and an offset of about -54.25. Equal measured values
    // leave no slope to compute.
    const int status =
        LinFit(pixel.data(), umeter.data(), 2, fitted.data(), &slopeval, &interval, &mse);
    // Dimmed before the status is looked at, so a refused fit cannot be repeated on the same
    // pairs; both boxes are locked by then, and discarding opens them for new objects.
    dim(CALIB_ButtonDoFit, 1);
    if (status != 0) {
        showStatus("Fit refused: both objects gave the same measured value!");
        return 0;
    }
    SetCtrlVal(pCalib, CALIB_NUMFitSlope, slopeval);
    SetCtrlVal(pCalib, CALIB_NUMFitOffset, interval);
    std::uint32_t s = 0, o = 0;
    // Here s and o only decide whether saving is allowed. The save computes them again with the
    // scale that applies at that moment.
    if (!CalibrationSensorForm(slopeval, interval, CalSlopeScale(), &s, &o)) {
        showStatus("Fit refused: slope or offset outside the sensor's range!");
        return 0;
    }
    dim(CALIB_ButtonSaveCalValues, 0);
    return 0;
}

int CC_ButtonSaveCalValues(int panel, int control, int event, void*, int, int) {
    if (event != EVENT_COMMIT) return 0;
    if (RefusedInOperatorMode(panel, control)) return 0;
    std::uint32_t s = 0, o = 0;
    if (!CalibrationSensorForm(slopeval, interval, CalSlopeScale(), &s, &o)) {
        showStatus("Fit refused: slope or offset outside the sensor's range!");
    } else {
        parameter.set2.calSlope = s;
        parameter.set2.calOffset = o;
        // The request carries the slope in word 1 and the offset in word 2, behind a zero, whereas
        // the reply has them in words 0 and 1. The range check above ensures that the masks cut
        // nothing off.
        const std::uint16_t words[] = {0, static_cast<std::uint16_t>(s & 0xFFFF),
                                       static_cast<std::uint16_t>(o & 0xFFFF)};
        if (calibExchange(2, words)) {
            showStatus("New Calibration values in activated in RAM!");
            ShowCalibrationValues();
            NoteCalibrationInSensor();
            restoreEvalMode();
            SetCtrlVal(pPara1, PARA1_DROPEvalMode, 2);
            for (int c : {CALIB_ButtonAcceptObject1, CALIB_ButtonAcceptObject2, CALIB_CheckStep1,
                          CALIB_CheckStep2, CALIB_ButtonDoFit})
                dim(c, 1);
            SetCtrlVal(pCalib, CALIB_CheckStep1, 0);
            SetCtrlVal(pCalib, CALIB_CheckStep2, 0);
            // Cleared so that the next fit needs two newly accepted objects.
            flagstep1 = flagstep2 = 0;
        }
    }
    // Dimmed after success and failure alike; a successful fit enables it again.
    dim(CALIB_ButtonSaveCalValues, 1);
    ProcessSystemEvents();
    return 0;
}

int CC_DiscardCalibration(int, int, int event, void*, int, int) {
    if (event != EVENT_COMMIT) return 0;
    // Only a request to stop: a loop started by ActivateCalibration may be running beneath this
    // callback and cannot end before it returns.
    stop_flag = 1;
    if (calibExchange(0)) {
        showStatus("Calibration stopped successfully!");
        ShowCalibrationValues();
        if (modeSaved) {
            restoreEvalMode();
            SetCtrlVal(pPara1, PARA1_DROPEvalMode, oldMode);
        }
        ProcessSystemEvents();
    }
    // From here on the page is reset even if the sensor did not answer, so the user can always
    // leave it.
    for (int c : {CALIB_ButtonAcceptObject1, CALIB_ButtonAcceptObject2, CALIB_ButtonDoFit,
                  CALIB_ButtonSaveCalValues})
        dim(c, 1);
    dim(CALIB_CheckStep1, 0);
    dim(CALIB_CheckStep2, 0);
    SetCtrlVal(pCalib, CALIB_CheckStep1, 0);
    SetCtrlVal(pCalib, CALIB_CheckStep2, 0);
    flagstep1 = flagstep2 = 0;
    // With this at 0, the next change of a box activates calibration afresh.
    calib_flag = 0;
    modeSaved = false;

    SetCtrlVal(pHandle, PANEL_TOGGBTN_Para1, 1);
    SetCtrlVal(pHandle, PANEL_TOGGBTN_Para2, 0);
    SetCtrlVal(pHandle, PANEL_TOGGBTN_Calib, 0);
    HidePanel(pPara2);
    HidePanel(pCalib);
    DisplayPanel(pPara1);
    return 0;
}

void RegisterCalibrationCallbacks() {
    RegisterCtrlCallback("CC_CheckStep1", CC_CheckStep1);
    RegisterCtrlCallback("CC_CheckStep2", CC_CheckStep2);
    RegisterCtrlCallback("CC_ButtonAcceptObject1", CC_ButtonAcceptObject1);
    RegisterCtrlCallback("CC_ButtonAcceptObject2", CC_ButtonAcceptObject2);
    RegisterCtrlCallback("CC_ButtonDoFit", CC_ButtonDoFit);
    RegisterCtrlCallback("CC_ButtonSaveCalValues", CC_ButtonSaveCalValues);
    RegisterCtrlCallback("CC_DiscardCalibration", CC_DiscardCalibration);
}

// The pairs repeat the initial values at the top of the file; change both places together.
void ResetCalibrationState() {
    flagstep1 = flagstep2 = 0;
    oldMode = 0;
    pixel = {241.0, 662.0};
    umeter = {7960.0, 21960.0};
    slopeval = interval = 0.0;
    modeSaved = false;
}
