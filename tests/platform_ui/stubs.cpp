// Stand-ins for run-time services that other parts of the platform provide, so that these
// tests link before those parts exist. Weak: the real definitions win wherever they are linked.
#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QTimer>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <string>

#include "platform/files.h"
#include "platform/internal.h"
#include "platform/runtime.h"
#include "platform/timing.h"
#include "platform/ui.h"

#define KORVANT_STUB __attribute__((weak))

namespace {
std::string stubProgramDir;
bool stubSim = false;
double stubSimNow = 0.0;
// Ordered by due time, so begin() is the next action; actions with the same time run in the order
// they were added.
std::multimap<double, std::function<void()>> stubSimQueue;
bool stubQuit = false;
int stubQuitValue = 0;
QApplication* stubApp = nullptr;

// The steady clock does not jump when the system time is set, so timeouts measured with it hold.
// Its zero point is arbitrary: only differences mean something.
double steadySeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void runDueSimActions() {
    while (!stubSimQueue.empty() && stubSimQueue.begin()->first <= stubSimNow) {
        // The action is moved out and its entry erased before the call, because the action may
        // itself change the queue. One that it adds with a time already reached runs in this same
        // loop, so an action that repeats itself has to choose a later time.
        auto fn = std::move(stubSimQueue.begin()->second);
        stubSimQueue.erase(stubSimQueue.begin());
        fn();
    }
}
} // namespace

KORVANT_STUB int GetProjectDir(char* directory, std::size_t size) {
    const std::string dir = stubProgramDir.empty()
                                ? QCoreApplication::applicationDirPath().toStdString()
                                : stubProgramDir;
    // The size has to cover the closing zero too: a path of 6 characters needs 7 bytes. Otherwise
    // nothing is written.
    if (!directory || dir.size() + 1 > size) return -1;
    std::memcpy(directory, dir.c_str(), dir.size() + 1);
    return 0;
}

KORVANT_STUB double Timer() {
    return stubSim ? stubSimNow : steadySeconds();
}

KORVANT_STUB int InitRuntime(int& argc, char** argv) {
    // QApplication keeps referring to argc and argv, so both must outlive it.
    stubApp = new QApplication(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    return 1;
}

KORVANT_STUB void CloseRuntime() {
    delete stubApp;
    stubApp = nullptr;
}

KORVANT_STUB int ProcessSystemEvents() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    if (stubSim) runDueSimActions();
    return 0;
}

KORVANT_STUB int ProcessSystemEventsUntil(double deadline) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    if (stubSim) {
        // Simulated time jumps to the next action or the deadline, whichever is earlier, and never
        // goes back. At 0 with a deadline of 5 and an action at 2, the first call stops at 2 and
        // runs it, the second reaches 5.
        double next = deadline;
        if (!stubSimQueue.empty()) next = std::min(next, stubSimQueue.begin()->first);
        stubSimNow = std::max(stubSimNow, next);
        runDueSimActions();
        return 0;
    }
    const double left = deadline - Timer();
    if (left > 0) {
        QTimer wake;
        wake.setSingleShot(true);
        // The cast cuts off fractions of a millisecond, and the 1 makes up for them: 0.25 s gives
        // 251. Another event may end the wait before the deadline, so callers have to loop.
        wake.start(static_cast<int>(left * 1000.0) + 1);
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return 0;
}

KORVANT_STUB int RunUserInterface() {
    // Cleared on entry, so a quit asked for before the loop starts has no effect on it.
    stubQuit = false;
    platform::startSessionScriptIfAny();
    while (!stubQuit) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (stubQuit) break;
        if (stubSim && !stubSimQueue.empty()) {
            // With an action queued, the clock jumps straight to it instead of waiting. Otherwise
            // the loop sleeps until an event comes, or for about 20 ms.
            stubSimNow = std::max(stubSimNow, stubSimQueue.begin()->first);
            runDueSimActions();
            continue;
        }
        QTimer wake;
        wake.setSingleShot(true);
        wake.start(20);
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return stubQuitValue;
}

KORVANT_STUB int QuitUserInterface(int value) {
    stubQuit = true;
    stubQuitValue = value;
    return 0;
}

namespace platform {
KORVANT_STUB void SetProgramDirectory(const std::string& dir) {
    stubProgramDir = dir;
}
KORVANT_STUB void UseSimulatedBackend() {
    // Every start of the simulation begins at time 0 with an empty queue, so actions have to be
    // queued after this call. Going back to the real backend only changes the flag.
    stubSim = true;
    stubSimNow = 0.0;
    stubSimQueue.clear();
}
KORVANT_STUB void UseRealBackend() {
    stubSim = false;
}
KORVANT_STUB bool SimulatedBackendActive() {
    return stubSim;
}
KORVANT_STUB void SimAt(double time, std::function<void()> action) {
    stubSimQueue.emplace(time, std::move(action));
}
KORVANT_STUB double SimNow() {
    return stubSimNow;
}
KORVANT_STUB void wakeEventLoop() {}

KORVANT_STUB QWidget* createChartControl(const QString&, QWidget*) {
    return nullptr;
}
KORVANT_STUB QJsonObject chartToJson(QWidget*) {
    return {};
}
KORVANT_STUB bool chartSetAttribute(QWidget*, int, int) {
    return false;
}
KORVANT_STUB bool chartGetAttribute(QWidget*, int, int*) {
    return false;
}
} // namespace platform
