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
struct WordControl {
    int* panel;
    int control;
    std::uint16_t ParameterSet1::*field;
};
// The 16-bit controls, in the order they are read.
const WordControl kWordControls[] = {
    {&pHandle, PANEL_NEDITEdgeLeft, &ParameterSet1::edgeLeft},
    {&pHandle, PANEL_NEDITEdgeRight, &ParameterSet1::edgeRight},
    {&pHandle, PANEL_NEDITSetpoint, &ParameterSet1::setpoint},
    {&pPara1, PARA1_SWITCHSetting11, &ParameterSet1::setting11},
    {&pPara1, PARA1_DROPAnalogMode, &ParameterSet1::analogMode},
    {&pPara1, PARA1_SWITCHSetting2, &ParameterSet1::setting2},
    {&pPara1, PARA1_DROPEvalMode, &ParameterSet1::evalMode},
    {&pPara1, PARA1_NEDITTolerance, &ParameterSet1::tolerance},
    {&pPara1, PARA1_DROPhardware, &ParameterSet1::hardwareSelect},
    {&pPara1, PARA1_NEDITSetting8, &ParameterSet1::setting8},
    {&pPara1, PARA1_DROPSetting9, &ParameterSet1::setting9},
    {&pPara2, PARA2_NEDITLaserPower, &ParameterSet1::laserPower},
    {&pPara2, PARA2_SWITCHVideoGain, &ParameterSet1::videoGain},
    {&pPara2, PARA2_SLIDEVideoThreshold, &ParameterSet1::videoThreshold},
    {&pPara2, PARA2_SWITCHThresholdSource, &ParameterSet1::thresholdSource},
};

constexpr int kGrey = MakeColor(160, 160, 160);
constexpr int kGreen = MakeColor(0, 255, 0);
} // namespace

void FillStaticThreshold(std::uint16_t videoThreshold) {
    const auto level =
        static_cast<std::uint16_t>(static_cast<unsigned>(ADCMAX) * videoThreshold / 100u);
    thdArray.fill(level);
}

void ApplyRecordLimits() {
    ParameterSet1& s = parameter.set1;
    if (s.laserPower > 1000) s.laserPower = 500;
    if (s.setting11 > 1) s.setting11 = 0;
    if (s.videoThreshold > 950) s.videoThreshold = 950;
    if (s.videoThreshold < 10) s.videoThreshold = 10;
    if (s.analogMode > 7) s.analogMode = 0;
    if (s.setting2 > 1) s.setting2 = 1;
    if (s.evalMode > 3) s.evalMode = 0;
    if (s.tolerance > ccdvirtpixel) s.tolerance = ccdvirtpixel;
    if (s.tolerance == 0) s.tolerance = 1;
    if (s.setting9 > 2) s.setting9 = 0;
    if (s.edgeLeft > ccdsubpixel) s.edgeLeft = 1;
    if (s.edgeLeft == 0) s.edgeLeft = 1;
    if (s.edgeRight > ccdsubpixel) s.edgeRight = ccdsubpixel;
    if (s.edgeRight == 0) s.edgeRight = ccdsubpixel;
    if (s.hardwareSelect > 3) s.hardwareSelect = 3;
    if (s.setting8 > 1024) s.setting8 = 1024;
    if (s.thresholdSource > 1) s.thresholdSource = 1;
    if (parameter.set2.calSlope > 65534) parameter.set2.calSlope = SLOPEx1024;
    if (parameter.set2.calOffset > 60000) parameter.set2.calOffset = YOFFSET;
}

void ShowCalibrationValues() {
    const float slope = CalSlopePanelForm(parameter.set2.calSlope, CalSlopeScale());
    const float offset = CalOffsetPanelForm(parameter.set2.calOffset);
    SetCtrlVal(pCalib, CALIB_NEDITCalSlope, static_cast<double>(slope));
    SetCtrlVal(pCalib, CALIB_NEDITCalOffset, static_cast<double>(offset));
}

void GetPanelValues() {
    for (const WordControl& c : kWordControls)
        GetCtrlVal(*c.panel, c.control, &(parameter.set1.*c.field));
    float slope = 0.0f;
    float offset = 0.0f;
    GetCtrlVal(pCalib, CALIB_NEDITCalSlope, &slope);
    GetCtrlVal(pCalib, CALIB_NEDITCalOffset, &offset);
    parameter.set2.calSlope = ToSensorForm(static_cast<double>(slope) * CalSlopeScale());
    parameter.set2.calOffset = ToSensorForm(static_cast<double>(offset) + YOFFSET);
    FillStaticThreshold(parameter.set1.videoThreshold);
}

void SetPanelValues() {
    ApplyRecordLimits();
    const ParameterSet1& s = parameter.set1;
    for (const WordControl& c : kWordControls) SetCtrlVal(*c.panel, c.control, s.*c.field);
    ShowCalibrationValues();

    FillStaticThreshold(s.videoThreshold);
    SetAxisScalingMode(pHandle, PANEL_GRAPHEdges, VAL_XAXIS, VAL_MANUAL, 1.0, ccdvirtpixel);
    PlotVIDEOCurve(adcbuf, s.thresholdSource == 0 ? thdArray : thdArrayEE, xArray);
    SetGraphCursor(pHandle, PANEL_GRAPHEdges, 2, s.edgeLeft, 0.75);
    SetGraphCursor(pHandle, PANEL_GRAPHEdges, 3, s.edgeRight, 0.75);
    PlotRectangle(pHandle, PANEL_GRAPHEdges, 0.0, 0.0, ccdvirtpixel, 1.0, kGrey, kGrey);
    const int left = static_cast<int>(s.setpoint) - static_cast<int>(s.tolerance);
    const int right = static_cast<int>(s.setpoint) + static_cast<int>(s.tolerance);
    PlotRectangle(pHandle, PANEL_GRAPHEdges, left, 0.0, right, 0.25, kGreen, kGreen);
}
