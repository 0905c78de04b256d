// korvant-sim and the pty server on a real pseudo-terminal, driven by a plain client.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "process.h"
#include "sim/pty_server.h"
#include "sim/sensor_model.h"
#include "test_paths.h"

using namespace sim;

namespace {

// Guard against a broken simulator; no test asserts on how long anything takes.
constexpr int kGuardMs = 5000;

// korvant-sim as a child process with pipes on its standard input and output.
class SimProcess {
  public:
    // Starts the program with three pipes. When a pipe cannot be made, pid_ and the descriptors
    // stay -1, which the destructor takes as nothing to clean up. An exec that fails ends the
    // child with 127, so wait() reports it as an exit code.
    explicit SimProcess(std::vector<std::string> args) {
        int in[2], out[2], err[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0 || ::pipe(err) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(in[0], STDIN_FILENO);
            ::dup2(out[1], STDOUT_FILENO);
            ::dup2(err[1], STDERR_FILENO);
            // The originals must go after dup2. A child that kept in[1] would hold its own input
            // open and never see the end of it after closeStdin().
            for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) ::close(fd);
            std::vector<char*> argv;
            std::string exe = KORVANT_SIM_EXE;
            // execv wants pointers to writable characters, hence data(). The strings in exe and
            // args outlive the call, and the list must end with a null pointer.
            argv.push_back(exe.data());
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(exe.c_str(), argv.data());
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        ::close(err[1]);
        // The parent keeps only its own end of each pipe. With the child's write ends closed here,
        // reading reaches the end of the stream once the child is gone.
        stdin_ = in[1];
        stdout_ = out[0];
        stderr_ = err[0];
    }
    ~SimProcess() {
        // Kills a child that a failed assertion left running. After wait() the pid may belong to
        // another process, so reaped_ keeps it from being signalled.
        if (pid_ > 0 && !reaped_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        for (int fd : {stdin_, stdout_, stderr_})
            if (fd >= 0) ::close(fd);
    }
    pid_t pid() const { return pid_; }

    // One line of its standard output, or "" when none came within the guard time.
    std::string readLine() {
        // One read may bring half a line or several lines. The buffer is searched first, and what
        // follows the newline stays for the next call.
        for (;;) {
            auto nl = buffer_.find('\n');
            if (nl != std::string::npos) {
                std::string line = buffer_.substr(0, nl);
                buffer_.erase(0, nl + 1);
                return line;
            }
            struct pollfd p = {stdout_, POLLIN, 0};
            // A timeout, a poll error and the end of the stream all give "", so an empty answer
            // does not tell which it was.
            if (::poll(&p, 1, kGuardMs) <= 0) return {};
            char buf[512];
            ssize_t n = ::read(stdout_, buf, sizeof buf);
            if (n <= 0) return {};
            buffer_.append(buf, static_cast<std::size_t>(n));
        }
    }
    // Everything up to the end of the stream (call once the process has ended).
    std::string readAllStdout() { return buffer_ + drain(stdout_); }
    // Reads until every write end is closed, so it blocks while the child still runs.
    std::string readAllStderr() { return drain(stderr_); }
    void send(const std::string& line) {
        std::string l = line + "\n";
        ASSERT_EQ(::write(stdin_, l.data(), l.size()), static_cast<ssize_t>(l.size()));
    }
    // Sends a control line and returns its answer.
    std::string command(const std::string& line) {
        // Pairs a command with the next line of output. This holds only when earlier lines, the
        // device path first of all, have been read already.
        send(line);
        return readLine();
    }
    void closeStdin() {
        ::close(stdin_);
        // Keeps the destructor from closing the number a second time, when it may already stand
        // for another descriptor.
        stdin_ = -1;
    }
    // Blocks until the process has ended; its exit code, or -1 after a signal.
    int wait() {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        reaped_ = true;
        // Exit codes run from 0 to 255, so -1 cannot be mistaken for one.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

  private:
    static std::string drain(int fd) {
        std::string s;
        char buf[512];
        ssize_t n;
        while ((n = ::read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<std::size_t>(n));
        return s;
    }

    pid_t pid_ = -1;
    int stdin_ = -1, stdout_ = -1, stderr_ = -1;
    bool reaped_ = false;
    std::string buffer_;
};

// A hand-written client: opens the device in raw mode and exchanges frames.
class Client {
  public:
    explicit Client(const std::string& path) {
        // O_NOCTTY keeps the pseudo-terminal from becoming the controlling terminal of the test,
        // and O_CLOEXEC keeps it out of programs executed later.
        fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (fd_ < 0) return;
        // Without raw mode the terminal layer would echo, wait for line ends and translate or act
        // on some byte values, which breaks binary frames.
        struct termios t {};
        ::tcgetattr(fd_, &t);
        ::cfmakeraw(&t);
        ::cfsetispeed(&t, B19200);
        ::cfsetospeed(&t, B19200);
        ::tcsetattr(fd_, TCSANOW, &t);
    }
    ~Client() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool ok() const { return fd_ >= 0; }
    void write(const Frame& f) { ASSERT_EQ(::write(fd_, f.data(), f.size()), 36); }
    // Reads exactly n bytes, or fewer when the guard time passes or the line goes away.
    std::vector<std::uint8_t> read(std::size_t n) {
        std::vector<std::uint8_t> out;
        while (out.size() < n) {
            struct pollfd p = {fd_, POLLIN, 0};
            if (::poll(&p, 1, kGuardMs) <= 0) break;
            std::uint8_t buf[256];
            // Asks for no more than is still missing, so bytes of a following reply stay on the
            // line for the next call.
            ssize_t r = ::read(fd_, buf, std::min(sizeof buf, n - out.size()));
            if (r <= 0) break;
            out.insert(out.end(), buf, buf + r);
        }
        return out;
    }
    // Sends one request and waits for n bytes; a shorter result means that the reply did not come
    // in full, so callers check the size first.
    std::vector<std::uint8_t> exchange(std::uint16_t cmd, std::uint16_t arg, std::size_t n,
                                       const Words15& data = {}) {
        write(buildRequest(cmd, arg, data));
        return read(n);
    }
    // True when the other side went away: poll reports a hang-up or a read fails.
    bool lineGone() {
        struct pollfd p = {fd_, POLLIN, 0};
        // Silence for the whole guard time means the line is still there.
        if (::poll(&p, 1, kGuardMs) <= 0) return false;
        if (p.revents & (POLLHUP | POLLERR)) return true;
        std::uint8_t b;
        // Readable without a hang-up flag: a failed or empty read still counts as gone, whereas a
        // data byte is consumed and means that the line is alive.
        return ::read(fd_, &b, 1) <= 0;
    }

  private:
    int fd_ = -1;
};

// High byte first: the bytes 00 AA give 0x00AA. at() throws on a reply that is too short.
std::uint16_t word(const std::vector<std::uint8_t>& b, std::size_t off) {
    return static_cast<std::uint16_t>((b.at(off) << 8) | b.at(off + 1));
}

TEST(KorvantSim, PrintsTheDevicePathAndAnswersAnEchoFromAPlainClient) {
    SimProcess sim({});
    const std::string path = sim.readLine();
    ASSERT_EQ(path.rfind("/dev/", 0), 0u) << path;
    Client client(path);
    ASSERT_TRUE(client.ok()) << std::strerror(errno);
    auto reply = client.exchange(CMD_ECHO, 0, 36);
    ASSERT_EQ(reply.size(), 36u);
    // A reply opens with 00 AA, where a request has 00 55, so an echoed request would not pass.
    EXPECT_EQ(reply[0], 0x00);
    EXPECT_EQ(reply[1], 0xAA);
    EXPECT_EQ(word(reply, 2), CMD_ECHO);
    ::kill(sim.pid(), SIGTERM);
    // SIGTERM has to be handled as an orderly end; a child killed by the signal would give -1.
    EXPECT_EQ(sim.wait(), 0);
}

// One request and the shape of its answer. source goes into data word 0, a length of 0 means that
// no answer may come, and frame tells whether the reply starts with the sync and command words or
// is bare data.
struct WireCase {
    std::uint16_t command, argument, source;
    std::size_t length;
    bool frame;
};

TEST(KorvantSim, AnswersEveryCommandOfTheTableCorrectly) {
    const WireCase cases[] = {
        {CMD_ECHO, 0, 0, 36, true},        {CMD_HARDWARE, 0, 0, 36, true},
        {CMD_VERSION, 0, 0, 72, false},    {CMD_READRAM, 0, 0, 36, true},
        {CMD_READRAM, 1, 0, 36, true},     {CMD_WRITERAM, 0, 0, 0, false},
        {CMD_READEEPROM, 1, 0, 36, true},  {CMD_WRITEEEPROM, 1, 0, 0, false},
        {CMD_GETRAW, 0, 0, 36, true},      {CMD_DATA64, 0, 0, 128, false},
        {CMD_DATA64, 192, 1, 128, false},  {CMD_TEACH, 0, 0, 36, true},
        {CMD_RESETMAXMIN, 0, 0, 36, true}, {CMD_CALIB, 1, 0, 36, true},
        {CMD_CALIB, 0, 0, 36, true},       {CMD_AUTOTRACK, 3, 0, 36, true},
    };
    SimProcess sim({"--no-pace"});
    Client client(sim.readLine());
    ASSERT_TRUE(client.ok());
    for (const auto& c : cases) {
        SCOPED_TRACE(commandName(c.command));
        Words15 data{};
        data[0] = c.source;
        if (c.length == 0) {
            // No answer: the next read request's reply is the next thing on the line.
            client.write(buildRequest(c.command, c.argument, data));
            auto next = client.exchange(CMD_READRAM, c.argument, 36);
            ASSERT_EQ(next.size(), 36u);
            // Had the write command been answered, its reply would be read here instead, with
            // another command word.
            EXPECT_EQ(word(next, 2), CMD_READRAM);
            continue;
        }
        auto reply = client.exchange(c.command, c.argument, c.length, data);
        ASSERT_EQ(reply.size(), c.length);
        if (c.frame) {
            EXPECT_EQ(word(reply, 0), 0x00AA);
            EXPECT_EQ(word(reply, 2), c.command);
        }
        if (c.command == CMD_HARDWARE) {
            // The word at offset 4 of this reply goes with the profile: 3 for the default, 104 for
            // ccd104-new and 4 for ccd4 in the tests below.
            EXPECT_EQ(word(reply, 4), 3);
        }
        if (c.command == CMD_VERSION) {
            EXPECT_EQ(reply[1], 'K');
        }
    }
    const std::string counters = sim.command("counters");
    // Command 9 is CMD_DATA64, which stands in the table twice and is answered both times. Command
    // 1 is counted as requested once and never answered.
    EXPECT_NE(counters.find("req9=2 rep9=2"), std::string::npos) << counters;
    EXPECT_NE(counters.find("req1=1 rep1=0"), std::string::npos) << counters;
    EXPECT_EQ(sim.command("quit"), "ok bye");
    EXPECT_EQ(sim.wait(), 0);
}

TEST(KorvantSim, ControlChannelMovesTheObjectAndInjectsFaults) {
    SimProcess sim({});
    Client client(sim.readLine());
    ASSERT_TRUE(client.ok());
    EXPECT_EQ(sim.command("object 111 555"), "ok object 111 555");
    auto live = client.exchange(CMD_GETRAW, 0, 36);
    ASSERT_EQ(live.size(), 36u);
    // The live words start at byte 4, right after sync and command: left first, then right.
    EXPECT_EQ(word(live, 4), 111);
    EXPECT_EQ(word(live, 6), 555);
    // The answer repeats the fault with its defaults filled in and the value in decimal: 0x1234 is
    // 4660.
    EXPECT_EQ(sim.command("fault badsync value=0x1234"), "ok fault badsync count=1 value=4660");
    auto bad = client.exchange(CMD_ECHO, 0, 36);
    ASSERT_EQ(bad.size(), 36u);
    // The fault replaces the sync word, but the reply keeps its full 36 bytes.
    EXPECT_EQ(word(bad, 0), 0x1234);
    EXPECT_EQ(sim.command("profile ccd104-new"), "ok profile ccd104-new");
    auto hw = client.exchange(CMD_HARDWARE, 0, 36);
    ASSERT_EQ(hw.size(), 36u);
    EXPECT_EQ(word(hw, 4), 104);
    EXPECT_EQ(sim.command("nonsense").rfind("error: ", 0), 0u);
    sim.closeStdin(); // end of input ends it
    EXPECT_EQ(sim.wait(), 0);
}

TEST(KorvantSim, LogsOneLineForEachRequestAndReply) {
    const std::string log = testpaths::tempDir() + "/wire.log";
    {
        SimProcess sim({"--log", log, "--processing-ms", "1"});
        Client client(sim.readLine());
        ASSERT_TRUE(client.ok());
        ASSERT_EQ(client.exchange(CMD_ECHO, 0, 36).size(), 36u);
        ASSERT_EQ(client.exchange(CMD_DATA64, 64, 128).size(), 128u);
        ::kill(sim.pid(), SIGINT);
        // Waiting for the end comes before reading the log, so that the file is complete.
        EXPECT_EQ(sim.wait(), 0);
    }
    std::ifstream in(log);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    // Two exchanges with a request and a reply each make four lines, in the order of the wire.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_NE(lines[0].find(" REQ CMD_ECHO(5) arg=0 n=36 00 55 00 05"), std::string::npos);
    EXPECT_NE(lines[1].find(" REP CMD_ECHO(5) arg=0 n=36 00 AA 00 05"), std::string::npos);
    EXPECT_NE(lines[2].find(" REQ CMD_DATA64(9) arg=64 n=36"), std::string::npos);
    // A request is 36 bytes whatever it asks for; this reply is 128 bytes of data without a frame,
    // which the log marks as raw.
    EXPECT_NE(lines[3].find(" REP CMD_DATA64(9) arg=64 n=128"), std::string::npos);
    EXPECT_NE(lines[3].find("[raw]"), std::string::npos);
}

TEST(KorvantSim, HangUpFaultMakesTheDeviceGoAway) {
    SimProcess sim({});
    Client client(sim.readLine());
    ASSERT_TRUE(client.ok());
    // cmd=5 ties the fault to CMD_ECHO, so it waits for the request written next.
    EXPECT_EQ(sim.command("fault hangup cmd=5"), "ok fault hangup cmd=5 count=1");
    client.write(buildRequest(CMD_ECHO, 0));
    EXPECT_TRUE(client.lineGone());
    // The control channel outlives the line: the program still answers, and it counted the request
    // without a reply.
    EXPECT_NE(sim.command("counters").find("req5=1 rep5=0"), std::string::npos);
    ::kill(sim.pid(), SIGTERM);
    EXPECT_EQ(sim.wait(), 0);
}

TEST(KorvantSim, RefusesAMalformedParameterFileWithAClearMessage) {
    const std::string bad = testpaths::tempDir() + "/bad.dat";
    std::ofstream(bad) << "1\n2\nthree\n";
    SimProcess sim({"--params", bad});
    // The empty line comes from the end of the stream when the program exits, not from waiting out
    // the guard time.
    EXPECT_EQ(sim.readLine(), ""); // no device path: it never started serving
    EXPECT_EQ(sim.wait(), 1);
    EXPECT_NE(sim.readAllStderr().find(bad + ": line 3: not an unsigned decimal value"),
              std::string::npos);
}

// A command line, its exit code and a piece of text to look for. In the table, 2 stands for an
// option that is unknown or has a bad value, and 1 for a profile name that does not exist.
struct CliCase {
    std::vector<std::string> args;
    int exitCode;
    const char* output; // expected in stdout, or in stderr for a failure
};

TEST(KorvantSim, CommandLineOptionsAreCheckedAndDocumented) {
    const CliCase cases[] = {
        {{"--help"}, 0, "object LEFT RIGHT"},
        {{"--help"}, 0, "--processing-ms N"},
        {{"--help"}, 0, "--link PATH"},
        {{"--list-profiles"}, 0, "ccd103-board101"},
        {{"--bogus"}, 2, "unknown option '--bogus'"},
        {{"--profile", "nope"}, 1, "unknown profile 'nope'"},
        {{"--processing-ms", "-3"}, 2, "--processing-ms needs"},
    };
    for (const auto& c : cases) {
        SimProcess sim(c.args);
        // Output stays in the pipes after the child has ended, so it can be read after wait().
        const int code = sim.wait();
        EXPECT_EQ(code, c.exitCode) << c.args[0];
        const std::string text = c.exitCode == 0 ? sim.readAllStdout() : sim.readAllStderr();
        EXPECT_NE(text.find(c.output), std::string::npos) << c.args[0] << ":\n" << text;
    }
}

// ---- the pty server inside a process, as the demo runs it -------------------------------------

TEST(PtyServer, ServesTheModelOnAPseudoTerminalUntilStopped) {
    PtyServer server;
    ServerOptions o;
    o.profile = "ccd4";
    o.oscillate = true;
    // start() returns the device path, or an empty string with the reason in lastError().
    const std::string path = server.start(o);
    ASSERT_FALSE(path.empty()) << server.lastError();
    EXPECT_TRUE(server.running());
    {
        Client client(path);
        ASSERT_TRUE(client.ok());
        auto hw = client.exchange(CMD_HARDWARE, 0, 36);
        ASSERT_EQ(hw.size(), 36u);
        EXPECT_EQ(word(hw, 4), 4);
    }
    // A second client after the first one closed is served as well.
    {
        Client client(path);
        ASSERT_EQ(client.exchange(CMD_ECHO, 0, 36).size(), 36u);
    }
    double swing = 0;
    server.withModel([&](SensorModel& m, double) {
        // The model lives on between clients, so the request of the first one is still counted,
        // and only once.
        EXPECT_EQ(m.counters().requests[CMD_HARDWARE], 1u);
        // The oscillation: an eighth of the 512 sub-pixels at the quarter period.
        swing = m.objectAt(2.0).left - m.object().left;
    });
    // 512 / 8 = 64 sub-pixels away from the resting position. The time 2.0 is the quarter period,
    // where the swing is at its widest, so a full period takes 8 seconds.
    EXPECT_EQ(swing, 64);
    server.stop();
    EXPECT_FALSE(server.running());
    server.stop();                              // twice is harmless
    EXPECT_NE(::access(path.c_str(), F_OK), 0); // the device is gone
}

TEST(PtyServer, HangUpClosesThePseudoTerminal) {
    PtyServer server;
    const std::string path = server.start(ServerOptions{});
    ASSERT_FALSE(path.empty());
    Client client(path);
    ASSERT_TRUE(client.ok());
    // withModel() hands over the model and the server's present time, so the hang-up takes effect
    // at once.
    server.withModel([](SensorModel& m, double now) { m.hangUp(now); });
    EXPECT_TRUE(client.lineGone());
    EXPECT_TRUE(server.hungUp());
}

// A client that follows the link reaches this simulator's device or nothing: the link is gone
// before the line closes, so a pseudo-terminal number handed out again is never behind it.
TEST(PtyServer, ALinkLeadsToTheDeviceAndGoesBeforeTheLine) {
    const std::string dir = testpaths::tempDir();
    const std::string link = dir + "/sensor";
    // A link that points to nothing, as a simulator that was killed leaves behind. A check that
    // follows links would report no file here, yet the name is taken.
    ASSERT_EQ(::symlink("/dev/pts/left-by-a-killed-simulator", link.c_str()), 0);
    PtyServer server;
    ServerOptions o;
    o.linkPath = link;
    const std::string path = server.start(o);
    ASSERT_FALSE(path.empty()) << server.lastError();
    EXPECT_EQ(std::filesystem::read_symlink(link).string(), path); // the old one replaced
    // Opens through the link instead of the path, which proves that it leads to the served device.
    Client client(link);
    ASSERT_TRUE(client.ok());
    ASSERT_EQ(client.exchange(CMD_ECHO, 0, 36).size(), 36u);
    server.withModel([](SensorModel& m, double now) { m.hangUp(now); });
    // The order of the checks matters: once the client sees the line go, the link must already be
    // gone. Looking after stop() would not show which went first.
    EXPECT_TRUE(client.lineGone());
    EXPECT_FALSE(std::filesystem::is_symlink(link)) << "the line closed before its name went";
    server.stop();

    // Only a link is replaced.
    testproc::writeFile(link, "a file of the user's\n");
    // The same options again, now with a regular file under the link's name: start() must fail and
    // leave the content as it was.
    PtyServer second;
    EXPECT_TRUE(second.start(o).empty());
    EXPECT_EQ(second.lastError(), link + ": it is there and is no symbolic link");
    EXPECT_EQ(testproc::readFile(link), "a file of the user's\n");
}

TEST(KorvantSim, ItsLinkGoesWhenItEnds) {
    const std::string link = testpaths::tempDir() + "/sensor";
    SimProcess sim({"--link", link});
    // The path is printed only after the link exists, so reading this line is enough to wait for
    // it.
    const std::string device = sim.readLine();
    ASSERT_FALSE(device.empty()) << sim.readAllStderr();
    EXPECT_EQ(std::filesystem::read_symlink(link).string(), device);
    ::kill(sim.pid(), SIGTERM);
    EXPECT_EQ(sim.wait(), 0);
    EXPECT_FALSE(std::filesystem::is_symlink(link));
}

TEST(PtyServer, ReportsWhyItCannotStart) {
    PtyServer server;
    ServerOptions o;
    o.profile = "unknown-type";
    EXPECT_TRUE(server.start(o).empty());
    // The failed start leaves a message and a server that does not count as running.
    EXPECT_NE(server.lastError().find("unknown profile"), std::string::npos);
    EXPECT_FALSE(server.running());
}

} // namespace
