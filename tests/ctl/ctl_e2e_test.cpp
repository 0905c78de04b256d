// korvant-ctl as a process against korvant-sim on a pseudo-terminal: output, exit codes and
// the requests in the simulator's log; and the Compare button in a scripted session.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "process.h"
#include "sim_process.h"
#include "test_paths.h"

namespace {

// The path is put together at run time from the build directory, so korvant-ctl must already be
// built there when these tests start.
std::string ctlProgram() {
    return testpaths::buildDir() + "/src/korvant-ctl";
}

using CtlRun = testproc::Run;

// Puts the program's path in front of args and has runToEnd collect exit code, output and errors.
// Sending stderr to a file keeps it apart from stdout, so a test can demand that one of them is
// empty. args starts with the subcommand; an empty vector runs the program with no arguments,
// which the usage test needs.
CtlRun runCtl(const std::vector<std::string>& args, double seconds = 30) {
    const std::string errFile = testpaths::tempDir() + "/stderr.txt";
    std::vector<std::string> argv{ctlProgram()};
    argv.insert(argv.end(), args.begin(), args.end());
    return testproc::runToEnd(argv, errFile, seconds);
}

// std::getline drops the newline, and a final newline adds no empty element: "a\nb\n" gives two
// lines and "" gives none. The line counts in the tests below rest on this.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// True when the first newline is also the last character. The check for empty text is needed:
// size() - 1 would wrap round to npos there, which is also what find() returns when it finds
// nothing, so "" would pass as one line.
bool oneLine(const std::string& text) {
    return !text.empty() && text.find('\n') == text.size() - 1;
}

// A request as the simulator logged it.
struct Request {
    // The name without the parenthesised number that follows it in the log.
    std::string command; // CMD_READRAM
    // For the parameter reads and writes this is the number of the set, counted from 0.
    int argument;
    std::vector<int> words; // the 15 data words
};

// korvant-sim on a pseudo-terminal with its log, ended by its PID.
class Simulator : public testproc::SimProcess {
  public:
    explicit Simulator(const std::string& dir) : SimProcess(dir) {}

    // Reads the log from its start on every call, so a later call returns the earlier requests
    // again, followed by the new ones. Tests that run several commands on one simulator have to
    // allow for that in the lists and counts they expect.
    std::vector<Request> requests() const {
        std::vector<Request> out;
        std::istringstream in(testproc::readFile(log));
        for (std::string line; std::getline(in, line);) {
            std::istringstream w(line);
            std::string time, dir, cmd, arg, count;
            w >> time >> dir >> cmd >> arg >> count;
            // Lines that are not requests have to be dropped before the next statement, since
            // substr() and stoi() throw on a field that is too short or holds no number.
            if (dir != "REQ") continue;
            // Cutting at the parenthesis turns CMD_GETRAW(8) into CMD_GETRAW; without one, find()
            // gives npos and the whole word stays. The argument's digits start after a prefix of
            // four characters.
            Request r{cmd.substr(0, cmd.find('(')), std::stoi(arg.substr(4)), {}};
            std::vector<int> bytes;
            // Words of another length than two are passed over, so longer notes on the line do not
            // end up among the bytes.
            for (std::string hex; w >> hex;)
                if (hex.size() == 2) bytes.push_back(std::stoi(hex, nullptr, 16));
            // Data starts after six leading bytes, high byte first: 08 00 becomes 8 * 256 + 0 =
            // 2048. A request of 36 bytes gives (36 - 6) / 2 = 15 words, and a shorter one gives
            // fewer, so tests check the size before they index.
            for (std::size_t k = 6; k + 1 < bytes.size(); k += 2)
                r.words.push_back(bytes[k] * 256 + bytes[k + 1]);
            out.push_back(r);
        }
        return out;
    }
    std::vector<std::string> commands() const {
        std::vector<std::string> out;
        for (const Request& r : requests()) out.push_back(r.command);
        return out;
    }
};

// Looks for a line that begins with the name and a space, so a longer name with the same beginning
// does not match. The value is what follows the last space, which means that a value of several
// words comes back as its last word.
std::string field(const std::string& table, const std::string& name) {
    for (const std::string& line : linesOf(table))
        if (line.rfind(name + " ", 0) == 0) return line.substr(line.find_last_of(' ') + 1);
    // A visible text instead of an empty one: it shows up in a failed comparison, and std::stoi
    // throws on it, so a missing field cannot pass for a number.
    return "(none)";
}

} // namespace

