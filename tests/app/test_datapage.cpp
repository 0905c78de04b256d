// The data page against the simulated sensor on the simulated clock: statistics of the live
// frames, the CSV log, the saved video line, and a recording played back as the sensor.
#include "logic_fixture.h"
#include "test_helpers.h"

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <sys/resource.h>

#include "com232/frames.h"
#include "com232/livedata.h"
#include "com232/record.h"
#include "data/datapage.h"
#include "data/logformat.h"
#include "data/recording.h"
#include "data/replay.h"
#include "data/spc.h"
#include "panel_ids.h"
#include "platform/com_tap.h"
#include "platform/settings.h"
#include "platform/timing.h"
#include "platform/ui_script.h"

namespace fs = std::filesystem;

namespace {
using testhelp::fields;
using testhelp::FileSizeLimit;
using testhelp::linesOf;

// Simulated seconds between two looks at the live request counter, which bounds how late Stop can
// be pressed.
constexpr double kPollStep = 0.001;

// Opened in binary mode so that comparisons see the exact bytes, line ends included. A file that
// cannot be opened gives an empty string, the same as an empty file.
std::string readText(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// A data row of the log as its reader would check it: every column a number, the first an
// ISO 8601 time in UTC with milliseconds.
bool rowParses(const std::string& line) {
    // Static, because building a regex is costly and this function runs for a whole log, row by
    // row.
    static const std::regex time(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)");
    const auto f = fields(line);
    if (f.size() != static_cast<std::size_t>(data::kLogColumns)) return false;
    if (!std::regex_match(f[0], time)) return false;
    for (std::size_t i = 1; i < f.size(); ++i) {
        std::size_t used = 0;
        try {
            std::stod(f[i], &used);
        } catch (...) {
            // std::stod throws on an empty field, on text and on a number out of range; each of
            // these makes the row unreadable.
            return false;
        }
        // std::stod stops at the first character it cannot use and still succeeds. For "12.5x" it
        // reports 4 used characters out of 5, so the comparison rejects the field.
        if (used != f[i].size()) return false;
    }
    return true;
}

// A log file taken apart for the tests. The two flags start as true and are cleared by evidence of
// a damaged file, so a cut line shows up as a flag and not as a row with odd values.
struct LogFile {
    std::vector<std::string> comments;
    std::string columns;
    std::vector<std::vector<std::string>> rows;
    bool everyLineParses = true;
    bool endsWithNewline = true;
};

// Sorts the lines by kind: those starting with # are comments wherever they stand, the first other
// line is the column line, and the rest must parse as rows. A row that fails is left out of rows
// and clears everyLineParses, so tests check that flag before they trust the row count.
LogFile readLog(const std::string& path) {
    LogFile log;
    const std::string text = readText(path);
    // An empty file counts as properly ended, since it holds no partial line.
    log.endsWithNewline = text.empty() || text.back() == '\n';
    for (const std::string& line : linesOf(text)) {
        if (line.rfind("#", 0) == 0) {
            log.comments.push_back(line);
        } else if (log.columns.empty()) {
            log.columns = line;
        } else if (rowParses(line)) {
            log.rows.push_back(fields(line));
        } else {
            log.everyLineParses = false;
        }
    }
    return log;
}

// Compares the start of the comment alone, so a test can look for a line whose remainder varies,
// such as the start time. Searching backwards from position 0 can match nowhere but at the
// beginning.
bool hasComment(const LogFile& log, const std::string& start) {
    for (const auto& c : log.comments)
        if (c.rfind(start, 0) == 0) return true;
    return false;
}

} // namespace

// Drives the data page through the same control events a user causes and checks it against the
// simulated sensor's own log and counters. A test calls connected() first, then plans its
// scheduled events, then calls run() or video(), which come back when the loop has been stopped;
// settle() then lets the timers catch up before displays are read.
class DataPage : public ToolOnSimulatedSensor {
  protected:
    void SetUp() override {
        ToolOnSimulatedSensor::SetUp();
        dir = testpaths::tempDir();
    }
    void TearDown() override {
        platform::resetSessionState(); // no queued answer survives the test
        ToolOnSimulatedSensor::TearDown();
    }
    std::string path(const std::string& name) const { return dir + "/" + name; }

    void connected() {
        startUp();
        // Drops the start-up traffic, so request counts, replied values and status texts seen by a
        // test start at zero from the connected state.
        sensor().clearLog();
        sensor().resetCounters();
        markStatus();
    }

    static void act(int panel, int control, int event) {
        platform::fireCtrlEvent(panel, control, event);
    }
    // Sends the commit event and changes no value; a test that enters something calls SetCtrlVal
    // beforehand.
    static void press(int control) { act(pData, control, EVENT_COMMIT); }
    static void pressStop() { act(pHandle, PANEL_BTNStop, EVENT_LEFT_CLICK); }
    static std::string shown(int control) {
        // Zeroed, so that a call that writes nothing yields an empty string instead of leftover
        // bytes.
        char buf[256] = {};
        GetCtrlVal(pData, control, buf, sizeof buf);
        return buf;
    }

    std::uint32_t requested(int command) const {
        return device.model().counters().requests[command];
    }
    // Presses Stop within a millisecond of the tool writing live request `count`.
    void stopAtLiveRequest(std::uint32_t count) {
        // The check plans itself again one step later until the count is reached, so it runs on
        // the simulated clock in between the work of the measurement loop. It asks through
        // liveRequests, which lets a test count at another place than the sensor.
        platform::SimAt(platform::SimNow() + kPollStep, [this, count] {
            if (liveRequests() >= count)
                pressStop();
            else
                stopAtLiveRequest(count);
        });
    }
    // A run of the measurement loop that ends as live request `requests` goes out: the
    // frames of requests 1 .. requests-1 are taken in.
    void run(std::uint32_t requests) {
        // The stop has to be planned before the button event, because that event does not return
        // until the loop ends. The target is relative to the current count, so runs can follow
        // each other: run(26) right after connected() stops at request 26 with 25 frames taken in.
        stopAtLiveRequest(liveRequests() + requests);
        act(pHandle, PANEL_BTNRun, EVENT_COMMIT);
    }
    void video(std::uint32_t passes) {
        // Planned like run(), but a video pass takes its own frame in before the loop ends, so
        // video(3) adds three frames where run(3) adds two.
        stopAtLiveRequest(liveRequests() + passes);
        act(pHandle, PANEL_BTNVideo, EVENT_COMMIT);
    }
    // The main panel and the data page as a dump shows them, without what names the port
    // or the recording, or holds the time of day (the alarm, the journal).
    static QJsonObject picture() {
        QJsonObject out;
        for (int h : {pHandle, pData}) {
            QJsonObject panel = platform::panelToJson(h);
            QJsonObject controls = panel["controls"].toObject();
            for (const char* name : {"DropDCom", "TEXTRecFile", "BTNRecStart", "BTNRecStop",
                                     "TEXTAlarm", "TEXTJournal", "TEXTPieces"})
                controls.remove(name);
            panel["controls"] = controls;
            // Keyed by fixed names and not by handle, so that pictures from two starts of the tool
            // can be compared.
            out[h == pHandle ? "PANEL" : "DATA"] = panel;
        }
        return out;
    }
    // Lets the page's displays and the log's timer catch up.
    static void settle(double seconds = 0.6) {
        platform::SimRunUntil(platform::SimNow() + seconds);
    }

