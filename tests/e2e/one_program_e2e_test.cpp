// One program per sensor: while korvant-ctl or the tool holds a port, a second program that
// opens the same device under another name (a symbolic link, as /dev/serial/by-id gives) is
// refused with "Cannot open port", and the first one's run goes on untouched.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "process.h"
#include "sim_process.h"
#include "test_paths.h"

namespace {

std::string build(const std::string& program) {
    return testpaths::buildDir() + program;
}

int runToEnd(const std::vector<std::string>& argv, const std::string& errFile, std::string* err) {
    const testproc::Run run = testproc::runToEnd(argv, errFile, 30);
    *err = run.err;
    return run.code;
}

TEST(OneProgramPerSensor, ASecondProgramIsRefusedUnderEveryNameOfTheDeviceWhileTheFirstRuns) {
    const std::string dir = testpaths::tempDir();
    testproc::SimProcess sim(dir);
    ASSERT_FALSE(sim.device.empty());
    const std::string link = dir + "/by-id-sensor";
    std::filesystem::create_symlink(sim.device, link);

    // The first program: a watch that runs until it is told to stop.
    testproc::Child first = testproc::start(
        {build("/src/korvant-ctl"), "watch", "--port", sim.device}, dir + "/first.err");
    std::string line;
    ASSERT_TRUE(testproc::readLine(first, line, 30)) << testproc::readFile(dir + "/first.err");

    for (const std::string& name : {sim.device, link}) {
        SCOPED_TRACE(name);
        std::string err;
        EXPECT_EQ(
            runToEnd({build("/src/korvant-ctl"), "info", "--port", name}, dir + "/ctl.err", &err),
            4);
        EXPECT_EQ(err, "korvant-ctl: cannot open " + name + ": Cannot open port\n");
        // The tool says the same in its status line and runs on with the port closed.
        testproc::writeFile(dir + "/session.txt", "wait-status 20 Cannot open port\nclose\n");
        EXPECT_EQ(runToEnd({build("/src/korvant-scope"), "--port", name, "--script",
                            dir + "/session.txt"},
                           dir + "/tool.err", &err),
                  0)
            << err;
    }
    // The first one never noticed: its frames keep coming, with no time-out.
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(testproc::readLine(first, line, 5)) << testproc::readFile(dir + "/first.err");
    testproc::stop(first);
    EXPECT_EQ(testproc::readFile(dir + "/first.err"), "");

    // Once it has ended, the link opens.
    std::string err;
    EXPECT_EQ(runToEnd({build("/src/korvant-ctl"), "info", "--port", link}, dir + "/ctl.err", &err),
              0)
        << err;
}

TEST(OneProgramPerSensor, TheToolHoldingThePortRefusesKorvantCtlThroughALink) {
    const std::string dir = testpaths::tempDir();
    testproc::SimProcess sim(dir);
    ASSERT_FALSE(sim.device.empty());
    const std::string link = dir + "/sensor-link";
    std::filesystem::create_symlink(sim.device, link);
    testproc::writeFile(dir + "/session.txt",
                        "wait-status 20 KORVANT LS-3 V3.21 (simulated)\nclick PANEL.BTNRun\n"
                        "get PANEL.BTNRun\nwait 120\n");
    testproc::Child tool = testproc::start(
        {build("/src/korvant-scope"), "--port", sim.device, "--script", dir + "/session.txt"},
        dir + "/tool.err");
    std::string line;
    ASSERT_TRUE(testproc::readLine(tool, line, 30)) << testproc::readFile(dir + "/tool.err");
    std::string err;
    EXPECT_EQ(runToEnd({build("/src/korvant-ctl"), "watch", "--port", link, "--count", "1"},
                       dir + "/ctl.err", &err),
              4);
    EXPECT_EQ(err, "korvant-ctl: cannot open " + link + ": Cannot open port\n");
    const std::size_t before = sim.requests().size();
    ASSERT_FALSE(testproc::readFile(dir + "/tool.err").find("Timeout") != std::string::npos);
    // The run goes on.
    for (int i = 0; i < 500 && sim.requests().size() < before + 10; ++i)
        testproc::readLine(tool, line, 0.01);
    EXPECT_GE(sim.requests().size(), before + 10);
    testproc::stop(tool);
}

} // namespace
