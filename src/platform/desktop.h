// What a desktop program is expected to offer beside its panels: keys for the main
// window's buttons, a menu, an About box, and a light or dark look. Plain C++.
#pragma once

#include <string>
#include <vector>

namespace platform {

// Does what a person's click on the named control does: the same press and release, so the
// same callbacks with the same events. False, doing nothing, when the panel has no such
// control or a person could not click it now (hidden, dimmed, behind an open dialog).
bool ClickControl(int panel, const std::string& controlName);

// The name of the child panel of `panel` that is shown ("PARA2"); empty when none is.
std::string ShownChildPanel(int panel);

// One key of the main window and the control it clicks.
struct KeyCommand {
    const char* keys;    // "F5", "Ctrl+G"
    const char* control; // control name on the main panel
    bool groupStart;     // a separator before it in the menu
};
// F5 Run, F6 Video, Esc Stop, Ctrl+G Get, Ctrl+S Send, Ctrl+1 ... Ctrl+4 the pages.
const std::vector<KeyCommand>& MainWindowKeys();

// Binds MainWindowKeys() on the top-level panel (a key whose control the panel lacks is left
// out), Ctrl+Q as closing the window does, and puts a menu button with the same commands and
// an About box into the panel's top right corner. The About box names the program, its
// version, its licence and the firmware text of the connected sensor.
void InstallMainWindowCommands(int panel, const std::string& program, const std::string& version);
// Opens the About box of that panel's window (the menu's About entry).
void ShowAboutBox(int panel);
// The About box's text.
std::string AboutText();

// The firmware text the connect sequence read on `port`, for the About box; an empty text
// when it could not be read. Closing or losing the port forgets it.
void NoteSensorFirmwareText(int port, const char* text);
std::string SensorFirmwareText();

// The program as the desktop knows it: the application name (the window class), the
// desktop entry's name (without ".desktop") and the window icon. Call before the first
// window is shown.
constexpr const char* kProgramName = "korvant-scope";
constexpr const char* kDesktopFileName = "org.korvant.scope";
void SetProgramIdentity();

// The Fusion style with "system": the desktop's palette, "light": Fusion's own light
// palette, "dark": a dark one. On any dark palette a toggle that is pressed in shows a tint
// of the highlight colour. False for any other name.
bool ApplyStyle(const std::string& name);
const std::vector<std::string>& StyleNames();

} // namespace platform
