// The data page's quality figures, alarms, journal and unattended logging as processes see
// them: korvant-scope against korvant-sim on a pseudo-terminal.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "data/logformat.h"
#include "data/stats.h"
#include "process.h"
#include "sim_process.h"
#include "test_helpers.h"
#include "test_paths.h"

namespace fs = std::filesystem;

namespace {
using testhelp::fields;
using testhelp::linesOf;
using testproc::awaitLine;
using testproc::writeScript;
using Clock = std::chrono::steady_clock;

std::string tool() {
    return testpaths::buildDir() + "/src/korvant-scope";
}

struct Row {
    double seconds;
    double value;
    double micrometre;
    double setpoint;
    double tolerance;
};

// The data rows of a measurement log, in order; every line must parse.
std::vector<Row> rowsOf(const std::string& path) {
    std::vector<Row> rows;
    bool columns = false;
    for (const std::string& line : linesOf(testproc::readFile(path))) {
        if (line.empty() || line[0] == '#') continue;
        if (!columns) {
            columns = true;
            continue;
        }
        const auto f = fields(line);
        EXPECT_EQ(f.size(), 12u) << path << ": " << line;
        if (f.size() != 12u) continue;
        rows.push_back(
            {std::stod(f[1]), std::stod(f[2]), std::stod(f[3]), std::stod(f[9]), std::stod(f[10])});
    }
    return rows;
}

// Rows so far, without judging the lines (the file grows meanwhile).
std::size_t rowsOfQuiet(const std::string& path) {
    std::size_t n = 0;
    for (const std::string& line : linesOf(testproc::readFile(path)))
        if (!line.empty() && line[0] >= '0' && line[0] <= '9') ++n;
    return n;
}

std::string controlValue(const QJsonObject& dump, const char* panel, const char* control) {
    return dump[panel]
        .toObject()["controls"]
        .toObject()[control]
        .toObject()["value"]
        .toString()
        .toStdString();
}

std::vector<std::string> journalKinds(const std::string& path) {
    std::vector<std::string> kinds;
    bool first = true;
    for (const std::string& line : linesOf(testproc::readFile(path))) {
        if (first) {
            EXPECT_EQ(line, "time_utc,kind,value,detail");
            first = false;
            continue;
        }
        const auto f = fields(line);
        if (f.size() >= 2) kinds.push_back(f[1]);
    }
    return kinds;
}

} // namespace

