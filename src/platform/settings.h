// Remembered settings: what the tool keeps from one run to the next (the last port, the
// main window's place, the page shown, the folders of the file dialogs, and whatever else
// asks for a key). Plain C++: the modules above include no Qt header.
#pragma once

#include <string>
#include <vector>

#include "platform/runtime.h"

namespace platform {

// ---- where they live ------------------------------------------------------------------------
// Until one of these is called nothing is remembered: every value reads as its fallback and
// setting one does nothing, so tests and scripted sessions play the same each time.
//
// The user's own settings file (korvant-scope/korvant-scope.ini in the desktop's
// configuration folder).
bool UseUserSettings(std::string* error = nullptr);
// An INI file of the caller's choice. A file that does not exist yet is created on the
// first SyncSettings. A file that exists but cannot be read, or is no settings file, is
// left alone: the result is false with the reason, and nothing is remembered.
bool UseSettingsFile(const std::string& path, std::string* error = nullptr);
// Nothing remembered, as at start.
void UseNoSettings();
// The file the settings are kept in; empty while nothing is remembered.
std::string SettingsFile();

// ---- values ---------------------------------------------------------------------------------
// Keys are "group/name". A value that is missing, or not a number where one is asked for,
// gives the fallback.
std::string SettingValue(const std::string& key, const std::string& fallback);
int SettingValue(const std::string& key, int fallback);
void SetSettingValue(const std::string& key, const std::string& value);
void SetSettingValue(const std::string& key, int value);
void RemoveSetting(const std::string& key);
// Writes what changed. False, with the reason, when the file cannot be written.
bool SyncSettings(std::string* error = nullptr);

// ---- what the tool remembers ----------------------------------------------------------------
// The main window's place, kept as "x,y,width,height". It is restored only where a screen
// is now; a fixed-size window keeps its size.
void RememberWindowPlace(int panel);
void RestoreWindowPlace(int panel);

// The start directory of a file dialog: the folder last used in a dialog of that title,
// else the folder last used in any file dialog, else `fallback`; a folder that is gone is
// passed over.
std::string RememberedDialogFolder(const std::string& title, const std::string& fallback);
void RememberDialogFolder(const std::string& title, const std::string& folder);

// `ports` with the entry for `device` moved to the front (it becomes port 1); unchanged
// when no entry has that device, so a remembered port that is gone is passed over.
std::vector<ComPortEntry> PortRememberedFirst(std::vector<ComPortEntry> ports,
                                              const std::string& device);
// Pseudo-terminals get their numbers afresh each time; remembering one means nothing.
bool IsPseudoTerminal(const std::string& device);

} // namespace platform