    // Measured values of the live replies the sensor sent, in order (pp word 2 at byte 8).
    std::vector<double> repliedValues() const {
        // Taken from the sensor's log and not from the tool, which makes it an independent
        // reference. It can hold one more value than the tool took in, namely the reply to the
        // request at which a run was stopped; callers pick their range accordingly.
        std::vector<double> out;
        for (const auto& r : device.model().log())
            if (r.direction == sim::Direction::Reply && r.command == CMD_GETRAW)
                out.push_back(WordAt(r.bytes.data(), 8));
        return out;
    }

    std::string dir;
    // Counts at the simulated sensor by default. The replay test exchanges it, because there the
    // requests go to another device and this counter would stand still, leaving the loop without
    // its stop.
    std::function<std::uint32_t()> liveRequests = [this] { return requested(CMD_GETRAW); };
    std::unique_ptr<data::ReplayDevice> replay; // outlives the back end's use of it
};

TEST_F(DataPage, TheFourthPageToggleShowsTheDataPageAndTheOthersHideIt) {
    connected();
    // Imitates a click on a toggle in its order: the click event, the new value, then the commit.
    auto choose = [](int toggle) {
        act(pHandle, toggle, EVENT_LEFT_CLICK);
        SetCtrlVal(pHandle, toggle, 1);
        act(pHandle, toggle, EVENT_COMMIT);
    };
    auto visible = [](int panel) {
        // Starts at -1, so that a failed query cannot pass for hidden or visible.
        int v = -1;
        GetPanelAttribute(panel, ATTR_PANEL_VISIBLE, &v);
        return v;
    };
    choose(PANEL_TOGGBTN_Data);
    EXPECT_EQ(visible(pData), 1);
    for (int p : {pPara1, pPara2, pCalib}) EXPECT_EQ(visible(p), 0);
    int left = -1, top = -1;
    GetPanelAttribute(pData, ATTR_PANEL_LEFT, &left);
    GetPanelAttribute(pData, ATTR_PANEL_TOP, &top);
    EXPECT_EQ(left, 8);
    EXPECT_EQ(top, 105);
    // The toggles must exclude each other as the pages do, so the one not chosen has to read 0.
    int other = -1;
    GetCtrlVal(pHandle, PANEL_TOGGBTN_Para1, &other);
    EXPECT_EQ(other, 0);
    choose(PANEL_TOGGBTN_Para2);
    EXPECT_EQ(visible(pData), 0);
    EXPECT_EQ(visible(pPara2), 1);
    int data = -1;
    GetCtrlVal(pHandle, PANEL_TOGGBTN_Data, &data);
    EXPECT_EQ(data, 0);
}

TEST_F(DataPage, BeforeAnyFrameEveryStatisticShowsADashAndTheCountZero) {
    connected();
    EXPECT_EQ(shown(DATA_TEXTWinCount), "0");
    EXPECT_EQ(shown(DATA_TEXTRunCount), "0");
    // A sample of both parts, both units, the capability figures and the share outside. The dash
    // keeps "no value yet" apart from a measured 0.
    for (int c : {DATA_TEXTWinMean, DATA_TEXTWinSd, DATA_TEXTRunMaxUm, DATA_TEXTRunCp,
                  DATA_TEXTWinCpk, DATA_TEXTWinOut})
        EXPECT_EQ(shown(c), "\u2014") << c;
    EXPECT_EQ(shown(DATA_TEXTLogFile), "Not logging");
    EXPECT_EQ(shown(DATA_TEXTRecFile), "Not recording");
    EXPECT_EQ(dimmed(pData, DATA_BTNLogStop), 1);
    EXPECT_EQ(dimmed(pData, DATA_BTNRecStop), 1);
}

TEST_F(DataPage, StatisticsTakeEveryLiveFrameOfTheRunAndTheVideoLoop) {
    // The sensor reports micrometres as 2 x value + 100.
    sim::Words15 set2 = sensor().ram(1);
    // Word 11 is the slope in 1024ths and word 13 the offset counted from 30000: 2048 / 1024 = 2
    // and 30100 - 30000 = 100.
    set2[11] = 2048;
    set2[13] = 30100;
    sensor().setRam(1, set2);
    // A constant value would have no spread, and the deviation and capability figures checked
    // below need one.
    sensor().setOscillation(150.0, 1.0);
    connected();
    run(41);
    video(3);
    settle();

    const std::vector<double> values = repliedValues();
    ASSERT_GE(values.size(), 43u);
    // Run frames 1..40, then one frame in each of the three video passes.
    std::vector<double> taken(values.begin(), values.begin() + 40);
    // Taking 40 values from the front and 3 from the back skips the reply to request 41, which may
    // have been sent but was not taken in when the run stopped.
    taken.insert(taken.end(), values.end() - 3, values.end());
    // The same statistics class is fed from the sensor's log, so these comparisons test the way
    // from frame to display. The capability formulas are checked separately further down.
    data::MeasurementStats expected;
    const double lower = parameter.set1.setpoint - parameter.set1.tolerance;
    const double upper = parameter.set1.setpoint + parameter.set1.tolerance;
    for (double v : taken) expected.add({v, 2 * v + 100, lower, upper});
    const auto run = expected.runPart();
    EXPECT_EQ(DataStatistics().runPart().value.count, taken.size());
    EXPECT_EQ(shown(DATA_TEXTRunCount), std::to_string(taken.size()));
    EXPECT_EQ(shown(DATA_TEXTRunMean), data::FormatStat(run.value.mean, 2));
    // Mean, minimum and maximum carry over with 2 * x + 100. A deviation is just doubled, because
    // the constant shift does not change the spread.
    EXPECT_EQ(shown(DATA_TEXTRunMeanUm), data::FormatStat(2 * run.value.mean + 100, 2));
    EXPECT_EQ(shown(DATA_TEXTRunSd), data::FormatStat(run.value.sd, 3));
    EXPECT_EQ(shown(DATA_TEXTRunSdUm), data::FormatStat(2 * run.value.sd, 3));
    EXPECT_EQ(shown(DATA_TEXTRunMin), data::FormatValue(run.value.min));
    EXPECT_EQ(shown(DATA_TEXTRunMaxUm), data::FormatValue(2 * run.value.max + 100));
    EXPECT_EQ(shown(DATA_TEXTRunCp), data::FormatStat(run.capability.cp, 2));
    // Cp from the moving range, Pp from the overall deviation, each in its own cell.
    EXPECT_EQ(shown(DATA_TEXTRunCpk), data::FormatStat(run.capability.cpk, 2));
    EXPECT_EQ(shown(DATA_TEXTRunPp), data::FormatStat(run.capability.pp, 2));
    EXPECT_EQ(shown(DATA_TEXTRunPpk), data::FormatStat(run.capability.ppk, 2));
    // The mean moving range divided by d2 estimates the short-term sigma. Cp uses this, Pp uses
    // the overall deviation.
    const double sigma = run.value.mrBar / data::kD2;
    EXPECT_NEAR(run.capability.cp, (upper - lower) / (6 * sigma), 1e-9);
    EXPECT_NEAR(run.capability.pp, (upper - lower) / (6 * run.value.sd), 1e-9);
    // The oscillation moves the value gradually from frame to frame, so the two sigma estimates
    // differ. Equal texts would mean that one figure was shown in both cells.
    EXPECT_NE(shown(DATA_TEXTRunCp), shown(DATA_TEXTRunPp));
    EXPECT_EQ(shown(DATA_TEXTRunOut), data::FormatShare(run.outShare));
    EXPECT_NE(shown(DATA_TEXTRunCp), "\u2014");
    EXPECT_EQ(shown(DATA_TEXTWinCount), std::to_string(taken.size())); // window of 1000
}

TEST_F(DataPage, TheWindowSizeComesFromItsControlAndResetEmptiesBoth) {
    sensor().setOscillation(150.0, 1.0);
    connected();
    SetCtrlVal(pData, DATA_NEDITWindow, 20);
    // The value goes in before the commit, so that the handler finds 20 in the control.
    press(DATA_NEDITWindow);
    EXPECT_EQ(DataStatistics().window(), 20u);
    // 31 requests bring 30 frames: the window keeps the latest 20 of them, while the run part
    // counts all 30.
    run(31);
    settle();
    EXPECT_EQ(shown(DATA_TEXTWinCount), "20");
    EXPECT_EQ(shown(DATA_TEXTRunCount), "30");
    // The histogram shows the window: bars that add up to its 20 values, and the limits.
    double counted = 0;
    int limits = 0;
    for (const auto& p : chart(pData, DATA_GRAPHHistogram)["plots"].toArray()) {
        const QJsonObject r = p.toObject();
        // The fill colour tells the bars from the limit marks. A bar's height is the number of
        // values in its class, so the heights must add up to the window.
        if (r["fill"].toString() == "#3070c0") counted += r["y1"].toDouble();
        if (r["fill"].toString() == "#008000") ++limits;
    }
    EXPECT_EQ(counted, 20);
    EXPECT_EQ(limits, 2);
    press(DATA_BTNStatReset);
    EXPECT_EQ(shown(DATA_TEXTWinCount), "0");
    EXPECT_EQ(shown(DATA_TEXTRunCount), "0");
    EXPECT_EQ(shown(DATA_TEXTRunMean), "\u2014");
    // The drawing has to go as well as the numbers, otherwise old bars would stand beside a count
    // of 0.
    EXPECT_TRUE(chart(pData, DATA_GRAPHHistogram)["plots"].toArray().isEmpty());
}

TEST_F(DataPage, TheLogHoldsItsHeaderAndOneParsableRowPerLiveFrame) {
    sensor().setOscillation(150.0, 1.0);
    connected();
    // The answer to the file dialog is queued before the press, because the handler asks for it
    // while it runs. The second argument tells whether the dialog was cancelled.
    platform::queueFileAnswer(QString::fromStdString(path("run.csv")), false);
    press(DATA_BTNLogStart);
    EXPECT_EQ(status(), "Logging to " + path("run.csv"));
    EXPECT_EQ(dimmed(pData, DATA_BTNLogStart), 1);
    EXPECT_EQ(dimmed(pData, DATA_BTNLogStop), 0);
    run(26);
    // Pressed right after the run without settle(), so closing the log itself must write out the
    // rows that are still waiting.
    press(DATA_BTNLogStop);
    EXPECT_EQ(status(), "Log closed: " + path("run.csv") + ", 25 rows");
    EXPECT_EQ(shown(DATA_TEXTLogFile), "Log run.csv closed: 25 rows");

    const LogFile log = readLog(path("run.csv"));
    EXPECT_TRUE(log.everyLineParses);
    // LogColumns() carries its line end, which splitting the file into lines has removed.
    EXPECT_EQ(log.columns + "\n", data::LogColumns());
    EXPECT_TRUE(hasComment(log, "# firmware: KORVANT LS-3 V3.21 (simulated)"));
    EXPECT_TRUE(hasComment(log, "# sensor: ccd type "));
    EXPECT_TRUE(hasComment(log, "# parameter set 1: laserPower=500 "));
    EXPECT_TRUE(hasComment(log, "# parameter set 2: carriedWords="));
    EXPECT_TRUE(hasComment(log, "# started: "));
    const std::vector<double> values = repliedValues();
    ASSERT_EQ(log.rows.size(), 25u);
    // Below the smallest possible time, so the first row passes even at 0 seconds. Later rows may
    // repeat a time but not go back.
    double lastSeconds = -1;
    for (std::size_t i = 0; i < log.rows.size(); ++i) {
        const auto& r = log.rows[i];
        SCOPED_TRACE(i);
        // Row i has to match reply i, so a lost, doubled or swapped row shows here even if the
        // total were right.
        EXPECT_EQ(std::stod(r[2]), values[i]); // value
        EXPECT_EQ(r[2], r[4]);                 // value 2 shows the same
        EXPECT_EQ(std::stod(r[3]), values[i]); // micrometres, slope 1
        EXPECT_EQ(std::stod(r[7]), values[i]); // analog output: measured value
        const double sp = std::stod(r[9]), tol = std::stod(r[10]);
        // Worked out from the setpoint and tolerance written in the same row, with both limits
        // belonging to the band. This shows that a reader of the file can check the verdict
        // without knowing the sensor's settings.
        const bool in = values[i] >= sp - tol && values[i] <= sp + tol;
        EXPECT_EQ(r[8], in ? "1" : "0");
        EXPECT_GE(std::stod(r[1]), lastSeconds);
        lastSeconds = std::stod(r[1]);
    }
}

TEST_F(DataPage, WholeLinesReachTheDiskWithinAQuarterSecondEvenWhenFramesStop) {
    connected();
    platform::queueFileAnswer(QString::fromStdString(path("live.csv")), false);
    press(DATA_BTNLogStart);
    // Looked at while the run goes on, without stopping the log.
    std::vector<std::pair<std::size_t, std::size_t>> seen; // rows on disk, frames taken
    // The four looks, at 0.5, 1.0, 1.5 and 2.0 simulated seconds, are planned up front because
    // run() blocks until the loop ends. They write to seen by reference, so they must have fired
    // before this test returns; the size check below confirms it.
    for (int k = 1; k <= 4; ++k)
        platform::SimAt(platform::SimNow() + 0.5 * k, [&] {
            const LogFile log = readLog(path("live.csv"));
            EXPECT_TRUE(log.endsWithNewline);
            EXPECT_TRUE(log.everyLineParses);
            seen.emplace_back(log.rows.size(), DataStatistics().runPart().value.count);
        });
    run(80);
    ASSERT_EQ(seen.size(), 4u);
    for (auto [rows, frames] : seen) {
        // Rows on disk can lag behind the frames but not run ahead of them. The lag allowed is 8
        // frames: with 40 frames taken, at least 32 rows must be in the file.
        EXPECT_LE(rows, frames);
        EXPECT_GE(rows + 8, frames) << "more than a quarter second of frames not on disk";
    }
    // Longer than the quarter second, and no frame arrives during it, so the last rows can reach
    // the disk just by the timer. 80 requests make 79 rows.
    settle(0.3);
    EXPECT_EQ(readLog(path("live.csv")).rows.size(), 79u); // the loop ended; the log did not
    EXPECT_TRUE(LoggingActive());
}

TEST_F(DataPage, AFileSizeLimitStopsTheLogWithTheReasonAndEveryLineKeptWhole) {
    connected();
    platform::queueFileAnswer(QString::fromStdString(path("small.csv")), false);
    {
        // The limit is tied to this block, so it ends before the file is read back and the
        // messages are compared.
        const FileSizeLimit limit(1500); // the header and a dozen rows
        press(DATA_BTNLogStart);
        ASSERT_TRUE(LoggingActive());
        run(60);
        // Stays inside the block, so that rows still waiting for the timer also meet the limit.
        settle();
    }
    EXPECT_FALSE(LoggingActive());
    EXPECT_EQ(dimmed(pData, DATA_BTNLogStart), 0);
    EXPECT_EQ(dimmed(pData, DATA_BTNLogStop), 1);
    const LogFile log = readLog(path("small.csv"));
    EXPECT_TRUE(log.everyLineParses);
    // A row that did not fit must leave no fragment behind. Together with the parse check this
    // shows that the file ends after its last complete row.
    EXPECT_TRUE(log.endsWithNewline);
    EXPECT_LE(fs::file_size(path("small.csv")), 1500u);
    ASSERT_GT(log.rows.size(), 0u);
    // The number in the message is built from the rows found in the file, so the tool has to
    // report what was kept and not what it tried to write.
    const std::string why = "Logging stopped: " + path("small.csv") + ": File too large (" +
                            std::to_string(log.rows.size()) + " rows kept)";
    EXPECT_TRUE(statusShown(why));
    EXPECT_EQ(shown(DATA_TEXTLogFile), "Log small.csv stopped: File too large; " +
                                           std::to_string(log.rows.size()) + " rows kept");
    EXPECT_EQ(requested(CMD_GETRAW), 60u); // the run itself went on to its end
}

TEST_F(DataPage, AnExistingFileIsReplacedOnlyWhenTheUserAgrees) {
    connected();
    // The temporary stream closes at the end of this statement, so the content is on disk before
    // the tool looks at the file.
    std::ofstream(path("old.csv")) << "keep me\n";
    platform::queueFileAnswer(QString::fromStdString(path("old.csv")), false);
    // The first attempt answers the question about replacing with no: logging must not start and
    // the content must stay byte for byte. The second attempt below answers yes.
    platform::queuePopupAnswer(false);
    press(DATA_BTNLogStart);
    EXPECT_FALSE(LoggingActive());
    EXPECT_EQ(readText(path("old.csv")), "keep me\n");
    platform::queueFileAnswer(QString::fromStdString(path("old.csv")), false);
    platform::queuePopupAnswer(true);
    press(DATA_BTNLogStart);
    EXPECT_TRUE(LoggingActive());
    EXPECT_NE(readText(path("old.csv")).rfind("# KORVANT-Scope measurement log", 0),
              std::string::npos);
}

TEST_F(DataPage, ALogThatCannotBeCreatedSaysWhyAndAChoiceCancelledDoesNothing) {
    connected();
    // The folder does not exist, so creating the file fails and the system's reason has to appear
    // in the status.
    platform::queueFileAnswer(QString::fromStdString(path("no-dir/x.csv")), false);
    press(DATA_BTNLogStart);
    EXPECT_FALSE(LoggingActive());
    EXPECT_EQ(status(), "Log not started: " + path("no-dir/x.csv") + ": No such file or directory");
    // Sets a new starting point, so that the message of the first attempt does not count against
    // the cancelled one.
    markStatus();
    platform::queueFileAnswer("", true);
    press(DATA_BTNLogStart);
    EXPECT_FALSE(LoggingActive());
    EXPECT_TRUE(statusTexts().empty());
}

TEST_F(DataPage, SaveVideoLineWritesTheLineAndTheThresholdCurveTheGraphShows) {
    sensor().setOscillation(150.0, 1.0);
    connected();
    // The loop has ended when this returns, so the buffers compared below still hold the line that
    // was saved.
    video(2);
    for (int source : {0, 1}) {
        SCOPED_TRACE(source);
        SetCtrlVal(pPara2, PARA2_SWITCHThresholdSource, source);
        // The new value is announced by both events, the change and the commit, before the save
        // reads the chosen source.
        act(pPara2, PARA2_SWITCHThresholdSource, EVENT_VAL_CHANGED);
        act(pPara2, PARA2_SWITCHThresholdSource, EVENT_COMMIT);
        // A reference to the curve in use: source 0 stands for the static threshold and source 1
        // for thdArrayEE. Saving once with each shows that the file follows the switch.
        const Curve& threshold = source == 0 ? thdArray : thdArrayEE;
        const std::string file = path("line" + std::to_string(source) + ".csv");
        platform::queueFileAnswer(QString::fromStdString(file), false);
        press(DATA_BTNSaveVideoLine);
        EXPECT_EQ(status(), "Video line saved: " + file);
        const auto lines = linesOf(readText(file));
        std::vector<std::string> rows;
        for (const auto& l : lines)
            if (!l.empty() && l[0] != '#') rows.push_back(l);
        // One column line and 256 points, with comment lines already left out.
        ASSERT_EQ(rows.size(), 257u);
        EXPECT_EQ(rows[0], "index,position,video,threshold");
        for (std::size_t i = 0; i < CURVE_LEN; ++i) {
            const auto f = fields(rows[i + 1]);
            ASSERT_EQ(f.size(), 4u);
            EXPECT_EQ(std::stoul(f[0]), i);
            EXPECT_EQ(std::stod(f[1]), xArray[i]);
            EXPECT_EQ(std::stod(f[2]), adcbuf[i]);
            EXPECT_EQ(std::stod(f[3]), threshold[i]);
        }
    }
}

TEST_F(DataPage, ARecordingOnThePageHoldsEveryRequestAndReplyWithTheirTimes) {
    connected();
    platform::queueFileAnswer(QString::fromStdString(path("rec.txt")), false);
    // connected() has just emptied the sensor's log, so recording and log begin at the same
    // request and can be compared by index.
    press(DATA_BTNRecStart);
    EXPECT_EQ(status(), "Recording the line to " + path("rec.txt"));
    EXPECT_EQ(shown(DATA_TEXTRecFile), "Recording to rec.txt");
    run(6);
    settle();
    press(DATA_BTNRecStop);
    EXPECT_EQ(shown(DATA_TEXTRecFile), "Recording rec.txt closed");
    const std::string text = readText(path("rec.txt"));
    EXPECT_EQ(text.rfind(data::kRecordingMagic, 0), 0u);
    const data::Recording r = data::ParseRecording(text);
    EXPECT_TRUE(r.problems.empty());
    // Pointers into the sensor's log; they hold because no traffic runs while they are in use, so
    // the log does not grow.
    std::vector<const sim::LogRecord*> requests, replies;
    for (const auto& rec : device.model().log())
        (rec.direction == sim::Direction::Request ? requests : replies).push_back(&rec);
    ASSERT_EQ(r.exchanges.size(), requests.size());
    for (std::size_t i = 0; i < requests.size(); ++i) {
        EXPECT_EQ(r.exchanges[i].request, requests[i]->bytes);
        // The loop stops as the last request goes out, so a reply to that one is not required. The
        // earlier ones must have exactly one, with equal bytes and a later time.
        if (i + 1 < requests.size()) {
            ASSERT_EQ(r.exchanges[i].reply.size(), 1u);
            EXPECT_EQ(r.exchanges[i].reply[0].bytes, replies[i]->bytes);
            EXPECT_GT(r.exchanges[i].reply[0].time, r.exchanges[i].time);
        }
    }
}

// The same presses on a recording of a session give the same displays: the replay answers
// every request as the sensor did, at the same moments on the simulated clock.
TEST_F(DataPage, ARecordingPlayedAsTheSensorGivesTheDisplaysOfTheLiveSession) {
    sensor().setOscillation(150.0, 1.0);
    std::string error;
    // Started before connected(), unlike in the other recording test, because the replay also has
    // to answer the requests the tool sends at start-up.
    ASSERT_TRUE(StartLineRecording(path("session.txt"), &error)) << error;
    connected();
    run(21);
    video(3);
    settle();
    const QJsonObject live = picture();
    // Closes the recording, so that it is complete when it is read back below.
    CloseDataFiles();

    // The tool starts afresh with the recording as its sensor on port 1.
    DiscardPanel(pHandle);
    // The live sensor has to leave before the new back end gets its device, and the tool's state
    // is reset before startUp(), so nothing of the live session can be mistaken for a result of
    // the replay.
    platform::SimDetachAll();
    platform::UseSimulatedBackend();
    ResetAllState();
    platform::SetProgramDirectory(testpaths::sourceDir() + "/resources");
    std::vector<std::string> notes;
    // The callback collects what the replay has to remark. The list must stay empty, which shows
    // that the requests matched the recording.
    replay =
        std::make_unique<data::ReplayDevice>(data::ParseRecording(readText(path("session.txt"))),
                                             [&](const std::string& n) { notes.push_back(n); });
    platform::SimAttachDevice(1, replay.get(), "replay");
    std::uint32_t written = 0;
    // Counts live requests as they are written to the port, since the simulated sensor sees none
    // of this traffic. The length is checked first because the command is the fourth byte.
    platform::SetComTap([&](platform::ComTapEvent e, int, const char* data, int count) {
        if (e == platform::ComTapEvent::Written && count >= 4 && data[3] == CMD_GETRAW) ++written;
    });
    liveRequests = [&] { return written; };
    startUp();
    // The same calls with the same counts as in the live part; another count would ask for
    // exchanges the recording does not hold or leave some unused.
    run(21);
    video(3);
    settle();
    EXPECT_EQ(picture(), live);
    EXPECT_TRUE(notes.empty()) << notes.front();
    // The whole recording has been used up, so equal displays did not come from a session that
    // ended early.
    EXPECT_EQ(replay->position(), replay->exchangeCount());
}

// ---- control chart, rules, alarm, journal, pieces ---------------------------------------------

namespace {
// Copies the recent entries of one kind in the order the journal lists them, so index 0 is the
// first match.
std::vector<data::JournalEntry> journalOf(const std::string& kind) {
    std::vector<data::JournalEntry> out;
    for (const auto& e : DataJournal().recent())
        if (e.kind == kind) out.push_back(e);
    return out;
}
int visibleOn(int panel, int control) {
    int v = -1;
    GetCtrlAttribute(panel, control, ATTR_VISIBLE, &v);
    return v;
}
} // namespace

// Adds the means to force quality events: a narrow band around the present value and a timed shift
// of the object's edge. Both work on the sensor and not on the tool's variables, so the tool has
// to learn of them through its live frames.
class DataQuality : public DataPage {
  protected:
    // The band setpoint -/+ tolerance around the value the sensor shows now.
    std::uint16_t centreTheBand(std::uint16_t tolerance) {
        // Each live reply brings the band the sensor holds in RAM.
        const std::uint16_t v = sensor().measuredValue(platform::SimNow());
        // The other words keep what the sensor holds; just words 6 and 7, setpoint and tolerance,
        // are replaced.
        sim::Words15 set1 = sensor().ram(0);
        set1[6] = v;
        set1[7] = tolerance;
        sensor().setRam(0, set1);
        return v;
    }
    // The object's right edge moved by `by` sub-pixels from `from` seconds on, for `span`.
    void excursion(double from, double span, int by) {
        // A copy of the position before the change, from which both events work, so the second one
        // restores the exact edges. Times count from this call: excursion(0.3, 0.4, 200) lasts
        // from 0.3 to 0.7 seconds.
        const auto o = sensor().object();
        const double now = platform::SimNow();
        platform::SimAt(now + from, [this, o, by] {
            sensor().setObject(o.left, static_cast<std::uint16_t>(o.right + by));
        });
        platform::SimAt(now + from + span, [this, o] { sensor().setObject(o.left, o.right); });
    }
};

TEST_F(DataQuality, LeavingTheToleranceRaisesALatchedAlarmThatAnAcknowledgementClears) {
    connected();
    const std::string file = path("journal.csv");
    // The journal exists already with a column line and one entry, which must survive when the
    // tool opens it.
    std::ofstream(file) << "time_utc,kind,value,detail\nkept,from,before,\n";
    std::string error;
    ASSERT_TRUE(OpenJournal(file, &error)) << error;
    // A band of 10 either side is far narrower than the shift of 200, so the excursion leaves it
    // for certain and the way back enters it again.
    centreTheBand(10);
    EXPECT_EQ(visibleOn(pHandle, PANEL_TEXTAlarm), 0);
    EXPECT_EQ(visibleOn(pHandle, PANEL_BTNAlarmAck), 0);
    excursion(0.3, 0.4, 200);
    run(40);
    settle();
    // Out and back in: one alarm, still shown after the value came back.
    ASSERT_EQ(journalOf("tolerance-leave").size(), 1u);
    ASSERT_EQ(journalOf("tolerance-enter").size(), 1u);
    EXPECT_TRUE(AlarmRaised());
    EXPECT_EQ(visibleOn(pHandle, PANEL_TEXTAlarm), 1);
    EXPECT_EQ(visibleOn(pHandle, PANEL_BTNAlarmAck), 1);
    char shownAlarm[256] = {};
    GetCtrlVal(pHandle, PANEL_TEXTAlarm, shownAlarm, sizeof shownAlarm);
    // Taken from the journal, so that the alarm text and the later file line must quote the same
    // value as the entry.
    const std::string leaveValue = journalOf("tolerance-leave")[0].value;
    EXPECT_NE(std::string(shownAlarm).find("out of tolerance: " + leaveValue), std::string::npos)
        << shownAlarm;
    // Characters 11 to 18 of the ISO time are the hours, minutes and seconds, after ten characters
    // of date and the T. The alarm must show the moment the value left the band and not the one
    // when it came back.
    EXPECT_EQ(std::string(shownAlarm)
                  .rfind("ALARM " +
                             data::FormatUtc(journalOf("tolerance-leave")[0].utcMs).substr(11, 8) +
                             " UTC: ",
                         0),
              0u)
        << shownAlarm;

    act(pHandle, PANEL_BTNAlarmAck, EVENT_COMMIT);
    EXPECT_FALSE(AlarmRaised());
    EXPECT_EQ(visibleOn(pHandle, PANEL_TEXTAlarm), 0);
    ASSERT_EQ(journalOf("alarm-ack").size(), 1u);
    EXPECT_EQ(journalOf("alarm-ack")[0].detail.find("ALARM "), 0u);

    // The file kept what it held and has the lines appended in order (rule 1 lines of the
    // excursion between them left out here).
    std::vector<std::string> lines;
    for (const auto& l : linesOf(readText(file)))
        if (l.find(",rule-1,") == std::string::npos) lines.push_back(l);
    // The column line, the old entry, leave, enter and acknowledgement.
    ASSERT_EQ(lines.size(), 5u) << readText(file);
    EXPECT_EQ(lines[1], "kept,from,before,");
    EXPECT_NE(lines[2].find(",tolerance-leave," + leaveValue + ",band "), std::string::npos);
    EXPECT_NE(lines[3].find(",tolerance-enter,"), std::string::npos);
    EXPECT_NE(lines[4].find(",alarm-ack,,"), std::string::npos);
    settle();
    // Larger than the buffer in shown(), as the list can hold many entries and the newest stands
    // at its end.
    std::vector<char> list(16384);
    GetCtrlVal(pData, DATA_TEXTJournal, list.data(), list.size());
    const std::string listed = list.data();
    const auto last = listed.rfind('\n');
    // With a single entry there is no line break and the search starts at 0; otherwise it covers
    // the text from the last break on.
    EXPECT_NE(listed.substr(last == std::string::npos ? 0 : last).find(" alarm-ack ALARM "),
              std::string::npos)
        << listed; // the newest entry last
}

TEST_F(DataQuality, AJournalThatCannotBeWrittenIsShownNotSwallowed) {
    connected();
    std::string error;
    EXPECT_FALSE(OpenJournal(path("no-dir/j.csv"), &error));
    EXPECT_EQ(error, "No such file or directory");
    // A path that exists but cannot be written as a file must be refused as well.
    EXPECT_FALSE(OpenJournal(dir, &error)); // a folder
    ASSERT_TRUE(OpenJournal(path("full.csv"), &error)) << error;
    centreTheBand(10);
    {
        // Ten bytes more than the present size: room to begin a journal line but not to finish it,
        // which is the case that could leave a fragment.
        const FileSizeLimit limit(fs::file_size(path("full.csv")) + 10);
        excursion(0.1, 0.2, 200);
        run(20);
    }
    settle();
    // At least one, since the excursion can cause several entries, such as leave, enter and rule
    // lines.
    EXPECT_GE(DataJournal().unwritten(), 1u);
    EXPECT_TRUE(statusShown("Journal not written: " + path("full.csv") + ": File too large"));
    EXPECT_NE(shown(DATA_TEXTJournalFile).find("not written: File too large"), std::string::npos)
        << shown(DATA_TEXTJournalFile);
    // Whole lines only: the column line, and no piece of the refused one.
    EXPECT_EQ(readText(path("full.csv")), data::JournalColumns());
}

TEST_F(DataQuality, AParameterWriteNamesTheSetTheMemoryAndTheFieldsThatChanged) {
    connected();
    // Get from RAM first, so that the tool knows what RAM holds.
    act(pHandle, PANEL_BTNGet, EVENT_COMMIT);
    // Noted before the change, because the journal has to name the old value as well as the new
    // one.
    const std::uint16_t before = parameter.set1.tolerance;
    SetCtrlVal(pPara1, PARA1_NEDITTolerance, before + 5);
    act(pHandle, PANEL_BTNSend, EVENT_COMMIT);
    // One press of Send writes both sets, and each write has its own entry, even for set 2 where
    // nothing differs.
    const auto writes = journalOf("param-write");
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].detail,
              "set 1 RAM: tolerance=" + std::to_string(before) + "->" + std::to_string(before + 5));
    EXPECT_EQ(writes[0].value, "1");
    EXPECT_EQ(writes[1].detail, "set 2 RAM: no field changed");
}