// A slowly drifting value with one excursion out of tolerance: the alarm shows, stays after
// the value came back, and an acknowledgement clears it; the journal holds leave, enter and
// the acknowledgement; the page's figures are those of the measurement log's rows.
TEST(Quality, AnExcursionRaisesTheAlarmTheJournalHoldsItAndThePageMatchesTheLog) {
    const std::string dir = testpaths::tempDir();
    testproc::SimProcess sim(dir);
    ASSERT_FALSE(sim.device.empty());
    // Right edge 512 (the setpoint; band 412..612), drifting by +-30 over 20 s.
    ASSERT_EQ(sim.command("object 112 512").substr(0, 2), "ok");
    ASSERT_EQ(sim.command("oscillate 30 20").substr(0, 2), "ok");
    const std::string log = dir + "/run.csv", journal = dir + "/journal.csv";
    // Run and log start by themselves (a run a busy machine timed out goes on by itself);
    // the script goes on when the test takes the sensor away.
    const std::string script =
        writeScript(dir + "/session.txt", "wait-status 120 Port " + sim.device +
                                              " lost - choose a port to reconnect\n"
                                              "get PANEL.TEXTAlarm\n"
                                              "click PANEL.BTNAlarmAck\n"
                                              "get PANEL.TEXTAlarm\n"
                                              "click PANEL.TOGGBTN_Data\n"
                                              "click DATA.BTNLogStop\n"
                                              "wait 1\n"
                                              "dump " +
                                              dir + "/end.json\nclose\n");
    testproc::Child app = testproc::start({tool(), "--port", sim.device, "--run", "--log", log,
                                           "--journal", journal, "--script", script},
                                          dir + "/tool.err");
    // Rows in the log: the run is going.
    const auto t0 = Clock::now();
    while (rowsOfQuiet(log) < 10 && Clock::now() - t0 < std::chrono::seconds(60))
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_GE(rowsOfQuiet(log), 10u) << testproc::readFile(dir + "/tool.err");
    auto awaitJournal = [&](const std::string& kind) {
        const auto start = Clock::now();
        while (testproc::readFile(journal).find("," + kind + ",") == std::string::npos) {
            if (Clock::now() - start > std::chrono::seconds(60)) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    };
    EXPECT_EQ(sim.command("object 112 700").substr(0, 2), "ok"); // out: 700 > 612
    ASSERT_TRUE(awaitJournal("tolerance-leave")) << testproc::readFile(journal);
    EXPECT_EQ(sim.command("object 112 512").substr(0, 2), "ok");
    ASSERT_TRUE(awaitJournal("tolerance-enter")) << testproc::readFile(journal);
    // Some rows back in the band, then the sensor goes away.
    const std::size_t atEnter = rowsOfQuiet(log);
    const auto t1 = Clock::now();
    while (rowsOfQuiet(log) < atEnter + 10 && Clock::now() - t1 < std::chrono::seconds(60))
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(sim.command("hangup").substr(0, 2), "ok");

    std::string before, after;
    ASSERT_TRUE(awaitLine(app, "PANEL.TEXTAlarm=", 150, &before))
        << testproc::readFile(dir + "/tool.err");
    ASSERT_TRUE(awaitLine(app, "PANEL.TEXTAlarm=", 30, &after));
    EXPECT_EQ(testproc::wait(app, 60), 0) << testproc::readFile(dir + "/tool.err");
    // Latched: still shown after the value came back, naming what and when.
    EXPECT_TRUE(std::regex_search(before, std::regex(R"(=ALARM \d\d:\d\d:\d\d UTC: )"))) << before;
    EXPECT_NE(before.find("out of tolerance: "), std::string::npos) << before;
    EXPECT_NE(before.find("(band 412..612)"), std::string::npos) << before;
    EXPECT_EQ(after, "PANEL.TEXTAlarm=");

    // leave, enter, the loss, the acknowledgement (rule lines, and time-outs of a busy
    // machine, aside).
    std::vector<std::string> kinds;
    for (const auto& k : journalKinds(journal))
        if (k.rfind("rule-", 0) != 0 && k != "timeout") kinds.push_back(k);
    EXPECT_EQ(kinds, (std::vector<std::string>{"tolerance-leave", "tolerance-enter", "port-lost",
                                               "alarm-ack"}))
        << testproc::readFile(journal);

    // The figures on the page are those of the log's rows.
    const std::vector<Row> rows = rowsOf(log);
    ASSERT_GE(rows.size(), 20u);
    data::MeasurementStats expected;
    for (const Row& r : rows)
        expected.add({r.value, r.micrometre, r.setpoint - r.tolerance, r.setpoint + r.tolerance});
    const QJsonObject dump =
        QJsonDocument::fromJson(QByteArray::fromStdString(testproc::readFile(dir + "/end.json")))
            .object();
    const auto run = expected.runPart();
    struct Figure {
        const char* control;
        std::string value;
    };
    for (const Figure& f : {Figure{"TEXTRunCount", std::to_string(rows.size())},
                            Figure{"TEXTRunMean", data::FormatStat(run.value.mean, 2)},
                            Figure{"TEXTRunSd", data::FormatStat(run.value.sd, 3)},
                            Figure{"TEXTRunPp", data::FormatStat(run.capability.pp, 2)},
                            Figure{"TEXTRunPpk", data::FormatStat(run.capability.ppk, 2)},
                            Figure{"TEXTRunCp", data::FormatStat(run.capability.cp, 2)},
                            Figure{"TEXTRunCpk", data::FormatStat(run.capability.cpk, 2)},
                            Figure{"TEXTRunOut", data::FormatShare(run.outShare)}})
        EXPECT_EQ(controlValue(dump, "DATA", f.control), f.value) << f.control;
    // A drift: the short-term capability is well above the overall one.
    EXPECT_GT(run.capability.cp, 2 * run.capability.pp);
}

// --run and --log: the log starts and the run follows with no click, once connected; an
// earlier log of the same name is kept.
TEST(Unattended, RunAndLogStartWithoutAClickAndAnEarlierLogIsKept) {
    const std::string dir = testpaths::tempDir();
    testproc::SimProcess sim(dir, "sensor", {"--oscillate"});
    ASSERT_FALSE(sim.device.empty());
    const std::string log = dir + "/line.csv";
    testproc::writeFile(log, "earlier\n");
    const std::string script = writeScript(dir + "/session.txt", "wait 3\n"
                                                                 "get PANEL.BTNRun\n"
                                                                 "close\n");
    testproc::Child app =
        testproc::start({tool(), "--port", sim.device, "--run", "--log", log, "--script", script},
                        dir + "/tool.err");
    EXPECT_EQ(testproc::wait(app, 60), 0) << testproc::readFile(dir + "/tool.err");
    EXPECT_EQ(testproc::readFile(log), "earlier\n");
    std::vector<std::string> made;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().rfind("line-", 0) == 0) made.push_back(e.path().string());
    ASSERT_EQ(made.size(), 1u);
    EXPECT_TRUE(std::regex_match(fs::path(made[0]).filename().string(),
                                 std::regex(R"(line-\d{8}T\d{6}\.\d{3}Z\.csv)")))
        << made[0];
    const std::vector<Row> rows = rowsOf(made[0]);
    EXPECT_GT(rows.size(), 20u) << "the run did not start by itself";
    int live = 0;
    for (const auto& r : sim.requests())
        if (r == "CMD_GETRAW") ++live;
    EXPECT_GE(static_cast<std::size_t>(live), rows.size());
}

