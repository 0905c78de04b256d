// Finding the sensor and reconnecting by itself, with the tool as a process against
// korvant-sim and pseudo-terminals of the test's own: dead ones (nobody answers) and a busy
// one (held open by the test).
#include <gtest/gtest.h>

#include <QSerialPort>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <pty.h>
#include <sstream>
#include <string>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "process.h"
#include "sim_process.h"
#include "test_paths.h"

namespace fs = std::filesystem;

namespace {

std::string tool() {
    return testpaths::buildDir() + "/src/korvant-scope";
}

constexpr const char* kFirmware = "KORVANT LS-3 V3.21 (simulated)";

// korvant-sim on a pseudo-terminal, with its log; ended by PID.
using Simulator = testproc::SimProcess;

// A pseudo-terminal whose other end the test holds and never answers on.
class DeadPort {
  public:
    DeadPort() {
        termios raw{};
        ::cfmakeraw(&raw);
        char name[256] = {};
        if (::openpty(&master_, &slave_, name, &raw, nullptr) != 0) return;
        ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
        path = name;
    }
    ~DeadPort() {
        if (master_ >= 0) ::close(master_);
        if (slave_ >= 0) ::close(slave_);
    }
    DeadPort(const DeadPort&) = delete;
    DeadPort& operator=(const DeadPort&) = delete;

