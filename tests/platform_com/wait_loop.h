// The wait loop the program's modules use around a reply.
#pragma once

#include "platform/timing.h"
#include "platform/ui.h"

struct WaitResult {
    double elapsed;
    int passes;
};

template <class Done> WaitResult waitAsTheProgramDoes(Done done, double timeout) {
    const double t0 = Timer();
    int passes = 0;
    while (!done()) {
        ++passes;
        ProcessSystemEventsUntil(t0 + timeout);
        if (Timer() - t0 > timeout) break;
    }
    return {Timer() - t0, passes};
}