// Rotation at a small size: every file within the size, each naming the one before, and the
// files together hold every frame the sensor sent, once, in order.
TEST(Unattended, RotationAtASmallSizeLosesNoRow) {
    const std::string dir = testpaths::tempDir();
    testproc::SimProcess sim(dir, "sensor", {"--oscillate"});
    ASSERT_FALSE(sim.device.empty());
    const std::string log = dir + "/line.csv";
    const std::string script = writeScript(dir + "/session.txt", "wait 4\n"
                                                                 "click PANEL.BTNStop\n"
                                                                 "wait 0.5\n"
                                                                 "close\n");
    testproc::Child app = testproc::start({tool(), "--port", sim.device, "--run", "--log", log,
                                           "--log-rotate", "2K", "--script", script},
                                          dir + "/tool.err");
    EXPECT_EQ(testproc::wait(app, 60), 0) << testproc::readFile(dir + "/tool.err");
    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (name.rfind("line-", 0) == 0) files.push_back(name);
    }
    std::sort(files.begin(), files.end());
    files.insert(files.begin(), "line.csv");
    ASSERT_GE(files.size(), 3u) << "no rotation";
    std::vector<double> values, seconds;
    for (std::size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i]);
        const std::string path = dir + "/" + files[i];
        EXPECT_LE(fs::file_size(path), 2048u);
        const std::string text = testproc::readFile(path);
        if (i > 0) {
            EXPECT_NE(text.find("# continues: " + files[i - 1] + "\n"), std::string::npos);
        }
        for (const Row& r : rowsOf(path)) {
            values.push_back(r.value);
            seconds.push_back(r.seconds);
        }
    }
    EXPECT_TRUE(std::is_sorted(seconds.begin(), seconds.end()));
    // The sensor's live replies, in order: the rows are exactly those the tool took in.
    std::vector<double> replied;
    for (const std::string& line : sim.logLines()) {
        std::istringstream w(line);
        std::string t, direction, cmd, arg, n;
        w >> t >> direction >> cmd >> arg >> n;
        if (direction != "REP" || cmd != "CMD_GETRAW(8)") continue;
        std::vector<unsigned> bytes;
        for (std::string b; w >> b && b[0] != '[';) bytes.push_back(std::stoul(b, nullptr, 16));
        if (bytes.size() >= 10) replied.push_back(bytes[8] * 256 + bytes[9]);
    }
    ASSERT_GT(values.size(), 50u);
    ASSERT_LE(values.size(), replied.size());
    EXPECT_GE(values.size() + 1, replied.size()) << "rows lost";
    for (std::size_t i = 0; i < values.size(); ++i) ASSERT_EQ(values[i], replied[i]) << "row " << i;
}

