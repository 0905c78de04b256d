// Teach, the edge window, the tolerance, the threshold preview, the hardware selection, the
// analog max/min reset and the page toggles, against the simulated sensor.
#include "logic_fixture.h"

#include <QSpinBox>
#include <QTest>

#include "KORVANTScopeV301/setup.h"
#include "com232/frames.h"
#include "com232/livedata.h"
#include "com232/profile.h"
#include "com232/record.h"
#include "panel_ids.h"
#include "platform/timing.h"
#include "popup/para.h"
#include "sim/faults.h"

using Commands = std::vector<std::pair<int, int>>;

namespace {
// Request and reply of one exchange on the paced line, plus the sensor's processing.
double exchangeTime(const sim::SensorModel& model) {
    // 72 bytes at 10 bit times each and 19200 bit/s take 37.5 ms; the model's processing time
    // comes on top.
    return 72 * (10.0 / 19200.0) + model.options().processingTime;
}

sim::Fault faultOn(sim::FaultKind kind, int command, double delay = 0.0) {
    sim::Fault f = sim::Fault::make(kind);
    f.command = static_cast<std::uint16_t>(command);
    f.always = true;
    // A delay of zero or less is not passed on, so the value set by Fault::make stays in force for
    // the faults that need no delay.
    if (delay > 0) f.delay = delay;
    return f;
}
} // namespace

class SetupControls : public ToolOnSimulatedSensor {
  protected:
    // The base class has to be set up before startUp runs. The three checks pin the window 1 to
    // 1024 and ADCMAX 1024, on which the numbers in the tests rest; if one fails, the test body
    // does not run. Log and status are cleared last, so a test sees just what it caused itself.
    void SetUp() override {
        ToolOnSimulatedSensor::SetUp();
        startUp();
        ASSERT_EQ(pixB, 1);
        ASSERT_EQ(pixE, 1024);
        ASSERT_EQ(ADCMAX, 1024);
        sensor().clearLog();
        markStatus();
    }

    // A person's event on a control, through the callback bound to it by name.
    static void act(int panel, int control, int event) {
        platform::fireCtrlEvent(panel, control, event);
    }
    // The value goes in first because the events alone carry none; the callbacks then get the
    // change and the commit, in that order. A failed ASSERT leaves this helper but not the calling
    // test, which goes on with its own checks.
    static void enter(int panel, int control, unsigned value) {
        ASSERT_EQ(SetCtrlVal(panel, control, value), 0);
        act(panel, control, EVENT_VAL_CHANGED);
        act(panel, control, EVENT_COMMIT);
    }
    static unsigned value(int panel, int control) {
        unsigned v = 0;
        GetCtrlVal(panel, control, &v);
        return v;
    }
    // Cursors are counted from 1, the JSON array from 0. The pair is x, then y.
    static std::pair<double, double> cursor(int n) {
        const QJsonArray c = chart(pHandle, PANEL_GRAPHEdges)["cursors"].toArray()[n - 1].toArray();
        return {c[0].toDouble(), c[1].toDouble()};
    }
    static bool visible(int panel) {
        // Starts at -1, so a query that fails without writing a value does not pass for a visible
        // panel.
        int v = -1;
        GetPanelAttribute(panel, ATTR_PANEL_VISIBLE, &v);
        return v == 1;
    }
    // Types the digits into the box as a person does, then presses Return.
    static void type(int control, const char* digits) {
        // The cast gives null for a missing control or one that is no spin box. The old number is
        // selected first so that the digits replace it instead of being added to it.
        auto* box = qobject_cast<QSpinBox*>(platform::ctrlWidget(pHandle, control));
        ASSERT_NE(box, nullptr);
        box->setFocus(Qt::TabFocusReason);
        box->selectAll();
        QTest::keyClicks(box, digits);
        QTest::keyClick(box, Qt::Key_Return);
    }
};

// ---- edge window ----------------------------------------------------------------------------

