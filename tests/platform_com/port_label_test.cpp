// Labels and order of the port selector.
#include "platform/core_ports.h"
#include "platform/runtime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

struct LabelCase {
    const char* name;
    platform::ComPortEntry entry;
    std::string label;
};

class PortLabel : public ::testing::TestWithParam<LabelCase> {};

TEST_P(PortLabel, ShowsTheShortNameAndTheDescription) {
    EXPECT_EQ(platform::ComPortLabel(GetParam().entry), GetParam().label);
}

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
    std::sort(names.begin(), names.end(), platform::core::naturalLess);
    EXPECT_EQ(names, (std::vector<std::string>{"COM9", "COM10", "ttyACM0", "ttyS1", "ttyS2",
                                               "ttyS10", "ttyUSB0"}));
}

TEST(PortOrder, IsAStrictOrderEvenWithLeadingZeros) {
    using platform::core::naturalLess;
    EXPECT_FALSE(naturalLess("ttyS1", "ttyS1"));
    EXPECT_TRUE(naturalLess("ttyS1", "ttyS01"));
    EXPECT_FALSE(naturalLess("ttyS01", "ttyS1"));
    EXPECT_TRUE(naturalLess("tty", "ttyS0"));
}

} // namespace