// Below the free-space guard a log does not start; the reason is in the status line, on
// standard error and in the journal.
TEST(Unattended, TheFreeSpaceGuardRefusesALogAndSaysWhy) {
    const std::string dir = testpaths::tempDir();
    testproc::SimProcess sim(dir);
    ASSERT_FALSE(sim.device.empty());
    const std::string log = dir + "/line.csv", journal = dir + "/journal.csv";
    const std::string script = writeScript(dir + "/session.txt", "wait 2\nclose\n");
    testproc::Child app =
        testproc::start({tool(), "--port", sim.device, "--log", log, "--log-min-free", "1000000G",
                         "--journal", journal, "--script", script},
                        dir + "/tool.err");
    EXPECT_EQ(testproc::wait(app, 60), 0) << testproc::readFile(dir + "/tool.err");
    EXPECT_FALSE(fs::exists(log));
    const std::string why = "Log not started: " + log + ": less than 1000000G free on its disk";
    EXPECT_NE(testproc::readFile(dir + "/tool.err").find(why), std::string::npos)
        << testproc::readFile(dir + "/tool.err");
    EXPECT_NE(testproc::readFile(journal).find(",log-stopped,0," + log + ": less than"),
              std::string::npos)
        << testproc::readFile(journal);
}

namespace {
// The text of a PDF as pdftotext (poppler-utils) reads it.
std::string pdfText(const std::string& pdf, const std::string& dir) {
    const std::string program = "/usr/bin/pdftotext";
    EXPECT_TRUE(fs::exists(program))
        << "pdftotext is missing: install poppler-utils (scripts/setup)";
    testproc::Child c =
        testproc::start({program, "-layout", pdf, dir + "/report.txt"}, dir + "/pdftotext.err");
    const int rc = testproc::wait(c, 60);
    EXPECT_EQ(rc, 0) << "pdftotext failed (install poppler-utils: scripts/setup): "
                     << testproc::readFile(dir + "/pdftotext.err");
    return testproc::readFile(dir + "/report.txt");
}
} // namespace