TEST_F(SetupControls, EdgeEntriesOutsideTheWindowAreCorrectedOnTheControlAndInTheRecord) {
    struct Case {
        int control;
        unsigned entered;
        unsigned shown;
        int cursorNo;
        double cursorX;
    };
    // The left edge is held to pixB..pixE-1 and the right edge to pixB+1..pixE, here 1..1023 and
    // 2..1024. The left cursor stands at the entry itself, the right one at an eighth of it in
    // whole numbers: 1024 gives 128 and 2 gives 0.
    const Case cases[] = {
        {PANEL_NEDITEdgeLeft, 0, 1, 2, 1.0},
        {PANEL_NEDITEdgeLeft, 2000, 1023, 2, 1023.0},
        {PANEL_NEDITEdgeRight, 2000, 1024, 3, 128.0},
        {PANEL_NEDITEdgeRight, 0, 2, 3, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "control " << c.control << " entered " << c.entered);
        // 77 is none of the expected values, so a correction that reaches the control but not the
        // record shows up below.
        parameter.set1.edgeLeft = parameter.set1.edgeRight = 77;
        enter(pHandle, c.control, c.entered);
        EXPECT_EQ(value(pHandle, c.control), c.shown);
        const std::uint16_t recorded =
            c.control == PANEL_NEDITEdgeLeft ? parameter.set1.edgeLeft : parameter.set1.edgeRight;
        EXPECT_EQ(recorded, c.shown);
        EXPECT_EQ(cursor(c.cursorNo), std::make_pair(c.cursorX, 1.0));
    }
}

TEST_F(SetupControls, InRangeEdgeEntriesMoveTheirCursorAndLeaveTheRecordAlone) {
    parameter.set1.edgeLeft = 5;
    parameter.set1.edgeRight = 1000;
    enter(pHandle, PANEL_NEDITEdgeRight, 800);
    EXPECT_EQ(value(pHandle, PANEL_NEDITEdgeRight), 800u);
    EXPECT_EQ(cursor(3), std::make_pair(100.0, 1.0)); // an eighth of the entry
    // 800 is also the right edge just entered, and the left entry still goes through unchanged.
    enter(pHandle, PANEL_NEDITEdgeLeft, 800);
    EXPECT_EQ(value(pHandle, PANEL_NEDITEdgeLeft), 800u);
    EXPECT_EQ(cursor(2), std::make_pair(800.0, 1.0));
    // An entry that needs no correction moves the cursor but is not written to the record here,
    // unlike a corrected one in the test above.
    EXPECT_EQ(parameter.set1.edgeLeft, 5);
    EXPECT_EQ(parameter.set1.edgeRight, 1000);
    EXPECT_TRUE(sensor().log().empty());
}

TEST_F(SetupControls, EdgeWindowFollowsAWiderWindowOfTheSensor) {
    pixE = 8192; // a board that multiplies the window by 8
    enter(pHandle, PANEL_NEDITEdgeLeft, 9000);
    // The upper limit follows pixE and is no fixed 1023: 9000 is cut to 8192 - 1 = 8191. The right
    // entry of 5000 is now in range, and its cursor stands at 5000 / 8 = 625.
    EXPECT_EQ(value(pHandle, PANEL_NEDITEdgeLeft), 8191u);
    enter(pHandle, PANEL_NEDITEdgeRight, 5000);
    EXPECT_EQ(value(pHandle, PANEL_NEDITEdgeRight), 5000u);
    EXPECT_EQ(cursor(3), std::make_pair(625.0, 1.0));
}

TEST_F(SetupControls, TypedEdgeEntriesBeyondTheWindowAreCorrected) {
    // The same limits reached through the real widget: the box has to accept 2000 as typed, and
    // the callback then brings it back to 1023.
    type(PANEL_NEDITEdgeLeft, "2000");
    EXPECT_EQ(value(pHandle, PANEL_NEDITEdgeLeft), 1023u);
    EXPECT_EQ(parameter.set1.edgeLeft, 1023);
    EXPECT_EQ(cursor(2), std::make_pair(1023.0, 1.0));
    type(PANEL_NEDITEdgeRight, "2000");
    EXPECT_EQ(value(pHandle, PANEL_NEDITEdgeRight), 1024u);
    EXPECT_EQ(parameter.set1.edgeRight, 1024);
    type(PANEL_NEDITEdgeRight, "800");
    EXPECT_EQ(value(pHandle, PANEL_NEDITEdgeRight), 800u);
    EXPECT_EQ(cursor(3), std::make_pair(100.0, 1.0));
}

// ---- teach -----------------------------------------------------------------------------------

