// The measurement run loop, the video scan loop, the measurement display and the strip chart,
// against the simulated sensor on the simulated clock. Presses that land in the middle of a
// running loop are scheduled on the virtual clock before the press that starts the loop.
#include "logic_fixture.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <functional>
#include <string>

#include "KORVANTScopeV301/startup.h"
#include "com232/frames.h"
#include "com232/identify.h"
#include "com232/link.h"
#include "com232/livedata.h"
#include "com232/profile.h"
#include "com232/record.h"
#include "com232/rs232.h"
#include "gui/display.h"
#include "gui/loops.h"
#include "panel_ids.h"
#include "platform/com.h"
#include "platform/timing.h"
#include "platform/ui_script.h"
#include "sim/faults.h"

namespace {
constexpr double kPollStep = 0.001;
// Virtual time after which a loop that is still running fails the test instead of hanging it.
constexpr double kGuardTime = 120.0;
constexpr double kByteTime = 10.0 / 19200.0;

const char* const kTimeoutText = "Timeout RS232-Line!";
const char* const kBlockTimeoutText = "Timeout-RS-232 while reading 64 data-words!";

sim::Fault faultOn(sim::FaultKind kind, int command) {
    sim::Fault f = sim::Fault::make(kind);
    f.command = static_cast<std::uint16_t>(command);
    return f;
}

std::vector<double> numbers(const QJsonValue& v) {
    std::vector<double> out;
    for (const auto& x : v.toArray()) out.push_back(x.toDouble());
    return out;
}

template <typename T> std::vector<double> asDoubles(const T& values) {
    return {values.begin(), values.end()};
}

// Data words 0..14 of a request frame.
std::vector<std::uint16_t> dataWords(const std::vector<std::uint8_t>& frame) {
    std::vector<std::uint16_t> out;
    for (std::size_t k = 0; k < FRAME_DATA_WORDS; ++k)
        out.push_back(WordAt(frame.data(), 6 + 2 * k));
    return out;
}

std::vector<std::uint16_t> set1Words() {
    std::vector<std::uint16_t> out;
    for (auto field : kSet1Words) out.push_back(parameter.set1.*field);
    return out;
}
} // namespace

class Loops : public ToolOnSimulatedSensor {
  protected:
    void SetUp() override {
        ToolOnSimulatedSensor::SetUp();
        startUp();
        ASSERT_EQ(ccdsubpixel, 1024);
        ASSERT_EQ(ccdvirtpixel, 1024);
        ASSERT_EQ(pixB, 1);
        ASSERT_EQ(pixE, 1024);
        sensor().clearLog();
        sensor().resetCounters();
        markStatus();
        platform::SimAt(kGuardTime, [] {
            ADD_FAILURE() << "a loop was still running after " << kGuardTime << " s";
            stop_flag = 1;
            QuitUserInterface(0);
        });
    }

    static void act(int panel, int control, int event) {
        platform::fireCtrlEvent(panel, control, event);
    }
    static void pressRun() { act(pHandle, PANEL_BTNRun, EVENT_COMMIT); }
    static void pressVideo() { act(pHandle, PANEL_BTNVideo, EVENT_COMMIT); }
    static void pressStop() { act(pHandle, PANEL_BTNStop, EVENT_LEFT_CLICK); }
    static void flip(int panel, int control, int value) {
        ASSERT_EQ(SetCtrlVal(panel, control, value), 0);
        act(panel, control, EVENT_VAL_CHANGED);
        act(panel, control, EVENT_COMMIT);
    }
    static int value(int panel, int control) {
        int v = -1;
        GetCtrlVal(panel, control, &v);
        return v;
    }
    static double number(int panel, int control) {
        double v = -1;
        GetCtrlVal(panel, control, &v);
        return v;
    }
    static int visible(int control) {
        int v = -1;
        GetCtrlAttribute(pHandle, control, ATTR_VISIBLE, &v);
        return v;
    }

    std::uint32_t requested(int command) const {
        return device.model().counters().requests[command];
    }

    // Runs `action` on the virtual clock within a millisecond of the tool writing request
    // number `count` of `command` (the sensor counts a request as it is written), in the
    // middle of whatever loop is running then.
    void whenRequested(int command, std::uint32_t count, std::function<void()> action) {
        platform::SimAt(platform::SimNow() + kPollStep, [this, command, count, action] {
            if (requested(command) >= count)
                action();
            else
                whenRequested(command, count, action);
        });
    }
    void stopAtLiveRequest(std::uint32_t count) {
        whenRequested(CMD_GETRAW, count, [] { pressStop(); });
    }

    std::vector<const sim::LogRecord*> records(sim::Direction direction, int command) const {
        std::vector<const sim::LogRecord*> out;
        for (const auto& r : device.model().log())
            if (r.direction == direction && r.command == command) out.push_back(&r);
        return out;
    }
    // Word k of the live replies, in the order they were sent (pp word k sits at byte 4+2k).
    std::vector<double> liveReplyWord(std::size_t k) const {
        std::vector<double> out;
        for (const auto* r : records(sim::Direction::Reply, CMD_GETRAW))
            out.push_back(WordAt(r->bytes.data(), 4 + 2 * k));
        return out;
    }

    static std::vector<double> trace(int n) {
        return numbers(chart(pHandle, PANEL_STRIPRaw)["traces"].toArray()[n - 1].toObject()["y"]);
    }
    static QJsonArray videoPlots() { return chart(pHandle, PANEL_GRAPHVideo)["plots"].toArray(); }
    static QJsonArray edgePlots() { return chart(pHandle, PANEL_GRAPHEdges)["plots"].toArray(); }
    static std::pair<double, double> edgeCursor(int n) {
        const QJsonArray c = chart(pHandle, PANEL_GRAPHEdges)["cursors"].toArray()[n - 1].toArray();
        return {c[0].toDouble(), c[1].toDouble()};
    }

    // What the video graph shows: its two curves.
    struct Drawing {
        std::vector<double> first, second;
        std::vector<double> line; // adcbuf when the drawing was taken
        std::string firstColor, secondColor;
        int laserPower = -1;
    };
    static Drawing drawing() {
        Drawing d;
        const QJsonArray plots = videoPlots();
        if (plots.size() != 2) return d;
        d.first = numbers(plots[0].toObject()["y"]);
        d.second = numbers(plots[1].toObject()["y"]);
        d.firstColor = plots[0].toObject()["color"].toString().toStdString();
        d.secondColor = plots[1].toObject()["color"].toString().toStdString();
        d.laserPower = value(pPara2, PARA2_NEDITLaserPower);
        d.line = asDoubles(adcbuf);
        return d;
    }
    // Records the video graph each time a live request starts a pass: entry k is what pass
    // k drew (the request of pass k+1 shows it still). The last pass is taken after the loop.
    void recordPasses(std::vector<Drawing>* passes, std::uint32_t upTo) {
        for (std::uint32_t k = 2; k <= upTo; ++k)
            whenRequested(CMD_GETRAW, k, [passes] { passes->push_back(drawing()); });
    }

