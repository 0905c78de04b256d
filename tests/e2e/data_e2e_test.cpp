// The data page's files as processes see them: a log that survives SIGKILL, and a recording
// of a session against korvant-sim replayed with --replay.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "process.h"
#include "sim_process.h"
#include "test_helpers.h"
#include "test_paths.h"

namespace {
using testhelp::fields;
using testhelp::linesOf;
using testproc::awaitLine;
using testproc::writeScript;

using Clock = std::chrono::steady_clock;

std::string tool() {
    return testpaths::buildDir() + "/src/korvant-scope";
}

// korvant-sim with a moving object, its log and its control channel; ended by PID.
struct Simulator : testproc::SimProcess {
    explicit Simulator(const std::string& dir)
        : SimProcess(dir, "sensor", {"--oscillate"}), pathRead(Clock::now()) {}
    struct Reply {
        double time; // the simulator's clock
        unsigned value;
    };
    // The live replies it sent, in order.
    std::vector<Reply> liveReplies() const {
        std::vector<Reply> out;
        for (const std::string& line : linesOf(testproc::readFile(log))) {
            std::istringstream w(line);
            std::string t, dir, cmd, arg, n;
            w >> t >> dir >> cmd >> arg >> n;
            if (dir != "REP" || cmd != "CMD_GETRAW(8)") continue;
            std::vector<unsigned> bytes;
            for (std::string b; w >> b && b[0] != '[';) bytes.push_back(std::stoul(b, nullptr, 16));
            if (bytes.size() < 10) continue;
            out.push_back({std::stod(t), bytes[8] * 256 + bytes[9]});
        }
        return out;
    }
    Clock::time_point pathRead; // when the simulator had said its device path
};

// How a recorded session of the replay test went: the live requests left unanswered (the
// test asks for two silences) and the slowest reply the tool read.
struct SessionShape {
    int unanswered = 0;
    double slowest = 0;
    std::string text() const {
        std::ostringstream s;
        s << unanswered << " live requests unanswered, the slowest reply read after " << slowest
          << " s";
        return s.str();
    }
};

SessionShape shapeOf(const std::string& recording) {
    SessionShape shape;
    double requestTime = 0;
    bool answered = true;
    for (const std::string& line : linesOf(testproc::readFile(recording))) {
        std::istringstream w(line);
        std::string kind, bytes;
        double t = 0;
        int port = 0;
        if (!(w >> kind >> t >> port >> bytes)) continue;
        if (kind == "W") {
            if (!answered) ++shape.unanswered;
            answered = bytes.substr(4, 4) != "0008";
            requestTime = t;
        } else if (kind == "R" && !answered) {
            answered = true;
            shape.slowest = std::max(shape.slowest, t - requestTime);
        }
    }
    if (!answered) ++shape.unanswered;
    return shape;
}

} // namespace

TEST(DataLog, AKilledToolLeavesEveryFrameUpToItsLastSecondInALogWhoseEveryLineParses) {
    const std::string dir = testpaths::tempDir();
    Simulator sim(dir);
    ASSERT_FALSE(sim.device.empty());
    const std::string log = dir + "/kill.csv";
    const std::string s = writeScript(dir + "/session.txt", "answer-file " + log +
                                                                "\n"
                                                                "click PANEL.TOGGBTN_Data\n"
                                                                "click DATA.BTNLogStart\n"
                                                                "click PANEL.BTNRun\n"
                                                                "get PANEL.BTNRun\n"
                                                                "wait 120\n");
    testproc::Child app =
        testproc::start({tool(), "--port", sim.device, "--script", s}, dir + "/tool.err");
    ASSERT_TRUE(awaitLine(app, "PANEL.BTNRun=", 30)) << testproc::readFile(dir + "/tool.err");
    std::this_thread::sleep_for(std::chrono::seconds(5));
    const auto killedAt = Clock::now();
    ::kill(app.pid, SIGKILL);
    EXPECT_EQ(testproc::wait(app, 10), -SIGKILL);

    // The simulator's clock starts between its start and its first line.
    const double latest =
        std::chrono::duration<double>(killedAt - sim.pathRead).count() - 1.0 - 0.05;
    const std::vector<Simulator::Reply> replies = sim.liveReplies();
    std::size_t due = 0; // replies that reached the tool more than a second before the kill
    while (due < replies.size() && replies[due].time < latest) ++due;
    ASSERT_GT(due, 50u) << "the run did not get going";

    static const std::regex time(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)");
    const std::string text = testproc::readFile(log);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    bool columns = false;
    std::vector<unsigned> values;
    for (const std::string& line : linesOf(text)) {
        if (line.rfind("# ", 0) == 0) continue;
        if (!columns) {
            EXPECT_EQ(line.rfind("time_utc,seconds,value,", 0), 0u) << line;
            columns = true;
            continue;
        }
        const auto f = fields(line);
        ASSERT_EQ(f.size(), 12u) << line;
        EXPECT_TRUE(std::regex_match(f[0], time)) << line;
        for (std::size_t i = 1; i < f.size(); ++i) {
            std::size_t used = 0;
            std::stod(f[i], &used);
            EXPECT_EQ(used, f[i].size()) << line;
        }
        values.push_back(static_cast<unsigned>(std::stoul(f[2])));
    }
    ASSERT_GE(values.size(), due);
    ASSERT_LE(values.size(), replies.size());
    for (std::size_t i = 0; i < values.size(); ++i)
        ASSERT_EQ(values[i], replies[i].value) << "row " << i;
}

