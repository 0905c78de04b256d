// Several sensor links in one process, each on its own simulated sensor: replies reach the
// link that asked, a port that goes away ends only its own link's waits.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "com232/frames.h"
#include "com232/link.h"
#include "com232/protocol.h"
#include "com232/sensor.h"
#include "common/state.h"
#include "platform/runtime.h"
#include "platform/timing.h"
#include "sim/model_device.h"

namespace {

class TwoSensors : public ::testing::Test {
  protected:
    std::array<sim::ModelDevice, 2> devices;

    void SetUp() override {
        platform::UseSimulatedBackend();
        for (int i = 0; i < 2; ++i) {
            // Each sensor tells itself apart by its setpoint and its object.
            sim::Words15 set1 = sim::defaultSet1();
            set1[6] = static_cast<std::uint16_t>(100 + i);
            devices[i].model().setRam(0, set1);
            devices[i].model().setObject(static_cast<std::uint16_t>(200 + 10 * i),
                                         static_cast<std::uint16_t>(600 + 10 * i));
            platform::SimAttachDevice(i + 1, &devices[i], "sensor " + std::to_string(i + 1));
        }
    }
    void TearDown() override {
        platform::SimDetachAll();
        platform::UseRealBackend();
    }
};

FrameBytes request(std::uint16_t command, std::uint16_t argument = 0) {
    FrameBytes frame{};
    EncodeRequest(frame.data(), command, argument, protocol::kNoWords.data());
    return frame;
}

TEST_F(TwoSensors, InterleavedRequestsEachGetTheReplyOfTheirOwnSensor) {
    SensorLink a, b;
    ASSERT_EQ(a.open(1), 0);
    ASSERT_EQ(b.open(2), 0);
    struct Case {
        std::uint16_t firstCommand;
        std::uint16_t secondCommand;
    };
    const Case cases[] = {{CMD_READRAM, CMD_READRAM},
                          {CMD_GETRAW, CMD_READRAM},
                          {CMD_READRAM, CMD_GETRAW},
                          {CMD_GETRAW, CMD_GETRAW}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.firstCommand << " then " << c.secondCommand);
        // Both requests are on the line before either sensor has answered.
        LinkRequest ra(a, ReplyKind::Frame);
        LinkRequest rb(b, ReplyKind::Frame);
        ASSERT_EQ(ra.send(request(c.firstCommand).data()), 36);
        ASSERT_EQ(rb.send(request(c.secondCommand).data()), 36);
        EXPECT_TRUE(ra.waiting());
        EXPECT_TRUE(rb.waiting());
        // Waiting for the second sensor's reply takes in the first one's too, on its link.
        EXPECT_TRUE(b.wait(rb));
        EXPECT_TRUE(ra.answered());
        EXPECT_TRUE(a.wait(ra));
        EXPECT_EQ(ra.word(2), c.firstCommand);
        EXPECT_EQ(rb.word(2), c.secondCommand);
        PPBlock wa{}, wb{};
        DecodeReply(ra.bytes(), wa);
        DecodeReply(rb.bytes(), wb);
        // Set 1's setpoint (word 6), or the live frame's left edge (word 0).
        EXPECT_EQ(c.firstCommand == CMD_READRAM ? wa[6] : wa[0],
                  c.firstCommand == CMD_READRAM ? 100 : 200);
        EXPECT_EQ(c.secondCommand == CMD_READRAM ? wb[6] : wb[0],
                  c.secondCommand == CMD_READRAM ? 101 : 210);
    }
    for (auto& d : devices) {
        const auto& n = d.model().counters().requests;
        EXPECT_EQ(n[CMD_READRAM] + n[CMD_GETRAW], 4u);
    }
}

TEST_F(TwoSensors, ALostPortEndsOnlyItsOwnSensorsWaitsAndTheOtherGoesOn) {
    Sensor first(1), second(2);
    std::vector<std::string> lost;
    first.onLost = [&](const std::string& text) { lost.push_back("first: " + text); };
    second.onLost = [&](const std::string& text) { lost.push_back("second: " + text); };
    int secondLive = 0;
    second.onLive = [&](const Sensor::Live&) { ++secondLive; };
    ASSERT_EQ(first.open(), 0);
    ASSERT_EQ(second.open(), 0);
    ASSERT_TRUE(first.readLive());
    ASSERT_TRUE(second.readLive());
    // The first sensor's line goes away while its next reply is due.
    devices[0].model().hangUp(platform::SimNow() + 0.01);
    const double t0 = Timer();
    EXPECT_FALSE(first.readLive());
    EXPECT_LT(Timer() - t0, TIMEOUT) << "the loss ends the wait at once";
    EXPECT_TRUE(first.lost());
    EXPECT_EQ(first.lastFailure(), "Port sensor 1 lost - choose a port to reconnect");
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(second.readLive()) << i;
    EXPECT_FALSE(second.lost());
    EXPECT_EQ(secondLive, 6);
    EXPECT_EQ(second.live().Ledge, 210);
    EXPECT_EQ(lost,
              (std::vector<std::string>{"first: Port sensor 1 lost - choose a port to reconnect"}));
}

TEST_F(TwoSensors, RepliesOfBothSensorsInterleavedOverManyExchangesNeverCross) {
    Sensor first(1), second(2);
    ASSERT_EQ(first.open(), 0);
    ASSERT_EQ(second.open(), 0);
    // One sensor's reply comes while the other's request waits: the first one answers slower.
    devices[0].model().addFault([] {
        sim::Fault f = sim::Fault::make(sim::FaultKind::Delay);
        f.always = true;
        f.delay = 0.013;
        return f;
    }());
    std::vector<std::uint16_t> firstEdges, secondEdges;
    first.onLive = [&](const Sensor::Live& v) {
        firstEdges.push_back(v.Ledge);
        // A request of the other sensor made from within this one's callback.
        if (firstEdges.size() % 2 == 0) {
            EXPECT_TRUE(second.readLive());
        }
    };
    second.onLive = [&](const Sensor::Live& v) { secondEdges.push_back(v.Ledge); };
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(first.readLive()) << i;
    EXPECT_EQ(firstEdges, std::vector<std::uint16_t>(10, 200));
    EXPECT_EQ(secondEdges, std::vector<std::uint16_t>(5, 210));
}

TEST_F(TwoSensors, ALinkThatIsDestroyedLeavesNoTimerOrHandlerBehind) {
    {
        SensorLink gone;
        ASSERT_EQ(gone.open(1), 0);
        LinkRequest r(gone, ReplyKind::Frame);
        r.send(request(CMD_GETRAW).data());
        // Its tail check and hold timers are still due when it goes.
    }
    devices[0].model().hangUp(platform::SimNow());
    Sensor other(2);
    ASSERT_EQ(other.open(), 0);
    EXPECT_TRUE(other.readLive());
    platform::SimRunUntil(platform::SimNow() + 1.0);
    EXPECT_TRUE(other.readLive());
}

} // namespace
