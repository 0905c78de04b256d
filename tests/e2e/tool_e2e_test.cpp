// The tool as a process: its command line, exit codes, scripted sessions, and the connect
// sequence against korvant-sim on a pseudo-terminal.
#include <gtest/gtest.h>

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "korvant_version.h"
#include "process.h"
#include "sim_process.h"
#include "test_paths.h"

namespace fs = std::filesystem;

namespace {
// Runs the built korvant-scope as a child process and judges it from outside, by exit code,
// output, JSON dumps, files and screenshots. Most tests write a session script, pass it with
// --script and let its last line close the tool, so that runTool can return. Tests against a
// sensor first start a Simulator and pass its device as --port; its list of requests then shows
// what the tool sent. Settings and looks are steered through options and environment variables,
// which a child takes over when it is started, so they must be set before runTool is called.
std::string tool() {
    return testpaths::buildDir() + "/src/korvant-scope";
}
using ToolRun = testproc::Run;

// The program path goes in front as argv[0], so callers give only the options. The call returns
// after the run has ended, which lets a test read the files the tool wrote straight away.
ToolRun runTool(const std::vector<std::string>& args, double seconds = 60) {
    std::vector<std::string> argv{tool()};
    argv.insert(argv.end(), args.begin(), args.end());
    return testproc::runToEnd(argv, testpaths::tempDir() + "/stderr.txt", seconds);
}

// The name is fixed, so a second script in the same directory takes the place of the first. Finish
// one run before preparing the next, or use another directory.
std::string script(const std::string& dir, const std::string& text) {
    const std::string path = dir + "/session.txt";
    testproc::writeFile(path, text);
    return path;
}

// Text that does not parse gives an empty object, and looking up a key in it gives false, "" or an
// empty array instead of failing. A check that something is false or absent therefore needs a
// positive check on the same dump beside it.
QJsonObject readJson(const std::string& path) {
    return QJsonDocument::fromJson(QByteArray::fromStdString(testproc::readFile(path))).object();
}

// korvant-sim on a pseudo-terminal, with its log; ended by PID.
struct Simulator : testproc::SimProcess {
    explicit Simulator(const std::string& dir, const std::vector<std::string>& extra = {})
        : SimProcess(dir, "sensor", extra) {}
};
} // namespace

TEST(ToolProcess, UnknownOptionPrintsUsageAndExitsTwo) {
    const ToolRun r = runTool({"--no-such-option"});
    EXPECT_EQ(r.code, 2);
    const std::string& err = r.err;
    // The two streams are joined because a usage error may be reported on either one. The --help
    // and --version checks below read standard output alone.
    EXPECT_NE((r.out + err).find("Usage: korvant-scope [options]"), std::string::npos)
        << r.out << err;
    EXPECT_NE((r.out + err).find("--no-such-option"), std::string::npos) << r.out << err;
    const ToolRun help = runTool({"--help"});
    EXPECT_EQ(help.code, 0);
    EXPECT_NE(help.out.find("Usage: korvant-scope [options]"), std::string::npos) << help.out;
    const ToolRun version = runTool({"--version"});
    EXPECT_EQ(version.code, 0);
    // The project's one version, not the brand header's text.
    EXPECT_EQ(version.out, "korvant-scope (KORVANT-Scope) " KORVANT_VERSION_STRING "\n");
}

TEST(ToolProcess, MissingOrBrokenPanelFileExitsMinusOneShowingNothing) {
    const std::string dir = testpaths::tempDir();
    const std::string copy = dir + "/korvant-scope";
    // The copy stands in a directory of its own with no panel file beside it, so the first start
    // covers the missing file and the second, after the write below, the broken one.
    fs::copy_file(tool(), copy);
    testproc::Child c = testproc::start({copy}, dir + "/stderr.txt");
    // An exit code of -1 reaches the parent as 255, because only its low eight bits are kept.
    EXPECT_EQ(testproc::wait(c, 30), 255);

    testproc::writeFile(dir + "/KORVANTScopeV301.ui", "<ui version=\"4.0\"><widget");
    c = testproc::start({copy}, dir + "/stderr.txt");
    EXPECT_EQ(testproc::wait(c, 30), 255);
}

