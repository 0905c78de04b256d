// Start-up, the start values of the globals, and the orderly end.
#pragma once

#include <string>

void InitVars();
int CC_PANEL(int panel, int event, void* callbackData, int eventData1, int eventData2);

// Binds every callback of the program by its name.
void RegisterCallbacks();

// Steps up to showing the panels: load the panels, take the program directory, give the
// globals their start values, open port `com` and run the connect sequence, place and show.
// The run-time must be initialised. Returns 0, or -1 when a panel cannot be loaded.
int StartUp(const std::string& panelFile);
// Runs the event loop, remembers the page shown and the window's place, then closes the
// port and discards the panels. Returns 0.
int RunAndShutDown();

// ---- remembered between runs (platform/settings.h keeps them) ------------------------------
// Shows the page shown at the end of the last run, by its toggle; nothing when that page
// is shown already or the panel file has no toggle for it.
void RestoreShownPage();
void RememberShownPage();
// Remembers the device of port `com` as the port to put first next time, when a person
// chose it: any port but 1, or port 1 when it was named on the command line
// (firstPortNamed). Pseudo-terminals are not remembered.
void RememberPortInUse(bool firstPortNamed);
// The device remembered by RememberPortInUse, or empty.
std::string RememberedPort();

// Where the panel file is: beside the program, else in the installed data directory.
std::string FindPanelFile();

// Gives every module's state the values it has before start-up (tests use this).
void ResetAllState();