    // Commands of the 36-byte requests written to it so far.
    std::vector<int> requests() {
        char buf[4096];
        for (;;) {
            const ssize_t n = ::read(master_, buf, sizeof buf);
            if (n > 0) {
                received_.append(buf, static_cast<std::size_t>(n));
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            break;
        }
        std::vector<int> out;
        for (std::size_t at = 0; at + 36 <= received_.size(); at += 36)
            out.push_back((static_cast<unsigned char>(received_[at + 2]) << 8) |
                          static_cast<unsigned char>(received_[at + 3]));
        return out;
    }
    std::string path;

  private:
    int master_ = -1;
    int slave_ = -1;
    std::string received_;
};

std::string script(const std::string& dir, const std::string& text) {
    const std::string path = dir + "/session.txt";
    testproc::writeFile(path, text);
    return path;
}

using ToolRun = testproc::Run;

ToolRun runTool(const std::string& dir, const std::vector<std::string>& args) {
    std::vector<std::string> argv{tool()};
    argv.insert(argv.end(), args.begin(), args.end());
    return testproc::runToEnd(argv, dir + "/tool-stderr.txt", 90);
}

bool has(const std::string& out, const std::string& line) {
    return out.find(line + "\n") != std::string::npos;
}

} // namespace

TEST(SearchOnKorvantSim, FindsTheSensorBehindTwoDeadPortsAndABusyOneAndConnects) {
    const std::string dir = testpaths::tempDir();
    Simulator sim(dir, "sensor");
    ASSERT_FALSE(sim.device.empty());
    DeadPort dead1, dead2, held;
    ASSERT_FALSE(dead1.path.empty());
    ASSERT_FALSE(dead2.path.empty());
    ASSERT_FALSE(held.path.empty());
    // Busy: open in this process, as another program would hold it.
    QSerialPort busy;
    busy.setPortName(QString::fromStdString(held.path));
    ASSERT_TRUE(busy.open(QIODevice::ReadWrite)) << busy.errorString().toStdString();

    const std::string s = script(dir, "wait-status 15 Timeout-RS-232...\n"
                                      "click PANEL.BTNSearch\n"
                                      "wait-status 30 Sensor found on " +
                                          sim.device + "\nwait-status 15 " + kFirmware +
                                          "\n"
                                          "get PANEL.DropDCom\n"
                                          "get PANEL.TEXTStatus\n"
                                          "close\n");
    const ToolRun r = runTool(dir, {"--port", dead1.path, "--port", held.path, "--port", dead2.path,
                                    "--port", sim.device, "--script", s});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(has(r.out, "PANEL.DropDCom=4")) << r.out;
    EXPECT_TRUE(has(r.out, std::string("PANEL.TEXTStatus=") + kFirmware)) << r.out;
    // The echo check at start-up and the search's on port 1, the search's on port 3, then
    // the probe and the connect sequence on the sensor; nothing ever reached the busy port.
    EXPECT_EQ(dead1.requests(), (std::vector<int>{5, 5}));
    EXPECT_EQ(dead2.requests(), (std::vector<int>{5}));
    EXPECT_EQ(held.requests(), std::vector<int>{});
    EXPECT_EQ(sim.requests(),
              (std::vector<std::string>{"CMD_ECHO", "CMD_ECHO", "CMD_HARDWARE", "CMD_READRAM",
                                        "CMD_READRAM", "CMD_VERSION"}));
}

TEST(SearchOnKorvantSim, CancelLeavesThePortInUseOpenAsItWas) {
    const std::string dir = testpaths::tempDir();
    Simulator sim(dir, "sensor");
    ASSERT_FALSE(sim.device.empty());
    DeadPort dead1, dead2;
    const std::string s = script(dir, std::string("wait-status 15 Timeout-RS-232...\n"
                                                  "set PANEL.DropDCom 3\n"
                                                  "wait-status 15 ") +
                                          kFirmware +
                                          "\n"
                                          "click PANEL.BTNSearch\n"
                                          "wait-status 10 Searching for the sensor ...\n"
                                          "answer-popup no\n"
                                          "wait-status 10 " +
                                          kFirmware +
                                          "\n"
                                          "get PANEL.DropDCom\n"
                                          "click PANEL.BTNGet\n"
                                          "wait-status 10 Parameter-frame received! - Line Ok!\n"
                                          "close\n");
    const ToolRun r = runTool(
        dir, {"--port", dead1.path, "--port", dead2.path, "--port", sim.device, "--script", s});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(has(r.out, "PANEL.DropDCom=3")) << r.out;
    // Port 1 got the search's echo check before the cancel, port 2 nothing; the sensor's
    // port was open again as it was: no connect sequence, and Get went through it.
    EXPECT_EQ(dead1.requests(), (std::vector<int>{5, 5}));
    EXPECT_EQ(dead2.requests(), std::vector<int>{});
    EXPECT_EQ(sim.requests(),
              (std::vector<std::string>{"CMD_ECHO", "CMD_HARDWARE", "CMD_READRAM", "CMD_READRAM",
                                        "CMD_VERSION", "CMD_READRAM", "CMD_READRAM"}));
}

TEST(ReconnectOnKorvantSim, TheSameDeviceBackAfterAHangUpIsConnectedOnceByItself) {
    const std::string dir = testpaths::tempDir();
    Simulator first(dir, "first");
    ASSERT_FALSE(first.device.empty());
    // The path the tool knows the device by; the test points it at whichever simulator
    // plays the device.
    const std::string link = dir + "/sensor";
    fs::create_symlink(first.device, link);
    const std::string lost = "Port " + link + " lost - choose a port to reconnect";
    const std::string back = "Port " + link + " back - reconnected";
    const std::string firmwareB = "KORVANT LS-4 V3.21 (simulated)";
    const std::string s = script(dir, std::string("wait-status 15 ") + kFirmware +
                                          "\n"
                                          "get PANEL.TEXTStatus\n"
                                          "wait-status 30 " +
                                          lost +
                                          "\n"
                                          "get PANEL.TEXTStatus\n"
                                          "wait-status 30 " +
                                          back + "\nwait-status 15 " + firmwareB +
                                          "\n"
                                          "wait 2.5\n"
                                          "get PANEL.TEXTStatus\n"
                                          "close\n");
    testproc::Child c =
        testproc::start({tool(), "--port", link, "--script", s}, dir + "/tool-stderr.txt");
    std::string line;
    ASSERT_TRUE(testproc::readLine(c, line, 30)) << testproc::readFile(dir + "/tool-stderr.txt");
    EXPECT_EQ(line, std::string("PANEL.TEXTStatus=") + kFirmware);

    // The path leads nowhere while the device is away, so that a pseudo-terminal number
    // handed out again meanwhile (to another test) is not found through it.
    const auto pointAt = [&link](const std::string& target) {
        fs::create_symlink(target, link + ".new");
        fs::rename(link + ".new", link);
    };
    pointAt(dir + "/away");
    EXPECT_EQ(first.command("hangup").substr(0, 2), "ok");
    ASSERT_TRUE(testproc::readLine(c, line, 30)) << testproc::readFile(dir + "/tool-stderr.txt");
    EXPECT_EQ(line, "PANEL.TEXTStatus=" + lost);

    // The device comes back: another simulator, and the path leads to it again.
    Simulator second(dir, "second", {"--profile", "ccd4"});
    ASSERT_FALSE(second.device.empty());
    pointAt(second.device);

    ASSERT_TRUE(testproc::readLine(c, line, 60)) << testproc::readFile(dir + "/tool-stderr.txt");
    EXPECT_EQ(line, "PANEL.TEXTStatus=" + firmwareB);
    EXPECT_EQ(testproc::wait(c, 30), 0) << testproc::readFile(dir + "/tool-stderr.txt");
    // Once, and only the connect sequence: 2.5 s later nothing more had been asked.
    EXPECT_EQ(second.requests(),
              (std::vector<std::string>{"CMD_ECHO", "CMD_HARDWARE", "CMD_READRAM", "CMD_READRAM",
                                        "CMD_VERSION"}));
}