TEST_F(DataQuality, TheControlChartShowsTheWindowWithFlatLimitsAndFreezingHoldsThem) {
    sensor().setOscillation(40.0, 1.0);
    connected();
    // View 1 shows the control chart and hides the statistics, which share the place on the page.
    SetCtrlVal(pData, DATA_DROPDataView, 1);
    act(pData, DATA_DROPDataView, EVENT_COMMIT);
    EXPECT_EQ(visibleOn(pData, DATA_CTRLControlChart), 1);
    EXPECT_EQ(visibleOn(pData, DATA_CTRLStatistics), 0);
    run(31);
    settle();
    const data::Summary w = DataStatistics().windowValues().summary();
    const data::ControlLimits l = data::LimitsOf(w);
    ASSERT_TRUE(l.valid());
    EXPECT_EQ(shown(DATA_TEXTCL), data::FormatStat(w.mean, 2));
    // For single values the limits lie three sigma from the mean, and with sigma = mrBar / 1.128
    // that is 2.66 * mrBar. The factor 3.267 below is the matching upper limit for ranges of two
    // neighbouring values.
    EXPECT_EQ(shown(DATA_TEXTUCL), data::FormatStat(w.mean + 2.66 * w.mrBar, 2));
    EXPECT_EQ(shown(DATA_TEXTLCL), data::FormatStat(w.mean - 2.66 * w.mrBar, 2));
    EXPECT_EQ(shown(DATA_TEXTMRUCL), data::FormatStat(3.267 * w.mrBar, 2));
    // Values, then CL, UCL and LCL as flat lines.
    const QJsonArray plots = chart(pData, DATA_GRAPHControlChart)["plots"].toArray();
    ASSERT_GE(plots.size(), 4);
    EXPECT_EQ(plots[0].toObject()["y"].toArray().size(), 30);
    for (int k = 1; k <= 3; ++k) {
        const QJsonArray y = plots[k].toObject()["y"].toArray();
        // A flat line is drawn from two points, so equal heights at both ends are enough to prove
        // it.
        ASSERT_EQ(y.size(), 2);
        EXPECT_EQ(y[0].toDouble(), y[1].toDouble());
    }
    EXPECT_NEAR(plots[1].toObject()["y"].toArray()[0].toDouble(), l.cl, 1e-9);
    const QJsonArray mr = chart(pData, DATA_GRAPHMovingRange)["plots"].toArray();
    ASSERT_GE(mr.size(), 3);
    // A moving range needs two neighbours, so 30 values give 29 ranges.
    EXPECT_EQ(mr[0].toObject()["y"].toArray().size(), 29);

    press(DATA_BTNFreezeLimits);
    EXPECT_EQ(dimmed(pData, DATA_BTNFreezeLimits), 1);
    EXPECT_EQ(dimmed(pData, DATA_BTNReleaseLimits), 0);
    EXPECT_EQ(shown(DATA_TEXTLimitsState).rfind("Limits frozen at ", 0), 0u);
    // Much less spread than before, so limits that still followed the window would move during the
    // next run. Comparing with the earlier l shows that they were held.
    sensor().setOscillation(5.0, 1.0);
    run(31);
    settle();
    EXPECT_EQ(shown(DATA_TEXTUCL), data::FormatStat(l.ucl, 2)); // held
    press(DATA_BTNReleaseLimits);
    // Calculated again, because the window has taken in new values since the limits were frozen.
    const data::Summary now = DataStatistics().windowValues().summary();
    EXPECT_EQ(shown(DATA_TEXTUCL), data::FormatStat(now.mean + 2.66 * now.mrBar, 2));
    EXPECT_EQ(shown(DATA_TEXTLimitsState), "Limits follow the window");
}

