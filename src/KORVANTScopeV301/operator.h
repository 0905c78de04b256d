// Operator mode: the tool reads and watches, but nothing it does writes to the sensor or to
// a parameter file (Send to RAM, EEPROM or a file, Teach, storing the calibration, the
// automatic functions) until the engineer's password unlocks it for the session. A lock
// changes no panel value: edits not yet sent stay as they are.
#pragma once

#include <string>

#include "common/access.h" // WritesLocked, RefusedInOperatorMode

// At start: --operator, or the setting access/operator.
void SetOperatorMode(bool on);
bool OperatorModeFromSettings();
// After the panels are loaded and the menu is installed: dims the write controls with the
// reason as their tooltip, and puts Unlock / Lock into the menu.
void InstallOperatorMode();
// Unlocks with the right password (the status line says what happened either way).
bool UnlockWithPassword(const std::string& password);
void LockWrites();
// --set-engineer-password: reads the password (hidden on a terminal, else one line of
// standard input), keeps its salted hash in the settings. The exit code.
int SetEngineerPasswordFromInput();

constexpr const char* kOperatorSetting = "access/operator";
constexpr const char* kPasswordSetting = "access/engineer_password";
