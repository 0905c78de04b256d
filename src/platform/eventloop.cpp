/*
 * Runs, nests and ends the user-interface loop, and hands waiting to the current back end.
 * RunUserInterface starts the application's own loop at depth 1 and a local one for calls made
 * inside it; QuitUserInterface ends the innermost. The wait calls raise a counter that
 * waitsRunning() reports to background work.
 */
#include "core_backend.h"
#include "internal.h"
#include "ui.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <vector>

namespace platform::core {

bool dispatchPendingQtEvents() {
    if (QCoreApplication::instance() == nullptr) return false;
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    return dispatcher != nullptr && dispatcher->processEvents(QEventLoop::AllEvents);
}

void waitForQtEvents() {
    if (QCoreApplication::instance() == nullptr) return;
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance())
        dispatcher->processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

namespace {
// Loops of RunUserInterface calls made inside another one (the outermost is the
// application's own loop).
std::vector<QEventLoop*> nestedLoops;
} // namespace

} // namespace platform::core

namespace platform {
void wakeEventLoop() {
    if (QCoreApplication::instance() == nullptr) return;
    // Asks for the application thread's dispatcher, not the caller's, so that a call from another
    // thread wakes the right loop.
    if (QAbstractEventDispatcher* dispatcher =
            QAbstractEventDispatcher::instance(QCoreApplication::instance()->thread()))
        dispatcher->wakeUp();
}
} // namespace platform

int RunUserInterface() {
    using namespace platform::core;
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) return -1;
    LoopState& loop = state().loop;
    if (loop.quitRequested && loop.depth == 0) {
        // QuitUserInterface came before the loop ran: honour it rather than lose it.
        loop.quitRequested = false;
        return loop.quitValue;
    }
    backend().beforeLoop();
    // A zero timer runs the script start from inside the loop that is about to begin.
    QTimer::singleShot(0, app, [] { platform::startSessionScriptIfAny(); });
    int rc = 0;
    ++loop.depth;
    if (loop.depth == 1) {
        rc = QCoreApplication::exec();
    } else {
        QEventLoop nested;
        nestedLoops.push_back(&nested);
        rc = nested.exec();
        nestedLoops.pop_back();
    }
    // Fetched again because resetState() may have replaced the state while the loop ran; its depth
    // then starts at 0, hence the check before counting down.
    LoopState& after = state().loop;
    if (after.depth > 0) --after.depth;
    after.quitRequested = false;
    return rc;
}

int QuitUserInterface(int value) {
    using namespace platform::core;
    LoopState& loop = state().loop;
    // Recorded even when no loop runs yet, so that the next RunUserInterface returns this value at
    // once.
    loop.quitRequested = true;
    loop.quitValue = value;
    if (!nestedLoops.empty())
        nestedLoops.back()->exit(value);
    else if (loop.depth > 0)
        QCoreApplication::exit(value); // returns once nested waits unwind
    return 0;
}

namespace {
// Counts the waits running, so that background work knows it would run inside one.
int waits = 0;
// The destructor counts down on every way out of a wait, and nested waits simply add up.
struct WaitScope {
    WaitScope() { ++waits; }
    ~WaitScope() { --waits; }
    WaitScope(const WaitScope&) = delete;
    WaitScope& operator=(const WaitScope&) = delete;
};
} // namespace

int platform::core::waitsRunning() {
    return waits;
}

int ProcessSystemEvents() {
    const WaitScope inWait;
    platform::core::backend().processPending();
    return 0;
}

int ProcessSystemEventsUntil(double deadline) {
    const WaitScope inWait;
    platform::core::backend().processUntil(deadline);
    return 0;
}
