/*
 * Redraws the video graph with the static threshold curve when the source switch is 0, otherwise
 * reads the curve stored in the sensor and draws that.
 */
#include "popup/threshold.h"

#include <cstdint>

#include "com232/livedata.h"
#include "common/state.h"
#include "gui/display.h"
#include "gui/graphs.h"
#include "panel_ids.h"
#include "platform/ui.h"

int GetEEThreshold() {
    std::uint16_t source = 0;
    GetCtrlVal(pPara2, PARA2_SWITCHThresholdSource, &source);
    if (source == 0) {
        PlotVIDEOBarGraph();
        PlotVIDEOCurve(adcbuf, thdArray, xArray);
        return 0;
    }
    src_flag = 1;
    ReadCurve(1);
    PlotVIDEOBarGraph();
    PlotVIDEOCurve(adcbuf, thdArrayEE, xArray);
    return 0;
}