TEST(ToolProcess, ScriptDumpsAllFourPanelsAndCloseEndsWithZero) {
    const std::string dir = testpaths::tempDir();
    const std::string s = script(dir, "# no sensor on the port list\n"
                                      "dump " +
                                          dir +
                                          "/dump.json\n"
                                          "get PANEL.NEDITSetpoint\n"
                                          "close\n");
    const ToolRun r = runTool({"--script", s});
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.out.find("PANEL.NEDITSetpoint=512"), std::string::npos) << r.out;
    const QJsonObject dump = readJson(dir + "/dump.json");
    for (const char* panel : {"PANEL", "PARA1", "PARA2", "CALIB"})
        EXPECT_TRUE(dump[panel].toObject()["controls"].isObject()) << panel;
    // With no page chosen by the script, PARA1 is the page shown beside the main panel, and PARA2
    // stays hidden.
    EXPECT_TRUE(dump["PANEL"].toObject()["visible"].toBool());
    EXPECT_TRUE(dump["PARA1"].toObject()["visible"].toBool());
    EXPECT_FALSE(dump["PARA2"].toObject()["visible"].toBool());
    const QJsonObject edges =
        dump["PANEL"].toObject()["controls"].toObject()["GRAPHEdges"].toObject();
    EXPECT_EQ(edges["cursors"].toArray().size(), 3);
    EXPECT_FALSE(dump["status"].toString().isEmpty());
}

TEST(ToolProcess, BadScriptLineExitsTwo) {
    const std::string dir = testpaths::tempDir();
    // The close after the bad line would end the tool with 0 if the bad line were passed over, so
    // 2 shows that the session stopped there. The next script has no close at all: its unknown
    // command must end the tool by itself.
    EXPECT_EQ(runTool({"--script", script(dir, "click PANEL.NoSuchControl\nclose\n")}).code, 2);
    EXPECT_EQ(runTool({"--script", script(dir, "frobnicate\n")}).code, 2);
}

TEST(ToolOnKorvantSim, ConnectsAndShowsTheFirmwareText) {
    const std::string dir = testpaths::tempDir();
    Simulator sim(dir);
    ASSERT_FALSE(sim.device.empty());
    const std::string s = script(dir, "wait-status 15 KORVANT LS-3 V3.21 (simulated)\n"
                                      "get PANEL.TEXTStatus\n"
                                      "dump " +
                                          dir +
                                          "/dump.json\n"
                                          "close\n");
    const ToolRun r = runTool({"--port", sim.device, "--script", s});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("PANEL.TEXTStatus=KORVANT LS-3 V3.21 (simulated)"), std::string::npos)
        << r.out;
    // These five requests, in this order, are the whole connect sequence. Two other tests lean on
    // it: the hang-up test expects it to break off at the third request, and the key test drops
    // the first five entries. Change all three together.
    EXPECT_EQ(sim.requests(), (std::vector<std::string>{"CMD_ECHO", "CMD_HARDWARE", "CMD_READRAM",
                                                        "CMD_READRAM", "CMD_VERSION"}));
    const QJsonObject dump = readJson(dir + "/dump.json");
    const QJsonObject controls = dump["PANEL"].toObject()["controls"].toObject();
    const QJsonArray items = controls["DropDCom"].toObject()["items"].toArray();
    ASSERT_FALSE(items.isEmpty());
    EXPECT_NE(items[0].toString().toStdString().find(sim.device), std::string::npos);
}

TEST(ToolOnKorvantSim, SilentSensorEndsInTheTimeoutTextAndAUsableTool) {
    const std::string dir = testpaths::tempDir();
    Simulator sim(dir);
    ASSERT_FALSE(sim.device.empty());
    // The fault is set before the tool starts, so even the first request of the connect sequence
    // goes unanswered. Only the first two characters of the reply are compared, which leaves the
    // simulator free to add text after "ok".
    EXPECT_EQ(sim.command("fault silence always").substr(0, 2), "ok");
    // The click after the timeout is the proof that the tool is still usable, and the status text
    // read after it must still be the timeout's.
    const std::string s = script(dir, "wait-status 15 Timeout-RS-232...\n"
                                      "click PANEL.TOGGBTN_Para2\n"
                                      "get PANEL.TEXTStatus\n"
                                      "close\n");
    const ToolRun r = runTool({"--port", sim.device, "--script", s});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("PANEL.TEXTStatus=Timeout-RS-232..."), std::string::npos) << r.out;
}

