// Marks on controls: edits not yet sent to the sensor (a coloured frame around the control),
// and controls locked for a reason (dimmed whatever the program asks, the reason as their
// tooltip). Plain C++: the modules above include no Qt header.
#pragma once

#include <string>

// ---- edits not yet sent ----------------------------------------------------------------------
// The control holds a value of the sensor. It is marked whenever its value differs from the
// one last noted as the sensor's; before any is noted it is never marked.
int WatchUnsentEdits(int panel, int control);
// The control's current value (or `snapshot`, taken earlier) is now the sensor's.
int NoteSensorValue(int panel, int control);
int NoteSensorValue(int panel, int control, const std::string& snapshot);
// The control's value as NoteSensorValue takes it; empty when there is no such control.
std::string CtrlValueSnapshot(int panel, int control);
// 1 when the control is marked, 0 when not, negative when it does not exist.
int IsUnsentEdit(int panel, int control);
// The number of marked controls.
int CountUnsentEdits();
// Called with the count whenever it changes.
void SetUnsentCountCallback(void (*callback)(int count));

// ---- locks -------------------------------------------------------------------------------------
// A locked control is dimmed whatever ATTR_DIMMED says, and its tooltip is `reason`. Unlocked,
// it takes the dimmed state last asked for and its own tooltip again.
int LockCtrl(int panel, int control, const char* reason);
int UnlockCtrl(int panel, int control);
// 1 when locked, 0 when not, negative when the control does not exist.
int IsCtrlLocked(int panel, int control);
