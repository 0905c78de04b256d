// The two-point calibration against the simulated sensor: the activation's run loop runs
// nested in the step box's callback, and the person's later actions are played into it on
// the simulated clock.
#include "logic_fixture.h"

#include <functional>
#include <sstream>

#include "com232/frames.h"
#include "com232/identify.h"
#include "com232/livedata.h"
#include "com232/record.h"
#include "panel_ids.h"
#include "platform/com.h"
#include "platform/timing.h"
#include "popup/calib.h"
#include "sim/faults.h"

namespace {
template <class Case> std::string caseName(const ::testing::TestParamInfo<Case>& p) {
    return p.param.name;
}

// command -1: every request.
sim::Fault fault(sim::FaultKind kind, int command, bool always = false) {
    sim::Fault f = sim::Fault::make(kind);
    if (command >= 0) f.command = static_cast<std::uint16_t>(command);
    // Without `always` a fault is used up by one matching request: the time-out tests below count
    // on the next one being answered.
    f.always = always;
    return f;
}

double ctrlDouble(int panel, int control) {
    double v = -1e9;
    GetCtrlVal(panel, control, &v);
    return v;
}

int ctrlInt(int panel, int control) {
    int v = -1;
    GetCtrlVal(panel, control, &v);
    return v;
}

bool panelVisible(int panel) {
    int v = -1;
    GetPanelAttribute(panel, ATTR_PANEL_VISIBLE, &v);
    return v == 1;
}
} // namespace

class Calibration : public ToolOnSimulatedSensor {
  protected:
    void SetUp() override {
        ToolOnSimulatedSensor::SetUp();
        // The accept flags, measured values and fit are globals that outlive a test; left as they
        // were, an object accepted in one test could enable the fit button in the next.
        ResetCalibrationState();
    }
    void TearDown() override {
        ToolOnSimulatedSensor::TearDown();
        ResetCalibrationState();
    }

    static void tick(int box, int value) {
        // The box gets its new value before the callback is called with the change event. A tick
        // that activates the calibration returns only when the run loop ends.
        SetCtrlVal(pCalib, box, value);
        CtrlCallbackPtr cb = box == CALIB_CheckStep1 ? CC_CheckStep1 : CC_CheckStep2;
        cb(pCalib, box, EVENT_VAL_CHANGED, nullptr, 0, 0);
    }
    static void press(CtrlCallbackPtr callback, int control) {
        // Calls the callback whether or not the button is dimmed, so a test that needs the dimming
        // respected has to look at it itself.
        callback(pCalib, control, EVENT_COMMIT, nullptr, 0, 0);
    }
    static void accept1() { press(CC_ButtonAcceptObject1, CALIB_ButtonAcceptObject1); }
    static void accept2() { press(CC_ButtonAcceptObject2, CALIB_ButtonAcceptObject2); }
    static void fit() { press(CC_ButtonDoFit, CALIB_ButtonDoFit); }
    static void save() { press(CC_ButtonSaveCalValues, CALIB_ButtonSaveCalValues); }
    static void discard() { press(CC_DiscardCalibration, CALIB_DiscardCalibration); }
    static void sizes(int size1, int size2) {
        SetCtrlVal(pCalib, CALIB_NEDITSizeObject1, size1);
        SetCtrlVal(pCalib, CALIB_NEDITSizeObject2, size2);
    }

    // The sensor evaluates the right edge (evaluation mode 1): this is its measured value.
    void measure(std::uint16_t value) { sensor().setObject(50, value); }

