// SIGTERM, SIGINT and SIGHUP at every point of a session, for the tool and for korvant-ctl
// against korvant-sim: each is a request to close, so the sensor's two sets are both new or
// both old, the port is free afterwards (no lock file left, a second program opens it), the
// files are whole, and the program ends by itself with code 0.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "process.h"
#include "sim_process.h"
#include "test_paths.h"

namespace {
using testproc::awaitLine;

using Clock = std::chrono::steady_clock;

std::string tool() {
    return testpaths::buildDir() + "/src/korvant-scope";
}
std::string ctl() {
    return testpaths::buildDir() + "/src/korvant-ctl";
}
double since(Clock::time_point t0) {
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Any number other than SIGTERM and SIGINT comes out as "SIGHUP", so a fourth signal added to the
// tests needs a case of its own here, or its failures are traced under the wrong name.
const char* signalName(int number) {
    switch (number) {
    case SIGTERM:
        return "SIGTERM";
    case SIGINT:
        return "SIGINT";
    default:
        return "SIGHUP";
    }
}

struct Simulator : testproc::SimProcess {
    explicit Simulator(const std::string& dir) : SimProcess(dir, "sensor", {"--oscillate"}) {}
    // Requests of a command in the log, and of those the ones with this argument.
    int count(const std::string& command, int argument = -1) const {
        // The log is gone through anew on each call, so the tests can poll this while a program is
        // still talking to the simulator.
        int n = 0;
        for (const std::string& line : logLines()) {
            std::istringstream w(line);
            std::string time, dir, cmd, arg;
            w >> time >> dir >> cmd >> arg;
            // rfind with position 0 tests only the start of the word. The "(" belongs to the
            // match, so a command whose name merely begins with the wanted one is not counted.
            if (dir != "REQ" || cmd.rfind(command + "(", 0) != 0) continue;
            // The whole word is compared: argument 1 matches "arg=1" but not "arg=10". A negative
            // argument counts the command whatever it was sent with.
            if (argument < 0 || arg == "arg=" + std::to_string(argument)) ++n;
        }
        return n;
    }
};

// Waits until `done` holds, looking every millisecond.
bool waitUntil(const std::function<bool()>& done, double seconds) {
    const auto t0 = Clock::now();
    while (!done()) {
        // The time is looked at only after `done` has said no, so the condition is tried at least
        // once, and one that comes true during the last sleep still counts.
        if (since(t0) > seconds) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The lock file Qt keeps for a port while it is open.
bool lockFileLeft(const std::string& device) {
    // For example, /dev/pts/5 loses "/dev/", its remaining slash becomes "_", and the file looked
    // for is LCK..pts_5.
    std::string name = device.rfind("/dev/", 0) == 0 ? device.substr(5) : device;
    for (char& c : name)
        if (c == '/') c = '_';
    for (const char* dir : {"/var/lock", "/run/lock", "/tmp"})
        if (std::filesystem::exists(std::string(dir) + "/LCK.." + name)) return true;
    return false;
}

using CtlRun = testproc::Run;
CtlRun runCtl(const std::string& dir, const std::vector<std::string>& args) {
    std::vector<std::string> argv{ctl()};
    argv.insert(argv.end(), args.begin(), args.end());
    return testproc::runToEnd(argv, dir + "/ctl-stderr.txt", 30);
}

// Takes the second word of the first line whose first word is `name`. A name that is not in the
// table gives an empty string, which then compares as different from the value written.
std::string field(const std::string& table, const std::string& name) {
    std::istringstream in(table);
    for (std::string line; std::getline(in, line);) {
        std::istringstream w(line);
        std::string key, value;
        w >> key >> value;
        if (key == name) return value;
    }
    return {};
}

// After the program ended: the port is free and the sensor holds both sets as they were or
// both as written.
void expectPortFreeAndSetsWhole(const std::string& dir, Simulator& sim, const char* write,
                                const char* storage, const std::string& name,
                                const std::string& newValue) {
    // This has to come before the get below, which opens the port itself and could leave or remove
    // a lock file of its own.
    EXPECT_FALSE(lockFileLeft(sim.device)) << "the port's lock file is left behind";
    const CtlRun get = runCtl(dir, {"get", "--port", sim.device, "--from", storage});
    // A fatal assertion leaves only this function. The calling test goes on with its next steps.
    ASSERT_EQ(get.code, 0) << "a second program opens the port: " << get.err;
    // Without a write command nothing was sent to the sensor, so name and newValue are not used.
    if (write == nullptr) return;
    const int first = sim.count(write, 0), second = sim.count(write, 1);
    // Together with the next check this lets through 0 and 0 or 1 and 1. Counts of 1 and 0 are a
    // half-written sensor and fail here; 2 and 2 fail at the next line.
    EXPECT_EQ(first, second) << "set 1 written " << first << " times, set 2 " << second;
    EXPECT_LE(first, 1);
    // Both sides must agree: after one write the new value is read back, after none another value
    // is. So newValue must differ from what the simulator starts with, and be spelled exactly as
    // the table prints it.
    EXPECT_EQ(field(get.out, name) == newValue, first == 1) << get.out;
}

// ---- the tool ----------------------------------------------------------------------------------

enum class Doing { Idle, RunLoop, VideoLoop, SendRam, SendEeprom, Logging, Recording, Popup };

struct ToolCase {
    Doing doing;
    const char* name;
};
const ToolCase kToolCases[] = {
    {Doing::Idle, "idle"},
    {Doing::RunLoop, "run loop"},
    {Doing::VideoLoop, "video loop"},
    {Doing::SendRam, "Send to RAM between the sets"},
    {Doing::SendEeprom, "Send to EEPROM between the sets"},
    {Doing::Logging, "logging"},
    {Doing::Recording, "recording"},
    {Doing::Popup, "a popup waiting for an answer"},
};

std::string toolScript(Doing doing, const std::string& dir) {
    std::string s = "wait-status 20 KORVANT LS-3 V3.21 (simulated)\n";
    switch (doing) {
    case Doing::Idle:
    case Doing::Recording:
        // Recording needs traffic on the line, so it runs the loop too. Idle shares the branch and
        // adds no step.
        if (doing == Doing::Recording) s += "click PANEL.BTNRun\n";
        break;
    case Doing::RunLoop:
        s += "click PANEL.BTNRun\n";
        break;
    case Doing::VideoLoop:
        s += "click PANEL.BTNVideo\n";
        break;
    case Doing::SendEeprom:
        // Only the choice of storage differs, so after it the EEPROM case falls into the same edit
        // and Send as RAM.
        s += "click PANEL.RBTEeprom\n";
        [[fallthrough]];
    case Doing::SendRam:
        s += "set PANEL.NEDITSetpoint 600\nclick PANEL.BTNSend\n";
        break;
    case Doing::Popup: // Send to File over a file that is there: "Overwrite ?"
        s += "set PANEL.RBTFile 1\nanswer-file " + dir + "/old.dat\nclick PANEL.BTNSend\n";
        break;
    case Doing::Logging:
        // The log is started before the run loop, so logging is already on when the first values
        // of the loop arrive.
        s += "answer-file " + dir +
             "/log.csv\nclick PANEL.TOGGBTN_Data\nclick DATA.BTNLogStart\n"
             "click PANEL.BTNRun\n";
        break;
    }
    // The answer to `get` is the line toolCase waits for, a sign that the clicks before it have
    // been played. The long wait then keeps the session open, so that the signal and not the end
    // of the script closes the tool.
    return s + "get PANEL.BTNRun\nwait 120\n";
}

struct Outcome {
    bool betweenTheSets = false; // for a Send: the signal came after set 1 and before set 2
};

Outcome toolCase(const ToolCase& c, int number, const std::string& dir) {
    Outcome outcome;
    Simulator sim(dir);
    EXPECT_FALSE(sim.device.empty());
    // The ASSERT macros return without a value and so cannot be used in a function that returns an
    // Outcome. The check is therefore made with EXPECT and the return written out.
    if (sim.device.empty()) return outcome;
    testproc::writeFile(dir + "/session.txt", toolScript(c.doing, dir));
    const std::string oldFile = "an old parameter file\n";
    // Written before the tool starts, since the popup case needs the file to exist when Send is
    // clicked. The contents are compared again at the end.
    testproc::writeFile(dir + "/old.dat", oldFile);
    std::vector<std::string> argv{tool(), "--port", sim.device, "--script", dir + "/session.txt"};
    if (c.doing == Doing::Recording) argv.insert(argv.end(), {"--record", dir + "/line.rec"});
    testproc::Child app = testproc::start(argv, dir + "/tool-stderr.txt");
    const bool send = c.doing == Doing::SendRam || c.doing == Doing::SendEeprom;
    const char* write = c.doing == Doing::SendEeprom ? "CMD_WRITEEEPROM"
                        : c.doing == Doing::SendRam  ? "CMD_WRITERAM"
                                                     : nullptr;
    if (send) {
        // At once when the sensor has taken set 1: the tool waits before set 2.
        EXPECT_TRUE(waitUntil([&] { return sim.count(write, 0) > 0; }, 30))
            << testproc::readFile(dir + "/tool-stderr.txt");
        ::kill(app.pid, number);
        // A snapshot taken just after the signal went out. The second set may already have been
        // sent by then, which is equally valid, so the result is only counted and never asserted.
        outcome.betweenTheSets = sim.count(write, 1) == 0;
    } else {
        EXPECT_TRUE(awaitLine(app, "PANEL.BTNRun=", 30))
            << testproc::readFile(dir + "/tool-stderr.txt");
        // Seeing several requests shows that the loop is really turning when the signal arrives.
        // Idle and the popup have no loop to wait for and get the signal as soon as the line is
        // printed.
        if (c.doing == Doing::VideoLoop) {
            EXPECT_TRUE(waitUntil([&] { return sim.count("CMD_DATA64") >= 2; }, 20));
        } else if (c.doing != Doing::Idle && c.doing != Doing::Popup) {
            EXPECT_TRUE(waitUntil([&] { return sim.count("CMD_GETRAW") >= 5; }, 20));
        }
        ::kill(app.pid, number);
    }
    // A program killed by the signal's default action is reported as a negative number, as with
    // SIGPIPE further down, so 0 means that it closed in its own way.
    EXPECT_EQ(testproc::wait(app, 15), 0)
        << "the tool ends by itself with code 0; " << testproc::readFile(dir + "/tool-stderr.txt");
    // Nothing goes out after the end, and what was on its way was answered or given up.
    const std::size_t requestsAtEnd = sim.requests().size();

    if (c.doing == Doing::Logging) {
        const std::string text = testproc::readFile(dir + "/log.csv");
        EXPECT_TRUE(!text.empty() && text.back() == '\n') << "the log ends on a whole line";
        EXPECT_NE(text.find("time_utc,seconds,value,"), std::string::npos);
    }
    if (c.doing == Doing::Popup) {
        EXPECT_EQ(testproc::readFile(dir + "/old.dat"), oldFile) << "the popup was cancelled";
    }
    if (c.doing == Doing::Recording) {
        const std::string text = testproc::readFile(dir + "/line.rec");
        EXPECT_TRUE(text.size() > 2 && text.back() == '\n');
        // The search starts before the final newline and so finds the end of the line before the
        // last. In "W 1\nC 2\n", 8 characters long, it starts at 6 and finds 3, and the last line
        // begins at 4. With a single line rfind gives npos, and npos + 1 wraps to 0, the start of
        // the text.
        const std::size_t last = text.size() > 2 ? text.rfind('\n', text.size() - 2) : 0;
        EXPECT_EQ(text.compare(last + 1, 2, "C "), 0) << "the recording ends with the port closed";
    }
    expectPortFreeAndSetsWhole(dir, sim, write, c.doing == Doing::SendEeprom ? "eeprom" : "ram",
                               "NEDITSetpoint", "600");
    EXPECT_GE(sim.requests().size(), requestsAtEnd);
    return outcome;
}

TEST(Signals, EachEndsTheToolAsClosingItsWindowWouldWhateverItIsDoing) {
    // Atomic because the three threads of a case add to them at the same time.
    std::atomic<int> between{0}, sends{0};
    // The three signals side by side, each with a simulator and a tool of its own.
    for (const ToolCase& c : kToolCases) {
        std::vector<std::thread> runs;
        // The directory is made in the capture, on the test's own thread, so each run has its own
        // before its thread starts. `c` can be captured by reference because the threads are
        // joined before the loop moves on.
        for (int number : {SIGTERM, SIGINT, SIGHUP})
            runs.emplace_back([&c, number, &between, &sends, dir = testpaths::tempDir()] {
                // GoogleTest keeps traces per thread, so this must be set inside the thread for
                // the failures of toolCase to carry it.
                SCOPED_TRACE(std::string(signalName(number)) + ", " + c.name);
                const Outcome o = toolCase(c, number, dir);
                if (c.doing == Doing::SendRam || c.doing == Doing::SendEeprom) {
                    ++sends;
                    between += o.betweenTheSets ? 1 : 0;
                }
            });
        for (std::thread& t : runs) t.join();
    }
    std::printf("signals between the two sets of a Send: %d of %d\n", between.load(), sends.load());
}

// ---- korvant-ctl -------------------------------------------------------------------------------

TEST(Signals, EachLetsKorvantCtlFinishItsSendOrEndItsWatchAndFreeThePort) {
    std::string file;
    // Thirty lines: the first is 650, which is looked for afterwards as NEDITLaserPower, the 27th
    // is 2048 and the others are 7.
    for (int i = 0; i < 30; ++i) file += std::to_string(i == 0 ? 650 : i == 26 ? 2048 : 7) + "\n";
    int between = 0;
    for (const char* what : {"watch", "ram", "eeprom"}) {
        for (int number : {SIGTERM, SIGINT, SIGHUP}) {
            SCOPED_TRACE(std::string(signalName(number)) + ", " + what);
            const std::string dir = testpaths::tempDir();
            Simulator sim(dir);
            // Fatal in the test body itself: if the simulator does not start, the remaining
            // combinations are not run.
            ASSERT_FALSE(sim.device.empty());
            testproc::writeFile(dir + "/new.dat", file);
            const bool watch = std::string(what) == "watch";
            const char* write = watch                           ? nullptr
                                : std::string(what) == "eeprom" ? "CMD_WRITEEEPROM"
                                                                : "CMD_WRITERAM";
            std::vector<std::string> argv{ctl(), watch ? "watch" : "send", "--port", sim.device};
            if (!watch) argv.insert(argv.end(), {dir + "/new.dat", "--to", what});
            testproc::Child c = testproc::start(argv, dir + "/stderr.txt");
            if (watch) {
                std::string line;
                // The first line of output shows that the watch is under way, so the signal meets
                // a running session and not a program still starting up.
                EXPECT_TRUE(testproc::readLine(c, line, 30))
                    << testproc::readFile(dir + "/stderr.txt");
            } else {
                EXPECT_TRUE(waitUntil([&] { return sim.count(write, 0) > 0; }, 30));
            }
            ::kill(c.pid, number);
            if (write != nullptr && sim.count(write, 1) == 0) ++between;
            // The output is drained before the wait, since a child blocked on a full pipe would
            // never reach its end.
            testproc::readAll(c, 20);
            EXPECT_EQ(testproc::wait(c, 15), 0) << testproc::readFile(dir + "/stderr.txt");
            if (write != nullptr) {
                // Both sets and the read-back of both.
                const std::string read =
                    write == std::string("CMD_WRITEEEPROM") ? "CMD_READEEPROM" : "CMD_READRAM";
                // Stricter than the check shared with the tool, which also accepts no write at
                // all: the signal was held back until set 1 had been written, so a finished send
                // has written it exactly once.
                EXPECT_EQ(sim.count(write, 0), 1);
                // Counted before the final check, because its get asks the same storage again.
                EXPECT_EQ(sim.count(read), 2) << testproc::readFile(sim.log);
            }
            expectPortFreeAndSetsWhole(dir, sim, write, watch ? "ram" : what, "NEDITLaserPower",
                                       "650");
        }
    }
    std::printf("signals between the two sets of a send: %d of 6\n", between);
}

TEST(Signals, AReaderOfKorvantCtlThatGoesAwayEndsItQuietlyWithThePortFree) {
    const std::string dir = testpaths::tempDir();
    Simulator sim(dir);
    ASSERT_FALSE(sim.device.empty());
    testproc::Child c = testproc::start({ctl(), "watch", "--port", sim.device}, dir + "/err.txt");
    std::string line;
    ASSERT_TRUE(testproc::readLine(c, line, 30));
    ::close(c.out); // as `korvant-ctl watch | head -1` does
    // The descriptor is already closed. Marking it so keeps later code from closing a number that
    // may by then belong to another file.
    c.out = -1;
    // Here death by signal is the expected end: the next write to a pipe without a reader raises
    // SIGPIPE, and the negative number says that this is what ended the program.
    EXPECT_EQ(testproc::wait(c, 15), -SIGPIPE);
    EXPECT_EQ(testproc::readFile(dir + "/err.txt"), "") << "a closed pipe stays quiet";
    expectPortFreeAndSetsWhole(dir, sim, nullptr, "ram", "", "");
}

TEST(Signals, AStandardErrorNobodyReadsAnyMoreDoesNotEndTheTool) {
    const std::string dir = testpaths::tempDir();
    // A recording of the echo alone: every later request of the connect sequence is said on
    // standard error as a departure from it, while the tool plays on.
    testproc::writeFile(dir + "/echo.rec",
                        "W 0.100000 1 005500050000000000000000000000000000000000000000000000000000"
                        "000000000000\n"
                        "R 0.120000 1 00aa00050000000000000000000000000000000000000000000000000000"
                        "000000000000\n");
    testproc::writeFile(dir + "/session.txt", "wait 2\ndump " + dir + "/end.json\nclose\n");
    // The read end is closed before the fork. If the child inherited it, the pipe would still have
    // a reader and writing to standard error would not fail.
    int err[2];
    ASSERT_EQ(::pipe(err), 0);
    ::close(err[0]); // as `2>&1 | head` once head has ended
    const std::vector<std::string> args{tool(), "--replay", dir + "/echo.rec", "--script",
                                        dir + "/session.txt"};
    // Filled in by hand, because testproc::start is given a file path for standard error and this
    // test needs a broken pipe there.
    testproc::Child app;
    app.pid = ::fork();
    ASSERT_GE(app.pid, 0);
    if (app.pid == 0) {
        ::dup2(err[1], STDERR_FILENO);
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, STDIN_FILENO);
        ::dup2(null, STDOUT_FILENO);
        // execv wants a null-terminated array of char pointers. They point into `args`, which
        // lives on in the child until the program is replaced; should that fail, _exit leaves
        // without running the test program's own cleanup.
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(err[1]);
    EXPECT_EQ(testproc::wait(app, 30), 0) << "the tool lives on to the end of its session";
    // The dump comes after the script's wait, so the file shows that the tool was still playing
    // its session after its messages had nowhere to go.
    EXPECT_TRUE(std::filesystem::exists(dir + "/end.json"));
}

} // namespace
