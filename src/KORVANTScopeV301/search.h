// Finding the sensor: the echo check on every listed port in turn, and the connect
// sequence on the first port that answers it well.
#pragma once

// Callback of the Search button beside the port selector. A running loop is stopped
// first; the search runs once the loop has let go of the line.
int CC_BTNSearch(int panel, int control, int event, void* callbackData, int eventData1,
                 int eventData2);

// Probes port 1..n of the port list, one open at a time, with the sensor's line settings
// and time-out, showing a progress popup with a Cancel button. Each probed port's item in
// the port selector gets a tooltip with the outcome. The first port with a good echo
// becomes the port in use (selector, com) and gets the connect sequence. Cancelled, or
// with no port answering, the port in use is as before: open again if it was open, the
// selector and the reconnect watch unchanged.
void SearchForSensor();

void ResetSearchState();