TEST_F(DataQuality, AViolationIsMarkedAtItsPointAndJournalledAndTheChoiceIsRemembered) {
    const std::string settings = path("settings.ini");
    std::string error;
    // Chosen before connected(), so that start-up already works with this file and finds no stored
    // choices in it.
    ASSERT_TRUE(platform::UseSettingsFile(settings, &error)) << error;
    connected();
    EXPECT_EQ(shown(DATA_CheckRule1), "1"); // rule 1 alone by default
    for (int c : {DATA_CheckRule2, DATA_CheckRule8}) EXPECT_EQ(shown(c), "0");
    // Rule 2 too: nine on one side comes with the excursion below.
    SetCtrlVal(pData, DATA_CheckRule2, 1);
    press(DATA_CheckRule2);
    SetCtrlVal(pData, DATA_CheckAlarmOnRule, 1);
    press(DATA_CheckAlarmOnRule);
    // The rules are stored as bits, rule 1 as 1 and rule 2 as 2, so both together give 3.
    EXPECT_EQ(platform::SettingValue("data/rules", 0), 3);
    sensor().setOscillation(3.0, 0.2);
    centreTheBand(500); // wide: only the rules raise the alarm here
    // For 0.6 seconds the value stays on one side of the centre line, long enough for nine points
    // in a row, yet inside the wide band. An alarm therefore comes from a rule.
    excursion(0.8, 0.6, 150);
    run(50);
    settle();
    const auto rule2 = journalOf("rule-2");
    ASSERT_GE(rule2.size(), 1u);
    EXPECT_TRUE(journalOf("tolerance-leave").empty());
    EXPECT_TRUE(AlarmRaised());
    EXPECT_NE(rule2[0].detail.find("nine in a row on one side of CL"), std::string::npos);
    // The journal's value is the value of the point that completed the pattern; the chart
    // marks that point.
    SetCtrlVal(pData, DATA_DROPDataView, 1);
    act(pData, DATA_DROPDataView, EVENT_COMMIT);
    int marks = 0;
    for (const auto& p : chart(pData, DATA_GRAPHControlChart)["plots"].toArray()) {
        const QJsonObject r = p.toObject();
        if (r["fill"].toString() != "#cc0000") continue;
        ++marks;
        // A mark is a shape around its point, so the middle of its height is the value itself and
        // can be looked up in the journal.
        const double centre = (r["y0"].toDouble() + r["y1"].toDouble()) / 2;
        bool journalled = false;
        for (const auto& e : DataJournal().recent())
            if (e.kind.rfind("rule-", 0) == 0 && std::stod(e.value) == centre) journalled = true;
        EXPECT_TRUE(journalled) << centre;
    }
    EXPECT_GE(marks, 1);
    // Brings the settings to disk first; the next line reads the file and not the tool's memory.
    ASSERT_TRUE(platform::SyncSettings(&error)) << error;
    EXPECT_NE(readText(settings).find("rules=3"), std::string::npos) << readText(settings);
}