TEST(CtlProcess, BadUsageSaysSoInOneLineAndExitsTwo) {
    // In order: no subcommand, an unknown one, an unknown option, get without --from, and send
    // without a parameter file. The last two name a port but are still to end with 2, not with 4,
    // the code for a port that cannot be opened.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"frobnicate"},
        {"get", "--bogus"},
        {"get", "--port", "/dev/ttyS0"},
        {"send", "--port", "/dev/ttyS0", "--to", "ram"},
    };
    for (const auto& args : cases) {
        // The first case has no element 0 to name, hence the substitute text.
        SCOPED_TRACE(args.empty() ? std::string("(nothing)") : args[0]);
        const CtlRun r = runCtl(args);
        EXPECT_EQ(r.code, 2);
        EXPECT_TRUE(oneLine(r.err)) << r.err;
        EXPECT_EQ(r.out, "");
    }
    const CtlRun help = runCtl({"watch", "--help"});
    EXPECT_EQ(help.code, 0);
    // rfind() with position 0 can match at the very beginning and nowhere else, so this means
    // "starts with". The same idiom is used throughout these tests.
    EXPECT_EQ(help.out.rfind("Usage: korvant-ctl watch", 0), 0u) << help.out;
}

TEST(CtlProcess, APortThatDoesNotExistExitsFour) {
    const CtlRun r = runCtl({"info", "--port", "/dev/korvant-no-such-port"});
    EXPECT_EQ(r.code, 4);
    // The whole text is compared, with the program's name in front and the newline at the end, so
    // any change of wording has to be made here too.
    EXPECT_EQ(r.err, "korvant-ctl: cannot open /dev/korvant-no-such-port: no such device\n");
    EXPECT_EQ(r.out, "");
}

TEST(CtlProcess, DemoServesTheBuiltInSensorOnAPseudoTerminal) {
    const CtlRun ports = runCtl({"ports", "--demo"});
    EXPECT_EQ(ports.code, 0) << ports.err;
    const auto lines = linesOf(ports.out);
    // Stops the test here, because lines[0] below would be out of range on empty output.
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0].rfind("/dev/pts/", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(" \u2014 simulated sensor"), std::string::npos) << lines[0];

    const CtlRun info = runCtl({"info", "--demo", "--json"});
    EXPECT_EQ(info.code, 0) << info.err;
    // Output that is no JSON gives an empty object, whose values read as "" and 0. The two checks
    // below then fail in the ordinary way, without a crash.
    const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(info.out)).object();
    EXPECT_EQ(o["firmware"].toString(), "KORVANT LS-3 V3.21 (simulated)");
    EXPECT_EQ(o["hardware"].toObject()["ccdtype"].toInt(), 3);
}

TEST(CtlOnKorvantSim, InfoShowsTheSensorAfterEchoHardwareAndFirmware) {
    const std::string dir = testpaths::tempDir();
    Simulator sim(dir);
    // Without a device path there is nothing to pass to --port, so the test ends here.
    ASSERT_FALSE(sim.device.empty());
    const CtlRun r = runCtl({"info", "--port", sim.device});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(field(r.out, "lineCheck"), "Ok!");
    EXPECT_EQ(field(r.out, "ccdtype"), "3");
    // Searched as a full line because field() would return just "(simulated)". The spaces belong
    // to the expected text, so the width of the name column is fixed here as well.
    EXPECT_NE(r.out.find("firmware              KORVANT LS-3 V3.21 (simulated)\n"),
              std::string::npos)
        << r.out;
    // The list is compared whole: a repeated request, an extra one or another order fails the
    // test.
    EXPECT_EQ(sim.commands(),
              (std::vector<std::string>{"CMD_ECHO", "CMD_HARDWARE", "CMD_VERSION"}));
}