TEST(ToolOnKorvantSim, HangUpDuringTheSequenceClosesThePortWithAClearText) {
    const std::string dir = testpaths::tempDir();
    Simulator sim(dir);
    ASSERT_FALSE(sim.device.empty());
    // The count starts at 0, so cmd=2 is the third request: the echo and the hardware request
    // pass, and the line drops at the first CMD_READRAM.
    EXPECT_EQ(sim.command("fault hangup cmd=2").substr(0, 2), "ok");
    const std::string lost = "Port " + sim.device + " lost - choose a port to reconnect";
    // The half second after the loss gives a late write or a later status text time to appear;
    // without it the checks below could pass too early.
    const std::string s = script(dir, "wait-status 15 " + lost +
                                          "\n"
                                          "wait 0.5\n"
                                          "get PANEL.TEXTStatus\n"
                                          "dump " +
                                          dir +
                                          "/dump.json\n"
                                          "close\n");
    // The tool's own account of its writes and of the loss.
    setenv("QT_LOGGING_RULES", "korvant.serial.debug=true", 1);
    const ToolRun r = runTool({"--port", sim.device, "--script", s});
    unsetenv("QT_LOGGING_RULES");
    EXPECT_EQ(r.code, 0) << r.err;
    // The port is named as the port selector shows it, and its text is the one that stays.
    EXPECT_NE(r.out.find("PANEL.TEXTStatus=" + lost), std::string::npos) << r.out;
    const std::vector<std::string> seen = sim.requests();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[2], "CMD_READRAM");
    // Nothing was written after the loss: the tool's log has no write past its "lost".
    const std::string& err = r.err;
    const auto lostAt = err.find("korvant.serial: lost");
    // This has to stop the test: a search that starts from npos finds nothing, so the check for
    // later writes would pass without having looked at anything.
    ASSERT_NE(lostAt, std::string::npos) << err;
    EXPECT_EQ(err.find("korvant.serial: write", lostAt), std::string::npos) << err;
    std::size_t writes = 0;
    // When no write is left, find returns npos, the largest value of its type, which is not below
    // lostAt and so ends the loop. The three writes counted here must match the three requests the
    // simulator saw.
    for (auto at = err.find("korvant.serial: write"); at < lostAt;
         at = err.find("korvant.serial: write", at + 1))
        ++writes;
    EXPECT_EQ(writes, 3u) << err;
}

// ---- remembered settings, keys and looks --------------------------------------------------

namespace {
// An environment variable for the children started while it lives.
class EnvFor {
  public:
    // The old value is copied before setenv, since the pointer from getenv may no longer be valid
    // once the variable changes.
    EnvFor(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        setenv(name, value.c_str(), 1);
    }
    // A variable that was not set before is removed, not left empty, because a program can tell
    // the two apart.
    ~EnvFor() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }
    // A copy would restore the variable a second time, possibly over a value set in between.
    EnvFor(const EnvFor&) = delete;
    EnvFor& operator=(const EnvFor&) = delete;

  private:
    // Only the pointer is kept, so the name must outlive the object; a string literal does.
    const char* name_;
    // Empty means the variable was not set; a variable set to "" is held as an empty string.
    std::optional<std::string> old_;
};

// Gives the first visible page in the order listed, or "" if there is none. "CALIB" thus also says
// that PARA1 and PARA2 are hidden, while "PARA1" says nothing about the other two.
std::string visiblePage(const QJsonObject& dump) {
    for (const char* page : {"PARA1", "PARA2", "CALIB"})
        if (dump[page].toObject()["visible"].toBool()) return page;
    return "";
}
} // namespace

TEST(ToolSettings, AScriptedSessionNeitherReadsNorWritesTheUsersSettings) {
    const std::string dir = testpaths::tempDir();
    EnvFor config("XDG_CONFIG_HOME", dir + "/config");
    const std::string user = dir + "/config/korvant-scope/korvant-scope.ini";
    fs::create_directories(dir + "/config/korvant-scope");
    // The page planted here differs from the one the script picks, so one file serves both
    // directions: reading it could show PARA2, and writing to it would change the text compared at
    // the end.
    testproc::writeFile(user, "[window]\npage=PARA2\ngeometry=\"40,40,1000,740\"\n");
    const ToolRun r = runTool({"--script", script(dir, "click PANEL.TOGGBTN_Calib\n"
                                                       "dump " +
                                                           dir +
                                                           "/dump.json\n"
                                                           "close\n")});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(visiblePage(readJson(dir + "/dump.json")), "CALIB"); // not PARA2 first
    EXPECT_EQ(testproc::readFile(user), "[window]\npage=PARA2\ngeometry=\"40,40,1000,740\"\n");
}