TEST_F(DataQuality, APartIsARunOfFramesWithAnEdgeAtLeastNLong) {
    connected();
    SetCtrlVal(pData, DATA_CheckPieces, 1);
    press(DATA_CheckPieces);
    SetCtrlVal(pData, DATA_NEDITPieceFrames, 4);
    press(DATA_NEDITPieceFrames);
    // The band is centred on the present value, so the frames of the part lie within tolerance and
    // the verdict must be OK.
    centreTheBand(10);
    // Object there for about 0.5 s, gone 0.3 s, a short one of about 0.08 s, gone, there.
    const double now = platform::SimNow();
    auto gone = [this] { sensor().setEdgeMode(sim::EdgeMode::None); };
    auto there = [this] { sensor().setEdgeMode(sim::EdgeMode::Two); };
    platform::SimAt(now + 0.5, gone);
    platform::SimAt(now + 0.8, there);
    platform::SimAt(now + 0.88, gone);
    platform::SimAt(now + 1.2, there);
    run(45);
    settle();
    const auto pieces = journalOf("part");
    // Of three appearances one counts. The second is shorter than 4 frames, and the third is still
    // going on when the run ends, so it has not been completed.
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_EQ(pieces[0].value, "OK");
    EXPECT_EQ(pieces[0].detail.rfind("n=", 0), 0u);
    SetCtrlVal(pData, DATA_DROPDataView, 3);
    act(pData, DATA_DROPDataView, EVENT_COMMIT);
    EXPECT_EQ(shown(DATA_TEXTPieces).rfind("1 pieces, 1 OK, 0 NOK", 0), 0u)
        << shown(DATA_TEXTPieces);
}