TEST(CtlOnKorvantSim, GetToAFileDiffsEmptyAgainstItselfAndAgainstTheSensor) {
    const std::string dir = testpaths::tempDir();
    Simulator sim(dir);
    ASSERT_FALSE(sim.device.empty());
    const std::string file = dir + "/sets.dat";
    CtlRun r = runCtl({"get", "--port", sim.device, "--from", "eeprom", "-o", file});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "");
    // The file has one line for each data word, two sets of 15. The table checked at the end of
    // this test has 28 lines, so the two counts cannot be swapped; the slope, for one, takes up
    // two words.
    EXPECT_EQ(linesOf(testproc::readFile(file)).size(), 30u);
    // One read for each of the two sets, after the hardware request; unlike info, get sends no
    // echo first.
    EXPECT_EQ(sim.commands(),
              (std::vector<std::string>{"CMD_HARDWARE", "CMD_READEEPROM", "CMD_READEEPROM"}));

    // With files on both sides no port is given and the sensor plays no part.
    r = runCtl({"diff", file, file});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "");
    r = runCtl({"diff", "ram", file, "--port", sim.device});
    EXPECT_EQ(r.code, 0) << r.err; // RAM and EEPROM start alike
    EXPECT_EQ(r.out, "");

    r = runCtl({"get", "--port", sim.device, "--from", "ram"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(field(r.out, "NEDITLaserPower"), "500");
    EXPECT_EQ(field(r.out, "NEDITCalSlope"), "1");
    EXPECT_EQ(linesOf(r.out).size(), 28u);
}

TEST(CtlOnKorvantSim, SendOnlyWritesEachSetOnceWithTheOtherFieldsAsTheyWere) {
    const std::string dir = testpaths::tempDir();
    Simulator sim(dir);
    ASSERT_FALSE(sim.device.empty());
    // A file whose every value differs from the sensor's.
    std::string text;
    // Line i of the file is word i % 15 of set i / 15. Index 26 is therefore word 11 of the second
    // set, the low word of the slope, and index 27 its high word: 7 * 65536 + 2048 = 460800. The
    // differing number shows that the two halves are not swapped.
    for (int i = 0; i < 30; ++i) text += std::to_string(i == 26 ? 2048 : 7) + "\n";
    testproc::writeFile(dir + "/new.dat", text);
    // Taken before the send, as the reference for the fields that must stay as they were.
    CtlRun before = runCtl({"get", "--port", sim.device, "--from", "ram"});
    ASSERT_EQ(before.code, 0) << before.err;
    // The hardware request and the two reads of get.
    ASSERT_EQ(sim.requests().size(), 3u);

    // The two names lie in different sets, so both sets have to be written, and the 28 other words
    // must come from the sensor, not from the file.
    const CtlRun r = runCtl({"send", "--port", sim.device, dir + "/new.dat", "--to", "ram",
                             "--only", "NEDITLaserPower,NEDITCalSlope"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // The log still holds the requests of the get above, so the writes are picked out by name.
    std::vector<Request> writes;
    for (const Request& q : sim.requests())
        if (q.command == "CMD_WRITERAM") writes.push_back(q);
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].argument, 0);
    EXPECT_EQ(writes[1].argument, 1);
    // Set 1: the sensor's values (get printed them) with the laser power from the file.
    ASSERT_EQ(writes[0].words.size(), 15u);
    EXPECT_EQ(writes[0].words[0], 7);
    // The file has 7 here too, so a send that took the whole set from the file would show up,
    // given that the sensor's own value differs.
    EXPECT_EQ(writes[0].words[1], std::stoi(field(before.out, "SLIDEVideoThreshold")));
    EXPECT_EQ(writes[0].words[6], std::stoi(field(before.out, "NEDITSetpoint")));
    EXPECT_EQ(writes[0].words[7], std::stoi(field(before.out, "NEDITTolerance")));
    // Set 2: the slope from the file (2048, high word 7), the offset as it was.
    ASSERT_EQ(writes[1].words.size(), 15u);
    EXPECT_EQ(writes[1].words[11], 2048);
    EXPECT_EQ(writes[1].words[12], 7);
    // The low word of the offset. The file says 7 for it and for the first word of this set, so
    // 30000 and 0 can only have come from the sensor.
    EXPECT_EQ(writes[1].words[13], 30000);
    EXPECT_EQ(writes[1].words[0], 0);

    // Reads the values back, which shows that the simulator took the writes and did not merely log
    // them.
    const CtlRun after = runCtl({"get", "--port", sim.device, "--from", "ram"});
    EXPECT_EQ(after.code, 0) << after.err << testproc::readFile(sim.log);
    EXPECT_EQ(field(after.out, "NEDITLaserPower"), "7");
    EXPECT_EQ(field(after.out, "NEDITSetpoint"), field(before.out, "NEDITSetpoint"));
}

TEST(CtlOnKorvantSim, AMalformedFileOrASilentSensorSendsNothing) {
    const std::string dir = testpaths::tempDir();
    Simulator sim(dir);
    ASSERT_FALSE(sim.device.empty());
    // The first line is a valid number and the second is not, so one good value must not be enough
    // to get anything sent.
    testproc::writeFile(dir + "/bad.dat", "500\nfifty\n");
    CtlRun r = runCtl({"send", "--port", sim.device, dir + "/bad.dat", "--to", "eeprom"});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err,
              "korvant-ctl: " + dir + "/bad.dat: Parameter file not read: not a parameter file\n");
    // The port is a working one, so an empty log means that the file was refused before any
    // request went out.
    EXPECT_TRUE(sim.requests().empty());

    // From here on requests are still logged but get no answer. The file written next can be
    // parsed, so the failure that follows comes from the sensor and not from the file.
    EXPECT_EQ(sim.command("fault silence always").substr(0, 2), "ok");
    std::string good;
    for (int i = 0; i < 30; ++i) good += "1\n";
    testproc::writeFile(dir + "/good.dat", good);
    r = runCtl({"send", "--port", sim.device, dir + "/good.dat", "--to", "eeprom"});
    EXPECT_EQ(r.code, 3);
    EXPECT_EQ(r.err, "korvant-ctl: Error reading HARDWARE-info!\n");
    // The unanswered hardware request is the whole log: it is not repeated and no write follows
    // it. This has to be checked before watch runs, which talks to the same simulator and would
    // add to the log.
    EXPECT_EQ(sim.commands(), (std::vector<std::string>{"CMD_HARDWARE"}));

    r = runCtl({"watch", "--port", sim.device});
    EXPECT_EQ(r.code, 3);
    EXPECT_EQ(r.err, "korvant-ctl: Timeout-RS-232...\n");
    EXPECT_EQ(r.out, "");
}

