// What the operator's lock needs of the user interface: a command in the main window's menu
// and a popup that asks for a password. Plain C++.
#pragma once

#include <cstddef>

// Adds a command to the menu of the window of `panel` (InstallMainWindowCommands), above the
// About entry. Returns its id (>= 1) or a negative code when the window has no menu.
int AddMenuCommand(int panel, const char* text, void (*run)());
int SetMenuCommandText(int panel, int command, const char* text);
// Asks for a password (typed hidden). 1 with the password in `password` when OK was pressed,
// 0 when cancelled (also by `answer-popup` of a scripted session).
int PasswordPopup(const char* title, const char* message, char* password, std::size_t size);