TEST(ToolSettings, ASettingsFileCarriesThePageAndTheFileFolderIntoTheNextRun) {
    const std::string dir = testpaths::tempDir();
    const std::string settings = dir + "/settings.ini";
    fs::create_directories(dir + "/params");
    // The answer for the file dialog is given before the click on BTNSend that needs it.
    const ToolRun first = runTool({"--settings", settings, "--script",
                                   script(dir, "click PANEL.TOGGBTN_Para2\n"
                                               "set PANEL.RBTFile 1\n"
                                               "answer-file " +
                                                   dir +
                                                   "/params/first.cfg\n"
                                                   "click PANEL.BTNSend\n"
                                                   "close\n")});
    ASSERT_EQ(first.code, 0) << first.err;
    ASSERT_TRUE(fs::exists(dir + "/params/first.cfg"));
    EXPECT_NE(testproc::readFile(settings).find("page=PARA2"), std::string::npos);

    // A name typed into the dialog counts from the folder the last one ended in.
    const ToolRun second = runTool({"--settings", settings, "--script",
                                    script(dir, "dump " + dir +
                                                    "/dump.json\n"
                                                    "set PANEL.RBTFile 1\n"
                                                    "answer-file second.cfg\n"
                                                    "click PANEL.BTNSend\n"
                                                    "close\n")});
    ASSERT_EQ(second.code, 0) << second.err;
    // The dump is the first line of the second script, so the page it shows comes from the
    // settings file and not from a click.
    EXPECT_EQ(visiblePage(readJson(dir + "/dump.json")), "PARA2");
    // The first run ended in params with first.cfg, so the bare name second.cfg must land in that
    // folder too.
    EXPECT_TRUE(fs::exists(dir + "/params/second.cfg"));
}

TEST(ToolSettings, ARememberedPortThatIsGoneIsPassedOverSilently) {
    const std::string dir = testpaths::tempDir();
    const std::string settings = dir + "/settings.ini";
    const std::string kept = "[port]\ndevice=/dev/ttyKORVANTGONE9\n";
    testproc::writeFile(settings, kept);
    const ToolRun r = runTool(
        {"--settings", settings, "--script", script(dir, "dump " + dir + "/dump.json\nclose\n")});
    EXPECT_EQ(r.code, 0);
    // The settings file's own name contains this word, so a message that merely names the file
    // fails the check as well.
    EXPECT_EQ(r.err.find("settings"), std::string::npos);
    const QJsonArray items = readJson(dir + "/dump.json")["PANEL"]
                                 .toObject()["controls"]
                                 .toObject()["DropDCom"]
                                 .toObject()["items"]
                                 .toArray();
    for (const QJsonValue& item : items)
        EXPECT_FALSE(item.toString().contains("KORVANTGONE")) << item.toString().toStdString();
    // Gone for now is not forgotten.
    EXPECT_NE(testproc::readFile(settings).find("device=/dev/ttyKORVANTGONE9"), std::string::npos);
}

TEST(ToolSettings, AFileThatIsNoSettingsFileIsLeftAsItIsAndTheToolSaysWhy) {
    const std::string dir = testpaths::tempDir();
    const std::string settings = dir + "/settings.ini";
    const std::string junk = "garbage\n[[[\n=\x01 this is no settings file\n";
    testproc::writeFile(settings, junk);
    // With a usable settings file this click would be remembered, as the PARA2 test above shows.
    // The unchanged text below therefore means that the tool held back from writing, not that it
    // had nothing to write.
    const ToolRun r = runTool(
        {"--settings", settings, "--script", script(dir, "click PANEL.TOGGBTN_Para2\nclose\n")});
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.err.find("remembered settings not used"), std::string::npos) << r.err;
    EXPECT_EQ(testproc::readFile(settings), junk);
}