TEST(CtlOnKorvantSim, WatchVideoTeachAndResetTalkToTheSensor) {
    const std::string dir = testpaths::tempDir();
    Simulator sim(dir);
    ASSERT_FALSE(sim.device.empty());
    CtlRun r = runCtl({"watch", "--port", sim.device, "--csv", "--count", "3"});
    EXPECT_EQ(r.code, 0) << r.err << testproc::readFile(sim.log);
    auto lines = linesOf(r.out);
    // The header and the three frames asked for.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].rfind("time,Ledge,Redge,", 0), 0u);
    // 15 commas make 16 columns; the last row is taken, so a row cut short at the end would be
    // noticed.
    EXPECT_EQ(std::count(lines[3].begin(), lines[3].end(), ','), 15);

    r = runCtl({"video", "--port", sim.device});
    EXPECT_EQ(r.code, 0) << r.err << testproc::readFile(sim.log);
    lines = linesOf(r.out);
    // The header and 256 points, counted from x = 0.
    ASSERT_EQ(lines.size(), 257u);
    EXPECT_EQ(lines[0], "x video threshold");
    EXPECT_EQ(lines[1].rfind("0 ", 0), 0u);

    r = runCtl({"teach", "--port", sim.device});
    EXPECT_EQ(r.code, 0) << r.err << testproc::readFile(sim.log);
    EXPECT_EQ(r.out.rfind("NEDITSetpoint ", 0), 0u) << r.out;
    r = runCtl({"reset-minmax", "--port", sim.device});
    EXPECT_EQ(r.code, 0) << r.err << testproc::readFile(sim.log);
    EXPECT_EQ(r.out, "");

    // Presence is all that is checked, since one log covers all four commands and the number of
    // requests behind each is left open.
    const std::vector<std::string> seen = sim.commands();
    for (const char* c : {"CMD_GETRAW", "CMD_DATA64", "CMD_TEACH", "CMD_RESETMAXMIN"})
        EXPECT_NE(std::find(seen.begin(), seen.end(), c), seen.end()) << c;
}