    using Step = std::pair<double, std::function<void()>>;
    // Ticks step 1 (which activates and runs the loop) and plays each step at its time
    // after the tick; steps left when the loop has ended are played afterwards.
    void play(const std::vector<Step>& steps) {
        // The steps are queued before the tick, because the tick does not return while the run
        // loop runs. The lists end with discard(), whose stop lets the loop finish and the tick
        // return.
        const double t0 = platform::SimNow();
        double last = t0;
        for (const auto& [at, fn] : steps) {
            platform::SimAt(t0 + at, fn);
            last = std::max(last, t0 + at);
        }
        tick(CALIB_CheckStep1, 1);
        // Steps hold references to the test's locals, so none may stay queued; the extra 0.01 s
        // takes in the step due exactly at `last`.
        platform::SimRunUntil(last + 0.01);
    }
    // Steps at a fixed spacing, for a procedure where the exact times do not matter.
    static std::vector<Step> spaced(std::vector<std::function<void()>> actions) {
        std::vector<Step> out;
        // The first action comes 0.3 s after the tick, the second at 0.6 s, the third at 0.9 s,
        // which leaves the loop several exchanges between two actions to take in a changed object.
        double at = 0.3;
        for (auto& a : actions) {
            out.emplace_back(at, std::move(a));
            at += 0.3;
        }
        return out;
    }

    const sim::LogRecord* request(int command, int argument) const {
        const sim::LogRecord* found = nullptr;
        for (const auto& r : device.model().log())
            if (r.direction == sim::Direction::Request && r.command == command &&
                r.argument == argument)
                found = &r;
        return found;
    }
    int count(int command, int argument) const {
        int n = 0;
        for (auto [c, a] : requests()) n += c == command && a == argument;
        return n;
    }
    int liveRequestsBetween(double from, double to) const {
        int n = 0;
        for (const auto& r : device.model().log())
            n += r.direction == sim::Direction::Request && r.command == CMD_GETRAW &&
                 r.time > from && r.time < to;
        return n;
    }

    // The step boxes (E/D enabled or dimmed, then ticked 0/1), the four buttons, calib_flag.
    static std::string controls() {
        auto d = [](int c) { return dimmed(pCalib, c) ? "D" : "E"; };
        std::ostringstream s;
        s << "step1=" << d(CALIB_CheckStep1) << ctrlInt(pCalib, CALIB_CheckStep1)
          << " step2=" << d(CALIB_CheckStep2) << ctrlInt(pCalib, CALIB_CheckStep2)
          << " accept1=" << d(CALIB_ButtonAcceptObject1)
          << " accept2=" << d(CALIB_ButtonAcceptObject2) << " fit=" << d(CALIB_ButtonDoFit)
          << " save=" << d(CALIB_ButtonSaveCalValues) << " calib=" << calib_flag;
        return s.str();
    }
};

// ---- the worked example ------------------------------------------------------------------

struct ExampleCase {
    const char* profile;
    std::uint16_t slopeWord;
};

class CalibrationExample : public Calibration, public ::testing::WithParamInterface<ExampleCase> {};

