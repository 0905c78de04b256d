// Reconnecting by itself: after the port in use went away, the tool watches for its device
// to come back, opens it and runs the connect sequence once. On the simulated back end and
// clock, where a device attached again as the same port is the same device back.
#include "logic_fixture.h"

#include <algorithm>

#include "KORVANTScopeV301/reconnect.h"
#include "com232/frames.h"
#include "com232/link.h"
#include "com232/rs232.h"
#include "data/datapage.h"
#include "panel_ids.h"
#include "platform/timing.h"
#include "platform/ui_popups.h"
#include "platform/ui_script.h"
#include "sim/faults.h"

using Commands = std::vector<int>;

namespace {
constexpr const char* kLost = "Port simulated sensor lost - choose a port to reconnect";
constexpr const char* kBack = "Port simulated sensor back - reconnected";
const Commands kConnectSequence{CMD_ECHO, CMD_HARDWARE, CMD_READRAM, CMD_READRAM, CMD_VERSION};

Commands commands(const sim::ModelDevice& d) {
    Commands out;
    for (const auto& r : d.model().log())
        if (r.direction == sim::Direction::Request) out.push_back(r.command);
    return out;
}
} // namespace

class Reconnect : public ToolOnSimulatedSensor {
  protected:
    void SetUp() override {
        ToolOnSimulatedSensor::SetUp();
        attachMore();
        startUp();
        ASSERT_EQ(status(), sensor().profile().firmwareText);
        ASSERT_FALSE(ReconnectWatching());
    }

    void hangUpNow() {
        markStatus();
        sensor().hangUp(Timer());
        platform::SimRunUntil(Timer() + 0.01);
        ASSERT_EQ(status(), kLost);
    }
    // The same device, plugged in again: a fresh sensor as port 1 under the same name.
    sim::ModelDevice& plugInAgain(const std::string& firmware = "the sensor, back again") {
        sim::ModelDevice& back = extraDevice();
        sim::SensorProfile p = back.model().profile();
        p.firmwareText = firmware;
        back.model().setProfile(p);
        platform::SimAttachDevice(1, &back, "simulated sensor");
        return back;
    }
    virtual void attachMore() {}
    static void press(int control) { platform::fireCtrlEvent(pHandle, control, EVENT_COMMIT); }
    long count(const std::string& text) const {
        const auto texts = statusTexts();
        return std::count(texts.begin(), texts.end(), text);
    }
};

TEST_F(Reconnect, ReconnectsOnceWhenTheSameDeviceIsBack) {
    hangUpNow();
    EXPECT_TRUE(ReconnectWatching());
    // Gone for a while: the lost text stays, nothing is tried on the line.
    platform::SimRunUntil(Timer() + 3.0);
    EXPECT_EQ(status(), kLost);

    const double pluggedAt = Timer();
    sim::ModelDevice& back = plugInAgain();
    platform::SimRunUntil(pluggedAt + 1.5);
    EXPECT_EQ(commands(back), kConnectSequence);
    ASSERT_FALSE(back.model().log().empty());
    // Within a tick, plus the echo request's time on the line (36 bytes at 19200 baud).
    EXPECT_LE(back.model().log().front().time - pluggedAt, 1.0 + 36 * 10.0 / 19200.0 + 1e-6);
    // The reconnect text, then the connect sequence's own texts; its last one stays.
    const auto texts = statusTexts();
    const auto backAt = std::find(texts.begin(), texts.end(), kBack);
    ASSERT_NE(backAt, texts.end());
    EXPECT_NE(std::find(backAt, texts.end(), "Echo Check - Line Ok!"), texts.end());
    EXPECT_EQ(status(), "the sensor, back again");
    EXPECT_FALSE(ReconnectWatching());
    EXPECT_EQ(com, 1);

    // Once: nothing more happens on the line.
    platform::SimRunUntil(Timer() + 5.0);
    EXPECT_EQ(commands(back), kConnectSequence);
    EXPECT_EQ(count(kBack), 1);
}