// The same session twice: against korvant-sim while recording, then on the recording alone.
// The runs end when the sensor falls silent, which the recording keeps, so both sessions
// take in the same frames.
TEST(DataReplay, ARecordedSessionReplayedGivesTheSameDumpsAtTheSamePoints) {
    const std::string dir = testpaths::tempDir();
    Simulator sim(dir);
    ASSERT_FALSE(sim.device.empty());
    auto session = [&](const std::string& out) {
        return "wait-status 15 KORVANT LS-3 V3.21 (simulated)\n"
               "dump " +
               out +
               "-connected.json\n"
               "click PANEL.TOGGBTN_Data\n"
               "click PANEL.BTNRun\n"
               "wait 1.5\n"
               "get PANEL.BTNRun\n"
               "wait-status 20 Timeout RS232-Line!\n"
               "wait 0.3\n"
               "dump " +
               out +
               "-run.json\n"
               "click PANEL.BTNVideo\n"
               "wait 1.5\n"
               "get PANEL.BTNVideo\n"
               "wait-status 20 Timeout RS232-Line!\n"
               "wait 0.3\n"
               "dump " +
               out + "-video.json\nclose\n";
    };
    const std::string recording = dir + "/session.rec";
    {
        testproc::Child app =
            testproc::start({tool(), "--port", sim.device, "--record", recording, "--script",
                             writeScript(dir + "/live.txt", session(dir + "/live"))},
                            dir + "/live.err");
        // Each loop ends on the next live request the sensor leaves unanswered.
        for (const char* line : {"PANEL.BTNRun=", "PANEL.BTNVideo="}) {
            ASSERT_TRUE(awaitLine(app, line, 60)) << testproc::readFile(dir + "/live.err");
            EXPECT_EQ(sim.command("fault silence cmd=8").substr(0, 2), "ok");
        }
        EXPECT_EQ(testproc::wait(app, 60), 0) << testproc::readFile(dir + "/live.err");
    }
    {
        testproc::Child app = testproc::start(
            {tool(), "--replay", recording, "--record", dir + "/replay.rec", "--script",
             writeScript(dir + "/replay.txt", session(dir + "/replay"))},
            dir + "/replay.err");
        EXPECT_EQ(testproc::wait(app, 90), 0) << testproc::readFile(dir + "/replay.err");
    }
    // A live run that timed out on its own as well (the machine too busy to let the tool read
    // its replies) is still a recorded session: the replay must give it again all the same.
    const SessionShape liveShape = shapeOf(recording);
    SCOPED_TRACE("live session: " + liveShape.text() +
                 "; replay: " + shapeOf(dir + "/replay.rec").text());
    EXPECT_EQ(testproc::readFile(dir + "/replay.err").find("replay:"), std::string::npos)
        << testproc::readFile(dir + "/replay.err");

    for (const char* point : {"connected", "run", "video"}) {
        SCOPED_TRACE(point);
        auto load = [&](const std::string& who) {
            QJsonObject d = QJsonDocument::fromJson(QByteArray::fromStdString(testproc::readFile(
                                                        dir + "/" + who + "-" + point + ".json")))
                                .object();
            // What names the port and the recording, or holds the time of day (the alarm,
            // the journal), differs; everything else must not.
            for (const char* panel : {"PANEL", "DATA"}) {
                QJsonObject p = d[panel].toObject();
                QJsonObject c = p["controls"].toObject();
                for (const char* name : {"DropDCom", "TEXTRecFile", "BTNRecStart", "BTNRecStop",
                                         "TEXTAlarm", "TEXTJournal", "TEXTPieces"})
                    c.remove(name);
                p["controls"] = c;
                d[panel] = p;
            }
            return d;
        };
        const QJsonObject live = load("live"), replayed = load("replay");
        ASSERT_FALSE(live.isEmpty());
        EXPECT_EQ(replayed, live);
        for (const char* panel : {"PANEL", "PARA1", "PARA2", "CALIB", "DATA"}) {
            EXPECT_EQ(replayed[panel], live[panel]) << panel;
        }
        EXPECT_EQ(replayed["status"], live["status"]);
    }
    const QJsonObject run = QJsonDocument::fromJson(QByteArray::fromStdString(
                                                        testproc::readFile(dir + "/live-run.json")))
                                .object();
    EXPECT_NE(run["DATA"].toObject()["controls"].toObject()["TEXTRunCount"].toObject()["value"],
              QJsonValue("0"));
}

TEST(DataReplay, AFileThatIsNoRecordingOrCannotBeWrittenStopsTheToolWithCodeTwo) {
    const std::string dir = testpaths::tempDir();
    testproc::writeFile(dir + "/not.rec", "hello\nworld\n");
    const std::string err = dir + "/err.txt";
    testproc::Child c = testproc::start({tool(), "--replay", dir + "/not.rec"}, err);
    EXPECT_EQ(testproc::wait(c, 30), 2);
    EXPECT_NE(testproc::readFile(err).find("holds no recorded request"), std::string::npos)
        << testproc::readFile(err);
    c = testproc::start({tool(), "--replay", dir + "/missing.rec"}, err);
    EXPECT_EQ(testproc::wait(c, 30), 2);
    c = testproc::start({tool(), "--record", dir + "/no-dir/x.rec"}, err);
    EXPECT_EQ(testproc::wait(c, 30), 2);
    EXPECT_NE(testproc::readFile(err).find("cannot record to"), std::string::npos)
        << testproc::readFile(err);
}
