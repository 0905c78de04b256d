#include "popup/para.h"

#include <cstdint>

#include "com232/livedata.h"
#include "common/state.h"
#include "gui/graphs.h"
#include "gui/panelvalues.h"
#include "panel_ids.h"
#include "platform/ui.h"

int CC_NEDITTolerance(int, int, int event, void*, int, int) {
    if (event != EVENT_VAL_CHANGED) return 0;
    unsigned tolerance = 0;
    GetCtrlVal(pPara1, PARA1_NEDITTolerance, &tolerance);
    SetCtrlVal(pHandle, PANEL_NUMTolerance, tolerance);
    return 0;
}

int CC_DROPhardware(int, int, int event, void*, int, int) {
    if (event != EVENT_COMMIT) return 0;
    int selection = 0;
    GetCtrlVal(pPara1, PARA1_DROPhardware, &selection);
    // These hardware variants take no tolerance setting.
    const int noTolerance = selection == 1 || selection == 3;
    SetCtrlAttribute(pPara1, PARA1_NEDITTolerance, ATTR_DIMMED, noTolerance);
    return 0;
}

int CC_SLIDEVideoThreshold(int, int, int event, void*, int, int) {
    if (event != EVENT_VAL_CHANGED) return 0;
    std::uint16_t level = 0;
    GetCtrlVal(pPara2, PARA2_SLIDEVideoThreshold, &level);
    // A preview: the record's videoThreshold follows at the next read of the panels, and the
    // static curve is shown whichever curve the sensor is set to use.
    FillStaticThreshold(level);
    PlotVIDEOCurve(adcbuf, thdArray, xArray);
    return 0;
}
