// The README's recipe, `korvant-sim --log sensor.log &` and then a program on its device, in
// both places it is typed: a script, where a background job's input is /dev/null, and an
// interactive shell, where the job shares the terminal without being in its foreground.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <pty.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "process.h"
#include "test_paths.h"

namespace {

std::string build(const std::string& program) {
    return testpaths::buildDir() + program;
}

// The sensor answers korvant-ctl, and the simulator is still there, neither ended nor stopped.
void expectServing(pid_t sim, const std::string& device, const std::string& dir) {
    const std::string errFile = dir + "/ctl.err";
    testproc::Child c =
        testproc::start({build("/src/korvant-ctl"), "info", "--port", device}, errFile);
    const std::string out = testproc::readAll(c, 30);
    EXPECT_EQ(testproc::wait(c, 10), 0) << testproc::readFile(errFile);
    EXPECT_NE(out.find("Echo Check - Line Ok!"), std::string::npos) << out;
    int status = 0;
    EXPECT_EQ(::waitpid(sim, &status, WNOHANG | WUNTRACED), 0)
        << "the simulator ended or was stopped: status " << status;
}

TEST(SimulatorRecipe, InAScriptItsInputIsDevNullAndItServesOnUntilKilled) {
    const std::string dir = testpaths::tempDir();
    // testproc gives a child without a pipe /dev/null as its input, as a script does.
    testproc::Child sim = testproc::start({build("/sim/korvant-sim"), "--log", dir + "/sensor.log"},
                                          dir + "/sim.err");
    std::string device;
    ASSERT_TRUE(testproc::readLine(sim, device, 10)) << testproc::readFile(dir + "/sim.err");
    // Reading /dev/null to its end is done at once; it must not end the simulator.
    for (int i = 0; i < 2; ++i) expectServing(sim.pid, device, dir);
    ::kill(sim.pid, SIGTERM); // kill %1
    EXPECT_EQ(testproc::wait(sim, 10), 0);
}

TEST(SimulatorRecipe, InTheBackgroundOfAnInteractiveShellItIsNotStoppedByItsTerminal) {
    const std::string dir = testpaths::tempDir();
    int terminal = -1;
    int out[2];
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    // The simulator's session has a terminal whose foreground is another process group, as a
    // shell's job started with & sees it.
    const pid_t sim = ::forkpty(&terminal, nullptr, nullptr, nullptr);
    ASSERT_GE(sim, 0);
    if (sim == 0) {
        const pid_t foreground = ::fork();
        if (foreground == 0) { // the shell's foreground job: waits
            ::setpgid(0, 0);
            ::pause();
            ::_exit(0);
        }
        ::setpgid(foreground, foreground);
        ::signal(SIGTTOU, SIG_IGN);
        ::tcsetpgrp(STDIN_FILENO, foreground);
        ::signal(SIGTTOU, SIG_DFL);
        // The job: its own group (forkpty made it one), not the terminal's foreground.
        ::dup2(out[1], STDOUT_FILENO);
        const std::string exe = build("/sim/korvant-sim");
        const std::string log = dir + "/sensor.log";
        std::vector<char*> argv{const_cast<char*>(exe.c_str()), const_cast<char*>("--log"),
                                const_cast<char*>(log.c_str()), nullptr};
        ::execv(exe.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    // Typed at the terminal before it looks: there for it to read, were it in the foreground.
    ASSERT_EQ(::write(terminal, "counters\n", 9), 9);
    testproc::Child reader;
    reader.out = out[0];
    std::string device;
    ASSERT_TRUE(testproc::readLine(reader, device, 10));
    expectServing(sim, device, dir);
    ::kill(sim, SIGHUP); // the terminal closed
    int status = 0;
    for (int i = 0; i < 500 && ::waitpid(sim, &status, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ::close(out[0]);
    ::close(terminal); // ends the waiting foreground group with a hang-up
}

} // namespace
