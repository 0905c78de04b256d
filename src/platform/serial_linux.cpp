/*
 * Switches a USB-serial driver's low-latency flag on and back off, and reads the adapter's latency
 * timer from sysfs. The flag code reaches the driver through a pair of function pointers, so the
 * same read-change-write steps work over the ioctls or a substitute. The request notes in its
 * result whether it changed the flag, and the restore acts only on that note.
 */
#include "serial_linux.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <system_error>

#ifdef __linux__
#include <linux/serial.h>
#include <sys/ioctl.h>
#endif

namespace platform::core {

namespace {

#ifdef __linux__
int driverGet(int fd, int* flags) {
    serial_struct s{};
    if (::ioctl(fd, TIOCGSERIAL, &s) != 0) return -1;
    *flags = s.flags;
    return 0;
}
int driverSet(int fd, int flags) {
    // TIOCSSERIAL takes the whole structure, so the current one is read first; a zeroed one would
    // overwrite the other settings.
    serial_struct s{};
    if (::ioctl(fd, TIOCGSERIAL, &s) != 0) return -1;
    s.flags = flags;
    return ::ioctl(fd, TIOCSSERIAL, &s);
}
constexpr int kLowLatency = ASYNC_LOW_LATENCY;
#else
int driverGet(int, int*) {
    errno = ENOTTY;
    return -1;
}
int driverSet(int, int) {
    errno = ENOTTY;
    return -1;
}
constexpr int kLowLatency = 1 << 13;
#endif

} // namespace

const SerialFlagsIo& DriverSerialFlags() {
    static const SerialFlagsIo io{driverGet, driverSet};
    return io;
}

LowLatency RequestLowLatency(int fd, const SerialFlagsIo& io) {
    LowLatency state;
    if (fd < 0) return state;
    const int savedErrno = errno;
    int flags = 0;
    // A flag that was already on leaves `changed` false, so closing does not turn off a mode set
    // elsewhere.
    if (io.get(fd, &flags) == 0 && (flags & kLowLatency) == 0 &&
        io.set(fd, flags | kLowLatency) == 0)
        state.changed = true;
    // ENOTTY, EINVAL, EPERM: the line stays as it was and nobody needs to hear of it.
    errno = savedErrno;
    return state;
}

void RestoreLatency(int fd, LowLatency& state, const SerialFlagsIo& io) {
    if (!state.changed) return;
    state.changed = false;
    if (fd < 0) return;
    const int savedErrno = errno;
    int flags = 0;
    // The flags are read afresh so that other bits changed since opening survive.
    if (io.get(fd, &flags) == 0) io.set(fd, flags & ~kLowLatency);
    errno = savedErrno;
}

int UsbLatencyTimerMs(const std::string& device, const std::string& sysfsRoot) {
    namespace fs = std::filesystem;
    if (device.empty()) return -1;
    std::error_code ec;
    // /dev/serial/by-id/... and other links lead to the tty's own name.
    fs::path path(device);
    const fs::path resolved = fs::canonical(path, ec);
    // A bare name such as ttyUSB0 usually does not resolve as a path and is used as it stands.
    if (!ec) path = resolved;
    const std::string name = path.filename().string();
    if (name.empty() || name == "." || name == "..") return -1;
    std::ifstream in(fs::path(sysfsRoot) / "bus/usb-serial/devices" / name / "latency_timer");
    int ms = -1;
    // Only white space may follow the number: "16\n" gives 16, "16 ms" gives -1.
    if (!(in >> ms) || !(in >> std::ws).eof()) return -1;
    // The drivers keep it in one byte.
    return ms >= 0 && ms <= 255 ? ms : -1;
}

} // namespace platform::core
