// The sensor's automatic functions, storing its threshold curve and showing the stored
// curve, against the simulated sensor. The video loop runs nested in the start buttons'
// callbacks; later actions are played into it on the simulated clock.
#include "logic_fixture.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <functional>

#include "com232/frames.h"
#include "com232/livedata.h"
#include "com232/record.h"
#include "panel_ids.h"
#include "platform/timing.h"
#include "platform/ui_popups.h"
#include "platform/ui_script.h"
#include "popup/autotrack.h"
#include "sim/faults.h"

namespace {
int ctrlInt(int panel, int control) {
    int v = -1;
    GetCtrlVal(panel, control, &v);
    return v;
}

std::vector<double> curveOf(const Curve& c) {
    return {c.begin(), c.end()};
}

std::vector<double> plotY(const QJsonObject& graph, int plot) {
    std::vector<double> out;
    for (const auto& v : graph["plots"].toArray()[plot].toObject()["y"].toArray())
        out.push_back(v.toDouble());
    return out;
}
} // namespace

class AutoFunctions : public ToolOnSimulatedSensor {
  protected:
    void TearDown() override {
        ToolOnSimulatedSensor::TearDown();
        platform::resetSessionState(); // no queued popup answer outlives the test
    }

    // Calls the callback directly instead of going through the user interface, so a dimmed button
    // would not block it. When the callback runs the video loop, the call returns only after that
    // loop has ended.
    static void press(CtrlCallbackPtr callback, int control, int event = EVENT_COMMIT) {
        callback(pPara2, control, event, nullptr, 0, 0);
    }
    // A click reaches the callback as two events: the left click stops a running loop and waits
    // 0.1 s, the commit then shows the curve.
    static void getThreshold() {
        press(CC_CBTNGetThreshold, PARA2_CBTNGetThreshold, EVENT_LEFT_CLICK);
        press(CC_CBTNGetThreshold, PARA2_CBTNGetThreshold, EVENT_COMMIT);
    }

    struct Block {
        double time;
        int start;
        int source;
    };
    // Block requests the sensor took in since `from`, with their source word.
    std::vector<Block> blocksSince(double from) const {
        std::vector<Block> out;
        // For a block request the argument is the start of the block and the word at byte 6 is the
        // source: 1 for the stored curve, 0 for the video line. The comparison is strict, so a
        // request logged exactly at `from` is left out.
        for (const auto& r : device.model().log())
            if (r.direction == sim::Direction::Request && r.command == CMD_DATA64 && r.time > from)
                out.push_back({r.time, r.argument, WordAt(r.bytes.data(), 6)});
        return out;
    }
    double timeOf(int command, int argument) const {
        // The earliest match counts here, while lastRequest() keeps the latest; -1.0 means that
        // there was no such request.
        for (const auto& r : device.model().log())
            if (r.direction == sim::Direction::Request && r.command == command &&
                r.argument == argument)
                return r.time;
        return -1.0;
    }
    int liveRequestsSince(double from) const {
        int n = 0;
        for (const auto& r : device.model().log())
            n += r.direction == sim::Direction::Request && r.command == CMD_GETRAW && r.time > from;
        return n;
    }
    // Samples `probe` every 10 ms for `seconds`, from within the running loop.
    static void sampleEvery10ms(double seconds, std::function<void()> probe) {
        // The samples go into the clock's queue before the loop starts. Whatever the probe
        // captured by reference must stay alive until the last of them has run.
        const double t0 = platform::SimNow();
        for (double t = 0.01; t < seconds; t += 0.01) platform::SimAt(t0 + t, probe);
    }
};

