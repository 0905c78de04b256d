// The low-latency request on a stand-in for the driver's flags, and the latency timer read
// from a sysfs tree the test builds.
#include "platform/serial_linux.h"
#include "test_paths.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <linux/serial.h>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using platform::core::LowLatency;
using platform::core::SerialFlagsIo;

namespace {

// One line's flags as a driver would keep them; errors as a driver without the ioctls gives.
struct FakeDriver {
    int flags = 0;
    int getErrno = 0; // non-zero: TIOCGSERIAL fails with it
    int setErrno = 0; // non-zero: TIOCSSERIAL fails with it
    std::vector<int> written;
};
FakeDriver driver;

const SerialFlagsIo fakeIo{
    [](int, int* flags) {
        if (driver.getErrno != 0) {
            errno = driver.getErrno;
            return -1;
        }
        *flags = driver.flags;
        return 0;
    },
    [](int, int flags) {
        if (driver.setErrno != 0) {
            errno = driver.setErrno;
            return -1;
        }
        driver.flags = flags;
        driver.written.push_back(flags);
        return 0;
    },
};

constexpr int kOther = 0x40; // some flag of the driver's own, kept as it is

} // namespace

TEST(LowLatency, IsAskedForOnOpenAndTakenBackOnCloseKeepingTheOtherFlags) {
    driver = {};
    driver.flags = kOther;
    LowLatency state = platform::core::RequestLowLatency(5, fakeIo);
    EXPECT_TRUE(state.changed);
    EXPECT_EQ(driver.flags, kOther | ASYNC_LOW_LATENCY);
    platform::core::RestoreLatency(5, state, fakeIo);
    EXPECT_EQ(driver.flags, kOther);
    EXPECT_FALSE(state.changed);
    // A second close changes nothing more.
    platform::core::RestoreLatency(5, state, fakeIo);
    EXPECT_EQ(driver.written.size(), 2u);
}

TEST(LowLatency, AFlagAlreadyOnIsLeftOnAtClose) {
    driver = {};
    driver.flags = ASYNC_LOW_LATENCY | kOther;
    LowLatency state = platform::core::RequestLowLatency(5, fakeIo);
    EXPECT_FALSE(state.changed);
    platform::core::RestoreLatency(5, state, fakeIo);
    EXPECT_EQ(driver.flags, ASYNC_LOW_LATENCY | kOther);
    EXPECT_TRUE(driver.written.empty());
}

TEST(LowLatency, ALineWithoutTheFlagIsLeftAsItWasQuietly) {
    const struct {
        const char* name;
        int getErrno;
        int setErrno;
    } cases[] = {
        {"no serial ioctls (a pseudo-terminal)", ENOTTY, 0},
        {"the driver refuses to say", EINVAL, 0},
        {"the driver refuses the flag", 0, EINVAL},
        {"not allowed", 0, EPERM},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        driver = {};
        driver.flags = kOther;
        driver.getErrno = c.getErrno;
        driver.setErrno = c.setErrno;
        errno = 0;
        LowLatency state = platform::core::RequestLowLatency(5, fakeIo);
        EXPECT_FALSE(state.changed);
        EXPECT_EQ(errno, 0) << "the caller's errno is kept";
        platform::core::RestoreLatency(5, state, fakeIo);
        EXPECT_EQ(driver.flags, kOther);
        EXPECT_TRUE(driver.written.empty());
    }
}

TEST(LatencyTimer, IsReadFromTheUsbSerialDeviceInSysfs) {
    const std::string root = testpaths::tempDir();
    const fs::path devices = fs::path(root) / "sys/bus/usb-serial/devices";
    const auto timer = [&](const std::string& tty, const std::string& text) {
        fs::create_directories(devices / tty);
        std::ofstream(devices / tty / "latency_timer") << text;
    };
    timer("ttyUSB0", "16\n");
    timer("ttyUSB1", "1\n");
    timer("ttyUSB2", "sixteen\n");
    timer("ttyUSB3", "300\n");
    timer("ttyUSB4", "");
    timer("ttyUSB5", "16 ms\n");
    fs::create_directories(devices / "ttyUSB6"); // a driver without the timer (CP210x)

    // /dev as links lead to it: by-id names the adapter, the link points at its tty.
    const fs::path dev = fs::path(root) / "dev";
    fs::create_directories(dev / "serial/by-id");
    std::ofstream(dev / "ttyUSB0").put('\0');
    fs::create_symlink("../../ttyUSB0", dev / "serial/by-id/usb-1a86_USB_Serial-if00-port0");

    const std::string sys = root + "/sys";
    const struct {
        std::string device;
        int ms;
    } cases[] = {
        {"/dev/ttyUSB0", 16},
        {"ttyUSB0", 16},
        {(dev / "ttyUSB0").string(), 16},
        {(dev / "serial/by-id/usb-1a86_USB_Serial-if00-port0").string(), 16},
        {"/dev/ttyUSB1", 1},
        {"/dev/ttyUSB2", -1},
        {"/dev/ttyUSB3", -1},
        {"/dev/ttyUSB4", -1},
        {"/dev/ttyUSB5", -1},
        {"/dev/ttyUSB6", -1},
        {"/dev/ttyS0", -1},
        {"/dev/pts/3", -1},
        {"", -1},
        {"/dev/", -1},
        {"..", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::core::UsbLatencyTimerMs(c.device, sys), c.ms) << c.device;
}