// `report FILE` after a run: a PDF whose text names the firmware and gives the page's
// figures, RAM and EEPROM side by side with the difference marked; HTML for .html; a report
// that cannot be written ends the script with the reason.
TEST(Report, APdfNamesTheFirmwareAndTheFiguresAndMarksWhereRamAndEepromDiffer) {
    const std::string dir = testpaths::tempDir();
    testproc::SimProcess sim(dir, "sensor", {"--oscillate"});
    ASSERT_FALSE(sim.device.empty());
    const std::string pdf = dir + "/commissioning.pdf", htmlFile = dir + "/commissioning.html";
    testproc::writeFile(pdf, "an older report\n");
    // Tolerance 100 -> 120 in RAM only: the EEPROM keeps 100.
    const std::string script =
        writeScript(dir + "/session.txt", "wait-status 15 KORVANT LS-3 V3.21 (simulated)\n"
                                          "click PANEL.TOGGBTN_Para1\n"
                                          "set PARA1.NEDITTolerance 120\n"
                                          "click PANEL.BTNSend\n"
                                          "wait 0.5\n"
                                          "click PANEL.BTNRun\n"
                                          "wait 3\n"
                                          "click PANEL.BTNStop\n"
                                          "wait 1\n"
                                          "dump " +
                                              dir +
                                              "/page.json\n"
                                              "report " +
                                              pdf + "\nreport " + htmlFile +
                                              "\n"
                                              "report " +
                                              dir + "/no-such-dir/r.pdf\n");
    testproc::Child app =
        testproc::start({tool(), "--port", sim.device, "--script", script}, dir + "/tool.err");
    EXPECT_EQ(testproc::wait(app, 90), 2) << testproc::readFile(dir + "/tool.err");
    EXPECT_NE(testproc::readFile(dir + "/tool.err")
                  .find("cannot write " + dir + "/no-such-dir/r.pdf: No such file or directory"),
              std::string::npos)
        << testproc::readFile(dir + "/tool.err");

    ASSERT_EQ(testproc::readFile(pdf).rfind("%PDF-", 0), 0u) << "the old file was not replaced";
    const std::string text = pdfText(pdf, dir);
    const QJsonObject page =
        QJsonDocument::fromJson(QByteArray::fromStdString(testproc::readFile(dir + "/page.json")))
            .object();
    EXPECT_NE(text.find("KORVANT LS-3 V3.21 (simulated)"), std::string::npos) << text;
    EXPECT_NE(text.find(sim.device), std::string::npos);
    // The statistics rows carry the window's figure and the run's, as the page shows them.
    for (const auto& [label, win, run] :
         std::vector<std::tuple<std::string, const char*, const char*>>{
             {"Count", "TEXTWinCount", "TEXTRunCount"},
             {"Mean", "TEXTWinMean", "TEXTRunMean"},
             {"Pp", "TEXTWinPp", "TEXTRunPp"},
             {"Ppk", "TEXTWinPpk", "TEXTRunPpk"},
             {"Cp", "TEXTWinCp", "TEXTRunCp"},
             {"Cpk", "TEXTWinCpk", "TEXTRunCpk"}}) {
        const std::regex row(
            "\\n" + label + " +" +
            std::regex_replace(controlValue(page, "DATA", win), std::regex(R"([.])"), "\\.") +
            " +" +
            std::regex_replace(controlValue(page, "DATA", run), std::regex(R"([.])"), "\\.") +
            "\\s*\\n");
        EXPECT_TRUE(std::regex_search(text, row)) << label << "\n" << text;
    }
    EXPECT_NE(controlValue(page, "DATA", "TEXTRunCount"), "0");
    EXPECT_TRUE(std::regex_search(text, std::regex(R"(\n7 +tolerance +120 +100 +differs\s*\n)")))
        << text;
    EXPECT_TRUE(std::regex_search(text, std::regex(R"(\n6 +setpoint +512 +512\s*\n)"))) << text;
    for (const char* part : {"Calibration", "Histogram of the window",
                             "Control chart (individuals)", "Moving ranges", "Last video line"})
        EXPECT_NE(text.find(part), std::string::npos) << part;

    const std::string html = testproc::readFile(htmlFile);
    EXPECT_EQ(html.rfind("<!DOCTYPE html>", 0), 0u);
    EXPECT_NE(html.find("<tr class=\"diff\"><td>7</td><td>tolerance</td><td>120</td><td>100</td>"),
              std::string::npos);
    EXPECT_NE(html.find("KORVANT LS-3 V3.21 (simulated)"), std::string::npos);
    EXPECT_NE(html.find("src=\"data:image/png;base64,"), std::string::npos);
}

// Unattended, a run the sensor's silence timed out goes on by itself once it answers again.
TEST(Unattended, ARunEndedByATimeOutStartsAgain) {
    const std::string dir = testpaths::tempDir();
    testproc::SimProcess sim(dir, "sensor", {"--oscillate"});
    ASSERT_FALSE(sim.device.empty());
    const std::string log = dir + "/line.csv", journal = dir + "/journal.csv";
    const std::string script = writeScript(dir + "/session.txt", "wait 60\nclose\n");
    testproc::Child app = testproc::start({tool(), "--port", sim.device, "--run", "--log", log,
                                           "--journal", journal, "--script", script},
                                          dir + "/tool.err");
    auto awaitRows = [&](std::size_t n) {
        const auto t0 = Clock::now();
        while (rowsOfQuiet(log) < n && Clock::now() - t0 < std::chrono::seconds(60))
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return rowsOfQuiet(log) >= n;
    };
    ASSERT_TRUE(awaitRows(10)) << testproc::readFile(dir + "/tool.err");
    EXPECT_EQ(sim.command("fault silence cmd=8").substr(0, 2), "ok"); // the next reply only
    const auto t0 = Clock::now();
    while (testproc::readFile(journal).find(",timeout,") == std::string::npos &&
           Clock::now() - t0 < std::chrono::seconds(60))
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_NE(testproc::readFile(journal).find(",timeout,"), std::string::npos);
    const std::size_t atTimeout = rowsOfQuiet(log);
    EXPECT_TRUE(awaitRows(atTimeout + 20)) << "the run did not start again";
    testproc::stop(app);
}