TEST_F(AutoFunctions, AutoPowerShowsEachReportedPowerUntilTrackingEndsThenReenablesItsButton) {
    sensor().options().autoPowerFrames = 5;
    startUp();
    ASSERT_EQ(ctrlInt(pPara2, PARA2_NEDITLaserPower), 500);
    std::vector<int> powers = {500};
    int buttonDimmedWhileRunning = -1;
    sampleEvery10ms(4.0, [&] {
        const int p = ctrlInt(pPara2, PARA2_NEDITLaserPower);
        if (p != powers.back()) powers.push_back(p);
        // Samples taken after the loop has set stop_flag must not overwrite what was seen while it
        // ran.
        if (stop_flag == 0) buttonDimmedWhileRunning = dimmed(pPara2, PARA2_CBTNAutoPower);
    });
    const double t0 = platform::SimNow();
    // The popup opens inside the callback and blocks it, so its answer has to be queued before the
    // press.
    platform::queuePopupAnswer(true);
    press(CC_CBTNAutoPower, PARA2_CBTNAutoPower);
    const double ended = platform::SimNow();
    // Plays the samples the loop did not reach: they refer to this test's locals, so none may stay
    // queued after it returns.
    platform::SimRunUntil(t0 + 4.0);

    // Start-up sends requests 0 to 4, so index 5 is the first request of the button.
    EXPECT_EQ(requests()[5], std::make_pair(int{CMD_AUTOTRACK}, 1));
    EXPECT_TRUE(statusShown("Threshold auto-tracking activated!"));
    // The sensor walks from 500 to 620 in five frames; the sixth reports no tracking.
    EXPECT_EQ(powers, (std::vector<int>{500, 524, 548, 572, 596, 620}));
    // Five frames with tracking, each 24 higher than the last, and the one that reports its end
    // make six live requests.
    EXPECT_EQ(liveRequestsSince(t0), 6);
    EXPECT_EQ(buttonDimmedWhileRunning, 1);
    EXPECT_EQ(dimmed(pPara2, PARA2_CBTNAutoPower), 0);
    EXPECT_EQ(act_flag, 0);
    EXPECT_EQ(stop_flag, 1);
    EXPECT_LT(ended - t0, 4.0);
}

TEST_F(AutoFunctions, AutoTrackingRightAfterTheStoredCurveWasReadReadsTheVideoLineAgain) {
    sensor().options().autoTrackFrames = 3;
    Curve stored{};
    stored.fill(333);
    sensor().setStoredThreshold(stored);
    startUp();
    // With the switch at 0 the button would draw the static curve and read nothing, leaving
    // src_flag at 0.
    SetCtrlVal(pPara2, PARA2_SWITCHThresholdSource, 1);
    const double beforeRead = platform::SimNow();
    getThreshold();
    ASSERT_EQ(src_flag, 1);
    const auto read = blocksSince(beforeRead);
    ASSERT_EQ(read.size(), 4u);
    for (const Block& b : read) EXPECT_EQ(b.source, 1) << b.start;
    EXPECT_EQ(curveOf(thdArrayEE), curveOf(stored));

    // A recognisable line, so that the check on adbuf100 can tell the line held at the press from
    // those the loop reads afterwards.
    adcbuf.fill(123);
    const Curve lineAtStart = adcbuf;
    const double t0 = platform::SimNow();
    platform::queuePopupAnswer(true);
    press(CC_CBTNAutoTrackThreshold, PARA2_CBTNAutoTrackThreshold);

    EXPECT_GT(timeOf(CMD_AUTOTRACK, 2), t0);
    // Reading the stored curve left src_flag at 1, so the start of tracking has to put it back to
    // 0; the block requests below must then all carry source 0.
    EXPECT_EQ(src_flag, 0);
    EXPECT_EQ(curveOf(adbuf100), curveOf(lineAtStart));
    const auto blocks = blocksSince(t0);
    // One pass reads the curve in four blocks, like the stored curve above, so four passes make 16
    // requests.
    ASSERT_EQ(blocks.size(), 16u) << "three tracking passes and the one that ends the loop";
    for (const Block& b : blocks) EXPECT_EQ(b.source, 0) << b.time;
    EXPECT_EQ(act_flag, 0);
    EXPECT_EQ(dimmed(pPara2, PARA2_CBTNAutoTrackThreshold), 0);
    EXPECT_EQ(sensor().trackingState(), 0);
}

