// Linux serial practice beside the port itself: the low-latency mode of a USB-serial driver
// and the adapter's latency timer in sysfs. No Qt; on other systems these do nothing.
#pragma once

#include <string>

namespace platform::core {

// How the serial flags are read and written: the driver's ioctls, or a test's stand-in.
struct SerialFlagsIo {
    // 0 and the flags, or -1 with errno set, as ioctl(TIOCGSERIAL) / (TIOCSSERIAL).
    int (*get)(int fd, int* flags);
    int (*set)(int fd, int flags);
};
const SerialFlagsIo& DriverSerialFlags();

// What asking for the low-latency mode did, so that closing can put the line back.
struct LowLatency {
    bool changed = false; // the flag was off and is now on: closing turns it off again
};

// Asks the driver for ASYNC_LOW_LATENCY: a USB-serial adapter then passes each reply on at
// once instead of holding it for its latency timer. A line that knows no such flag (a
// pseudo-terminal: ENOTTY, EINVAL) or refuses it is left as it was, quietly.
LowLatency RequestLowLatency(int fd, const SerialFlagsIo& io = DriverSerialFlags());
// Undoes what RequestLowLatency changed; errors (a line gone) are ignored.
void RestoreLatency(int fd, LowLatency& state, const SerialFlagsIo& io = DriverSerialFlags());

// The latency timer in milliseconds of the USB-serial adapter behind `device` (a path, a
// symbolic link such as /dev/serial/by-id/..., or a name such as ttyUSB0), read from
// <sysfsRoot>/bus/usb-serial/devices/<tty>/latency_timer; -1 where there is none.
int UsbLatencyTimerMs(const std::string& device, const std::string& sysfsRoot = "/sys");

} // namespace platform::core
