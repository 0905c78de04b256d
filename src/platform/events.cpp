// Event processing for waits, on whichever back end is in use; no panels.
#include "events.h"
#include "core_backend.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>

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

} // namespace platform::core

namespace platform {
void wakeEventLoop() {
    if (QCoreApplication::instance() == nullptr) return;
    if (QAbstractEventDispatcher* dispatcher =
            QAbstractEventDispatcher::instance(QCoreApplication::instance()->thread()))
        dispatcher->wakeUp();
}
} // namespace platform

namespace {
// Counts the waits running, so that background work knows it would run inside one.
int waits = 0;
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
