// Run-time set-up that the Parts' services do not cover: the serial port list, the back
// end choice, scripted sessions and the hooks for lost ports. Plain C++.
#pragma once

#include <functional>
#include <string>
#include <vector>

class VirtualDevice;

namespace platform {

struct ComPortEntry {
    std::string device;      // path or name given to QSerialPort ("/dev/ttyUSB0", "COM3")
    std::string description; // for people: "FT232R USB UART", "simulated sensor"
};

// The machine's serial ports (Qt's port discovery) in a stable order.
std::vector<ComPortEntry> DiscoverComPorts();
// Port n of the Parts is entry n-1 of this list.
void SetComPortList(std::vector<ComPortEntry> ports);
const std::vector<ComPortEntry>& ComPortList();
// Text for the port selector: "ttyUSB0 — FT232R USB UART".
std::string ComPortLabel(const ComPortEntry& entry);

// Called once, on the user-interface thread after the current event, when an open port
// goes away (hang-up, device unplugged). The port is already closed.
using ComLostHandler = std::function<void(int port, const std::string& device)>;
void SetComLostHandler(ComLostHandler handler);

// ---- back ends ----------------------------------------------------------------------------
// Default: the real back end (QSerialPort, steady clock).
// The simulated back end: virtual clock starting at 0; ports are the devices attached.
// Either call starts afresh: every port closed, an empty port list, no lost handler, no
// pending SimAt action. Call it between tests, not from inside a callback.
void UseSimulatedBackend();
void UseRealBackend();
bool SimulatedBackendActive();
// Attaches a device as port `port` (1-based) of the simulated back end; the caller keeps
// ownership. The port list gets an entry for it.
void SimAttachDevice(int port, VirtualDevice* device, const std::string& name);
// Closes and forgets every device (call it before they are destroyed); empties the port list.
void SimDetachAll();
// Runs `action` on the user-interface thread once the virtual clock reaches `time`, from
// within event processing (a wait, the event loop or a Delay's end). For tests.
void SimAt(double time, std::function<void()> action);
double SimNow();
// Advances the virtual clock while dispatching, until `time` (for tests outside waits).
void SimRunUntil(double time);
// Total virtual time spent in Delay, and number of Delay calls (tests check the pauses).
struct SimDelayRecord {
    double at;      // virtual time the delay began
    double seconds; // its length
};
const std::vector<SimDelayRecord>& SimDelays();

// ---- scripted sessions ----------------------------------------------------------------------
// Plays the script once RunUserInterface runs. Errors end the program with exit code 2
// (a bad line) or 3 (a wait-status that ran out).
void SetSessionScript(const std::string& path);
// Status-line history: the texts shown in the status control since start-up, oldest first;
// of a long session the recent ones (at least the last 1024, and all that a playing script
// line may still look back to). The status control is the one marked statusLine in the
// panel file.
const std::vector<std::string>& StatusHistory();
std::string CurrentStatusText();

// ---- start-up timing ----------------------------------------------------------------------
// Logs "STEP at N.N ms" (time since the program's libraries were loaded) under the logging
// category korvant.startup, off unless QT_LOGGING_RULES="korvant.startup=true".
void StartupMark(const char* step);

// Program directory override (tests and installed data directory).
void SetProgramDirectory(const std::string& dir);

} // namespace platform
