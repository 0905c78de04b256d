// Watching for a lost port's device to come back: one tick a second on the program's clock,
// each a stat of a path or, for a device known by its serial number, Qt's port discovery
// when /dev has changed.
#include "core_backend.h"
#include "internal.h"
#include "runtime.h"

#include <QApplication>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#ifdef __linux__
#include <sys/sysmacros.h>
#endif
#endif

namespace platform {
namespace {

using core::ComWatch;

// Port discovery lists the serial ports again for this long after /dev changed, since the
// system's device database may lag behind the device node; and at least this often anyway.
constexpr double kScanAfterChange = 5.0;
constexpr double kScanAtLeastEvery = 10.0;

// Background work must not run inside a wait of a callback, a modal popup or a nested loop:
// what it does would land in the middle of what they do.
bool atRest() {
    if (core::waitsRunning() > 0 || core::state().loop.depth > 1) return false;
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return true;
    return QApplication::activeModalWidget() == nullptr;
}

#ifndef Q_OS_WIN
// A pseudo-terminal named by its own number: that number goes to whichever program asks
// for a pseudo-terminal next, so what is there later is never the lost one back (a
// symbolic link, as a program that serves a virtual port keeps one, is followed instead).
bool pseudoTerminalByNumber(const std::string& path, const struct stat& st) {
#ifdef __linux__
    constexpr unsigned kFirstPtySlaveMajor = 136, kPtySlaveMajors = 8;
    const unsigned m = major(st.st_rdev);
    if (m < kFirstPtySlaveMajor || m >= kFirstPtySlaveMajor + kPtySlaveMajors) return false;
    struct stat own {};
    return ::lstat(path.c_str(), &own) == 0 && !S_ISLNK(own.st_mode);
#else
    (void)path;
    (void)st;
    return false;
#endif
}

// When /dev last changed, or -1 when it cannot be told.
long long devStamp() {
    struct stat st {};
    if (::stat("/dev", &st) != 0) return -1;
    return static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
}
#endif

// The path under which the real device of `entry` is there now, or empty.
std::string realDevice(ComWatch& w, const ComPortEntry& entry) {
    if (entry.serialNumber.empty()) {
#ifdef Q_OS_WIN
        for (const ComPortEntry& p : DiscoverComPorts())
            if (p.device == entry.device) return entry.device;
        return {};
#else
        // Followed through symbolic links: a link that points at the device again counts.
        struct stat st {};
        if (::stat(entry.device.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) return {};
        if (pseudoTerminalByNumber(entry.device, st)) return {};
        return entry.device;
#endif
    }
    const double now = core::backend().now();
#ifndef Q_OS_WIN
    const long long stamp = devStamp();
    if (stamp < 0 || stamp != w.devStamp) w.lastChange = now;
    w.devStamp = stamp;
#else
    w.lastChange = now;
#endif
    if (now - w.lastChange >= kScanAfterChange && now - w.lastScan < kScanAtLeastEvery) return {};
    w.lastScan = now;
    return FindComDevice(entry, DiscoverComPorts());
}

void schedule(std::uint64_t generation);

void tick(std::uint64_t generation) {
    ComWatch& w = core::state().watch;
    if (!w.active || w.generation != generation) return;
    if (!atRest()) {
        schedule(generation);
        return;
    }
    std::string found;
    const auto& list = core::state().ports;
    if (w.port >= 1 && static_cast<std::size_t>(w.port) <= list.size()) {
        const ComPortEntry entry = list[static_cast<std::size_t>(w.port) - 1];
        if (core::backend().simulated())
            found = core::backend().devicePresent(w.port) ? entry.device : std::string();
        else
            found = realDevice(w, entry);
    }
    // The tick may replace or end the watch, or run a whole connect sequence.
    const ComWatchTick fn = w.tick;
    const bool more = fn(found.empty() ? nullptr : &found);
    ComWatch& after = core::state().watch;
    if (!after.active || after.generation != generation) return;
    if (!more) {
        after.active = false;
        after.tick = nullptr;
        return;
    }
    schedule(generation);
}

void schedule(std::uint64_t generation) {
    const ComWatch& w = core::state().watch;
    core::backend().at(core::backend().now() + w.interval, [generation] { tick(generation); });
    wakeEventLoop();
}

} // namespace

void WatchComDevice(int port, double interval, ComWatchTick tick) {
    ComWatch& w = core::state().watch;
    const std::uint64_t generation = w.generation + 1;
    w = ComWatch{};
    w.generation = generation;
    if (!tick) return;
    w.active = true;
    w.port = port;
    w.interval = interval > 0 ? interval : 1.0;
    w.tick = std::move(tick);
    schedule(generation);
}

void StopWatchingComDevice() {
    ComWatch& w = core::state().watch;
    w.active = false;
    w.tick = nullptr;
    ++w.generation;
}

bool WatchingComDevice() {
    return core::state().watch.active;
}

} // namespace platform
