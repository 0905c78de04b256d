// Event processing inside a wait, without panels: what the sensor link and korvant-ctl need.
#pragma once

// Dispatches what is pending and returns at once.
int ProcessSystemEvents();
// Dispatches what is pending; when nothing was pending, sleeps until the next event (a
// serial byte, a click, a timer) or until `deadline` (a Timer() value), whichever comes
// first. Every wait loop uses this so that waiting costs no CPU.
int ProcessSystemEventsUntil(double deadline);
