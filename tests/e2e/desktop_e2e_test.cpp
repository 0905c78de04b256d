// The tool on an X server of its own (Xvfb): what a desktop sees of its window, and Qt's own
// options on the command line.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "process.h"
#include "test_paths.h"
#include "xvfb.h"

namespace {
std::string tool() {
    return testpaths::buildDir() + "/src/korvant-scope";
}

// The line of `xwininfo -tree` for the window titled `title`, waiting until it is mapped.
std::string windowLine(const std::string& display, const std::string& title, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        const std::string tree =
            testproc::output({"/usr/bin/xwininfo", "-display", display, "-root", "-tree"});
        std::size_t at = tree.find("\"" + title + "\":");
        if (at != std::string::npos) {
            const std::size_t start = tree.rfind('\n', at) + 1;
            return tree.substr(start, tree.find('\n', at) - start);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return {};
}

// The tool on that display, with a session that keeps it open until it is stopped.
struct ToolOnDisplay {
    ToolOnDisplay(const std::string& display, std::vector<std::string> args) {
        const std::string dir = testpaths::tempDir();
        testproc::writeFile(dir + "/open.txt", "wait 120\nclose\n");
        std::vector<std::string> argv{tool()};
        argv.insert(argv.end(), args.begin(), args.end());
        argv.insert(argv.end(), {"--script", dir + "/open.txt"});
        testproc::EnvFor platform("QT_QPA_PLATFORM", "xcb");
        testproc::EnvFor screen("DISPLAY", display.c_str());
        child = testproc::start(argv, dir + "/stderr.txt");
    }
    ~ToolOnDisplay() { testproc::stop(child); }
    ToolOnDisplay(const ToolOnDisplay&) = delete;
    ToolOnDisplay& operator=(const ToolOnDisplay&) = delete;
    testproc::Child child;
};

std::string desktopEntryValue(const std::string& key) {
    const std::string entry =
        testproc::readFile(testpaths::sourceDir() + "/packaging/org.korvant.scope.desktop");
    std::smatch m;
    const std::regex line("(^|\n)" + key + "=([^\n]*)");
    return std::regex_search(entry, m, line) ? m[2].str() : std::string();
}
} // namespace

// A dock ties a window to its launcher by the window's class: the desktop entry names it.
TEST(DesktopWindow, TheWindowClassIsTheDesktopEntrysAndTheWindowHasAnIcon) {
    testproc::Xvfb x(1366, 768);
    ToolOnDisplay run(x.display(), {});
    const std::string line = windowLine(x.display(), "KORVANT-Scope", 30);
    ASSERT_FALSE(line.empty()) << "the main window was not mapped";
    const std::string wmClass = desktopEntryValue("StartupWMClass");
    ASSERT_FALSE(wmClass.empty()) << "the desktop entry has no StartupWMClass";
    // xwininfo shows the class as ("instance" "class").
    EXPECT_NE(line.find("\"" + wmClass + "\")"), std::string::npos) << line;
    const std::string id = line.substr(line.find_first_not_of(' '), line.find(" \""));
    const std::string icon = testproc::output(
        {"/usr/bin/xprop", "-display", x.display(), "-id", id, "-notype", "_NET_WM_ICON"});
    EXPECT_NE(icon.find("Icon (48 x 48)"), std::string::npos) << icon.substr(0, 200);
}

// Qt's own options are taken as every Qt program takes them.
TEST(DesktopWindow, QtsOwnOptionsAreTakenAndNotRefused) {
    testproc::Xvfb x(1366, 768);
    const std::vector<std::vector<std::string>> cases = {
        {"-style", "Windows", "-reverse"},
        {"-style=fusion", "--reverse"},
        {"-platform", "xcb", "-name", "korvant-line-3"},
        {"-qwindowgeometry", "900x700+10+10", "--style", "dark"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(args[0] + " " + args[1]);
        ToolOnDisplay run(x.display(), args);
        EXPECT_FALSE(windowLine(x.display(), "KORVANT-Scope", 30).empty())
            << testproc::readFile(testpaths::tempDir() + "/stderr.txt");
    }
}

// The password from standard input: only its salted hash reaches the settings file, and the
// operator's tool started on that file has its write controls dimmed.
TEST(OperatorMode, ThePasswordIsKeptOnlyAsAHashAndTheOperatorsToolIsLocked) {
    const std::string dir = testpaths::tempDir();
    const std::string settings = dir + "/operator.ini";
    const std::string password = "Kv-7t!plant floor";
    for (int round = 0; round < 2; ++round) {
        testproc::Child c = testproc::start(
            {tool(), "--settings", settings, "--set-engineer-password"}, dir + "/err.txt", true);
        testproc::writeLine(c, password);
        close(c.in);
        c.in = -1;
        ASSERT_EQ(testproc::wait(c, 60), 0) << testproc::readFile(dir + "/err.txt");
    }
    const std::string text = testproc::readFile(settings);
    EXPECT_EQ(text.find(password), std::string::npos) << text;
    EXPECT_EQ(text.find("plant"), std::string::npos) << text;
    EXPECT_NE(text.find("engineer_password=\"pbkdf2-sha256$600000$"), std::string::npos) << text;

    // An empty line sets nothing.
    testproc::Child empty = testproc::start(
        {tool(), "--settings", settings, "--set-engineer-password"}, dir + "/err.txt", true);
    testproc::writeLine(empty, "");
    close(empty.in);
    empty.in = -1;
    EXPECT_EQ(testproc::wait(empty, 60), 2);
    EXPECT_EQ(testproc::readFile(settings), text);

    testproc::writeFile(dir + "/s.txt", "dump " + dir + "/dump.json\nclose\n");
    testproc::EnvFor offscreen("QT_QPA_PLATFORM", "offscreen");
    for (const bool operatorMode : {true, false}) {
        SCOPED_TRACE(operatorMode);
        std::vector<std::string> argv{tool(), "--settings", settings, "--script", dir + "/s.txt"};
        if (operatorMode) argv.push_back("--operator");
        testproc::Child run = testproc::start(argv, dir + "/e.txt");
        testproc::readAll(run, 60);
        ASSERT_EQ(testproc::wait(run, 10), 0) << testproc::readFile(dir + "/e.txt");
        const std::string dump = testproc::readFile(dir + "/dump.json");
        const std::size_t send = dump.find("\"BTNSend\"");
        ASSERT_NE(send, std::string::npos);
        const std::string entry = dump.substr(send, dump.find('}', send) - send);
        EXPECT_NE(entry.find(operatorMode ? "\"dimmed\": true" : "\"dimmed\": false"),
                  std::string::npos)
            << entry;
    }
}
