// Time services: seconds from a fixed start, on the steady clock or the virtual clock.
#pragma once

double Timer();
// Waits without dispatching user-interface events; bytes arriving meanwhile are held for
// the next event processing.
int Delay(double seconds);