TEST_P(CalibrationExample, ReferenceObjectsGiveTheFitTheSavedWordsAndTheReadBackCoefficients) {
    // The profile sets the slope scale, 1024 or 512, and is chosen before start-up so that the
    // tool meets it there.
    ASSERT_TRUE(sensor().setProfile(GetParam().profile));
    startUp();
    sizes(7960, 21960);
    measure(241);
    // Kept to check that the stop restores the mode: the activation switches the control to 2 for
    // as long as the calibration runs.
    const int modeBefore = ctrlInt(pPara1, PARA1_DROPEvalMode);
    const std::uint16_t recordModeBefore = parameter.set1.evalMode;

    int modeWhileActive = -1;
    double fitSlope = 0, fitOffset = 0, calSlope = 0, calOffset = 0;
    // The object changes at 0.35 s, just after object 1 is accepted, so that the loop has measured
    // the new edge well before object 2 is accepted at 0.9 s.
    play({{0.3, [] { accept1(); }},
          {0.35, [&] { measure(662); }},
          {0.6, [] { tick(CALIB_CheckStep2, 1); }},
          {0.9, [] { accept2(); }},
          {1.2,
           [&] {
               modeWhileActive = ctrlInt(pPara1, PARA1_DROPEvalMode);
               fit();
               fitSlope = ctrlDouble(pCalib, CALIB_NUMFitSlope);
               fitOffset = ctrlDouble(pCalib, CALIB_NUMFitOffset);
           }},
          {1.5,
           [&] {
               save();
               calSlope = ctrlDouble(pCalib, CALIB_NEDITCalSlope);
               calOffset = ctrlDouble(pCalib, CALIB_NEDITCalOffset);
           }},
          {1.8, [] { discard(); }}});

    EXPECT_DOUBLE_EQ(pixel[0], 241.0);
    EXPECT_DOUBLE_EQ(pixel[1], 662.0);
    // The slope is (21960 - 7960) / (662 - 241) = 14000 / 421 = 33.254157, and the offset is 7960
    // - 241 * 33.254157 = -54.25178.
    EXPECT_NEAR(slopeval, 33.2541567, 1e-7);
    EXPECT_NEAR(interval, -54.2517, 1e-4);
    EXPECT_NEAR(fitSlope, 33.254157, 1e-6);
    EXPECT_NEAR(fitOffset, -54.251781, 1e-6);

    const sim::LogRecord* saved = request(CMD_CALIB, 2);
    ASSERT_NE(saved, nullptr);
    // The data words start at byte 6: a 0, the slope word and the offset word. Fractions are cut
    // off: 33.254157 * 1024 = 34052.3 becomes 34052, or 17026 with scale 512, and 30000 - 54.25 =
    // 29945.7 becomes 29945.
    EXPECT_EQ(WordAt(saved->bytes.data(), 6), 0);
    EXPECT_EQ(WordAt(saved->bytes.data(), 8), GetParam().slopeWord);
    EXPECT_EQ(WordAt(saved->bytes.data(), 10), 29945);
    EXPECT_EQ(sensor().calSlope(), GetParam().slopeWord);
    EXPECT_EQ(sensor().calOffset(), 29945u);
    // Read back from whole words, the values differ slightly from the fit: 34052 / 1024 and 17026
    // / 512 are both 33.25390625, and 29945 - 30000 is -55.
    EXPECT_DOUBLE_EQ(calSlope, 33.25390625);
    EXPECT_DOUBLE_EQ(calOffset, -55.0);
    EXPECT_EQ(parameter.set2.calSlope, GetParam().slopeWord);
    EXPECT_EQ(parameter.set2.calOffset, 29945u);

    EXPECT_EQ(modeWhileActive, 2);
    EXPECT_EQ(ctrlInt(pPara1, PARA1_DROPEvalMode), modeBefore);
    EXPECT_EQ(parameter.set1.evalMode, recordModeBefore);
    EXPECT_EQ(count(CMD_CALIB, 1), 1);
    EXPECT_EQ(count(CMD_CALIB, 0), 1);
    EXPECT_FALSE(sensor().calibrationMode());
    EXPECT_EQ(status(), "Calibration stopped successfully!");
    for (const char* t : {"Reset Max/Min values...", "Calibration activated!",
                          "New Calibration values in activated in RAM!"})
        EXPECT_TRUE(statusShown(t)) << t;
}

INSTANTIATE_TEST_SUITE_P(SlopeScale, CalibrationExample,
                         ::testing::Values(ExampleCase{"default", 34052},
                                           ExampleCase{"ccd104-new", 17026}),
                         [](const ::testing::TestParamInfo<ExampleCase>& p) {
                             return std::string(p.param.slopeWord == 34052 ? "k1024" : "k512");
                         });

// ---- the control states through the whole procedure ----------------------------------------