TEST(CtlOnKorvantSim, WatchOverTwoSensorsGoesOnWithOneWhenTheOtherGoesAway) {
    const std::string dir = testpaths::tempDir();
    Simulator first(dir);
    // Shares the directory with the first simulator, so it gets a name of its own. The plain base
    // class will do, as its requests are not parsed here.
    testproc::SimProcess second(dir, "second");
    ASSERT_FALSE(first.device.empty());
    ASSERT_FALSE(second.device.empty());
    const std::string errFile = dir + "/watch-stderr.txt";
    // Started without waiting for its end, because the test has to stop a simulator while watch is
    // still running.
    testproc::Child watch = testproc::start({ctlProgram(), "watch", "--port", first.device,
                                             "--port", second.device, "--csv", "--count", "60"},
                                            errFile);
    std::string line;
    // Takes the header off the stream before any counting starts. With two ports it has an extra
    // first column that names the port.
    ASSERT_TRUE(testproc::readLine(watch, line, 10)) << testproc::readFile(errFile) << "first:\n"
                                                     << testproc::readFile(first.log) << "second:\n"
                                                     << testproc::readFile(second.log);
    EXPECT_EQ(line.rfind("port,time,Ledge,", 0), 0u) << line;
    int firstLines = 0, secondLines = 0;
    const auto count = [&](const std::string& l) {
        // The comma matters: without it /dev/pts/1 would also match the lines of /dev/pts/12.
        if (l.rfind(first.device + ",", 0) == 0) ++firstLines;
        if (l.rfind(second.device + ",", 0) == 0) ++secondLines;
    };
    // Both sensors answer; then the second one's simulator ends.
    while (secondLines < 5 && testproc::readLine(watch, line, 10)) count(line);
    // The loop also ends when no further line comes, so the count has to be checked before the
    // second simulator is stopped.
    ASSERT_EQ(secondLines, 5) << testproc::readFile(errFile);
    // The output is then read until no more comes, and only after that is the exit code awaited; a
    // child whose pipe is full would block and not end.
    testproc::stop(second.child);
    while (testproc::readLine(watch, line, 20)) count(line);
    EXPECT_EQ(testproc::wait(watch, 10), 3);
    // --count applies to each sensor: the first delivers its full 60 although the other is gone,
    // and the exit code still reports the loss with 3.
    EXPECT_EQ(firstLines, 60);
    EXPECT_LT(secondLines, 60);
    const std::string err = testproc::readFile(errFile);
    // The end of its simulator shows as the hang-up of its line, or (when the line went quiet
    // before the hang-up reached the program) as a time-out; either names the port.
    const bool lost = err == "korvant-ctl: port " + second.device + " lost\n";
    const bool silent = err == "korvant-ctl: " + second.device + ": Timeout RS232-Line!\n";
    EXPECT_TRUE(lost || silent) << err;
}

TEST(CompareInAScriptedSession, ClickShowsTheDifferenceAndAnAnswerClosesTheDialog) {
    const std::string dir = testpaths::tempDir();
    Simulator sim(dir);
    ASSERT_FALSE(sim.device.empty());
    // 650 differs from the laser power in the sensor, which gives exactly one differing field. The
    // dump comes after the popup is answered, so it shows the panel with the dialog closed, and
    // the final close lets the program end by itself with code 0.
    testproc::writeFile(dir + "/session.txt",
                        "wait-status 15 KORVANT LS-3 V3.21 (simulated)\n"
                        "click PANEL.TOGGBTN_Para2\n"
                        "set PARA2.NEDITLaserPower 650\n"
                        "click PANEL.BTNCompare\n"
                        "wait-status 10 1 field differs between the panels and sensor RAM\n"
                        "answer-popup yes\n"
                        "dump " +
                            dir +
                            "/dump.json\n"
                            "close\n");
    const std::string errFile = dir + "/tool-stderr.txt";
    testproc::Child c = testproc::start({testpaths::buildDir() + "/src/korvant-scope", "--port",
                                         sim.device, "--script", dir + "/session.txt"},
                                        errFile);
    testproc::readAll(c, 60);
    EXPECT_EQ(testproc::wait(c, 10), 0) << testproc::readFile(errFile);
    const QJsonObject dump =
        QJsonDocument::fromJson(QByteArray::fromStdString(testproc::readFile(dir + "/dump.json")))
            .object();
    const QJsonObject button =
        dump["PANEL"].toObject()["controls"].toObject()["BTNCompare"].toObject();
    EXPECT_EQ(button["label"].toString(), "Compare");
    // toBool() gives false for a missing key too; the label check above is what shows that the
    // button is in the dump at all.
    EXPECT_FALSE(button["dimmed"].toBool());
    EXPECT_EQ(dump["status"].toString(), "1 field differs between the panels and sensor RAM");
    // Connect, then the two reads of the comparison; nothing written.
    const std::vector<std::string> seen = sim.commands();
    // Guards the iterator two places before the end in the next check.
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(seen.end() - 2, seen.end()),
              (std::vector<std::string>{"CMD_READRAM", "CMD_READRAM"}));
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "CMD_WRITERAM"), 0);
}