    // Starts one of the sensor's automatic functions as the parameter page does before it
    // runs the video loop: 1 automatic laser power, 2 threshold auto-tracking.
    void startSensorFunction(int which) {
        CopyVarsToPP(0);
        FillTxBuf(CMD_AUTOTRACK, static_cast<std::uint16_t>(which), pp.data());
        LinkRequest request(Link(), ReplyKind::Frame);
        ExchangeFrame(request);
        ASSERT_EQ(rx_flag, 1);
        ASSERT_EQ(sensor().trackingState(), which);
        sensor().clearLog();
        sensor().resetCounters();
    }
    // The requests of one video pass with all four blocks.
    static std::vector<std::pair<int, int>> fullPass() {
        return {{8, 0}, {9, 0}, {9, 64}, {9, 128}, {9, 192}};
    }
};

// ---- measurement run loop ---------------------------------------------------------------------

TEST_F(Loops, AnsweringSensorKeepsTheRunGoingAndEachLiveReplyIsDrawnOnceAndAnsweredOnce) {
    sensor().setOscillation(200.0, 1.0); // every reply carries other edges
    const std::uint16_t power = parameter.set1.laserPower;
    ASSERT_NE(power, 777);
    // A change of set 1 in the record reaches the sensor with the next request.
    whenRequested(CMD_GETRAW, 5, [] { parameter.set1.laserPower = 777; });
    stopAtLiveRequest(90);
    const double t0 = Timer();
    pressRun();

    EXPECT_GT(Timer() - t0, 2 * TIMEOUT); // beyond any time-out
    EXPECT_FALSE(statusShown(kTimeoutText));
    const auto reqs = records(sim::Direction::Request, CMD_GETRAW);
    ASSERT_EQ(reqs.size(), 90u);
    EXPECT_EQ(requests().size(), 90u); // live requests only
    // Stop came as request 90 went out: replies 1..89 were drawn, each once, in order.
    const auto replies = liveReplyWord(2);
    ASSERT_GE(replies.size(), 89u);
    const std::vector<double> drawn(replies.begin(), replies.begin() + 89);
    const auto mvalues = trace(4);
    ASSERT_EQ(mvalues.size(), 101u);
    EXPECT_EQ(std::vector<double>(mvalues.end() - 89, mvalues.end()), drawn);
    EXPECT_EQ(mvalues[mvalues.size() - 90], 0.0); // the history before the run
    EXPECT_EQ(number(pHandle, PANEL_NUMValue), drawn.back());
    EXPECT_EQ(number(pHandle, PANEL_NUMRightEdge), liveReplyWord(1)[88]);

    // Every request after the first carries parameter set 1 of the record at that moment.
    std::vector<std::uint16_t> expected = set1Words();
    for (std::size_t i = 1; i < reqs.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "request " << i + 1);
        expected[0] = i + 1 <= 5 ? power : 777;
        EXPECT_EQ(dataWords(reqs[i]->bytes), expected);
    }
}

// Each request goes out after the reply to the one before it is wholly in, and at once: no
// loop waits on the line between a reply and its next request.
TEST_F(Loops, EachRequestIsSentOnlyAfterTheReplyToThePreviousOneAndAtOnce) {
    // The video loop first: a stopped run leaves its last reply on the way, and the link
    // is careful for a while after that.
    for (const bool video : {true, false}) {
        SCOPED_TRACE(video ? "video loop" : "run loop");
        sensor().clearLog();
        sensor().resetCounters();
        stopAtLiveRequest(video ? 4 : 20);
        video ? pressVideo() : pressRun();
        std::vector<const sim::LogRecord*> reqs, reps;
        for (const auto& r : sensor().log())
            (r.direction == sim::Direction::Request ? reqs : reps).push_back(&r);
        // Up to the live request that saw Stop (whose press pauses the program).
        const std::size_t checked = video ? 16 : 20;
        ASSERT_GE(reqs.size(), checked);
        ASSERT_GE(reps.size(), checked - 1);
        for (std::size_t i = 1; i < checked; ++i) {
            const double replyDone =
                reps[i - 1]->time + static_cast<double>(reps[i - 1]->bytes.size() - 1) * kByteTime;
            const double requestWritten = reqs[i]->time - 36 * kByteTime;
            EXPECT_GE(requestWritten, replyDone - 1e-9) << i;
            EXPECT_LT(requestWritten - replyDone, 0.0002) << i;
        }
    }
}

// While a paced reply is on its way the port is left unwatched (no wake for each byte),
// which must never make a reply late on a line that paces its bytes: the test above. A line
// whose whole reply is in sooner than the line could carry it is watched throughout once it
// has shown that.
TEST_F(Loops, AReplyFasterThanTheLineCouldCarryItEndsTheHoldsOfThePort) {
    const auto exchangeTime = [] {
        LinkRequest live(Link(), ReplyKind::Frame);
        const std::array<std::uint16_t, FRAME_DATA_WORDS> words{};
        Link().exchange(live, CMD_GETRAW, 0, words.data());
        EXPECT_TRUE(live.answered());
        return live.answeredAt() - live.sentAt();
    };
    for (int i = 0; i < 8; ++i) EXPECT_NEAR(exchangeTime(), 72 * kByteTime + 0.002, 1e-4) << i;
    // From now on each reply comes whole, 25 ms after its request.
    sensor().options().paced = false;
    sim::Fault late = sim::Fault::make(sim::FaultKind::Delay);
    late.delay = 0.025;
    late.always = true;
    sensor().addFault(late);
    // The first is taken when the hold ends, four byte times before request and reply could
    // have crossed the line; the rest as they come.
    EXPECT_NEAR(exchangeTime(), 68 * kByteTime, 1e-4);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(exchangeTime(), 0.025, 1e-3) << i;
}

TEST_F(Loops, StopEndsTheRunAfterThePassAndButtonsComeBack) {
    EXPECT_EQ(dimmed(pHandle, PANEL_BTNRun), 0);
    struct Seen {
        int run = -1, video = -1, stop = -1, get = -1;
    };
    Seen during, afterStop;
    std::uint32_t requestsAtStop = 0;
    whenRequested(CMD_GETRAW, 3, [&] {
        during = {dimmed(pHandle, PANEL_BTNRun), dimmed(pHandle, PANEL_BTNVideo),
                  dimmed(pHandle, PANEL_BTNStop), dimmed(pHandle, PANEL_BTNGet)};
        EXPECT_EQ(visible(PANEL_STRIPRaw), 1);
        EXPECT_EQ(visible(PANEL_GRAPHVideo), 0);
        EXPECT_EQ(stop_flag, 0);
        pressStop();
        afterStop = {dimmed(pHandle, PANEL_BTNRun), dimmed(pHandle, PANEL_BTNVideo),
                     dimmed(pHandle, PANEL_BTNStop), dimmed(pHandle, PANEL_BTNGet)};
        requestsAtStop = requested(CMD_GETRAW);
    });
    pressRun();

    EXPECT_EQ(during.run, 1);
    EXPECT_EQ(during.video, 1);
    EXPECT_EQ(during.stop, 0);
    EXPECT_EQ(during.get, 0); // the run loop does not lock it
    EXPECT_EQ(afterStop.run, 0);
    EXPECT_EQ(afterStop.video, 0);
    // The pass that saw the press sent nothing more.
    EXPECT_EQ(requested(CMD_GETRAW), requestsAtStop);
    platform::SimRunUntil(Timer() + 0.5);
    EXPECT_EQ(requested(CMD_GETRAW), requestsAtStop);
    EXPECT_EQ(stop_flag, 1);
    EXPECT_FALSE(statusShown(kTimeoutText));
    for (int b : {PANEL_BTNRun, PANEL_BTNVideo, PANEL_BTNGet})
        EXPECT_EQ(dimmed(pHandle, b), 0) << b;
    // The strip chart stays in place of the video graph.
    EXPECT_EQ(visible(PANEL_STRIPRaw), 1);
    EXPECT_EQ(visible(PANEL_GRAPHVideo), 0);
}