TEST_F(AutoFunctions, ShowingTheStoredCurveWithTheSwitchAtZeroSendsNothingAndDrawsTheStaticCurve) {
    startUp();
    SetCtrlVal(pPara2, PARA2_SWITCHThresholdSource, 0);
    for (std::size_t i = 0; i < CURVE_LEN; ++i) adcbuf[i] = static_cast<std::uint16_t>(i);
    const std::size_t requestsBefore = requests().size();
    const std::size_t delaysBefore = platform::SimDelays().size();

    press(CC_CBTNGetThreshold, PARA2_CBTNGetThreshold, EVENT_LEFT_CLICK);
    EXPECT_EQ(stop_flag, 1);
    ASSERT_EQ(platform::SimDelays().size(), delaysBefore + 1);
    EXPECT_DOUBLE_EQ(platform::SimDelays().back().seconds, 0.1);
    press(CC_CBTNGetThreshold, PARA2_CBTNGetThreshold, EVENT_COMMIT);

    EXPECT_EQ(requests().size(), requestsBefore);
    EXPECT_EQ(src_flag, 0);
    const QJsonObject video = chart(pHandle, PANEL_GRAPHVideo);
    ASSERT_EQ(video["plots"].toArray().size(), 2);
    EXPECT_EQ(plotY(video, 0), curveOf(adcbuf));
    EXPECT_EQ(plotY(video, 1), curveOf(thdArray));
}

struct StartButton {
    const char* name;
    CtrlCallbackPtr callback;
    int control;
};

class DeclinedPopup : public AutoFunctions, public ::testing::WithParamInterface<StartButton> {};

TEST_P(DeclinedPopup, AsksWithTheAttentionPopupAndSendsNothingWhenDeclined) {
    const StartButton& b = GetParam();
    startUp();
    // Marks for values that an accepted start of auto-tracking changes: it resets src_flag and
    // copies adcbuf into adbuf100, so both must survive a refusal.
    src_flag = 1;
    adbuf100.fill(9);
    const std::size_t requestsBefore = requests().size();
    QString title, text;
    int dimmedWhileAsking = -1;
    // The press blocks in the modal popup, so the look at it and the refusal are queued as a timer
    // that fires inside the popup's own event loop. Without a popup the title stays empty and the
    // checks below fail.
    QTimer::singleShot(0, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            title = box->windowTitle();
            text = box->text();
        }
        dimmedWhileAsking = dimmed(pPara2, b.control);
        EXPECT_TRUE(platform::answerOpenPopup(false));
    });
    press(b.callback, b.control);

    EXPECT_EQ(title, "ATTENTION!");
    EXPECT_EQ(text, "Laser light measureing section must be FREE!");
    EXPECT_EQ(dimmedWhileAsking, 1);
    EXPECT_EQ(dimmed(pPara2, b.control), 0);
    EXPECT_EQ(requests().size(), requestsBefore);
    EXPECT_EQ(act_flag, 0);
    EXPECT_EQ(src_flag, 1);
    EXPECT_EQ(adbuf100[0], 9);
}

INSTANTIATE_TEST_SUITE_P(
    BothStartButtons, DeclinedPopup,
    ::testing::Values(StartButton{"AutoPower", CC_CBTNAutoPower, PARA2_CBTNAutoPower},
                      StartButton{"AutoTrackThreshold", CC_CBTNAutoTrackThreshold,
                                  PARA2_CBTNAutoTrackThreshold}),
    [](const ::testing::TestParamInfo<StartButton>& p) { return std::string(p.param.name); });

struct ExchangeCase {
    const char* name;
    int argument;
    std::optional<sim::FaultKind> fault;
    const char* status;
};

class Command13 : public AutoFunctions, public ::testing::WithParamInterface<ExchangeCase> {};

