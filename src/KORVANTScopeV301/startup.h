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
// Runs the event loop, then closes the port and discards the panels. Returns 0.
int RunAndShutDown();

// Where the panel file is: beside the program, else in the installed data directory.
std::string FindPanelFile();

// Gives every module's state the values it has before start-up (tests use this).
void ResetAllState();
