// What a person reads for a control: the name the panels give it and the text it shows for a
// value. For lists and dialogs that speak of controls (Compare), never of their names in code.
#pragma once

#include <string>

// The loaded panel and control named `name` (the control's name in the panel file). False
// when no loaded panel holds such a control.
bool FindCtrlNamed(const char* name, int* panel, int* control);
// The control's caption: its accessible name where the panel file gives one, else the text
// of the label that is its buddy, a button's text or a group box's title; empty when none.
std::string CtrlCaption(int panel, int control);
// The text the control shows for `value`: a ring's item, a switch's on or off text. Empty
// for a control that shows the number itself (or a value it has no item for).
std::string CtrlValueText(int panel, int control, int value);
