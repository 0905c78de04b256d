// Run-time set-up beside the panel, port and timer services: the serial port list, the
// back end choice, scripted sessions and the hooks for lost ports. Plain C++.
#pragma once

#include <functional>
#include <string>
#include <vector>

class VirtualDevice;

namespace platform {

struct ComPortEntry {
    std::string device;      // path or name given to QSerialPort ("/dev/ttyUSB0", "COM3")
    std::string description; // for people: "FT232R USB UART", "simulated sensor"
    // What tells the device itself apart, from Qt's port discovery: a USB adapter's serial
    // number and ids. Empty or -1 when it has none; its path is all we know of it then.
    std::string serialNumber{};
    int vendorId = -1;
    int productId = -1;
};

// The machine's serial ports (Qt's port discovery) in a stable order.
std::vector<ComPortEntry> DiscoverComPorts();
// That order: by the name the selector shows, runs of digits by value ("ttyS2" before
// "ttyS10"); equal names keep their order.
std::vector<ComPortEntry> SortComPorts(std::vector<ComPortEntry> ports);
// Port n (counted from 1, as the port selector numbers them) is entry n-1 of this list.
void SetComPortList(std::vector<ComPortEntry> ports);
const std::vector<ComPortEntry>& ComPortList();
// Text for the port selector: "ttyUSB0 — FT232R USB UART".
std::string ComPortLabel(const ComPortEntry& entry);
// The device part of that text: "ttyUSB0", "/dev/pts/3", "COM3".
std::string ComPortName(const std::string& device);

// Where the device `wanted` is among the `present` ones: the entry with its serial number
// (and its ids, where both sides have them), the one at its old path first when several
// match. Empty when it is not there, when it has no serial number, or when several others
// match and none is at its old path.
std::string FindComDevice(const ComPortEntry& wanted, const std::vector<ComPortEntry>& present);

// Watching for a port's device to come back. Every `interval` seconds on the program's
// clock, when the event loop is at rest (no wait of a callback, no modal popup, no nested
// loop), `tick` is called with the path under which the device of port `port` (its entry
// in the port list) is there now, or with nullptr while it is not. It returns false to end
// the watch. A device with a serial number is found under any path; one without only at
// its path. One watch at a time: a new one replaces the old one.
using ComWatchTick = std::function<bool(const std::string* device)>;
void WatchComDevice(int port, double interval, ComWatchTick tick);
void StopWatchingComDevice();
bool WatchingComDevice();
// Gives port n's entry another device path (the device came back under another name).
void SetComPortDevice(int port, const std::string& device);

// Called once, on the user-interface thread after the current event, when an open port
// goes away (hang-up, device unplugged). The port is already closed.
using ComLostHandler = std::function<void(int port, const std::string& device)>;
void SetComLostHandler(ComLostHandler handler);
// The same for one port alone (each sensor link has its own), called before the one above;
// an empty handler removes it.
void SetComPortLostHandler(int port, ComLostHandler handler);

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
// Status-line history: the texts shown in the status control (the one marked statusLine in
// the panel file), recorded while a session script is set or after RecordStatusHistory(true),
// the newest thousand of them. A mark counts every text recorded since start-up.
void RecordStatusHistory(bool on);
std::size_t StatusHistoryMark();
std::vector<std::string> StatusHistorySince(std::size_t mark);
std::string CurrentStatusText();

// ---- start-up timing ----------------------------------------------------------------------
// Logs "STEP at N.N ms" (time since the program's libraries were loaded) under the logging
// category korvant.startup, off unless QT_LOGGING_RULES="korvant.startup=true".
void StartupMark(const char* step);

// Program directory override (tests and installed data directory).
void SetProgramDirectory(const std::string& dir);
// Where the program's data files are when they are not beside the program (the installed
// data directory, /usr/share/korvant-scope): an image file given by a relative name is
// looked up beside the program first, then here. Empty: beside the program only.
void SetDataDirectory(const std::string& dir);
const std::string& DataDirectory();

} // namespace platform
