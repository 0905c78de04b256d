// The back-end interface behind com.h, timing.h and the event loop, and the run-time state
// that UseSimulatedBackend() / UseRealBackend() replace as a whole.
#pragma once

#include "com.h"
#include "com_tap.h"
#include "runtime.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class VirtualDevice;

namespace platform::core {

struct PortSettings {
    long baudRate = 19200;
    int parity = COM_PARITY_NONE;
    int dataBits = 8;
    int stopBits = 1;
    int inputQueueSize = 0;
    int outputQueueSize = 0;
};

// Port time-out before SetComTime.
constexpr double kDefaultComTimeout = 1.0;

class Backend {
  public:
    virtual ~Backend() = default;
    virtual bool simulated() const = 0;

    virtual double now() const = 0;
    virtual int delay(double seconds) = 0;

    // `device` is the resolved device name; the port number is already checked.
    virtual int open(int port, const std::string& device, const PortSettings& settings) = 0;
    virtual int close(int port) = 0;
    virtual int setTimeout(int port, double seconds) = 0;
    virtual int setCtsMode(int port, int mode) = 0;
    virtual int write(int port, const char* buffer, int count) = 0;
    virtual int read(int port, char* buffer, int count) = 0;
    virtual int inQueueLength(int port) = 0;
    virtual int flushIn(int port) = 0;
    virtual int flushOut(int port) = 0;
    virtual int installCallback(int port, int mask, int notifyCount, int eventCharacter,
                                ComCallbackPtr callback, void* data) = 0;
    virtual int setWatch(int port, bool on) = 0;

    // ProcessSystemEvents / ProcessSystemEventsUntil.
    virtual void processPending() = 0;
    virtual void processUntil(double deadline) = 0;
    virtual void runUntil(double time) = 0;
    virtual void at(double time, std::function<void()> action) = 0;
    // Called right before RunUserInterface enters the loop.
    virtual void beforeLoop() {}

    virtual const std::vector<SimDelayRecord>& delays() const = 0;
    // Simulated back end only; the real one ignores them.
    virtual void attach(int port, VirtualDevice* device) {
        (void)port;
        (void)device;
    }
    virtual void detachAll() {}
    // Simulated back end: a device is attached as port `port` and has not gone away.
    virtual bool devicePresent(int port) {
        (void)port;
        return false;
    }
};

struct LoopState {
    int depth = 0; // RunUserInterface calls running
    bool quitRequested = false;
    int quitValue = 0;
};

struct TimerEntry {
    double interval = 0; // 0: a single shot
    double due = 0;
    std::function<void()> fn;
};

// The one watch for a port's device to come back (WatchComDevice).
struct ComWatch {
    bool active = false;
    std::uint64_t generation = 0; // a tick of an older watch does nothing
    int port = 0;
    double interval = 1.0;
    ComWatchTick tick;
    long long devStamp = -1; // when /dev last changed, as seen by the previous tick
    double lastScan = -1e300;
    double lastChange = -1e300;
};

struct State {
    std::unique_ptr<Backend> backend;
    std::vector<ComPortEntry> ports;
    ComLostHandler lostHandler;
    std::map<int, ComLostHandler> portLostHandlers;
    LoopState loop;
    // The firmware text read from the sensor on sensorPort (desktop.h), until that port closes.
    int sensorPort = 0;
    std::string sensorText;
    ComTap comTap;
    std::map<int, TimerEntry> timers;
    int lastTimerId = 0;
    ComWatch watch;
};

} // namespace platform::core

namespace platform {
// Wakes a ProcessSystemEventsUntil sleeping in the simulated back end when a test or a
// script schedules something.
void wakeEventLoop();
} // namespace platform

namespace platform::core {

// Forgets the sensor's firmware text when its port closes or goes away.
void forgetSensorOn(int port);

// The current run-time state; created with the real back end on first use.
State& state();
inline Backend& backend() {
    return *state().backend;
}
// Replaces the whole state (ports closed, empty port list, no lost handler).
void resetState(bool simulated);

// Calls the lost handler for a port that went away; the back ends queue this after the
// current event.
void callLostHandler(int port, const std::string& device);

// ProcessSystemEvents / ProcessSystemEventsUntil calls running now.
int waitsRunning();

// Seconds on the steady clock since the program started.
double steadySeconds();

// Qt event processing: dispatches what is pending without waiting. False when nothing was
// pending or there is no application object.
bool dispatchPendingQtEvents();
// Sleeps in the operating system until the next Qt event (no time limit).
void waitForQtEvents();

} // namespace platform::core