TEST_F(SetupControls, TeachMakesTheMeasuredValueTheSetpointAndReadsSet1Back) {
    const std::uint16_t measured = sensor().measuredValue(platform::SimNow());
    const std::uint16_t oldSetpoint = parameter.set1.setpoint;
    // If the two were equal already, the checks after the teach would pass without anything having
    // been taught.
    ASSERT_NE(measured, oldSetpoint);
    // Copied before the press, so the frame is compared with what pp held when the request was
    // built and not with what the exchange may leave there.
    const PPBlock sentWords = pp;

    act(pHandle, PANEL_ButtonTeach, EVENT_COMMIT);

    // The teach request has to come first: reading set 1 afterwards is what brings the new
    // setpoint into the record.
    EXPECT_EQ(requests(), (Commands{{CMD_TEACH, 0}, {CMD_READRAM, 0}}));
    const sim::LogRecord* teach = lastRequest(CMD_TEACH);
    ASSERT_NE(teach, nullptr);
    // The data words start at byte 6, behind sync, command and argument, at two bytes each, so
    // word 2 is read from byte 10.
    for (std::size_t k = 0; k < FRAME_DATA_WORDS; ++k)
        EXPECT_EQ(WordAt(teach->bytes.data(), 6 + 2 * k), sentWords[k]) << "word " << k;
    // Word 6 of set 1 in the sensor's RAM is the setpoint. It is checked apart from the record to
    // show that the sensor itself took the value.
    EXPECT_EQ(sensor().ram(0)[6], measured);
    EXPECT_EQ(parameter.set1.setpoint, measured);
    // Only set 1 was read: the panels still show the old setpoint.
    EXPECT_EQ(value(pHandle, PANEL_NEDITSetpoint), oldSetpoint);
    EXPECT_EQ(statusTexts(), (std::vector<std::string>{"New setpoint value teached!",
                                                       "Waiting for parameter-frame ...",
                                                       "Parameter-frame received! - Line Ok!"}));
}

// The delay goes to faultOn, where 0.0 means that the fault keeps its own setting.
struct MissingReply {
    const char* name;
    sim::FaultKind kind;
    double delay;
};

class TeachWithoutReply : public SetupControls, public testing::WithParamInterface<MissingReply> {};

TEST_P(TeachWithoutReply, ShowsOnlyItsTextAndKeepsTheSetpoint) {
    sensor().addFault(faultOn(GetParam().kind, CMD_TEACH, GetParam().delay));
    const std::uint16_t oldSetpoint = parameter.set1.setpoint;
    const double t0 = Timer();
    act(pHandle, PANEL_ButtonTeach, EVENT_COMMIT);
    // Both cases must wait out the whole time-out and then stop soon after, as a reply that is
    // merely late counts no more than a missing one.
    EXPECT_GT(Timer() - t0, TIMEOUT);
    EXPECT_LT(Timer() - t0, TIMEOUT + 0.1);
    EXPECT_EQ(requests(), (Commands{{CMD_TEACH, 0}}));
    // The first text is the same as after a good teach. What tells the two apart is that the
    // parameter-frame texts are missing, since set 1 is not read back without a reply.
    EXPECT_EQ(statusTexts(), (std::vector<std::string>{"New setpoint value teached!"}));
    EXPECT_EQ(parameter.set1.setpoint, oldSetpoint);
    platform::SimRunUntil(Timer() + 1.0); // a late reply changes nothing either
    EXPECT_EQ(parameter.set1.setpoint, oldSetpoint);
    EXPECT_EQ(requests(), (Commands{{CMD_TEACH, 0}}));
    EXPECT_EQ(status(), "New setpoint value teached!");
}

// The name becomes part of the test's name, so it must be unique within the suite and free of
// spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(SilentOrLate, TeachWithoutReply,
                         testing::Values(MissingReply{"silent", sim::FaultKind::Silence, 0.0},
                                         MissingReply{"late", sim::FaultKind::Delay, 2.0}),
                         [](const auto& param) { return std::string(param.param.name); });

// ---- analog max/min reset -------------------------------------------------------------------

TEST_F(SetupControls, ResetOfAnalogMaxMinSaysOkWhenTheSensorAnswers) {
    act(pHandle, PANEL_ButtonReset, EVENT_COMMIT);
    EXPECT_EQ(requests(), (Commands{{CMD_RESETMAXMIN, 0}}));
    // The record's command and argument still hold the request that was sent last.
    EXPECT_EQ(parameter.command, CMD_RESETMAXMIN);
    EXPECT_EQ(parameter.argument, 0);
    EXPECT_EQ(sensor().analogMax(), 0);
    EXPECT_EQ(statusTexts(), (std::vector<std::string>{"Reset Max/Min values...",
                                                       "Reset of analog-output Max/Min OK!"}));
    EXPECT_STREQ(szStatus.data(), "Reset of analog-output Max/Min OK!");
}

