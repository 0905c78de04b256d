/*
 * Ties the parameter fields to the controls that show them and passes those controls to the
 * platform's edit marks. The list of controls is looked up by field name on each call, so the
 * panels have to be loaded first. The platform keeps the marks and the count; this code supplies
 * the controls, the sensor's values and the wording.
 */
#include "gui/unsent.h"

#include "common/state.h"
#include "compare/paramimage.h"
#include "panel_ids.h"
#include "platform/ui.h"
#include "platform/ui_captions.h"
#include "platform/ui_marks.h"

namespace {
struct ParameterControl {
    int panel;
    int control;
};

// Every field of the parameter sets that a panel shows, by the control that shows it.
std::vector<ParameterControl> ParameterControls() {
    std::vector<ParameterControl> out;
    for (const ParamField& f : ParamFields()) {
        ParameterControl c{};
        if (FindCtrlNamed(f.name, &c.panel, &c.control)) out.push_back(c);
    }
    return out;
}

void ShowCount(int count) {
    SetCtrlVal(pHandle, PANEL_TEXTUnsent, UnsentCountText(count).c_str());
}
} // namespace

std::string UnsentCountText(int count) {
    if (count <= 0) return {};
    return std::to_string(count) + (count == 1 ? " change not sent" : " changes not sent");
}

void WatchParameterEdits() {
    for (const ParameterControl& c : ParameterControls()) WatchUnsentEdits(c.panel, c.control);
    SetUnsentCountCallback(ShowCount);
    // Shows the starting count without waiting for the callback.
    ShowCount(CountUnsentEdits());
}

std::vector<std::string> ParameterSnapshot() {
    std::vector<std::string> out;
    for (const ParameterControl& c : ParameterControls())
        out.push_back(CtrlValueSnapshot(c.panel, c.control));
    return out;
}

void NoteParametersInSensor() {
    for (const ParameterControl& c : ParameterControls()) NoteSensorValue(c.panel, c.control);
}

// Values are matched to controls by position, so the snapshot must come from ParameterSnapshot
// with the same panels loaded. If the lengths differ, the surplus on either side is left out.
void NoteParametersInSensor(const std::vector<std::string>& snapshot) {
    const std::vector<ParameterControl> controls = ParameterControls();
    for (std::size_t i = 0; i < controls.size() && i < snapshot.size(); ++i)
        NoteSensorValue(controls[i].panel, controls[i].control, snapshot[i]);
}

// Edits in the other parameter controls stay marked, because storing the calibration does not send
// them.
void NoteCalibrationInSensor() {
    NoteSensorValue(pCalib, CALIB_NEDITCalSlope);
    NoteSensorValue(pCalib, CALIB_NEDITCalOffset);
}
