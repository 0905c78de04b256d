// Curves whose y values are not whole numbers (fitted curves, control limits). Plain C++.
#pragma once

// Draws the points as a line; returns a plot handle (> 0) or a negative code as PlotXY does.
int PlotXYValues(int panel, int control, const double* x, const double* y, int count, int color);
