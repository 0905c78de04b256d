/*
 * Keeps the controls that write to the sensor or to a parameter file locked until the engineer's
 * password is given. Two flags decide everything through WritesLocked, and applyLock carries their
 * state over to the controls and the menu text, so it has to run after each change of them once
 * the panels exist. SetOperatorMode comes first and only sets the flags; InstallOperatorMode then
 * adds the menu command and applies the lock. SetEngineerPasswordFromInput stands apart: it stores
 * the password's hash from the command line, without a window.
 */
#include "KORVANTScopeV301/operator.h"

#include <array>
#include <cstdio>

#include "com232/rs232.h"
#include "common/state.h"
#include "panel_ids.h"
#include "platform/password.h"
#include "platform/settings.h"
#include "platform/ui.h"
#include "platform/ui_access.h"
#include "platform/ui_marks.h"

namespace {
struct WriteControl {
    // A pointer, because the handle is a variable that is read at each use and not when the table
    // is built.
    int* panel;
    int control;
    const char* what; // "Send", ...
};

// Every control whose action writes to the sensor or to a parameter file.
const WriteControl kWriteControls[] = {
    {&pHandle, PANEL_BTNSend, "Send (to the sensor's RAM or EEPROM, or to a file)"},
    {&pHandle, PANEL_ButtonTeach, "Teach"},
    {&pCalib, CALIB_ButtonSaveCalValues, "Storing the calibration"},
    {&pPara2, PARA2_CBTNAutoPower, "The automatic laser power"},
    {&pPara2, PARA2_CBTNAutoTrackThreshold, "The threshold auto-tracking"},
    {&pPara2, PARA2_CBTNSaveThreshold, "Storing the threshold curve"},
};

bool operatorMode = false;
// Held in memory only, so each start in operator mode begins locked.
bool unlocked = false;
// 0 until InstallOperatorMode has added the command; applyLock then leaves the menu text alone.
int menuCommand = 0;

std::string tipFor(const WriteControl& c) {
    return std::string(c.what) +
           " is locked in operator mode. Menu > Unlock engineer functions asks for the "
           "engineer's password.";
}

// Sets every control from the current state, whatever it was before, so it can be called
// repeatedly.
void applyLock() {
    for (const WriteControl& c : kWriteControls) {
        if (WritesLocked())
            LockCtrl(*c.panel, c.control, tipFor(c).c_str());
        else
            UnlockCtrl(*c.panel, c.control);
    }
    if (menuCommand > 0)
        SetMenuCommandText(pHandle, menuCommand,
                           WritesLocked() ? "Unlock engineer functions…" : "Lock (operator mode)");
}

// One menu command serves both ways: it locks when writes are open and asks for the password when
// they are locked.
void menuChosen() {
    if (!WritesLocked()) {
        LockWrites();
        return;
    }
    std::array<char, 256> typed{};
    if (!PasswordPopup("Unlock engineer functions",
                       "The engineer's password unlocks Send, Teach, the calibration's store "
                       "and the automatic functions for this session.",
                       typed.data(), typed.size()))
        return;
    // The result is not needed here, since UnlockWithPassword reports success and failure in the
    // status line itself.
    UnlockWithPassword(typed.data());
    typed.fill('\0');
}

// The comparison is exact: "True" or "ON" counts as off.
bool truthy(const std::string& v) {
    return v == "1" || v == "true" || v == "yes" || v == "on";
}
} // namespace

void SetOperatorMode(bool on) {
    operatorMode = on;
    unlocked = false;
    menuCommand = 0;
}

bool OperatorModeFromSettings() {
    return truthy(platform::SettingValue(kOperatorSetting, std::string()));
}

bool WritesLocked() {
    return operatorMode && !unlocked;
}

void InstallOperatorMode() {
    if (!operatorMode) return;
    menuCommand = AddMenuCommand(pHandle, "Unlock engineer functions…", menuChosen);
    applyLock();
}

// True means refused, with the reason already in the status line. A control missing from
// kWriteControls is never refused, so a new one that writes must be added there.
bool RefusedInOperatorMode(int panel, int control) {
    if (!WritesLocked()) return false;
    for (const WriteControl& c : kWriteControls) {
        if (*c.panel != panel || c.control != control) continue;
        ShowStatusText(("Operator mode: " + std::string(c.what) +
                        " is locked (Menu: Unlock engineer "
                        "functions)")
                           .c_str());
        return true;
    }
    return false;
}

bool UnlockWithPassword(const std::string& password) {
    // With nothing locked the password is not looked at.
    if (!WritesLocked()) return true;
    const std::string stored = platform::SettingValue(kPasswordSetting, std::string());
    if (stored.empty()) {
        ShowStatusText("No engineer password is set (korvant-scope --set-engineer-password): "
                       "the engineer functions stay locked");
        return false;
    }
    if (!platform::PasswordMatches(password, stored)) {
        ShowStatusText("Wrong engineer password: the engineer functions stay locked");
        return false;
    }
    // The flag must change before applyLock, which reads it through WritesLocked.
    unlocked = true;
    applyLock();
    ShowStatusText("Engineer functions unlocked for this session");
    return true;
}

void LockWrites() {
    if (!operatorMode) return;
    unlocked = false;
    applyLock();
    ShowStatusText("Operator mode: writes to the sensor and to parameter files are locked");
}

// Returns the exit code for main: 0 when stored, 1 when saving failed, 2 when nothing was changed.
// Main selects the settings file beforehand.
int SetEngineerPasswordFromInput() {
    std::string file = platform::SettingsFile();
    if (file.empty()) {
        std::fputs("korvant-scope: no settings file to keep the password in\n", stderr);
        return 2;
    }
    std::string password;
    if (!platform::ReadPassword("Engineer password: ", &password)) {
        std::fputs("korvant-scope: no password given; nothing changed\n", stderr);
        return 2;
    }
    // Only a person typing is asked twice; piped input supplies a single line.
    if (platform::InputIsTerminal()) {
        std::string again;
        if (!platform::ReadPassword("The same once more: ", &again) || again != password) {
            std::fputs("korvant-scope: the two passwords differ; nothing changed\n", stderr);
            return 2;
        }
    }
    if (password.empty()) {
        std::fputs("korvant-scope: the password is empty; nothing changed\n", stderr);
        return 2;
    }
    platform::SetSettingValue(kPasswordSetting, platform::HashPassword(password));
    password.assign(password.size(), '\0');
    std::string error;
    // Main returns right after this function, so its own SyncSettings at the end is not reached
    // and the save has to happen here.
    if (!platform::SyncSettings(&error)) {
        std::fprintf(stderr, "korvant-scope: password not saved: %s\n", error.c_str());
        return 1;
    }
    std::fprintf(stderr, "korvant-scope: engineer password set (in %s)\n", file.c_str());
    return 0;
}
