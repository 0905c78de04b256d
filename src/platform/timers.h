// Timers on the user-interface thread: the callback runs from event processing (the event
// loop or a wait), on the steady clock or on the virtual one. Plain C++.
#pragma once

#include <functional>

// Calls fn every `interval` seconds until StopTimer. Returns the timer's id (> 0), or 0 for
// an interval that is not a positive number.
int StartTimer(double interval, std::function<void()> fn);
// Calls fn once, `delay` seconds from now (0: from the next event processing).
int StartSingleShot(double delay, std::function<void()> fn);
// A timer may stop itself from its own callback; an unknown id does nothing.
void StopTimer(int id);
bool TimerActive(int id);
