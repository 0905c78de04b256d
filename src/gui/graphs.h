// The video graph.
#pragma once

#include "com232/livedata.h"

// Point i of both curves is drawn at x[i].
void PlotVIDEOCurve(const Curve& video, const Curve& threshold,
                    const std::array<double, CURVE_LEN>& x);
