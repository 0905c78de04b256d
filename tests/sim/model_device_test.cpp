// The model behind the simulated serial back end, on the virtual clock.
#include <gtest/gtest.h>

#include <vector>

#include "sim/model_device.h"

using namespace sim;

namespace {

TEST(ModelDevice, RequestBytesReachTheSensorOneByteTimeApartFromTheWrite) {
    ModelDevice dev;
    ASSERT_EQ(dev.open(), 0);
    Frame f = buildRequest(CMD_ECHO, 0);
    dev.hostWrite(f.data(), 20, 5.0);
    dev.hostWrite(f.data() + 20, 16, 5.0);   // the line is still busy with the first part
    ASSERT_EQ(dev.model().log().size(), 2u); // the request and its reply
    EXPECT_EQ(dev.model().log().front().direction, Direction::Request);
    EXPECT_NEAR(dev.model().log().front().time, 5.0 + 36 * kByteTime, 1e-9);
}

TEST(ModelDevice, NeverDeliversAReplyInsideTheWriteThatCausedIt) {
    ModelDevice dev;
    dev.open();
    Frame f = buildRequest(CMD_ECHO, 0);
    dev.hostWrite(f.data(), f.size(), 1.0);
    EXPECT_GT(dev.nextDue(), 1.0);
    std::uint8_t buf[64];
    EXPECT_EQ(dev.takeDue(1.0, buf, sizeof buf), 0u);
}

TEST(ModelDevice, HandsBackReplyBytesByDueTime) {
    ModelDevice dev;
    dev.open();
    Frame f = buildRequest(CMD_HARDWARE, 0);
    dev.hostWrite(f.data(), f.size(), 0.0);
    std::vector<std::uint8_t> got;
    std::uint8_t buf[64];
    int steps = 0;
    // As the back end does: advance to the next due time, take what is due.
    while (dev.nextDue() != VirtualDevice::never && steps < 100) {
        double t = dev.nextDue();
        std::size_t n = dev.takeDue(t, buf, sizeof buf);
        EXPECT_GE(n, 1u);
        got.insert(got.end(), buf, buf + n);
        ++steps;
    }
    ASSERT_EQ(got.size(), 36u);
    EXPECT_EQ(steps, 36); // one byte at a time: a fragmented arrival
    EXPECT_EQ(got[3], CMD_HARDWARE);
}

TEST(ModelDevice, TheExchangeEndsAt37Point5MsPlusTheProcessingTime) {
    ModelOptions o;
    o.processingTime = 0.005;
    ModelDevice dev(o);
    dev.open();
    Frame f = buildRequest(CMD_GETRAW, 0);
    dev.hostWrite(f.data(), f.size(), 0.0);
    std::uint8_t buf[64];
    EXPECT_EQ(dev.takeDue(0.0375 + 0.005 - 1e-6, buf, sizeof buf), 35u);
    EXPECT_EQ(dev.takeDue(0.0375 + 0.005 + 1e-9, buf, sizeof buf), 1u);
}

TEST(ModelDevice, IsHungUpAfterAHangUpFault) {
    ModelDevice dev;
    dev.open();
    dev.model().addFault(Fault::make(FaultKind::HangUp));
    Frame f = buildRequest(CMD_ECHO, 0);
    dev.hostWrite(f.data(), f.size(), 2.0);
    EXPECT_FALSE(dev.hungUp(2.0));
    EXPECT_TRUE(dev.hungUp(2.0 + 36 * kByteTime));
    // Nothing is sent; the hang-up itself is what the clock runs to.
    EXPECT_DOUBLE_EQ(dev.nextDue(), 2.0 + 36 * kByteTime);
}

TEST(ModelDevice, ClosingDropsWhatWasOnTheLineButKeepsTheSensorsState) {
    ModelDevice dev;
    dev.open();
    Words15 data{};
    data[6] = 999;
    Frame w = buildRequest(CMD_WRITERAM, 0, data);
    dev.hostWrite(w.data(), w.size(), 0.0);
    Frame f = buildRequest(CMD_ECHO, 0);
    dev.hostWrite(f.data(), f.size(), 0.1);
    dev.close();
    EXPECT_FALSE(dev.isOpen());
    EXPECT_EQ(dev.nextDue(), VirtualDevice::never);
    EXPECT_EQ(dev.model().ram(0)[6], 999);
}

TEST(ModelDevice, ReportsTheOpenResultItWasGiven) {
    ModelDevice dev;
    dev.setOpenResult(-7);
    EXPECT_EQ(dev.open(), -7);
    EXPECT_FALSE(dev.isOpen());
    dev.setOpenResult(0);
    EXPECT_EQ(dev.open(), 0);
    EXPECT_TRUE(dev.isOpen());
}

} // namespace