TEST_F(Calibration, EachEventSetsTheControlStatesOfTheProcedure) {
    startUp();
    // Before the activation only the two step boxes can be used; the buttons become usable one
    // stage at a time.
    EXPECT_EQ(controls(), "step1=E0 step2=E0 accept1=D accept2=D fit=D save=D calib=0");
    measure(241);
    struct Row {
        const char* event;
        std::function<void()> action;
        const char* expected;
    };
    // The first row has no action of its own, because the tick in play() does the activation.
    // Ticking one box clears the other, and an accepted object's box is dimmed as well as cleared.
    const std::vector<Row> rows = {
        {"activation", [] {}, "step1=E1 step2=E0 accept1=E accept2=D fit=D save=D calib=1"},
        {"CheckStep2 ticked while CheckStep1 is", [] { tick(CALIB_CheckStep2, 1); },
         "step1=E0 step2=E1 accept1=D accept2=E fit=D save=D calib=1"},
        {"CheckStep2 unticked", [] { tick(CALIB_CheckStep2, 0); },
         "step1=E0 step2=E0 accept1=D accept2=D fit=D save=D calib=1"},
        {"CheckStep1 ticked", [] { tick(CALIB_CheckStep1, 1); },
         "step1=E1 step2=E0 accept1=E accept2=D fit=D save=D calib=1"},
        {"CheckStep1 unticked", [] { tick(CALIB_CheckStep1, 0); },
         "step1=E0 step2=E0 accept1=D accept2=D fit=D save=D calib=1"},
        {"CheckStep1 ticked again", [] { tick(CALIB_CheckStep1, 1); },
         "step1=E1 step2=E0 accept1=E accept2=D fit=D save=D calib=1"},
        {"object 1 accepted", [] { accept1(); },
         "step1=D0 step2=E0 accept1=D accept2=D fit=D save=D calib=1"},
        {"CheckStep2 ticked",
         [&] {
             measure(662);
             tick(CALIB_CheckStep2, 1);
         },
         "step1=D0 step2=E1 accept1=D accept2=E fit=D save=D calib=1"},
        {"object 2 accepted", [] { accept2(); },
         "step1=D0 step2=D0 accept1=D accept2=D fit=E save=D calib=1"},
        {"fit computed", [] { fit(); },
         "step1=D0 step2=D0 accept1=D accept2=D fit=D save=E calib=1"},
        {"save succeeded", [] { save(); },
         "step1=D0 step2=D0 accept1=D accept2=D fit=D save=D calib=1"},
        {"stop", [] { discard(); }, "step1=E0 step2=E0 accept1=D accept2=D fit=D save=D calib=0"},
    };
    // Sized before the loop runs, so each action writes its own slot; i is captured by value
    // because the loop variable is gone when the actions run.
    std::vector<std::string> seen(rows.size());
    std::vector<std::function<void()>> actions;
    for (std::size_t i = 0; i < rows.size(); ++i)
        actions.push_back([&, i] {
            rows[i].action();
            seen[i] = controls();
        });
    play(spaced(actions));
    for (std::size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(seen[i], rows[i].expected) << rows[i].event;
    EXPECT_EQ(count(CMD_CALIB, 1), 1) << "ticking a box again activates nothing";
    EXPECT_EQ(status(), "Calibration stopped successfully!");
}

struct OrderCase {
    const char* name;
    bool secondFirst;
};

class FitButton : public Calibration, public ::testing::WithParamInterface<OrderCase> {};

TEST_P(FitButton, IsEnabledOnlyOnceBothObjectsAreAccepted) {
    startUp();
    const bool secondFirst = GetParam().secondFirst;
    int afterFirst = -1, afterSecond = -1;
    auto takeFirst = [&] {
        // play() has already ticked step 1, so object 1 can be accepted at once, while starting
        // with object 2 first needs step 2 ticked.
        if (secondFirst) {
            tick(CALIB_CheckStep2, 1);
            accept2();
        } else {
            accept1();
        }
        afterFirst = dimmed(pCalib, CALIB_ButtonDoFit);
    };
    auto takeSecond = [&] {
        if (secondFirst) {
            tick(CALIB_CheckStep1, 1);
            accept1();
        } else {
            tick(CALIB_CheckStep2, 1);
            accept2();
        }
        afterSecond = dimmed(pCalib, CALIB_ButtonDoFit);
    };
    measure(241);
    play(spaced({takeFirst, [&] { measure(662); }, takeSecond, [] { discard(); }}));
    EXPECT_EQ(afterFirst, 1);
    EXPECT_EQ(afterSecond, 0);
    EXPECT_EQ(flagstep1, 0);
    EXPECT_EQ(flagstep2, 0);
}

INSTANTIATE_TEST_SUITE_P(EitherOrder, FitButton,
                         ::testing::Values(OrderCase{"ObjectOneFirst", false},
                                           OrderCase{"ObjectTwoFirst", true}),
                         caseName<OrderCase>);

// ---- fits that cannot be saved ----------------------------------------------------------------

struct FitCase {
    const char* name;
    std::uint16_t value1, value2;
    int size1, size2;
    const char* refusal; // nullptr: the fit can be saved
};

class FitRefusal : public Calibration, public ::testing::WithParamInterface<FitCase> {};

TEST_P(FitRefusal, KeepsSaveDimmedAndSendsNoCoefficientsOutsideTheSensorsRange) {
    const FitCase& c = GetParam();
    startUp();
    sizes(c.size1, c.size2);
    measure(c.value1);
    int saveDimmed = -1;
    std::string afterFit;
    play(spaced({[] { accept1(); },
                 [&] {
                     measure(c.value2);
                     tick(CALIB_CheckStep2, 1);
                 },
                 [] { accept2(); },
                 [&] {
                     fit();
                     saveDimmed = dimmed(pCalib, CALIB_ButtonSaveCalValues);
                     afterFit = status();
                 },
                 [] {
                     // press() ignores dimming, so the button's state is checked here, as a person
                     // could not press a dimmed one.
                     if (dimmed(pCalib, CALIB_ButtonSaveCalValues) == 0) save();
                 },
                 [] { discard(); }}));
    if (c.refusal) {
        EXPECT_EQ(saveDimmed, 1);
        EXPECT_EQ(afterFit, c.refusal);
        EXPECT_EQ(count(CMD_CALIB, 2), 0);
        // The coefficients the simulated sensor starts with, slope 1.0 at scale 1024 and offset 0,
        // must still be there.
        EXPECT_EQ(sensor().calSlope(), 1024u);
        EXPECT_EQ(sensor().calOffset(), 30000u);
    } else {
        EXPECT_EQ(saveDimmed, 0);
        EXPECT_EQ(count(CMD_CALIB, 2), 1);
        EXPECT_TRUE(statusShown("New Calibration values in activated in RAM!"));
    }
}

constexpr const char* kEqual = "Fit refused: both objects gave the same measured value!";
constexpr const char* kRange = "Fit refused: slope or offset outside the sensor's range!";

// Each line is checked as slope * 1024 and offset + 30000 against 0..65535. Falling sizes give a
// slope of -33.25. One unit for 65535 micrometres is far above the slope limit of just under 64.
// Sizes 60000 and 65535 give an offset of about 56831, so 86831. Slope 40 fits as 40960, but its
// offset of -40000 becomes -10000. The last pair gives slope 55.56, so 56888, and offset -5555.6,
// so 24444, and both fit. Equal measured values leave no difference to divide by and have their
// own text.
INSTANTIATE_TEST_SUITE_P(
    Cases, FitRefusal,
    ::testing::Values(FitCase{"EqualMeasuredValues", 400, 400, 7960, 21960, kEqual},
                      FitCase{"NegativeSlope", 241, 662, 21960, 7960, kRange},
                      FitCase{"SlopeAboveTheWord", 241, 242, 0, 65535, kRange},
                      FitCase{"OffsetAboveTheWord", 241, 662, 60000, 65535, kRange},
                      FitCase{"OffsetBelowZeroInSensorForm", 1000, 1001, 0, 40, kRange},
                      FitCase{"WithinRange", 100, 1000, 0, 50000, nullptr}),
    caseName<FitCase>);

TEST(CalibrationSensorFormTest, AcceptsExactlyTheSixteenBitRange) {
    struct Row {
        double slope, offset;
        std::uint32_t k;
        bool fits;
        std::uint32_t calSlope, calOffset;
    };
    // The limits from both sides: 63.999 * 1024 = 65534.98 still fits as 65534 while 64.0 gives
    // 65536, and 35535 + 30000 is exactly 65535. Values below zero wrap round in 32 bits: -512
    // appears as 4294966784 and -1 as 4294967295.
    const Row rows[] = {
        {33.2541567, -54.2517, 1024, true, 34052, 29945},
        {33.2541567, -54.2517, 512, true, 17026, 29945},
        {0.0, -30000.0, 1024, true, 0, 0},
        {63.999, 35535.0, 1024, true, 65534, 65535},
        {64.0, 0.0, 1024, false, 65536, 30000},
        {1.0, 35536.0, 1024, false, 1024, 65536},
        {-0.5, 0.0, 1024, false, 4294966784u, 30000},
        {1.0, -30001.0, 1024, false, 1024, 4294967295u},
    };
    for (const Row& r : rows) {
        std::uint32_t s = 0, o = 0;
        EXPECT_EQ(CalibrationSensorForm(r.slope, r.offset, r.k, &s, &o), r.fits)
            << r.slope << " " << r.offset;
        // Both words are expected even when the function returns false: the caller gets the
        // computed values along with the refusal.
        EXPECT_EQ(s, r.calSlope) << r.slope;
        EXPECT_EQ(o, r.calOffset) << r.offset;
    }
}

// ---- exchanges inside the running loop ------------------------------------------------------

class SaveMoment : public Calibration, public ::testing::WithParamInterface<double> {};

TEST_P(SaveMoment, SaveAnywhereInTheLoopsCycleGetsItsOwnReplyAndTheLoopRunsOn) {
    startUp();
    measure(241);
    // The parameter moves the save in steps of 4 ms from 1.0 s to 1.04 s, so in the different
    // cases it meets the loop's own exchange at different stages.
    const double saveAt = 1.0 + GetParam();
    double saveTime = 0;
    play({{0.3, [] { accept1(); }},
          {0.4,
           [&] {
               measure(662);
               tick(CALIB_CheckStep2, 1);
           }},
          {0.6, [] { accept2(); }},
          {0.8, [] { fit(); }},
          {saveAt,
           [&] {
               saveTime = platform::SimNow();
               save();
           }},
          {1.6, [] { discard(); }}});
    EXPECT_TRUE(statusShown("New Calibration values in activated in RAM!"));
    // Neither the save nor the loop's own live request may lose its reply to the other, so neither
    // time-out text may appear.
    EXPECT_FALSE(statusShown("Timeout-RS-232..."));
    EXPECT_FALSE(statusShown("Timeout RS232-Line!"));
    EXPECT_EQ(sensor().calSlope(), 34052u);
    EXPECT_DOUBLE_EQ(ctrlDouble(pCalib, CALIB_NEDITCalSlope), 33.25390625);
    // At about 40 ms an exchange, 0.5 s has room for some twelve requests, and the stop at 1.6 s
    // comes after even the latest window, which ends at about 1.54 s.
    EXPECT_GT(liveRequestsBetween(saveTime, saveTime + 0.5), 5) << "the run loop went on";
}

// One run-loop exchange takes about 40 ms: the moments cover a whole cycle.
INSTANTIATE_TEST_SUITE_P(AcrossOneCycle, SaveMoment,
                         ::testing::Values(0.0, 0.004, 0.008, 0.012, 0.016, 0.020, 0.024, 0.028,
                                           0.032, 0.036, 0.040));

TEST_F(Calibration, ALiveFrameAheadOfTheReplyIsNotTakenForTheCoefficients) {
    // Only the two coefficient words are replaced, so the rest of the set stays as it was. They
    // show as 2048 / 1024 = 2.0 and 29500 - 30000 = -500.
    sim::Words15 set2 = sensor().ram(1);
    set2[11] = 2048;  // slope 2.0
    set2[13] = 29500; // offset -500
    sensor().setRam(1, set2);
    startUp();
    // A live request still on its way when the exchange starts: its frame arrives first.
    FillTxBuf(CMD_GETRAW, 0, pp.data());
    ComWrt(com, reinterpret_cast<const char*>(szWriteBuf.data()), 36);
    // The stop is used here simply as an exchange whose reply carries the coefficients to the
    // panel; no activation has to come before it.
    discard();
    EXPECT_EQ(status(), "Calibration stopped successfully!");
    EXPECT_DOUBLE_EQ(ctrlDouble(pCalib, CALIB_NEDITCalSlope), 2.0);
    EXPECT_DOUBLE_EQ(ctrlDouble(pCalib, CALIB_NEDITCalOffset), -500.0);
    EXPECT_EQ(parameter.set2.calSlope, 2048u);
}

TEST_F(Calibration, AReplyWithAnotherEchoIsNoAnswer) {
    startUp();
    sim::Fault f = fault(sim::FaultKind::WrongEcho, CMD_CALIB);
    f.value = CMD_GETRAW;
    sensor().addFault(f);
    const std::uint32_t slopeBefore = parameter.set2.calSlope;
    const double t0 = Timer();
    discard();
    EXPECT_EQ(status(), "Timeout-RS-232...");
    // The full wait has to pass: a frame with a wrong echo neither answers the exchange nor cuts
    // it short.
    EXPECT_GE(Timer() - t0, 1.5);
    EXPECT_EQ(parameter.set2.calSlope, slopeBefore);
}

// ---- time-outs -------------------------------------------------------------------------------

TEST_F(Calibration, StoppingWithASilentSensorStillResetsThePanelAndShowsParameterPage1) {
    startUp();
    // Set up by hand as if the person had opened the calibration page, so that the change back to
    // page 1 can be seen.
    HidePanel(pPara1);
    DisplayPanel(pCalib);
    SetCtrlVal(pHandle, PANEL_TOGGBTN_Para1, 0);
    SetCtrlVal(pHandle, PANEL_TOGGBTN_Calib, 1);
    measure(241);
    // The silence starts at 0.5 s with the loop running, and `always` keeps it up, so the stop at
    // 0.6 s gets no answer either.
    play({{0.3, [] { accept1(); }},
          {0.5, [&] { sensor().addFault(fault(sim::FaultKind::Silence, -1, true)); }},
          {0.6, [] { discard(); }}});
    sensor().clearFaults();
    EXPECT_EQ(status(), "Timeout-RS-232...");
    EXPECT_EQ(controls(), "step1=E0 step2=E0 accept1=D accept2=D fit=D save=D calib=0");
    EXPECT_EQ(flagstep1, 0);
    EXPECT_TRUE(panelVisible(pPara1));
    EXPECT_FALSE(panelVisible(pCalib));
    EXPECT_FALSE(panelVisible(pPara2));
    EXPECT_EQ(ctrlInt(pHandle, PANEL_TOGGBTN_Para1), 1);
    EXPECT_EQ(ctrlInt(pHandle, PANEL_TOGGBTN_Para2), 0);
    EXPECT_EQ(ctrlInt(pHandle, PANEL_TOGGBTN_Calib), 0);
    EXPECT_EQ(ctrlInt(pPara1, PARA1_DROPEvalMode), 2) << "not restored without an answer";
    EXPECT_EQ(stop_flag, 1);
}

TEST_F(Calibration, ASaveWithoutReplyDimsSaveKeepsTheFitAndTheLoopRunsOn) {
    startUp();
    measure(241);
    double saveTime = 0;
    std::string afterSave;
    play({{0.3, [] { accept1(); }},
          {0.4,
           [&] {
               measure(662);
               tick(CALIB_CheckStep2, 1);
           }},
          {0.6, [] { accept2(); }},
          {0.8, [] { fit(); }},
          {1.0,
           [&] {
               // The fault affects one calibration command, here the save; the stop at 3.0 s is
               // answered again.
               sensor().addFault(fault(sim::FaultKind::NoReply, CMD_CALIB));
               saveTime = platform::SimNow();
               save();
               afterSave = controls();
           }},
          {3.0, [] { discard(); }}});
    EXPECT_EQ(afterSave, "step1=D0 step2=D0 accept1=D accept2=D fit=D save=D calib=1");
    EXPECT_TRUE(statusShown("Timeout-RS-232..."));
    EXPECT_FALSE(statusShown("New Calibration values in activated in RAM!"));
    EXPECT_EQ(parameter.set2.calSlope, 34052u) << "the computed coefficients stay";
    // Counting starts 1.5 s after the save, when its wait is about over. Roughly half a second
    // remains until the stop, enough for some twelve exchanges.
    EXPECT_GT(liveRequestsBetween(saveTime + 1.5, 3.0 + saveTime), 5) << "the run loop went on";
    EXPECT_EQ(status(), "Calibration stopped successfully!");
}

TEST_F(Calibration, AnActivationWithoutReplyStartsNoLoopAndIsNotRepeated) {
    startUp();
    sensor().addFault(fault(sim::FaultKind::NoReply, CMD_CALIB));
    // No play() is needed: without an answer the run loop does not start and the tick returns
    // after the time-out.
    tick(CALIB_CheckStep1, 1);
    EXPECT_EQ(status(), "Timeout-RS-232...");
    // The flag is set although no answer came, which is why ticking step 2 below sends no second
    // activation; the stop clears it.
    EXPECT_EQ(calib_flag, 1);
    EXPECT_EQ(count(CMD_GETRAW, 0), 0) << "no run loop";
    EXPECT_EQ(dimmed(pCalib, CALIB_ButtonAcceptObject1), 0);
    tick(CALIB_CheckStep2, 1);
    EXPECT_EQ(count(CMD_CALIB, 1), 1);
    discard();
    EXPECT_EQ(calib_flag, 0);
    EXPECT_EQ(status(), "Calibration stopped successfully!");
}

TEST_F(Calibration, StoppingWithoutAnActivationKeepsTheEvaluationMode) {
    startUp();
    // No activation has saved a mode in oldMode, so the stop must leave the 3 in the control and
    // in the record alone.
    SetCtrlVal(pPara1, PARA1_DROPEvalMode, 3);
    parameter.set1.evalMode = 3;
    discard();
    EXPECT_EQ(status(), "Calibration stopped successfully!");
    EXPECT_EQ(count(CMD_CALIB, 0), 1);
    EXPECT_EQ(parameter.set1.evalMode, 3);
    EXPECT_EQ(ctrlInt(pPara1, PARA1_DROPEvalMode), 3);
}

TEST_F(Calibration, SensorOffsetsShowSignedInPanelForm) {
    struct Row {
        std::uint16_t calOffset;
        double shown;
    };
    startUp();
    // The sensor keeps the offset unsigned with 30000 standing for zero, so the panel shows the
    // word less 30000: 29500 becomes -500 and 30250 becomes 250. Each stop reads the changed set
    // back.
    for (const Row r : {Row{29500, -500.0}, Row{30000, 0.0}, Row{30250, 250.0}}) {
        sim::Words15 set2 = sensor().ram(1);
        set2[13] = r.calOffset;
        sensor().setRam(1, set2);
        discard();
        EXPECT_DOUBLE_EQ(ctrlDouble(pCalib, CALIB_NEDITCalOffset), r.shown) << r.calOffset;
    }
}