TEST(ToolOnKorvantSim, KeysInAScriptedSessionDoWhatTheButtonsDo) {
    const std::string dir = testpaths::tempDir();
    Simulator sim(dir);
    ASSERT_FALSE(sim.device.empty());
    // F5 and F6 each start a run of repeated requests that Esc ends before the next key. Ctrl+G
    // and Ctrl+S then read and write parameters, each followed by a wait for its status, Ctrl+3
    // turns to the calibration page, and Ctrl+Q takes the place of the close line.
    const std::string s = script(dir, "wait-status 15 KORVANT LS-3 V3.21 (simulated)\n"
                                      "key F5\n"
                                      "wait 1\n"
                                      "key Esc\n"
                                      "wait 0.5\n"
                                      "key F6\n"
                                      "wait 1.5\n"
                                      "key Esc\n"
                                      "wait 0.5\n"
                                      "key Ctrl+G\n"
                                      "wait-status 10 Parameter-frame received! - Line Ok!\n"
                                      "key Ctrl+S\n"
                                      "wait-status 10 Line Ok!\n"
                                      "key Ctrl+3\n"
                                      "dump " +
                                          dir +
                                          "/dump.json\n"
                                          "key Ctrl+Q\n");
    const ToolRun r = runTool({"--port", sim.device, "--script", s});
    EXPECT_EQ(r.code, 0) << r.err;
    std::vector<std::string> after = sim.requests();
    // Erasing five entries from a shorter list would be undefined behaviour, so the length is
    // settled first.
    ASSERT_GE(after.size(), 5u);
    after.erase(after.begin(), after.begin() + 5); // the connect sequence
    // How often a request repeats depends on timing, so only the order of first appearances is
    // compared: GETRAW, GETRAW, DATA64, DATA64 becomes GETRAW, DATA64.
    std::vector<std::string> firsts;
    for (const auto& cmd : after)
        if (std::find(firsts.begin(), firsts.end(), cmd) == firsts.end()) firsts.push_back(cmd);
    EXPECT_EQ(firsts, (std::vector<std::string>{"CMD_GETRAW", "CMD_DATA64", "CMD_READRAM",
                                                "CMD_WRITERAM"}));
    EXPECT_EQ(visiblePage(readJson(dir + "/dump.json")), "CALIB");
}

// Twice the pixels, the dark look: the window renders at full density with the logo drawn
// for it, on a dark ground.
TEST(ToolLooks, DarkAtTwiceTheScaleRendersSharpOnADarkGround) {
    const std::string dir = testpaths::tempDir();
    // Both runs write the same shot.png, so the dark picture must be loaded before the plain run
    // replaces it.
    const std::string s = script(dir, "screenshot " + dir + "/shot.png\nclose\n");
    QImage dark, plain;
    {
        // The scale holds only to the end of this block, which keeps it out of the plain run that
        // serves as the measure.
        EnvFor scale("QT_SCALE_FACTOR", "2");
        const ToolRun r = runTool({"--demo", "--style", "dark", "--script", s});
        ASSERT_EQ(r.code, 0) << r.err;
        dark.load(QString::fromStdString(dir + "/shot.png"));
    }
    ASSERT_EQ(runTool({"--demo", "--script", s}).code, 0);
    plain.load(QString::fromStdString(dir + "/shot.png"));
    // Two pictures that failed to load would both have size 0 by 0 and pass the comparison of
    // sizes, hence the stop here.
    ASSERT_FALSE(dark.isNull());
    ASSERT_FALSE(plain.isNull());
    EXPECT_EQ(dark.size(), plain.size() * 2);
    // Beside the child panels, below the header: the main window's own ground.
    const QPoint ground(996, 400);
    // The point is given in plain pixels and doubled for the dark picture, to (1992, 800).
    // Lightness runs from 0 to 255, and the gap between 100 and 180 means that one look drawn in
    // both runs cannot satisfy both checks.
    EXPECT_LT(dark.pixelColor(ground * 2).lightness(), 100);
    EXPECT_GT(plain.pixelColor(ground).lightness(), 180);
    // The logo at left 300, top 10 is the bitmap drawn for twice the pixels, pixel for pixel.
    const QImage logo(QString::fromStdString(testpaths::sourceDir() + "/resources/ob@2x.bmp"));
    // A logo that failed to load has no rows, so the loops would not run and the count of 0 would
    // look like a perfect match.
    ASSERT_FALSE(logo.isNull());
    // Mismatches are counted and checked once, so a shifted logo gives one failure instead of one
    // for each pixel. The offsets 600 and 20 are the logo's 300 and 10 at twice the scale.
    int differing = 0;
    for (int y = 0; y < logo.height(); ++y)
        for (int x = 0; x < logo.width(); ++x)
            differing += dark.pixel(600 + x, 20 + y) != logo.pixel(x, y);
    EXPECT_EQ(differing, 0);
}