TEST_F(DataQuality, ALogThatCannotStartOrGoOnIsJournalled) {
    connected();
    platform::queueFileAnswer(QString::fromStdString(path("no-dir/x.csv")), false);
    press(DATA_BTNLogStart);
    // A log that could not be opened is entered under the same kind as one that broke off, so one
    // filter finds both.
    ASSERT_EQ(journalOf("log-stopped").size(), 1u);
    EXPECT_EQ(journalOf("log-stopped")[0].detail,
              path("no-dir/x.csv") + ": No such file or directory");
    platform::queueFileAnswer(QString::fromStdString(path("small.csv")), false);
    {
        const FileSizeLimit limit(1500);
        press(DATA_BTNLogStart);
        ASSERT_TRUE(LoggingActive());
        run(60);
        settle();
    }
    EXPECT_FALSE(LoggingActive());
    ASSERT_EQ(journalOf("log-stopped").size(), 2u);
    EXPECT_EQ(journalOf("log-stopped")[1].detail, path("small.csv") + ": File too large");
    // The value column holds the number of rows kept, compared here with those found in the file.
    EXPECT_EQ(journalOf("log-stopped")[1].value,
              std::to_string(readLog(path("small.csv")).rows.size()));
}

TEST_F(DataQuality, RotationBySizeGoesOnInANewFileWithEveryRowOnce) {
    LogPolicy policy;
    policy.rotateBytes = 2048;
    // Set before the log starts, so the first file is already subject to the size limit.
    SetLogPolicy(policy);
    sensor().setOscillation(150.0, 1.0);
    connected();
    std::string error;
    ASSERT_TRUE(StartMeasurementLog(path("r.csv"), &error)) << error;
    run(81);
    press(DATA_BTNLogStop);
    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().rfind("r-", 0) == 0)
            files.push_back(e.path().filename().string());
    // A directory is listed in no particular order. Sorted names bring the follow-on files into
    // their sequence, and r.csv, which the prefix filter leaves out, goes in front.
    std::sort(files.begin(), files.end());
    files.insert(files.begin(), "r.csv");
    ASSERT_GE(files.size(), 3u);
    std::vector<double> values;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const LogFile log = readLog(path(files[i]));
        EXPECT_TRUE(log.everyLineParses) << files[i];
        // Changing files must happen before a row would exceed the limit and not after it.
        EXPECT_LE(fs::file_size(path(files[i])), 2048u) << files[i];
        if (i > 0) {
            // Each follow-on file names its predecessor, so a reader can put the chain together;
            // the first one has none.
            EXPECT_TRUE(hasComment(log, "# continues: " + files[i - 1])) << files[i];
        }
        for (const auto& r : log.rows) values.push_back(std::stod(r[2]));
    }
    const std::vector<double> replied = repliedValues();
    ASSERT_EQ(values.size(), 80u);
    // Reading the files one after another must give the sensor's first 80 replies in order, so a
    // row lost or written twice at a change of file would show.
    EXPECT_EQ(values, std::vector<double>(replied.begin(), replied.begin() + 80));
    // One entry per change of file: three files would make two.
    EXPECT_EQ(journalOf("log-file").size(), files.size() - 1);
}
