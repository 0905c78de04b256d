// Running without a person: the measurement run started, and the log opened, once the
// sensor is connected (--run, --log). The run starts again after the port came back.
#pragma once

#include <string>

struct UnattendedStart {
    bool run = false;
    std::string log; // empty: no log
};

// Called once the panels are shown; acts from the event loop on.
void StartUnattended(const UnattendedStart& start);
void ResetUnattendedState();
