// The desktop tool's sensor on the plant's broker (--publish CONFIG): the same publisher as
// korvant-ctl publish, fed by the tool's own link and run loop.
#pragma once

#include <string>

// Reads the configuration (the keys of korvant-ctl publish; the ID is that of its first
// `sensor` line, its device ignored, else "desk") and the password file, before the window
// is there. False with `error` set.
bool ReadDesktopPublisherConfig(const std::string& config, std::string* error);
// Opens the spool and connects; false with `error` set.
bool StartDesktopPublisher(std::string* error);
// The offline status and what is on the way, a few seconds at most.
void StopDesktopPublisher();
