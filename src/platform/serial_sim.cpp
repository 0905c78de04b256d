/*
 * Plays serial ports on a virtual clock, with device objects in place of hardware. Bytes that fall
 * due at a device are pulled into the port's input queue and announced to its notifier; reads
 * empty that queue, while port callbacks and lost-port reports run from deliverDue. The process
 * functions do what is due now and move the clock only when there is nothing to do, and a hook on
 * Qt's event dispatcher does the same for a running Qt loop. A device has to be attached before
 * its port can be opened.
 */
#include "serial_sim.h"

#include "virtual_device.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>

namespace platform::core {

namespace {
constexpr double kInfinity = std::numeric_limits<double>::infinity();
// ProcessSystemEvents with nothing pending lets this much virtual time pass.
constexpr double kIdleStep = 0.001;
} // namespace

SimBackend::SimBackend() : pump_(std::make_unique<QObject>()) {}

SimBackend::~SimBackend() {
    // Devices belong to the tests and may be gone already: only drop the hook here.
    pump_.reset();
}

// An open port has a device: open refuses a slot without one, and attach and detachAll close the
// port before changing the pointer. Callers therefore use p->device unchecked.
SimBackend::Port* SimBackend::openPort(int port) {
    auto it = ports_.find(port);
    if (it == ports_.end() || !it->second->open) return nullptr;
    return it->second.get();
}

SimBackend::Port& SimBackend::slot(int port) {
    auto& p = ports_[port];
    if (!p) p = std::make_unique<Port>();
    return *p;
}

// Takes what the device has due by now, one buffer at a time. A full buffer may mean more is due,
// so it asks again: 5000 bytes can come as 4096 and then 904, and the short piece ends the loop.
bool SimBackend::pull(Port& p) {
    if (!p.open || p.device == nullptr) return false;
    std::uint8_t buf[4096];
    bool any = false;
    for (;;) {
        const std::size_t n = p.device->takeDue(clock_.now(), buf, sizeof buf);
        if (n == 0) break;
        const std::size_t got = std::min(n, sizeof buf);
        p.input.insert(p.input.end(), buf, buf + got);
        p.notify.arrived(buf, got);
        any = true;
        if (got < sizeof buf) break;
    }
    return any;
}

// Runs no lost-port handler. The device pointer stays, so the port can be opened again.
void SimBackend::closeQuietly(Port& p) {
    if (p.open && p.device != nullptr) p.device->close();
    p.open = false;
    p.input.clear();
    p.notify.clear();
}

// The report is queued, not called, because read and write come through here and user code must
// not run inside them. Port numbers start at 1 and the list at 0; a port outside the list is
// reported with an empty name.
void SimBackend::lose(int port, Port& p) {
    if (!p.open) return;
    closeQuietly(p);
    std::string name;
    const auto& list = state().ports;
    if (port >= 1 && static_cast<std::size_t>(port) <= list.size()) name = list[port - 1].device;
    soon_.push_back([port, name] { callLostHandler(port, name); });
}

int SimBackend::delay(double seconds) {
    if (!(seconds > 0)) seconds = 0; // also NaN
    clock_.recordDelay(seconds);
    clock_.advanceTo(clock_.now() + seconds);
    // Nothing is dispatched meanwhile: device bytes stay queued until the next event
    // processing. Test actions that fell due run at the end.
    clock_.runDueActions();
    return 0;
}

int SimBackend::open(int port, const std::string& device, const PortSettings& settings) {
    (void)device;
    (void)settings;
    Port& p = slot(port);
    if (p.device == nullptr) return COM_ERR_UNKNOWN;
    closeQuietly(p);
    const int rc = p.device->open();
    if (rc < 0) return rc;
    p.open = true;
    p.timeout = kDefaultComTimeout;
    p.watched = true;
    return 0;
}

int SimBackend::close(int port) {
    Port* p = openPort(port);
    if (!p) return COM_ERR_NOT_OPEN;
    closeQuietly(*p);
    return 0;
}

int SimBackend::setTimeout(int port, double seconds) {
    Port* p = openPort(port);
    if (!p) return COM_ERR_NOT_OPEN;
    p->timeout = seconds;
    return 0;
}

int SimBackend::setCtsMode(int port, int mode) {
    (void)mode;
    return openPort(port) ? 0 : COM_ERR_NOT_OPEN;
}

int SimBackend::write(int port, const char* buffer, int count) {
    Port* p = openPort(port);
    if (!p) return COM_ERR_NOT_OPEN;
    if (p->device->hungUp(clock_.now())) {
        lose(port, *p);
        return COM_ERR_IO;
    }
    if (count > 0)
        p->device->hostWrite(reinterpret_cast<const std::uint8_t*>(buffer),
                             static_cast<std::size_t>(count), clock_.now());
    p->notify.wrote();
    return count;
}

int SimBackend::takeInput(Port& p, char* buffer, int count) {
    const int n = static_cast<int>(std::min<std::size_t>(p.input.size(), count));
    std::copy_n(p.input.begin(), n, buffer);
    p.input.erase(p.input.begin(), p.input.begin() + n);
    if (n > 0) p.notify.consumed();
    return n;
}

int SimBackend::read(int port, char* buffer, int count) {
    Port* p = openPort(port);
    // With a time-out of 5 s at time 10 and one byte due at 12, a read of 1 returns at 12; a read
    // of 2 with nothing more due returns 1 at 15.
    if (!p) return COM_ERR_NOT_OPEN;
    // Blocks as the real port does: the clock runs on to the time-out, nothing dispatched.
    const double deadline = clock_.now() + p->timeout;
    int got = 0;
    for (;;) {
        pull(*p);
        got += takeInput(*p, buffer + got, count - got);
        if (got >= count) break;
        // Checked after the queue is emptied, so bytes that came before the hang-up are still
        // returned.
        if (p->device->hungUp(clock_.now())) {
            lose(port, *p);
            break;
        }
        // A due time that is not ahead of the clock has just yielded nothing in pull; waiting for
        // it would loop forever.
        const double due = p->device->nextDue();
        if (due > clock_.now() && due <= deadline) {
            clock_.advanceTo(due);
            continue;
        }
        clock_.advanceTo(deadline);
        pull(*p);
        got += takeInput(*p, buffer + got, count - got);
        break;
    }
    return got;
}

int SimBackend::inQueueLength(int port) {
    Port* p = openPort(port);
    if (!p) return COM_ERR_NOT_OPEN;
    pull(*p);
    return static_cast<int>(std::min<std::size_t>(p->input.size(), INT_MAX));
}

int SimBackend::flushIn(int port) {
    Port* p = openPort(port);
    if (!p) return COM_ERR_NOT_OPEN;
    pull(*p);
    if (!p->input.empty()) p->notify.consumed();
    p->input.clear();
    return 0;
}

int SimBackend::flushOut(int port) {
    return openPort(port) ? 0 : COM_ERR_NOT_OPEN;
}

int SimBackend::installCallback(int port, int mask, int notifyCount, int eventCharacter,
                                ComCallbackPtr callback, void* data) {
    Port* p = openPort(port);
    if (!p) return COM_ERR_NOT_OPEN;
    return p->notify.install(mask, notifyCount, eventCharacter, callback, data);
}

int SimBackend::setWatch(int port, bool on) {
    Port* p = openPort(port);
    if (!p) return COM_ERR_NOT_OPEN;
    p->watched = on;
    return 0;
}

// Does everything due at the present time without moving the clock to the next event, and returns
// whether there was anything to do.
bool SimBackend::deliverDue() {
    bool work = false;
    // No slot is ever erased, so these iterators survive callbacks that open or close ports.
    for (auto& [number, p] : ports_) {
        if (!p->open) continue;
        if (pull(*p)) work = true;
        if (p->device->hungUp(clock_.now())) {
            lose(number, *p);
            work = true;
        }
    }
    // The count is taken beforehand, so tasks queued by these tasks wait for the next round. A
    // task may process events itself and empty the queue, hence the second test.
    for (std::size_t n = soon_.size(); n > 0 && !soon_.empty(); --n) {
        // Taken off the queue before it runs, so a nested round cannot run it again.
        std::function<void()> task = std::move(soon_.front());
        soon_.pop_front();
        task();
        work = true;
    }
    for (auto& [number, p] : ports_) {
        Port& port = *p;
        // An unwatched port still had its bytes pulled above; only its callback is held back.
        if (!port.open || !port.watched) continue;
        if (port.notify.deliver(number, [&] {
                pull(port);
                return static_cast<int>(std::min<std::size_t>(port.input.size(), INT_MAX));
            }))
            work = true;
    }
    if (clock_.runDueActions()) work = true;
    return work;
}

double SimBackend::nextEventTime() const {
    const double now = clock_.now();
    if (!soon_.empty()) return now;
    // An overdue action counts as due now, so the clock is never asked to go back.
    double next = std::max(clock_.nextActionTime(), now);
    for (const auto& [number, p] : ports_) {
        (void)number;
        if (!p->open) continue;
        // A device that reports a past time but hands nothing over would stall the clock.
        const double due = p->device->nextDue();
        if (due > now) next = std::min(next, due);
    }
    return next;
}

// Makes at most one step in time, and only if neither Qt nor the ports had work at the present
// time. With the next event at 3 and a limit of 2 the clock stops at 2.
bool SimBackend::pass(double limit) {
    hookIdle();
    bool work = dispatchPendingQtEvents();
    if (deliverDue()) work = true;
    if (work) return true;
    const double target = std::min(nextEventTime(), limit);
    if (target == kInfinity) {
        // Nothing will ever happen on the virtual clock: sleep until a Qt event.
        waitForQtEvents();
        return deliverDue();
    }
    clock_.advanceTo(target);
    return deliverDue();
}

void SimBackend::processPending() {
    pass(clock_.now() + kIdleStep);
}

void SimBackend::processUntil(double deadline) {
    if (deadline > clock_.now())
        pass(deadline);
    else
        pass(clock_.tick()); // lets a `Timer() - t0 > timeout` check come true
}

void SimBackend::runUntil(double time) {
    // In pass, std::min would prefer the event time to a NaN limit, and nothing would hold the
    // clock back.
    if (std::isnan(time)) return;
    // pass comes first in the condition, so work due exactly at `time` is still done before the
    // loop ends.
    while (pass(time) || clock_.now() < time) {
    }
}

void SimBackend::at(double time, std::function<void()> action) {
    clock_.schedule(time, std::move(action));
    hookIdle();
}

void SimBackend::attach(int port, VirtualDevice* device) {
    Port& p = slot(port);
    // Attaching the same device again leaves an open port open.
    if (p.device != device) closeQuietly(p);
    p.device = device;
}

void SimBackend::detachAll() {
    for (auto& [number, p] : ports_) {
        (void)number;
        closeQuietly(*p);
        p->device = nullptr;
    }
}

bool SimBackend::devicePresent(int port) {
    const auto it = ports_.find(port);
    return it != ports_.end() && it->second->device != nullptr &&
           !it->second->device->hungUp(clock_.now());
}

void SimBackend::hookIdle() {
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    // pass and at both call this, so each dispatcher is connected once in a row; with no
    // dispatcher yet, a later call tries again.
    if (dispatcher == nullptr || dispatcher == hooked_) return;
    hooked_ = dispatcher;
    // A Qt loop (RunUserInterface, a modal dialog) that is about to sleep lets the virtual
    // clock run on to the next event instead.
    QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, pump_.get(), [this] {
        // At most one step is queued at a time. With no event ahead, Qt is left to sleep.
        if (stepPosted_ || nextEventTime() == kInfinity) return;
        stepPosted_ = true;
        // The posted event keeps the loop from sleeping, and user code runs from that event
        // instead of inside the dispatcher's signal.
        QMetaObject::invokeMethod(
            pump_.get(),
            [this] {
                // Cleared before the step, so a callback that opens a dialog with its own loop can
                // have further steps posted.
                stepPosted_ = false;
                idleStep();
            },
            Qt::QueuedConnection);
    });
}

// Like pass, but with no limit and no dispatching of Qt events, which the surrounding loop does
// itself. Work found at the present time leaves the clock alone until the loop is next about to
// sleep.
void SimBackend::idleStep() {
    if (deliverDue()) return;
    const double next = nextEventTime();
    if (next == kInfinity) return;
    clock_.advanceTo(next);
    deliverDue();
}

} // namespace platform::core