TEST_F(SetupControls, ResetOfAnalogMaxMinTimesOutAfterOneAndAHalfSeconds) {
    sensor().addFault(faultOn(sim::FaultKind::Silence, CMD_RESETMAXMIN));
    const double t0 = Timer();
    act(pHandle, PANEL_ButtonReset, EVENT_COMMIT);
    // The lower bound shows that the wait is not given up early, the upper one that it ends within
    // 0.1 s of the deadline.
    EXPECT_GT(Timer() - t0, TIMEOUT);
    EXPECT_LT(Timer() - t0, TIMEOUT + 0.1);
    EXPECT_EQ(statusTexts(),
              (std::vector<std::string>{"Reset Max/Min values...", "Timeout-RS-232..."}));
    EXPECT_STREQ(szStatus.data(), "Timeout-RS-232...");
}

// The fault's delay comes on top of the normal exchange, so the exchange time is subtracted from
// it: exchange + (TIMEOUT - exchange + 0.2 ms) ends 0.2 ms past TIMEOUT. If the line speed or the
// processing time changes, exchangeTime must follow, or the reply misses the last pass.
TEST_F(SetupControls, ResetReplyTakenInDuringTheLastWaitPassCountsAsAnAnswer) {
    // The reply's last byte arrives 0.2 ms after the deadline, within the last wait pass.
    sensor().addFault(
        faultOn(sim::FaultKind::Delay, CMD_RESETMAXMIN, TIMEOUT - exchangeTime(sensor()) + 0.0002));
    act(pHandle, PANEL_ButtonReset, EVENT_COMMIT);
    EXPECT_EQ(status(), "Reset of analog-output Max/Min OK!");
}

// ---- tolerance, threshold preview, hardware selection ---------------------------------------

TEST_F(SetupControls, ToleranceEntryIsCopiedToTheMainPanelDisplay) {
    enter(pPara1, PARA1_NEDITTolerance, 37);
    EXPECT_EQ(value(pHandle, PANEL_NUMTolerance), 37u);
}

TEST_F(SetupControls, ThresholdSlidePreviewsAFlatStaticCurveWhicheverCurveIsSelected) {
    struct Case {
        std::uint16_t adcMax;
        unsigned slide;
        double level;
    };
    // The level is ADCMAX * slide / 100 in whole numbers: 1024 * 10 / 100 is 102.4 and becomes
    // 102. For 256 and 950 the product is 243200, more than 16 bits hold, so it must be formed in
    // a wider type.
    const Case cases[] = {{1024, 50, 512.0}, {256, 950, 2432.0}, {1024, 10, 102.0}};
    parameter.set1.thresholdSource = 1; // the sensor's stored curve is the one in use
    SetCtrlVal(pPara2, PARA2_SWITCHThresholdSource, 1);
    // 77 matches none of the three levels, so drawing the stored curve instead of the preview
    // would fail the checks on y.
    thdArrayEE.fill(77);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "ADCMAX " << c.adcMax << " slide " << c.slide);
        ADCMAX = c.adcMax;
        // Set to a value the slide does not produce and checked again below: the preview must
        // leave the record's threshold alone.
        parameter.set1.videoThreshold = 300;
        enter(pPara2, PARA2_SLIDEVideoThreshold, c.slide);

        const QJsonArray plots = chart(pHandle, PANEL_GRAPHVideo)["plots"].toArray();
        // Still two plots on the second and third pass, so each preview replaces the curves drawn
        // before it instead of adding to them.
        ASSERT_EQ(plots.size(), 2);
        const QJsonObject video = plots[0].toObject();
        const QJsonObject threshold = plots[1].toObject();
        EXPECT_EQ(video["color"].toString(), "#ff0000");
        EXPECT_EQ(threshold["color"].toString(), "#008000");
        const QJsonArray y = threshold["y"].toArray();
        const QJsonArray x = threshold["x"].toArray();
        ASSERT_EQ(y.size(), 256);
        for (int i = 0; i < y.size(); ++i) {
            EXPECT_EQ(y[i].toDouble(), c.level) << i;
            EXPECT_EQ(x[i].toDouble(), xArray[static_cast<std::size_t>(i)]) << i;
        }
        // The preview also overwrites the working threshold array, not just the chart.
        for (std::uint16_t s : thdArray) EXPECT_EQ(s, c.level);
        EXPECT_EQ(parameter.set1.videoThreshold, 300);
    }
    EXPECT_TRUE(sensor().log().empty());
}