TEST_F(Loops, StopButtonActsOnThePressNotOnCommitAndPausesWhereTheStopRoutineDoesNot) {
    struct Case {
        const char* name;
        std::function<void()> stop;
        int stopFlag;
        int getDimmed; // the third locked button afterwards
        std::size_t pauses;
    };
    const Case cases[] = {
        {"press", [] { pressStop(); }, 1, 1, 1},
        {"commit", [] { act(pHandle, PANEL_BTNStop, EVENT_COMMIT); }, 0, 1, 0},
        {"stop routine", [] { PushSTOP(); }, 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        stop_flag = 0;
        for (int b : {PANEL_BTNRun, PANEL_BTNVideo, PANEL_BTNGet})
            SetCtrlAttribute(pHandle, b, ATTR_DIMMED, 1);
        const auto before = platform::SimDelays().size();
        c.stop();
        EXPECT_EQ(stop_flag, c.stopFlag);
        const int released = c.stopFlag == 1 ? 0 : 1;
        EXPECT_EQ(dimmed(pHandle, PANEL_BTNRun), released);
        EXPECT_EQ(dimmed(pHandle, PANEL_BTNVideo), released);
        EXPECT_EQ(dimmed(pHandle, PANEL_BTNGet), c.getDimmed);
        ASSERT_EQ(platform::SimDelays().size(), before + c.pauses);
        if (c.pauses) {
            EXPECT_EQ(platform::SimDelays().back().seconds, 0.1);
        }
    }
}

TEST_F(Loops, StartingARunOrAVideoScanSwitchesTheTargetToRam) {
    struct Case {
        const char* name;
        void (*press)();
        int chosen; // the radio button chosen before
        int chosenTarget;
    };
    const Case cases[] = {
        {"run after EEPROM", pressRun, PANEL_RBTEeprom, EEPROM},
        {"run after file", pressRun, PANEL_RBTFile, DATFILE},
        {"video after EEPROM", pressVideo, PANEL_RBTEeprom, EEPROM},
        {"video after file", pressVideo, PANEL_RBTFile, DATFILE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetCtrlVal(pHandle, PANEL_RBTRam, 0);
        SetCtrlVal(pHandle, c.chosen, 1);
        target = c.chosenTarget;
        sensor().resetCounters();
        stopAtLiveRequest(2);
        c.press();
        EXPECT_EQ(target, RAM);
        EXPECT_EQ(value(pHandle, PANEL_RBTRam), 1);
        EXPECT_EQ(value(pHandle, PANEL_RBTEeprom), 0);
        EXPECT_EQ(value(pHandle, PANEL_RBTFile), 0);
    }
}

TEST_F(Loops, SilentSensorEndsTheRunAfterTwoTimeoutsWithTheTimeoutText) {
    sim::Fault silent = faultOn(sim::FaultKind::Silence, CMD_GETRAW);
    silent.always = true;
    sensor().addFault(silent);
    const double t0 = Timer();
    // Between the two time-outs: the first one's text is up and the loop runs all the same.
    std::string between;
    int stopFlagBetween = -1;
    platform::SimAt(t0 + 2.0, [&] {
        between = status();
        stopFlagBetween = stop_flag;
        ShowStatusText("-");
    });
    pressRun();
    const double elapsed = Timer() - t0;
    EXPECT_GT(elapsed, 2 * TIMEOUT);
    EXPECT_LT(elapsed, 2 * TIMEOUT + 0.05);
    EXPECT_EQ(between, kTimeoutText);
    EXPECT_EQ(stopFlagBetween, 0);
    EXPECT_EQ(status(), kTimeoutText);
    EXPECT_EQ(requested(CMD_GETRAW), 1u); // nothing answered, nothing more asked
    EXPECT_EQ(stop_flag, 1);
    for (int b : {PANEL_BTNRun, PANEL_BTNVideo, PANEL_BTNGet})
        EXPECT_EQ(dimmed(pHandle, b), 0) << b;
}

TEST_F(Loops, ReplyThatStopsComingEndsTheRunOneTimeoutAfterTheLastRequest) {
    // Request 4 is answered 1 s late and without live data; from request 5 on the sensor
    // is silent. A time-out counted from the last reply drawn (reply 3) would have ended the
    // run before reply 4 came.
    whenRequested(CMD_GETRAW, 3, [this] {
        sim::Fault late = faultOn(sim::FaultKind::Delay, CMD_GETRAW);
        late.delay = 1.0;
        sensor().addFault(late);
        sim::Fault notLive = faultOn(sim::FaultKind::WrongEcho, CMD_GETRAW);
        notLive.value = CMD_ECHO;
        sensor().addFault(notLive);
    });
    whenRequested(CMD_GETRAW, 4, [this] {
        sim::Fault silent = faultOn(sim::FaultKind::Silence, CMD_GETRAW);
        silent.always = true;
        sensor().addFault(silent);
    });
    pressRun();
    const double end = Timer();

    const auto reqs = records(sim::Direction::Request, CMD_GETRAW);
    ASSERT_EQ(reqs.size(), 5u);
    const double written4 = reqs[3]->time - 36 * kByteTime;
    const double written5 = reqs[4]->time - 36 * kByteTime;
    EXPECT_GT(written5 - written4, 1.0);
    EXPECT_GT(end - written5, TIMEOUT);
    EXPECT_LT(end - written5, TIMEOUT + 0.01);
    EXPECT_EQ(status(), kTimeoutText);
    // Replies 1..3 were drawn; the late one carried no live data and was not.
    const auto mvalues = trace(4);
    EXPECT_EQ(std::count_if(mvalues.end() - 4, mvalues.end(), [](double v) { return v != 0; }), 3);
}

TEST_F(Loops, AfterTheRunTheFlagsAreClearAndThePortQueuesEmpty) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
    };
    const Case cases[] = {
        // Stop while part of a reply has arrived (the request took 19 ms, the sensor 2 ms):
        // its rest comes during the Stop's pause.
        {"stop mid-reply",
         [this] {
             whenRequested(CMD_GETRAW, 4, [] {
                 platform::SimAt(platform::SimNow() + 0.030, [] {
                     EXPECT_GT(GetInQLen(com), 0);
                     pressStop();
                 });
             });
         }},
        // Stop while a request is on its way: its reply comes during the Stop's pause.
        {"stop with a request on its way",
         [this] {
             whenRequested(CMD_GETRAW, 4, [] {
                 platform::SimAt(platform::SimNow() + 0.010, [] { pressStop(); });
             });
         }},
        {"silent sensor",
         [this] {
             whenRequested(CMD_GETRAW, 3, [this] {
                 sim::Fault silent = faultOn(sim::FaultKind::Silence, CMD_GETRAW);
                 silent.always = true;
                 sensor().addFault(silent);
             });
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sensor().clearFaults();
        sensor().resetCounters();
        c.arrange();
        pressRun();
        EXPECT_EQ(rx_flag, 0);
        EXPECT_EQ(graph_flag, 0);
        EXPECT_EQ(GetInQLen(com), 0);
    }
}

// ---- measurement display ------------------------------------------------------------------------

namespace {
struct Rect {
    double x0, x1, y0, y1;
    std::string color;
    bool operator==(const Rect&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Rect& r) {
    return os << r.color << " " << r.x0 << ".." << r.x1 << " @ " << r.y0 << ".." << r.y1;
}
Rect bar(double x0, double x1) {
    return {x0, x1, 0.25, 1.0, "#ff0000"};
}
Rect band(double x0, double x1) {
    return {x0, x1, 0.0, 0.35, "#00ff00"};
}
} // namespace

TEST_F(Loops, EdgeGraphShowsBarsBandsAndCursorsForEachKindOfReply) {
    struct Reply {
        std::uint16_t evalMode, left, right, edges, mvStart, mvEnd, setpoint, tolerance;
        std::uint16_t first, last; // pixB, pixE
    };
    struct Case {
        const char* name;
        Reply in;
        double cursor;
        std::vector<Rect> plots;
    };
    // clang-format off
    const Case cases[] = {
        {"centre without a left edge is 1", {2, 0, 600, 1, 5, 9, 100, 20, 1, 1024},
         1, {bar(0, 1024), band(1, -39), band(41, 61)}},
        {"centre without a left edge is pixB", {2, 0, 600, 1, 9, 5, 100, 20, 50, 1024},
         50, {bar(1, 0), band(1, 10), band(90, 110)}},
        {"width: two bands round the centre, the second as computed",
         {2, 1000, 1020, 2, 0, 0, 20, 10, 1, 1024},
         1010, {bar(1, 1000), bar(1020, 1024), band(995, 1005), band(1015, 1025)}},
        {"width without edges: no band", {2, 300, 700, 0, 0, 0, 400, 20, 1, 1024},
         500, {bar(1, 300), bar(700, 1024)}},
        {"centre mode 3: centre cursor, single band", {3, 300, 700, 2, 0, 0, 512, 100, 1, 1024},
         500, {bar(1, 300), bar(700, 1024), band(412, 612)}},
        {"no edges: two bars with the edges carried", {1, 250, 800, 0, 0, 0, 512, 100, 1, 1024},
         800, {bar(1, 250), bar(800, 1024), band(412, 612)}},
        {"negative left end becomes 1", {0, 300, 700, 2, 0, 0, 100, 300, 1, 1024},
         300, {bar(1, 300), bar(700, 1024), band(1, 400)}},
        {"left end 0 stays", {0, 300, 700, 2, 0, 0, 100, 100, 1, 1024},
         300, {bar(1, 300), bar(700, 1024), band(0, 200)}},
        {"right end past the line becomes ccdsubpixel", {1, 300, 700, 2, 0, 0, 1000, 100, 1, 1024},
         700, {bar(1, 300), bar(700, 1024), band(900, 1024)}},
        {"single edge, shadow towards the end", {0, 400, 400, 1, 100, 900, 512, 100, 1, 1024},
         400, {bar(400, 1024), band(412, 612)}},
        {"single edge, shadow towards the start", {1, 400, 400, 1, 900, 100, 512, 100, 1, 1024},
         400, {bar(1, 400), band(412, 612)}},
        {"cursor held inside the window", {1, 100, 1000, 2, 0, 0, 512, 100, 1, 900},
         900, {bar(1, 100), bar(1000, 900), band(412, 612)}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ParameterSet1& s = parameter.set1;
        s.evalMode = c.in.evalMode;
        s.setpoint = c.in.setpoint;
        s.tolerance = c.in.tolerance;
        s.edgeLeft = 40;
        s.edgeRight = 960;
        Ledge = c.in.left;
        Redge = c.in.right;
        edcnt = c.in.edges;
        mvstart = c.in.mvStart;
        mvend = c.in.mvEnd;
        pixB = c.in.first;
        pixE = c.in.last;
        PlotVIDEOBarGraph();

        EXPECT_EQ(edgeCursor(1), std::make_pair(c.cursor, 0.75));
        EXPECT_EQ(edgeCursor(2), std::make_pair(40.0, 0.75));
        EXPECT_EQ(edgeCursor(3), std::make_pair(960.0, 0.75));
        std::vector<Rect> plots;
        for (const auto& p : edgePlots()) {
            const QJsonObject o = p.toObject();
            EXPECT_EQ(o["kind"].toString(), "rect");
            EXPECT_EQ(o["fill"].toString(), o["color"].toString());
            plots.push_back({o["x0"].toDouble(), o["x1"].toDouble(), o["y0"].toDouble(),
                             o["y1"].toDouble(), o["color"].toString().toStdString()});
        }
        EXPECT_EQ(plots, c.plots);
        EXPECT_EQ(numbers(chart(pHandle, PANEL_GRAPHEdges)["x_range"]),
                  (std::vector<double>{1, 1024}));
    }
}

TEST_F(Loops, MicrometreValueIsShownSigned) {
    // An offset below zero with a small measured value: the sensor sends the 32-bit pattern.
    umValue = static_cast<std::uint32_t>(-53);
    PlotVIDEOBarGraph();
    EXPECT_EQ(number(pHandle, PANEL_NUMValueMicrometre), -53);
    EXPECT_EQ(umValue, 4294967243u);
}

TEST_F(Loops, DisplaysShowTheReplyAndAnalogMinimumAtTheLineEndShowsOne) {
    Ledge = 301;
    Redge = 702;
    Mvalue = 703;
    umValue = 131088;
    anaMax = 900;
    anaMin = 1024; // ccdsubpixel: nothing measured yet
    parameter.set1.tolerance = 77;
    PlotVIDEOBarGraph();
    EXPECT_EQ(number(pHandle, PANEL_NUMLeftEdge), 301);
    EXPECT_EQ(number(pHandle, PANEL_NUMRightEdge), 702);
    EXPECT_EQ(number(pHandle, PANEL_NUMValue), 703);
    EXPECT_EQ(number(pHandle, PANEL_NUMValue2), 703);
    EXPECT_EQ(number(pHandle, PANEL_NUMValueMicrometre), 131088);
    EXPECT_EQ(number(pHandle, PANEL_NUMTolerance), 77);
    EXPECT_EQ(number(pHandle, PANEL_NUMAnalogMax), 900);
    EXPECT_EQ(number(pHandle, PANEL_NUMAnalogMin), 1);
    EXPECT_EQ(anaMin, 1);

    // The same reply again, then one that differs only in one value.
    PlotVIDEOBarGraph();
    EXPECT_EQ(number(pHandle, PANEL_NUMValue), 703);
    anaMin = 500;
    PlotVIDEOBarGraph();
    EXPECT_EQ(number(pHandle, PANEL_NUMAnalogMin), 500);
    EXPECT_EQ(number(pHandle, PANEL_NUMValue), 703);
}

TEST_F(Loops, CalibrationValuesAreWrittenOnlyForTheTickedSteps) {
    struct Case {
        int step1, step2;
        double object1, object2;
    };
    const Case cases[] = {{0, 0, 11, 22}, {1, 0, 640, 22}, {0, 1, 11, 640}, {1, 1, 640, 640}};
    Mvalue = 640;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.step1 << c.step2);
        SetCtrlVal(pCalib, CALIB_NUMValueObject1, 11);
        SetCtrlVal(pCalib, CALIB_NUMValueObject2, 22);
        SetCtrlVal(pCalib, CALIB_CheckStep1, c.step1);
        SetCtrlVal(pCalib, CALIB_CheckStep2, c.step2);
        PlotVIDEOBarGraph();
        EXPECT_EQ(number(pCalib, CALIB_NUMValueObject1), c.object1);
        EXPECT_EQ(number(pCalib, CALIB_NUMValueObject2), c.object2);
    }
}

TEST_F(Loops, AnalogMinimumAtTheLineEndShowsOneOnTheDisplayAndInTheStripChart) {
    sensor().setEdgeMode(sim::EdgeMode::None); // the sensor's minimum stays at the line end
    parameter.set1.analogMode = 3;
    stopAtLiveRequest(3);
    pressRun();
    EXPECT_EQ(liveReplyWord(12).front(), 1024);
    EXPECT_EQ(number(pHandle, PANEL_NUMAnalogMin), 1);
    EXPECT_EQ(anaMin, 1);
    const auto analog = trace(5);
    EXPECT_EQ(analog.back(), 1);
    EXPECT_EQ(analog[analog.size() - 2], 1);
}

// ---- strip chart ------------------------------------------------------------------------------

TEST_F(Loops, FirstStripChartCallShows99ZeroRowsLeftOfTheFirstRow) {
    parameter.set1.setpoint = 500;
    parameter.set1.tolerance = 100;
    parameter.set1.analogMode = 0;
    Mvalue = 520;
    PlotRAWGraphX8();
    const QJsonObject strip = chart(pHandle, PANEL_STRIPRaw);
    EXPECT_EQ(strip["points_per_screen"].toInt(), 101);
    const QJsonArray traces = strip["traces"].toArray();
    ASSERT_EQ(traces.size(), 5);
    const char* colours[] = {"#008000", "#008000", "#000000", "#ff0000", "#ff0000"};
    const double row[] = {600, 400, 500, 520, 520};
    for (int t = 0; t < 5; ++t) {
        SCOPED_TRACE(t + 1);
        EXPECT_EQ(traces[t].toObject()["color"].toString(), colours[t]);
        std::vector<double> expected(99, 0.0);
        expected.push_back(row[t]);
        EXPECT_EQ(trace(t + 1), expected);
    }

    // The next call scrolls the whole history in again: the newest row of the call before
    // stands at the left edge.
    Mvalue = 530;
    PlotRAWGraphX8();
    std::vector<double> expected{520};
    expected.insert(expected.end(), 98, 0.0);
    expected.insert(expected.end(), {520, 530});
    EXPECT_EQ(trace(4), expected);
}

TEST_F(Loops, StripChartLimitsAndZoomRangeFollowSetpointToleranceAndValue) {
    struct Case {
        int setpoint, tolerance, value;
        double upper, lower, low, high;
    };
    const Case cases[] = {
        {500, 20, 800, 520, 480, 300, 900},      {500, 100, 520, 600, 400, 100, 900},
        {30, 100, 40, 130, 1, 1, 430},           {500, 20, 100, 520, 480, 1, 700},
        {1000, 100, 1000, 1023, 900, 600, 1023}, {500, 49, 250, 549, 451, 150, 700},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.setpoint << " " << c.tolerance << " " << c.value);
        parameter.set1.setpoint = static_cast<std::uint16_t>(c.setpoint);
        parameter.set1.tolerance = static_cast<std::uint16_t>(c.tolerance);
        Mvalue = static_cast<std::uint16_t>(c.value);
        int low = 0, high = 0;
        StripZoomRange(c.setpoint, c.tolerance, c.value, 1024, &low, &high);
        EXPECT_EQ(static_cast<double>(low), c.low);
        EXPECT_EQ(static_cast<double>(high), c.high);

        flip(pHandle, PANEL_SWITCHStripZoom, 1);
        PlotRAWGraphX8();
        EXPECT_EQ(trace(1).back(), c.upper);
        EXPECT_EQ(trace(2).back(), c.lower);
        EXPECT_EQ(trace(3).back(), c.setpoint);
        EXPECT_EQ(trace(4).back(), c.value);
        EXPECT_EQ(numbers(chart(pHandle, PANEL_STRIPRaw)["y_range"]),
                  (std::vector<double>{c.low, c.high}));

        flip(pHandle, PANEL_SWITCHStripZoom, 0);
        PlotRAWGraphX8();
        EXPECT_EQ(numbers(chart(pHandle, PANEL_STRIPRaw)["y_range"]),
                  (std::vector<double>{0, 1024}));
    }
}

TEST_F(Loops, FifthTraceFollowsTheAnalogMode) {
    struct Case {
        std::uint16_t mode, minimum;
        double shown;
    };
    Mvalue = 640;
    anaMax = 900;
    const Case cases[] = {{0, 200, 640}, {1, 200, 640}, {4, 200, 640}, {7, 200, 640},
                          {2, 200, 900}, {5, 200, 900}, {3, 200, 200}, {6, 200, 200},
                          {3, 1023, 1},  {6, 1023, 1},  {8, 200, 0},   {9, 200, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " min " << c.minimum);
        parameter.set1.analogMode = c.mode;
        anaMin = c.minimum;
        EXPECT_EQ(AnalogOutputValue(c.mode), c.shown);
        PlotRAWGraphX8();
        EXPECT_EQ(trace(5).back(), c.shown);
    }
}

// ---- video scan loop ----------------------------------------------------------------------

TEST_F(Loops, VideoButtonScanRunsUntilStopWhateverTheSensorReports) {
    stopAtLiveRequest(12);
    const double t0 = Timer();
    pressVideo();
    EXPECT_GT(Timer() - t0, 2 * TIMEOUT);
    std::vector<std::pair<int, int>> expected;
    for (int pass = 0; pass < 11; ++pass)
        for (auto r : fullPass()) expected.push_back(r);
    expected.emplace_back(8, 0); // the pass that saw the press
    const auto seen = requests();
    ASSERT_GE(seen.size(), expected.size());
    EXPECT_EQ(std::vector(seen.begin(), seen.begin() + static_cast<long>(expected.size())),
              expected);
    EXPECT_EQ(act_flag, 0);
    EXPECT_EQ(src_flag, 0);
    EXPECT_EQ(status(), "Data[64] block received!");
    EXPECT_EQ(visible(PANEL_GRAPHVideo), 1);
    EXPECT_EQ(visible(PANEL_STRIPRaw), 0);
    for (int b : {PANEL_BTNRun, PANEL_BTNVideo, PANEL_BTNGet})
        EXPECT_EQ(dimmed(pHandle, b), 0) << b;
    // The line drawn is the sensor's, against the static threshold.
    const Drawing d = drawing();
    EXPECT_EQ(d.first, asDoubles(adcbuf));
    EXPECT_EQ(d.second, asDoubles(thdArray));
    EXPECT_EQ(d.firstColor, "#ff0000");
    EXPECT_EQ(d.secondColor, "#008000");
    EXPECT_EQ(numbers(chart(pHandle, PANEL_GRAPHVideo)["y_range"]), (std::vector<double>{0, 1024}));
}

TEST_F(Loops, StopDuringAVideoScanFreesRunAndVideoAtOnceAndGetWhenTheLoopEnds) {
    int runAfterStop = -1, videoAfterStop = -1, getAfterStop = -1, getDuring = -1;
    whenRequested(CMD_GETRAW, 2, [&] {
        // In the middle of a block read: the pass goes on after the press.
        whenRequested(CMD_DATA64, 6, [&] {
            getDuring = dimmed(pHandle, PANEL_BTNGet);
            pressStop();
            runAfterStop = dimmed(pHandle, PANEL_BTNRun);
            videoAfterStop = dimmed(pHandle, PANEL_BTNVideo);
            getAfterStop = dimmed(pHandle, PANEL_BTNGet);
        });
    });
    pressVideo();
    EXPECT_EQ(getDuring, 1);
    EXPECT_EQ(runAfterStop, 0);
    EXPECT_EQ(videoAfterStop, 0);
    EXPECT_EQ(getAfterStop, 1);
    EXPECT_EQ(dimmed(pHandle, PANEL_BTNGet), 0);
    // The pass finished its blocks and drew, then the loop ended.
    EXPECT_EQ(requested(CMD_GETRAW), 2u);
    EXPECT_EQ(requested(CMD_DATA64), 8u);
}

TEST_F(Loops, AutomaticFunctionPassesShowWhatTheSensorRuns) {
    struct Case {
        const char* name;
        int function;
    };
    for (const Case c : {Case{"automatic laser power", 1}, Case{"threshold auto-tracking", 2}}) {
        SCOPED_TRACE(c.name);
        sensor().options().autoPowerFrames = 4;
        sensor().options().autoTrackFrames = 4;
        startSensorFunction(c.function);
        for (std::size_t i = 0; i < CURVE_LEN; ++i) adbuf100[i] = static_cast<std::uint16_t>(3 * i);
        act_flag = c.function;
        src_flag = 0;
        std::vector<Drawing> passes;
        recordPasses(&passes, 5);
        PushVIDEO();
        passes.push_back(drawing());

        // Four passes while the function ran, the fifth saw it finished and ended the loop.
        ASSERT_EQ(requested(CMD_GETRAW), 5u);
        ASSERT_EQ(passes.size(), 5u);
        const auto tracking = liveReplyWord(15);
        const auto power = liveReplyWord(10);
        EXPECT_EQ(tracking, (std::vector<double>{1.0 * c.function, 1.0 * c.function,
                                                 1.0 * c.function, 1.0 * c.function, 0}));
        for (std::size_t k = 0; k < 4; ++k) {
            SCOPED_TRACE(testing::Message() << "pass " << k + 1);
            if (c.function == 1) {
                EXPECT_EQ(passes[k].first, passes[k].line);
                EXPECT_EQ(passes[k].second, std::vector<double>(CURVE_LEN, 0.0));
                EXPECT_EQ(passes[k].laserPower, power[k]);
            } else {
                EXPECT_EQ(passes[k].first, asDoubles(adbuf100));
                EXPECT_EQ(passes[k].second, passes[k].line);
            }
        }
        EXPECT_EQ(passes[4].first, passes[4].line);
        EXPECT_EQ(passes[4].second, asDoubles(thdArray));
        EXPECT_EQ(act_flag, 0);
        EXPECT_EQ(stop_flag, 1);
        for (int b : {PANEL_BTNRun, PANEL_BTNVideo, PANEL_BTNGet})
            EXPECT_EQ(dimmed(pHandle, b), 0) << b;
    }
}

TEST_F(Loops, LoopOfAnEndedFunctionDrawsItsLastPassWithTheChosenThreshold) {
    for (int source : {0, 1}) {
        SCOPED_TRACE(source);
        for (std::size_t i = 0; i < CURVE_LEN; ++i) thdArrayEE[i] = static_cast<std::uint16_t>(i);
        SetCtrlVal(pPara2, PARA2_SWITCHThresholdSource, source);
        sensor().options().autoPowerFrames = 2;
        startSensorFunction(1);
        act_flag = 1;
        PushVIDEO();
        EXPECT_EQ(requested(CMD_GETRAW), 3u);
        EXPECT_EQ(drawing().second, asDoubles(source == 0 ? thdArray : thdArrayEE));
        EXPECT_EQ(act_flag, 0);
    }
}

TEST_F(Loops, ThresholdSourceSwitchChangesTheSecondCurveFromTheNextPass) {
    for (std::size_t i = 0; i < CURVE_LEN; ++i) thdArrayEE[i] = static_cast<std::uint16_t>(2 * i);
    ASSERT_NE(thdArrayEE, thdArray);
    std::vector<Drawing> passes;
    recordPasses(&passes, 4);
    // Flipped after pass 1 has drawn and before pass 2 draws, and back between passes 2 and 3.
    whenRequested(CMD_GETRAW, 2, [] { flip(pPara2, PARA2_SWITCHThresholdSource, 1); });
    whenRequested(CMD_GETRAW, 3, [] { flip(pPara2, PARA2_SWITCHThresholdSource, 0); });
    stopAtLiveRequest(4);
    pressVideo();
    ASSERT_EQ(passes.size(), 3u);
    EXPECT_EQ(passes[0].second, asDoubles(thdArray));
    EXPECT_EQ(passes[1].second, asDoubles(thdArrayEE));
    EXPECT_EQ(passes[2].second, asDoubles(thdArray));
}

TEST_F(Loops, StopDuringAnAutomaticFunctionLeavesItPendingForTheNextVideoScan) {
    sensor().options().autoPowerFrames = 6;
    startSensorFunction(1);
    act_flag = 1;
    stopAtLiveRequest(3);
    PushVIDEO();
    EXPECT_EQ(requested(CMD_GETRAW), 3u);
    EXPECT_EQ(act_flag, 1);
    EXPECT_EQ(stop_flag, 1);

    // The sensor reports its function for frames 4 to 6 and none from frame 7: the scan
    // the Video button starts ends after that pass.
    sensor().resetCounters();
    pressVideo();
    EXPECT_EQ(requested(CMD_GETRAW), 4u);
    EXPECT_EQ(liveReplyWord(15).back(), 0);
    EXPECT_EQ(act_flag, 0);
    EXPECT_EQ(stop_flag, 1);
    EXPECT_EQ(drawing().second, asDoubles(thdArray));
}

TEST_F(Loops, FailedBlockSkipsTheRestOfThePassButNotTheLoop) {
    sensor().addFault(faultOn(sim::FaultKind::NoReply, CMD_DATA64));
    const Curve before = adcbuf;
    std::vector<Drawing> passes;
    recordPasses(&passes, 2);
    stopAtLiveRequest(3);
    pressVideo();
    std::vector<std::pair<int, int>> expected{{8, 0}, {9, 0}};
    for (auto r : fullPass()) expected.push_back(r);
    expected.emplace_back(8, 0);
    const auto seen = requests();
    ASSERT_GE(seen.size(), 8u);
    EXPECT_EQ(std::vector(seen.begin(), seen.begin() + 8), expected);
    EXPECT_TRUE(statusShown(kBlockTimeoutText));
    // The failed pass still drew what the arrays held.
    ASSERT_EQ(passes.size(), 1u);
    EXPECT_EQ(passes[0].first, asDoubles(before));
    EXPECT_NE(adcbuf, before);
}

TEST_F(Loops, SilentSensorEndsTheVideoScanOnTheLiveRequestTimeout) {
    whenRequested(CMD_GETRAW, 2, [this] {
        sim::Fault silent = faultOn(sim::FaultKind::Silence, CMD_GETRAW);
        silent.always = true;
        sensor().addFault(silent);
    });
    pressVideo();
    EXPECT_EQ(requested(CMD_GETRAW), 3u);
    EXPECT_EQ(status(), kTimeoutText);
    EXPECT_EQ(stop_flag, 1);
    EXPECT_EQ(GetInQLen(com), 0);
    for (int b : {PANEL_BTNRun, PANEL_BTNVideo, PANEL_BTNGet})
        EXPECT_EQ(dimmed(pHandle, b), 0) << b;
    // The receive callback is back: a frame exchange works.
    CopyVarsToPP(0);
    FillTxBuf(CMD_ECHO, 0, pp.data());
    LinkRequest request(Link(), ReplyKind::Frame);
    ExchangeFrame(request);
    EXPECT_EQ(rx_flag, 1);
}

// ---- closing the window while a loop runs ------------------------------------------------------

class ClosingDuringALoop : public Loops {
  protected:
    // Closes the main window at the third live request of the loop that `press` starts from
    // within the event loop, and checks that the loop and then the program end.
    void closeDuring(void (*press)()) {
        bool loopReturned = false;
        double closeStart = -1.0, closeEnd = -1.0;
        std::uint32_t requestsAtClose = 0;
        platform::SimAt(Timer() + 0.05, [&] {
            press();
            loopReturned = true;
        });
        whenRequested(CMD_GETRAW, 3, [&] {
            requestsAtClose = requested(CMD_GETRAW);
            closeStart = Timer();
            CC_PANEL(pHandle, EVENT_CLOSE, nullptr, 0, 0);
            closeEnd = Timer();
            EXPECT_FALSE(device.isOpen());
        });
        EXPECT_EQ(RunAndShutDown(), 0);
        EXPECT_TRUE(loopReturned);
        EXPECT_EQ(stop_flag, 1);
        EXPECT_DOUBLE_EQ(closeEnd - closeStart, 0.2);
        EXPECT_EQ(requested(CMD_GETRAW), requestsAtClose);
        pHandle = pPara1 = pPara2 = pCalib = 0; // discarded by the shutdown
    }
};

TEST_F(ClosingDuringALoop, RunEndsAndTheProgramEndsWithExitCode0) {
    closeDuring(pressRun);
}

TEST_F(ClosingDuringALoop, VideoScanEndsAndTheProgramEndsWithExitCode0) {
    closeDuring(pressVideo);
}

// Requests that buttons make while a loop runs share the line with it: the loop's reply is
// let in first, so no frame is cut and no parameter set is filled from a shifted frame.
TEST_F(Loops, GetTeachAndResetDuringARunKeepTheFramesWhole) {
    const sim::Words15 sensorSet1 = sensor().ram(0);
    const std::uint32_t readsBefore = requested(CMD_READRAM);
    whenRequested(CMD_GETRAW, 3, [] { act(pHandle, PANEL_BTNGet, EVENT_COMMIT); });
    whenRequested(CMD_GETRAW, 8, [] { act(pHandle, PANEL_ButtonReset, EVENT_COMMIT); });
    whenRequested(CMD_GETRAW, 13, [] { act(pHandle, PANEL_BTNGet, EVENT_COMMIT); });
    stopAtLiveRequest(20);
    pressRun();

    EXPECT_EQ(requested(CMD_READRAM), readsBefore + 4u); // two Gets, two sets each
    EXPECT_EQ(requested(CMD_RESETMAXMIN), 1u);
    EXPECT_GE(requested(CMD_GETRAW), 20u); // the loop ran on after each of them
    for (std::size_t k = 0; k < kSet1Words.size(); ++k)
        EXPECT_EQ(parameter.set1.*kSet1Words[k], sensorSet1[k]) << "set 1 word " << k;
    EXPECT_EQ(value(pHandle, PANEL_NEDITEdgeRight), sensorSet1[5]);
    EXPECT_EQ(value(pPara1, PARA1_NEDITTolerance), sensorSet1[7]);
    EXPECT_TRUE(statusShown("Reset of analog-output Max/Min OK!"));
    EXPECT_FALSE(statusShown("Timeout-RS-232..."));
    EXPECT_FALSE(statusShown("Timeout RS232-Line!"));
}

// A button pressed while the video loop reads its curve blocks (the frame notification is
// off) has its request sent once the blocks are in, instead of timing out unanswered.
TEST_F(Loops, ExchangePressedDuringTheBlockReadsWaitsForThemAndIsAnswered) {
    std::uint32_t blocksWhenPressed = 0;
    whenRequested(CMD_DATA64, 6, [&] {
        blocksWhenPressed = requested(CMD_DATA64);
        act(pPara2, PARA2_BTNExitAutoTrack, EVENT_COMMIT);
    });
    whenRequested(CMD_GETRAW, 4, [] { pressStop(); });
    pressVideo();

    const auto autotrack = records(sim::Direction::Request, CMD_AUTOTRACK);
    ASSERT_EQ(autotrack.size(), 1u);
    // It went out after the pass's last block, not in the middle of the curve.
    const auto blocks = records(sim::Direction::Request, CMD_DATA64);
    ASSERT_GE(blocks.size(), 8u);
    EXPECT_GT(autotrack[0]->time, blocks[7]->time);
    EXPECT_GE(blocksWhenPressed, 6u);
    EXPECT_TRUE(statusShown("Threshold auto-tracking stopped!"));
    EXPECT_FALSE(statusShown("Timeout-RS-232..."));
    EXPECT_FALSE(statusShown("Timeout-RS-232 while reading 64 data-words!"));
}

// Stop re-enables Run at once; a Run pressed while the stopped video loop still reads its
// blocks starts once they are in, and its requests are answered.
TEST_F(Loops, RunPressedRightAfterStoppingTheVideoScanStartsCleanly) {
    whenRequested(CMD_DATA64, 6, [this] {
        pressStop();
        pressRun();
        stopAtLiveRequest(requested(CMD_GETRAW) + 10);
    });
    pressVideo();
    EXPECT_FALSE(statusShown("Timeout RS232-Line!"));
    EXPECT_FALSE(statusShown("Timeout-RS-232 while reading 64 data-words!"));
    EXPECT_EQ(visible(PANEL_STRIPRaw), 1);
    EXPECT_EQ(dimmed(pHandle, PANEL_BTNRun), 0);
    EXPECT_EQ(dimmed(pHandle, PANEL_BTNVideo), 0);
    EXPECT_EQ(stop_flag, 1);
}

// ---- the line shared by a loop and the buttons -------------------------------------------------

// A button whose request the sensor never answers fails on its own time-out; the loop it
// was pressed in, whose own requests are answered, runs on.
struct UnansweredCase {
    const char* what;
    bool video;
    int panel; // 0: the main panel
    int control;
    int command;
    const char* text;
};
void PrintTo(const UnansweredCase& c, std::ostream* os) {
    *os << c.what;
}

class UnansweredButton : public Loops, public ::testing::WithParamInterface<UnansweredCase> {};

TEST_P(UnansweredButton, TimesOutOnItsOwnAndTheLoopRunsOn) {
    const UnansweredCase& c = GetParam();
    sim::Fault mute = faultOn(sim::FaultKind::NoReply, c.command);
    mute.always = true;
    sensor().addFault(mute);
    const int panel = c.panel == 0 ? pHandle : pPara2;
    std::uint32_t liveAtPress = 0;
    whenRequested(CMD_GETRAW, 3, [&] {
        liveAtPress = requested(CMD_GETRAW);
        act(panel, c.control, EVENT_COMMIT);
    });
    whenRequested(CMD_GETRAW, 12, [] { pressStop(); });
    c.video ? pressVideo() : pressRun();

    EXPECT_EQ(requested(c.command), 1u) << c.what;
    EXPECT_TRUE(statusShown(c.text)) << c.what;
    EXPECT_FALSE(statusShown(kTimeoutText)) << c.what;
    EXPECT_GE(requested(CMD_GETRAW), 12u) << c.what;
    // Between the press and the stop every live request was answered.
    const auto replies = records(sim::Direction::Reply, CMD_GETRAW);
    EXPECT_GE(replies.size() + 1, requested(CMD_GETRAW)) << c.what;
    EXPECT_GT(liveAtPress, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Table, UnansweredButton,
    ::testing::Values(UnansweredCase{"reset during the video scan", true, 0, PANEL_ButtonReset,
                                     CMD_RESETMAXMIN, "Timeout-RS-232..."},
                      UnansweredCase{"reset during the run", false, 0, PANEL_ButtonReset,
                                     CMD_RESETMAXMIN, "Timeout-RS-232..."},
                      UnansweredCase{"end auto function during the video scan", true, 1,
                                     PARA2_BTNExitAutoTrack, CMD_AUTOTRACK, "Timeout-RS-232..."},
                      UnansweredCase{"store threshold curve during the run", false, 1,
                                     PARA2_CBTNSaveThreshold, CMD_AUTOTRACK, "Timeout-RS-232..."}),
    [](const auto& param) {
        std::string n = param.param.what;
        for (char& ch : n)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

// A request pressed while the run loop waits for its reply goes out between two cycles:
// after a live reply and before the next live request, never in the middle of one.
TEST_F(Loops, AButtonRequestDuringTheRunGoesOutBetweenTwoCycles) {
    whenRequested(CMD_GETRAW, 5, [] { act(pHandle, PANEL_ButtonReset, EVENT_COMMIT); });
    stopAtLiveRequest(10);
    pressRun();

    const auto& log = device.model().log();
    std::vector<int> order;
    for (const auto& r : log)
        if (r.direction == sim::Direction::Request) order.push_back(r.command);
    const auto at = std::find(order.begin(), order.end(), CMD_RESETMAXMIN);
    ASSERT_NE(at, order.end());
    // Every live request before it was answered before it went out.
    const double resetTime = records(sim::Direction::Request, CMD_RESETMAXMIN)[0]->time;
    const auto liveReplies = records(sim::Direction::Reply, CMD_GETRAW);
    const auto liveRequests = records(sim::Direction::Request, CMD_GETRAW);
    std::size_t before = 0;
    for (const auto* r : liveRequests)
        if (r->time < resetTime) ++before;
    std::size_t answeredBefore = 0;
    for (const auto* r : liveReplies)
        if (r->time < resetTime) ++answeredBefore;
    EXPECT_EQ(answeredBefore, before);
    EXPECT_TRUE(statusShown("Reset of analog-output Max/Min OK!"));
    EXPECT_FALSE(statusShown(kTimeoutText));
}

// A port that goes away ends whatever waits at once, and its text is the one that stays.
struct LostCase {
    const char* what;
    int command; // the request during which the line goes away
    std::function<void()> start;
};
void PrintTo(const LostCase& c, std::ostream* os) {
    *os << c.what;
}

class LostDuring : public Loops, public ::testing::WithParamInterface<LostCase> {};

TEST_P(LostDuring, EndsTheWaitAtOnceAndItsTextStays) {
    const LostCase& c = GetParam();
    sensor().addFault(faultOn(sim::FaultKind::HangUp, c.command));
    const double t0 = Timer();
    c.start();
    const std::string lost = "Port simulated sensor lost - choose a port to reconnect";
    EXPECT_EQ(status(), lost) << c.what;
    EXPECT_LT(Timer() - t0, 1.0) << c.what; // no time-out was waited for
    EXPECT_FALSE(statusShown(kTimeoutText)) << c.what;
    EXPECT_FALSE(statusShown(kBlockTimeoutText)) << c.what;
    EXPECT_FALSE(statusShown("Timeout-RS-232...")) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Table, LostDuring,
    ::testing::Values(
        LostCase{"video block", CMD_DATA64,
                 [] { platform::fireCtrlEvent(pHandle, PANEL_BTNVideo, EVENT_COMMIT); }},
        LostCase{"run loop", CMD_GETRAW,
                 [] { platform::fireCtrlEvent(pHandle, PANEL_BTNRun, EVENT_COMMIT); }},
        LostCase{"calibration start", CMD_CALIB,
                 [] {
                     SetCtrlVal(pCalib, CALIB_CheckStep1, 1);
                     platform::fireCtrlEvent(pCalib, CALIB_CheckStep1, EVENT_VAL_CHANGED);
                 }},
        LostCase{"automatic laser power", CMD_AUTOTRACK,
                 [] {
                     platform::queuePopupAnswer(true);
                     platform::fireCtrlEvent(pPara2, PARA2_CBTNAutoPower, EVENT_COMMIT);
                 }},
        LostCase{"teach", CMD_TEACH,
                 [] { platform::fireCtrlEvent(pHandle, PANEL_ButtonTeach, EVENT_COMMIT); }},
        LostCase{"parameter read", CMD_READEEPROM,
                 [] {
                     SetCtrlVal(pHandle, PANEL_RBTEeprom, 1);
                     platform::fireCtrlEvent(pHandle, PANEL_RBTEeprom, EVENT_VAL_CHANGED);
                     platform::fireCtrlEvent(pHandle, PANEL_BTNGet, EVENT_COMMIT);
                 }}),
    [](const auto& param) {
        std::string n = param.param.what;
        for (char& ch : n)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });
