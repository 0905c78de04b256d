// What a graph control shows, read back: the xy plots in the order they were drawn. Plain C++.
#pragma once

#include <vector>

// Number of xy plots on the graph (rectangles not counted), or a negative code as the other
// graph functions give it.
int GetGraphXYPlotCount(int panel, int control);
// The points of xy plot `index` (0 = the first drawn). 0 on success, negative otherwise.
int GetGraphXYPlot(int panel, int control, int index, std::vector<double>* x,
                   std::vector<double>* y);