TEST_F(SetupControls, HardwareOneOrThreeDimsTheToleranceAndZeroOrTwoEnablesIt) {
    struct Case {
        int selection;
        int dimmedAfter;
    };
    // The order matters: it goes back and forth between dimmed and enabled and ends with 1 twice,
    // so a callback that flipped the state instead of setting it from the selection would fail on
    // the last entry.
    const Case cases[] = {{1, 1}, {0, 0}, {3, 1}, {2, 0}, {1, 1}, {1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "hardware " << c.selection);
        enter(pPara1, PARA1_DROPhardware, static_cast<unsigned>(c.selection));
        EXPECT_EQ(dimmed(pPara1, PARA1_NEDITTolerance), c.dimmedAfter);
    }
}

// ---- page toggles -----------------------------------------------------------------------------

TEST_F(SetupControls, EachPageToggleSwitchesTheOthersOffAndShowsItsPageAlone) {
    struct Case {
        int toggle;
        int* page;
    };
    const Case cases[] = {
        {PANEL_TOGGBTN_Para2, &pPara2},
        {PANEL_TOGGBTN_Calib, &pCalib},
        {PANEL_TOGGBTN_Para1, &pPara1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "toggle " << c.toggle);
        // Starts from the worst state, with all three toggles on and all three pages shown, so the
        // callback has to clear each of them and cannot pass because they were off already.
        for (const Case& o : cases) {
            SetCtrlVal(pHandle, o.toggle, 1);
            DisplayPanel(*o.page);
        }
        // The toggle under test is put to 0 by hand, as it would be before a person presses it.
        SetCtrlVal(pHandle, c.toggle, 0);
        act(pHandle, c.toggle, EVENT_LEFT_CLICK); // the press
        for (const Case& o : cases)
            EXPECT_EQ(value(pHandle, o.toggle), 0u) << "toggle " << o.toggle;
        // Firing an event does not change the control, so the test sets the new value itself
        // before the change and the commit. The commit is the last event before the page is
        // checked.
        SetCtrlVal(pHandle, c.toggle, 1); // the release switches the toggle on
        act(pHandle, c.toggle, EVENT_VAL_CHANGED);
        act(pHandle, c.toggle, EVENT_COMMIT);
        for (const Case& o : cases) {
            EXPECT_EQ(value(pHandle, o.toggle), o.toggle == c.toggle ? 1u : 0u);
            EXPECT_EQ(visible(*o.page), o.page == c.page) << "page of toggle " << o.toggle;
        }
    }
}

TEST_F(SetupControls, ClickingTheActiveToggleSwitchesItOffButKeepsItsPageShown) {
    ASSERT_TRUE(visible(pPara1));
    // The press clears the toggles, and the commit then arrives with the value 0. With that value
    // no page may be hidden or brought up, so the page from start-up stays.
    act(pHandle, PANEL_TOGGBTN_Para1, EVENT_LEFT_CLICK);
    SetCtrlVal(pHandle, PANEL_TOGGBTN_Para1, 0);
    act(pHandle, PANEL_TOGGBTN_Para1, EVENT_COMMIT);
    EXPECT_EQ(value(pHandle, PANEL_TOGGBTN_Para1), 0u);
    EXPECT_TRUE(visible(pPara1));
    EXPECT_FALSE(visible(pPara2));
    EXPECT_FALSE(visible(pCalib));
}

TEST_F(SetupControls, AMouseClickOnParameters2ShowsThatPageAlone) {
    QWidget* w = platform::ctrlWidget(pHandle, PANEL_TOGGBTN_Para2);
    ASSERT_NE(w, nullptr);
    // A real press and release on the widget, with no value set by the test. It shows that the
    // widget itself produces the events and values that the tests above supply by hand.
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
    EXPECT_EQ(value(pHandle, PANEL_TOGGBTN_Para2), 1u);
    EXPECT_EQ(value(pHandle, PANEL_TOGGBTN_Para1), 0u);
    EXPECT_EQ(value(pHandle, PANEL_TOGGBTN_Calib), 0u);
    EXPECT_TRUE(visible(pPara2));
    EXPECT_FALSE(visible(pPara1));
    EXPECT_FALSE(visible(pCalib));
}
