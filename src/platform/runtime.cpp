/*
 * Holds the program's single State (port list, lost-port handlers, sensor text and back end) and
 * the functions that set it up. state() creates it with the real back end on first use, and
 * resetState throws it away for a fresh one, real or simulated. The port functions work on the
 * list in that State, where port n is entry n - 1, while the Sim functions mostly hand over to its
 * back end. Start-up timing stands apart, with a clock of its own.
 */
#include "runtime.h"

#include "core_backend.h"
#include "core_ports.h"
#include "serial_real.h"
#include "serial_sim.h"

#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QSerialPortInfo>

#include <algorithm>

namespace platform::core {

namespace {
// Never destroyed: its Qt objects must not outlive Qt's own statics at exit.
State*& statePointer() {
    static State* current = nullptr;
    return current;
}

std::unique_ptr<Backend> makeBackend(bool simulated) {
    if (simulated) return std::make_unique<SimBackend>();
    return std::make_unique<RealBackend>();
}
} // namespace

// The pointer is set before makeBackend runs, so a back end that calls state() while it is being
// built gets this State and does not start a second one.
State& state() {
    State*& current = statePointer();
    if (current == nullptr) {
        current = new State;
        current->backend = makeBackend(false);
    }
    return *current;
}

// References obtained earlier from state() or ComPortList() are invalid afterwards; fetch them
// again. While the old back end is being destroyed the pointer still leads to the old State, so
// its clean-up can use it.
void resetState(bool simulated) {
    State*& current = statePointer();
    // The old back end goes first, so that no port or timer of it outlives its state.
    if (current != nullptr) current->backend.reset();
    delete current;
    current = new State;
    current->backend = makeBackend(simulated);
}

// Does nothing unless the sensor text came from this port, so losing port 2 leaves the text of
// port 3 alone. Ports count from 1, hence 0 stands for none.
void forgetSensorOn(int port) {
    State& s = state();
    if (s.sensorPort != port) return;
    s.sensorPort = 0;
    s.sensorText.clear();
}

// The port's own handler runs before the general one. Each is copied first: if it replaces or
// removes itself, the stored function is destroyed while the copy is still running. state() is
// asked again in between, since the first handler may have changed the second.
void callLostHandler(int port, const std::string& device) {
    forgetSensorOn(port);
    const auto& perPort = state().portLostHandlers;
    if (const auto it = perPort.find(port); it != perPort.end()) {
        const ComLostHandler own = it->second; // may replace itself
        own(port, device);
    }
    const ComLostHandler handler = state().lostHandler; // may replace itself
    if (handler) handler(port, device);
}

} // namespace platform::core

namespace platform {

namespace {
Q_LOGGING_CATEGORY(lcStartup, "korvant.startup", QtWarningMsg)

// Started by a static initialiser: before main, once the libraries are loaded.
const QElapsedTimer& sinceLoad() {
    static const QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer;
}
// Nothing reads this; it is here for its initialiser, which starts the clock. Without it the clock
// would start at the first StartupMark and that step would show about 0 ms.
[[maybe_unused]] const QElapsedTimer& loadTime = sinceLoad();
} // namespace

void StartupMark(const char* step) {
    qCDebug(lcStartup, "%s at %.1f ms", step,
            static_cast<double>(sinceLoad().nsecsElapsed()) / 1e6);
}

// An id the system does not report keeps its -1, so it cannot be mistaken for a real id of 0.
std::vector<ComPortEntry> DiscoverComPorts() {
    std::vector<ComPortEntry> ports;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        ComPortEntry entry;
        entry.device = info.systemLocation().toStdString();
        entry.description = info.description().toStdString();
        entry.serialNumber = info.serialNumber().toStdString();
        if (info.hasVendorIdentifier()) entry.vendorId = info.vendorIdentifier();
        if (info.hasProductIdentifier()) entry.productId = info.productIdentifier();
        ports.push_back(std::move(entry));
    }
    return SortComPorts(std::move(ports));
}

// Sorts indices rather than entries, so names[i] keeps belonging to ports[i] during the sort. For
// ttyS10, ttyS2 the order {0, 1} becomes {1, 0}; each index occurs once, so each entry is moved
// out exactly once.
std::vector<ComPortEntry> SortComPorts(std::vector<ComPortEntry> ports) {
    std::vector<std::string> names; // as the selector shows them
    for (const ComPortEntry& p : ports) names.push_back(core::portDisplayName(p.device));
    std::vector<std::size_t> order(ports.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return core::naturalLess(names[a], names[b]);
    });
    std::vector<ComPortEntry> sorted;
    sorted.reserve(ports.size());
    for (std::size_t i : order) sorted.push_back(std::move(ports[i]));
    return sorted;
}

void SetComPortList(std::vector<ComPortEntry> ports) {
    core::state().ports = std::move(ports);
}

const std::vector<ComPortEntry>& ComPortList() {
    return core::state().ports;
}

// Changes the path only; description, serial number and ids stay, so the device can still be
// recognised later. A port outside the list is ignored.
void SetComPortDevice(int port, const std::string& device) {
    auto& list = core::state().ports;
    if (port < 1 || static_cast<std::size_t>(port) > list.size()) return;
    list[static_cast<std::size_t>(port) - 1].device = device;
}

std::string ComPortName(const std::string& device) {
    return core::portDisplayName(device);
}

std::string ComPortLabel(const ComPortEntry& entry) {
    std::string label = core::portDisplayName(entry.device);
    if (!entry.description.empty()) label += " \u2014 " + entry.description;
    return label;
}

void SetComLostHandler(ComLostHandler handler) {
    core::state().lostHandler = std::move(handler);
}

// An empty handler is erased, not stored, because callLostHandler calls what it finds in the map
// without testing it.
void SetComPortLostHandler(int port, ComLostHandler handler) {
    auto& handlers = core::state().portLostHandlers;
    if (handler)
        handlers[port] = std::move(handler);
    else
        handlers.erase(port);
}

void UseSimulatedBackend() {
    core::resetState(true);
}
void UseRealBackend() {
    core::resetState(false);
}
bool SimulatedBackendActive() {
    return core::backend().simulated();
}

void SimAttachDevice(int port, VirtualDevice* device, const std::string& name) {
    if (port < 1 || device == nullptr || !core::backend().simulated()) return;
    auto& list = core::state().ports;
    // Grows the list up to this port but never shrinks it: attaching port 3 to an empty list
    // leaves blank entries for ports 1 and 2.
    if (list.size() < static_cast<std::size_t>(port)) list.resize(static_cast<std::size_t>(port));
    list[port - 1] = {name, "simulated device"};
    core::backend().attach(port, device);
}

void SimDetachAll() {
    if (!core::backend().simulated()) return;
    core::backend().detachAll();
    core::state().ports.clear();
}

// The action is registered before the wake-up, so a loop that wakes finds it already there.
void SimAt(double time, std::function<void()> action) {
    core::backend().at(time, std::move(action));
    wakeEventLoop();
}

double SimNow() {
    return core::backend().now();
}

void SimRunUntil(double time) {
    core::backend().runUntil(time);
}

const std::vector<SimDelayRecord>& SimDelays() {
    return core::backend().delays();
}

} // namespace platform