TEST_P(Command13, ShowsItsTextWhenTheSensorConfirmsAndTheTimeOutOtherwise) {
    const ExchangeCase& c = GetParam();
    startUp();
    if (c.fault) {
        sim::Fault f = sim::Fault::make(*c.fault);
        f.command = CMD_AUTOTRACK;
        // The reply arrives but echoes the live command, so it must be passed over and the wait
        // must run into its time-out.
        if (*c.fault == sim::FaultKind::WrongEcho) f.value = CMD_GETRAW;
        sensor().addFault(f);
    }
    const std::size_t before = requests().size();
    // The return value is 0 with and without an answer; the status text is what tells the cases
    // apart.
    EXPECT_EQ(ActivateAutoTrack(c.argument), 0);
    // Exactly one request, also after a time-out: the command is not repeated.
    ASSERT_EQ(requests().size(), before + 1);
    EXPECT_EQ(requests().back(), std::make_pair(int{CMD_AUTOTRACK}, c.argument));
    EXPECT_TRUE(statusShown("Reset Max/Min values..."));
    EXPECT_EQ(status(), c.status);
    EXPECT_EQ(parameter.command, CMD_AUTOTRACK);
    EXPECT_EQ(parameter.argument, c.argument);
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, Command13,
    ::testing::Values(
        ExchangeCase{"End", 0, std::nullopt, "Threshold auto-tracking stopped!"},
        ExchangeCase{"AutoPower", 1, std::nullopt, "Threshold auto-tracking activated!"},
        ExchangeCase{"AutoTrack", 2, std::nullopt, "Threshold curve auto-tracking activated!"},
        ExchangeCase{"StoreCurve", 3, std::nullopt, "Threshold curve stored in the sensor!"},
        ExchangeCase{"NoReply", 3, sim::FaultKind::NoReply, "Timeout-RS-232..."},
        ExchangeCase{"LiveEchoIsNoAnswer", 0, sim::FaultKind::WrongEcho, "Timeout-RS-232..."}),
    [](const ::testing::TestParamInfo<ExchangeCase>& p) { return std::string(p.param.name); });

TEST_F(AutoFunctions, StoreThresholdAsksTheSensorToKeepItsWorkingCurve) {
    Curve working{};
    // The ramp exists only in the simulated sensor, so finding it as the stored curve shows that
    // argument 3 made the sensor keep its own working curve.
    for (std::size_t i = 0; i < CURVE_LEN; ++i) working[i] = static_cast<std::uint16_t>(2 * i);
    sensor().setWorkingThreshold(working);
    startUp();
    press(CC_CBTNSaveThreshold, PARA2_CBTNSaveThreshold);
    EXPECT_EQ(requests().back(), std::make_pair(int{CMD_AUTOTRACK}, 3));
    EXPECT_EQ(curveOf(sensor().storedThreshold()), curveOf(working));
    EXPECT_EQ(status(), "Threshold curve stored in the sensor!");
}

// The press lands in a block read of the loop, when the receive callback is off: the sensor
// takes the command but its confirmation is not seen, so only the outcome is checked here.
TEST_F(AutoFunctions, EndingTheAutoFunctionWhileItsLoopRunsEndsTheLoop) {
    // Far more frames than the loop gets through before the press at 1.0 s, so that the press and
    // not the tracking itself ends the loop.
    sensor().options().autoTrackFrames = 1000;
    startUp();
    const double t0 = platform::SimNow();
    // Queued before the start button is pressed, as that call does not return until the loop is
    // over.
    platform::SimAt(t0 + 1.0, [] { press(CC_BTNExitAutoTrack, PARA2_BTNExitAutoTrack); });
    platform::queuePopupAnswer(true);
    press(CC_CBTNAutoTrackThreshold, PARA2_CBTNAutoTrackThreshold);

    const double exitAt = timeOf(CMD_AUTOTRACK, 0);
    ASSERT_GT(exitAt, t0 + 1.0);
    EXPECT_EQ(sensor().trackingState(), 0);
    EXPECT_EQ(act_flag, 0);
    EXPECT_EQ(stop_flag, 1);
    EXPECT_EQ(dimmed(pPara2, PARA2_CBTNAutoTrackThreshold), 0);
    EXPECT_LT(platform::SimNow() - exitAt, 3.0) << "the loop ended soon after";
}
