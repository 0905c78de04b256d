#include "runtime.h"

#include "core_backend.h"
#include "core_ports.h"
#include "internal.h"
#include "serial_real.h"
#include "serial_sim.h"
#include "ui.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QSerialPortInfo>
#include <QStyleFactory>

#include <algorithm>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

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

QApplication* ownedApp = nullptr;
} // namespace

// A Qt style named by -style or QT_STYLE_OVERRIDE is the person's choice; it replaces Fusion.
bool styleChosenByPerson = false;

State& state() {
    State*& current = statePointer();
    if (current == nullptr) {
        current = new State;
        current->backend = makeBackend(false);
    }
    return *current;
}

void resetState(bool simulated) {
    State*& current = statePointer();
    // The old back end goes first, so that no port or timer of it outlives its state.
    if (current != nullptr) current->backend.reset();
    delete current;
    current = new State;
    current->backend = makeBackend(simulated);
}

void forgetSensorOn(int port) {
    State& s = state();
    if (s.sensorPort != port) return;
    s.sensorPort = 0;
    s.sensorText.clear();
}

void callLostHandler(int port, const std::string& device) {
    forgetSensorOn(port);
    const ComLostHandler handler = state().lostHandler; // may replace itself
    if (handler) handler(port, device);
}

} // namespace platform::core

namespace {

std::string_view envValue(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr ? std::string_view(v) : std::string_view();
}

// QApplication aborts the process when its platform cannot start; say why instead.
bool userInterfaceCanStart(int argc, char** argv, std::string* reason) {
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    std::string_view platformName = envValue("QT_QPA_PLATFORM");
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0)
            platformName = argv[i + 1];
    }
    if (platformName.find(';') != std::string_view::npos) return true; // Qt tries each
    platformName = platformName.substr(0, platformName.find(':'));
    const bool x11 = !envValue("DISPLAY").empty();
    const bool wayland = !envValue("WAYLAND_DISPLAY").empty();
    if (platformName.empty() && !x11 && !wayland) {
        *reason = "no display: DISPLAY and WAYLAND_DISPLAY are not set "
                  "(QT_QPA_PLATFORM=offscreen runs without one)";
        return false;
    }
    if (platformName == "xcb" && !x11) {
        *reason = "no X display: DISPLAY is not set";
        return false;
    }
#else
    (void)argc;
    (void)argv;
    (void)reason;
#endif
    return true;
}

} // namespace

bool ToolkitStyleGiven(int argc, const char* const* argv) {
    if (!envValue("QT_STYLE_OVERRIDE").empty()) return true;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg.substr(0, 2) == "--") arg.remove_prefix(1);
        if ((arg == "-style" && i + 1 < argc) || arg.substr(0, 7) == "-style=") return true;
    }
    return false;
}

int InitRuntime(int& argc, char** argv) {
    using platform::core::ownedApp;
    if (QCoreApplication::instance() != nullptr)
        return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr ? 1 : 0;
    std::string reason;
    if (!userInterfaceCanStart(argc, argv, &reason)) {
        std::fprintf(stderr, "KORVANT-Scope: cannot start the user interface: %s\n",
                     reason.c_str());
        return 0;
    }
#if defined(__GLIBC__)
    // A serial port reserves a fresh 32 KiB read chunk for every read notification, which on a
    // paced line comes with every byte; at glibc's default trim threshold each chunk went back
    // to the kernel and returned as page faults, a tenth of the run loop's CPU.
    mallopt(M_TRIM_THRESHOLD, 4 << 20);
    mallopt(M_TOP_PAD, 1 << 20);
#endif
    platform::core::styleChosenByPerson = ToolkitStyleGiven(argc, argv);
    ownedApp = new QApplication(argc, argv);
    if (!platform::core::styleChosenByPerson)
        if (QStyle* style = QStyleFactory::create(QStringLiteral("Fusion")))
            QApplication::setStyle(style);
    // Only QuitUserInterface ends the loop; closing a window is the program's decision.
    QApplication::setQuitOnLastWindowClosed(false);
    return 1;
}

void CloseRuntime() {
    using platform::core::ownedApp;
    // Ports and timers go before the application object they depend on.
    platform::core::resetState(false);
    delete ownedApp;
    ownedApp = nullptr;
}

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
[[maybe_unused]] const QElapsedTimer& loadTime = sinceLoad();
} // namespace

void StartupMark(const char* step) {
    qCDebug(lcStartup, "%s at %.1f ms", step,
            static_cast<double>(sinceLoad().nsecsElapsed()) / 1e6);
}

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
    if (list.size() < static_cast<std::size_t>(port)) list.resize(static_cast<std::size_t>(port));
    list[port - 1] = {name, "simulated device"};
    core::backend().attach(port, device);
}

void SimDetachAll() {
    if (!core::backend().simulated()) return;
    core::backend().detachAll();
    core::state().ports.clear();
}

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