TEST_F(Reconnect, ALoopEndedByTheLossIsNotStartedAgain) {
    const double t0 = Timer();
    platform::SimAt(t0 + 0.5, [this] { sensor().hangUp(Timer()); });
    platform::SimAt(60.0, [] {
        ADD_FAILURE() << "the run loop was still running";
        stop_flag = 1;
    });
    press(PANEL_BTNRun); // the loop ends with the loss
    EXPECT_LT(Timer() - t0, 0.6);
    EXPECT_EQ(stop_flag, 1);
    sim::ModelDevice& back = plugInAgain();
    platform::SimRunUntil(Timer() + 3.0);
    EXPECT_EQ(commands(back), kConnectSequence); // no live request
    EXPECT_EQ(stop_flag, 1);
    EXPECT_EQ(dimmed(pHandle, PANEL_BTNRun), 0);
}

TEST_F(Reconnect, ADeviceThatCannotBeOpenedYetIsTriedAgainQuietly) {
    hangUpNow();
    sim::ModelDevice& back = plugInAgain();
    back.setOpenResult(-7); // as while the system still sets its permissions
    platform::SimRunUntil(Timer() + 2.5);
    EXPECT_EQ(status(), kLost);
    EXPECT_TRUE(commands(back).empty());
    EXPECT_TRUE(ReconnectWatching());
    back.setOpenResult(0);
    platform::SimRunUntil(Timer() + 1.1);
    EXPECT_EQ(commands(back), kConnectSequence);
    EXPECT_EQ(count(kBack), 1);
}

// Choosing another port while the watch runs: that choice stands, whether the chosen port
// opens or not, and the device that comes back later is left alone.
struct ChoiceCase {
    const char* name;
    int openResult;
};

class ReconnectAfterAChoice : public Reconnect, public testing::WithParamInterface<ChoiceCase> {
  protected:
    void attachMore() override { platform::SimAttachDevice(2, &second, "second"); }
    sim::ModelDevice second;
};

TEST_P(ReconnectAfterAChoice, EndsTheWatch) {
    hangUpNow();
    second.setOpenResult(GetParam().openResult);
    SetCtrlVal(pHandle, PANEL_DropDCom, 2);
    press(PANEL_DropDCom);
    platform::SimRunUntil(Timer() + 1.5);
    EXPECT_FALSE(ReconnectWatching());
    sim::ModelDevice& back = plugInAgain();
    platform::SimRunUntil(Timer() + 3.0);
    EXPECT_TRUE(commands(back).empty());
    EXPECT_EQ(com, 2);
    EXPECT_EQ(count(kBack), 0);
}

INSTANTIATE_TEST_SUITE_P(Choices, ReconnectAfterAChoice,
                         testing::Values(ChoiceCase{"ThatOpens", 0},
                                         ChoiceCase{"ThatCannotBeOpened", -7}),
                         [](const auto& tc) { return std::string(tc.param.name); });

TEST_F(Reconnect, ACancelledSearchLeavesTheWatchOn) {
    hangUpNow();
    platform::queuePopupAnswer(false);
    press(PANEL_BTNSearch);
    EXPECT_EQ(status(), kLost);
    EXPECT_TRUE(ReconnectWatching());
    sim::ModelDevice& back = plugInAgain();
    platform::SimRunUntil(Timer() + 1.5);
    EXPECT_EQ(commands(back), kConnectSequence);
}

TEST_F(Reconnect, ASearchThatFindsAnotherSensorEndsTheWatch) {
    sim::ModelDevice& other = extraDevice();
    platform::SimAttachDevice(2, &other, "other");
    FillPortSelector();
    hangUpNow();
    press(PANEL_BTNSearch);
    EXPECT_EQ(com, 2);
    EXPECT_EQ(status(), other.model().profile().firmwareText);
    EXPECT_FALSE(ReconnectWatching());
    sim::ModelDevice& back = plugInAgain();
    platform::SimRunUntil(Timer() + 3.0);
    EXPECT_TRUE(commands(back).empty());
}

TEST_F(Reconnect, TheJournalHoldsTheLossAndTheReturnWithTheirTexts) {
    hangUpNow();
    platform::SimRunUntil(Timer() + 2.0);
    plugInAgain();
    platform::SimRunUntil(Timer() + 1.5);
    std::vector<std::pair<std::string, std::string>> seen;
    for (const auto& e : DataJournal().recent())
        if (e.kind == "port-lost" || e.kind == "port-back") seen.emplace_back(e.kind, e.detail);
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, std::string>>{{"port-lost", kLost},
                                                                      {"port-back", kBack}}));
}
