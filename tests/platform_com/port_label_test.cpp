// Labels and order of the port selector.
#include "platform/core_ports.h"
#include "platform/runtime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Checks three decisions about serial ports: the label shown for an entry, the order of port
// names, and which of the devices present is the one looked for. Labels and device searches are
// tables of cases run through parameterized fixtures, while the order is tested directly on
// naturalLess. The search cases build their entries with usb, so that a row shows just the device
// name, the serial number and any differing ids.
struct LabelCase {
    const char* name;
    platform::ComPortEntry entry;
    std::string label;
};

class PortLabel : public ::testing::TestWithParam<LabelCase> {};

TEST_P(PortLabel, ShowsTheShortNameAndTheDescription) {
    EXPECT_EQ(platform::ComPortLabel(GetParam().entry), GetParam().label);
}

// A leading /dev/ is dropped when a plain name follows, but /dev/pts/3 stays whole, since a bare
// "pts/3" or "3" would say little. Other paths are shown in full, and the Windows device prefix is
// removed. The dash appears only with a description, so an empty one leaves no dangling separator.
INSTANTIATE_TEST_SUITE_P(
    Entries, PortLabel,
    ::testing::Values(
        LabelCase{
            "UsbAdapter", {"/dev/ttyUSB0", "FT232R USB UART"}, "ttyUSB0 \u2014 FT232R USB UART"},
        LabelCase{"NoDescription", {"/dev/ttyS0", ""}, "ttyS0"},
        LabelCase{"PseudoTerminalPath", {"/dev/pts/3", ""}, "/dev/pts/3"},
        LabelCase{"PathGivenOnTheCommandLine",
                  {"/tmp/korvant/tty", "simulated sensor"},
                  "/tmp/korvant/tty \u2014 simulated sensor"},
        LabelCase{"WindowsName", {"COM3", "USB Serial Port"}, "COM3 \u2014 USB Serial Port"},
        LabelCase{"WindowsDevicePath", {"\\\\.\\COM10", ""}, "COM10"}),
    [](const auto& tc) { return std::string(tc.param.name); });

TEST(PortOrder, NumbersInNamesSortByValue) {
    std::vector<std::string> names = {"ttyS10", "ttyUSB0", "ttyS2", "ttyACM0",
                                      "ttyS1",  "COM10",   "COM9"};
    // Compared character by character, "ttyS10" would come before "ttyS2" and "COM10" before
    // "COM9", because '1' is less than '2' and '9'.
    std::sort(names.begin(), names.end(), platform::core::naturalLess);
    EXPECT_EQ(names, (std::vector<std::string>{"COM9", "COM10", "ttyACM0", "ttyS1", "ttyS2",
                                               "ttyS10", "ttyUSB0"}));
}

TEST(PortOrder, IsAStrictOrderEvenWithLeadingZeros) {
    using platform::core::naturalLess;
    // std::sort requires that no element is less than itself and that no two are each less than
    // the other.
    EXPECT_FALSE(naturalLess("ttyS1", "ttyS1"));
    // Both numbers have the value 1, so the tie is broken by the zeros, the shorter form first.
    // Exactly one direction may be true.
    EXPECT_TRUE(naturalLess("ttyS1", "ttyS01"));
    EXPECT_FALSE(naturalLess("ttyS01", "ttyS1"));
    // A name that is the beginning of another sorts before it.
    EXPECT_TRUE(naturalLess("tty", "ttyS0"));
}

} // namespace

namespace {

// Entries share vendor and product unless a case passes others, so in most rows only the serial
// number tells devices apart. The description is not set.
platform::ComPortEntry usb(const char* device, const char* serial, int vendor = 0x0403,
                           int product = 0x6001) {
    platform::ComPortEntry e;
    e.device = device;
    e.serialNumber = serial;
    e.vendorId = vendor;
    e.productId = product;
    return e;
}

// An empty found means that no device may be chosen.
struct FindCase {
    const char* name;
    platform::ComPortEntry wanted;
    std::vector<platform::ComPortEntry> present;
    std::string found;
};

class FindDevice : public ::testing::TestWithParam<FindCase> {};

// The serial number decides, and the old name only settles a tie between devices that share it.
TEST_P(FindDevice, ByItsSerialNumberUnderAnyNameButNeverAGuess) {
    EXPECT_EQ(platform::FindComDevice(GetParam().wanted, GetParam().present), GetParam().found);
}

// In BackUnderAnotherName the old name now belongs to B2, so A1 is followed to ttyUSB1. With two
// devices of serial 0001, the one under the old name wins; if neither has that name, the answer is
// empty. Known ids that differ rule a device out, while -1 stands for an unknown id and does not.
// An empty serial number matches nothing, not even an entry with the same name.
INSTANTIATE_TEST_SUITE_P(
    Cases, FindDevice,
    ::testing::Values(FindCase{"BackUnderItsOldName",
                               usb("/dev/ttyUSB0", "A1"),
                               {usb("/dev/ttyS0", ""), usb("/dev/ttyUSB0", "A1")},
                               "/dev/ttyUSB0"},
                      FindCase{"BackUnderAnotherName",
                               usb("/dev/ttyUSB0", "A1"),
                               {usb("/dev/ttyUSB0", "B2"), usb("/dev/ttyUSB1", "A1")},
                               "/dev/ttyUSB1"},
                      FindCase{
                          "NotBack", usb("/dev/ttyUSB0", "A1"), {usb("/dev/ttyUSB1", "B2")}, ""},
                      FindCase{"SharedSerialPrefersTheOldName",
                               usb("/dev/ttyUSB1", "0001"),
                               {usb("/dev/ttyUSB0", "0001"), usb("/dev/ttyUSB1", "0001")},
                               "/dev/ttyUSB1"},
                      FindCase{"SharedSerialElsewhereIsNoGuess",
                               usb("/dev/ttyUSB2", "0001"),
                               {usb("/dev/ttyUSB0", "0001"), usb("/dev/ttyUSB1", "0001")},
                               ""},
                      FindCase{"SameSerialOfAnotherMakeIsAnotherDevice",
                               usb("/dev/ttyUSB0", "A1", 0x0403),
                               {usb("/dev/ttyUSB1", "A1", 0x10C4)},
                               ""},
                      FindCase{"IdsUnknownOnOneSideStillMatch",
                               usb("/dev/ttyUSB0", "A1", -1, -1),
                               {usb("/dev/ttyUSB3", "A1")},
                               "/dev/ttyUSB3"},
                      FindCase{"WithoutSerialNumberNothingIsFoundByIt",
                               usb("/dev/ttyUSB0", ""),
                               {usb("/dev/ttyUSB0", "")},
                               ""}),
    [](const auto& tc) { return std::string(tc.param.name); });

} // namespace
