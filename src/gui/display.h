// The measurement display: the eight numeric displays and the edge graph.
#pragma once

#include <cstdint>

// Measured position on the edge graph for the evaluation mode.
std::uint16_t MeasuredPosition(std::uint16_t evalMode, std::uint16_t left, std::uint16_t right);

void PlotVIDEOBarGraph();
