// The tool on an X server of its own (Xvfb): what a desktop sees of its window, and Qt's own
// options on the command line.
#include <gtest/gtest.h>

#include <QImage>

#include <chrono>
#include <filesystem>
#include <poll.h>
#include <pty.h>
#include <regex>
#include <string>
#include <sys/wait.h>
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

namespace {
// xwininfo's "WIDTHxHEIGHT+X+Y" of the window's line.
QSize windowSize(const std::string& line) {
    std::smatch m;
    const std::regex size(R"(\)\s+(\d+)x(\d+)\+)");
    if (!std::regex_search(line, m, size)) return {};
    return {std::stoi(m[1].str()), std::stoi(m[2].str())};
}

// The smallest size the window asks of the window manager.
QSize minimumHint(const std::string& display, const std::string& line) {
    const std::string id = line.substr(line.find_first_not_of(' '), line.find(" \""));
    const std::string hints =
        testproc::output({"/usr/bin/xprop", "-display", display, "-id", id, "WM_NORMAL_HINTS"});
    std::smatch m;
    const std::regex min(R"(minimum size: (\d+) by (\d+))");
    if (!std::regex_search(hints, m, min)) return {};
    return {std::stoi(m[1].str()), std::stoi(m[2].str())};
}

// Whether a row near the bottom of the shot is the status line's sunken frame: a dark line
// across nearly the whole width.
bool statusLineFrameShown(const QImage& shot, int scale) {
    for (int y = shot.height() - 1; y > shot.height() - 40 * scale; --y) {
        int dark = 0;
        for (int x = 10 * scale; x < shot.width() - 10 * scale; ++x)
            dark += qGray(shot.pixel(x, y)) < 200 ? 1 : 0;
        if (dark > (shot.width() - 20 * scale) * 9 / 10) return true;
    }
    return false;
}

struct Shot {
    QSize window;
    QSize minimum;
    QImage image;
};

// The demo on a screen of its own, with Qt's window geometry option where given, and a
// screenshot of its window.
Shot shotOf(int width, int height, const char* scale, const std::string& geometry) {
    testproc::Xvfb x(width, height);
    testproc::EnvFor factor("QT_SCALE_FACTOR", scale);
    const std::string dir = testpaths::tempDir();
    const std::string png = dir + "/shot-" + std::to_string(width) + "-" + scale +
                            (geometry.empty() ? "" : "-" + geometry) + ".png";
    // A shot every quarter second: the window takes a size from the window system a moment
    // after it is shown, and the one wanted is the shot of the window as it stands.
    std::string session;
    for (int i = 0; i < 360; ++i) session += "screenshot " + png + "\nwait 0.25\n";
    testproc::writeFile(dir + "/shot.txt", session + "close\n");
    std::vector<std::string> argv{tool(), "--demo", "--script", dir + "/shot.txt"};
    if (!geometry.empty()) argv.insert(argv.end(), {"-qwindowgeometry", geometry});
    testproc::EnvFor platform("QT_QPA_PLATFORM", "xcb");
    testproc::EnvFor screen("DISPLAY", x.display().c_str());
    testproc::Child child = testproc::start(argv, dir + "/stderr.txt");
    Shot out;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(80);
    while (std::chrono::steady_clock::now() < end) {
        const std::string line = windowLine(x.display(), "KORVANT-Scope", 30);
        if (line.empty()) break; // never shown, or gone
        out.window = windowSize(line);
        out.minimum = minimumHint(x.display(), line);
        if (out.image.load(QString::fromStdString(png)) && out.image.size() == out.window) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    testproc::stop(child);
    return out;
}
} // namespace

// A 1366 x 768 screen at scale 1 and a 2560 x 1440 one at scale 2 (1280 x 720 to Qt): the
// window fits, its smallest size fits, and the status line at its bottom is shown whole.
TEST(DesktopWindow, TheWindowAndItsSmallestSizeFitTheScreenAtScaleOneAndTwo) {
    const struct {
        int width, height;
        const char* scale;
        int factor;
    } cases[] = {{1366, 768, "1", 1}, {2560, 1440, "2", 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scale);
        const Shot s = shotOf(c.width, c.height, c.scale, "");
        ASSERT_FALSE(s.image.isNull()) << "no screenshot";
        EXPECT_LE(s.window.width(), c.width);
        EXPECT_LE(s.window.height(), c.height);
        ASSERT_TRUE(s.minimum.isValid());
        EXPECT_LE(s.minimum.width(), c.width);
        EXPECT_LE(s.minimum.height(), c.height - 60 * c.factor); // room for panels and a title
        EXPECT_EQ(s.image.size(), s.window);
        EXPECT_TRUE(statusLineFrameShown(s.image, c.factor));
    }
}

// Qt's window geometry option sizes the window as a person's resize would: larger, smaller
// than its smallest size (it then scrolls), and the file's size when none is given.
TEST(DesktopWindow, TheWindowTakesTheSizeItIsGiven) {
    for (const char* geometry : {"1300x760", "720x480"}) {
        SCOPED_TRACE(geometry);
        const Shot s = shotOf(1366, 768, "1", geometry);
        ASSERT_FALSE(s.image.isNull()) << "no screenshot";
        const std::string g = geometry;
        const QSize wanted(std::stoi(g.substr(0, g.find('x'))),
                           std::stoi(g.substr(g.find('x') + 1)));
        EXPECT_EQ(s.window, wanted);
        EXPECT_EQ(s.image.size(), wanted);
    }
}

namespace {
// Reads what the terminal shows until `text` appears (true) or `seconds` pass.
bool terminalShows(int terminal, std::string& seen, const std::string& text, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (seen.find(text) == std::string::npos && std::chrono::steady_clock::now() < end) {
        pollfd p{terminal, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        char buf[256];
        const ssize_t n = ::read(terminal, buf, sizeof buf);
        if (n <= 0) break;
        seen.append(buf, static_cast<std::size_t>(n));
    }
    return seen.find(text) != std::string::npos;
}

// --set-engineer-password on a terminal: the tool's own prompts, what is typed not echoed.
int setPasswordOnATerminal(const std::string& settings, const std::string& first,
                           const std::string& second, std::string& seen) {
    int terminal = -1;
    const pid_t child = ::forkpty(&terminal, nullptr, nullptr, nullptr);
    if (child < 0) return -1;
    if (child == 0) {
        const std::string exe = tool();
        ::execl(exe.c_str(), exe.c_str(), "--settings", settings.c_str(), "--set-engineer-password",
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    if (terminalShows(terminal, seen, "Engineer password: ", 30))
        (void)!::write(terminal, (first + "\n").c_str(), first.size() + 1);
    if (terminalShows(terminal, seen, "The same once more: ", 30))
        (void)!::write(terminal, (second + "\n").c_str(), second.size() + 1);
    terminalShows(terminal, seen, "\nkorvant-scope:", 30);
    int status = 0;
    for (int i = 0; i < 3000 && ::waitpid(child, &status, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ::close(terminal);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
} // namespace

TEST(OperatorMode, OnATerminalThePasswordIsAskedTwiceWithoutEcho) {
    const std::string dir = testpaths::tempDir();
    const std::string settings = dir + "/tty.ini";
    std::string seen;
    EXPECT_EQ(setPasswordOnATerminal(settings, "Tty-secret 1", "Tty-secret 2", seen), 2);
    EXPECT_NE(seen.find("the two passwords differ; nothing changed"), std::string::npos) << seen;
    EXPECT_EQ(seen.find("Tty-secret"), std::string::npos) << "echoed: " << seen;
    EXPECT_FALSE(std::filesystem::exists(settings) &&
                 testproc::readFile(settings).find("engineer_password") != std::string::npos);
    seen.clear();
    EXPECT_EQ(setPasswordOnATerminal(settings, "Tty-secret 1", "Tty-secret 1", seen), 0) << seen;
    EXPECT_EQ(seen.find("Tty-secret"), std::string::npos) << "echoed: " << seen;
    const std::string text = testproc::readFile(settings);
    EXPECT_NE(text.find("pbkdf2-sha256$"), std::string::npos) << text;
    EXPECT_EQ(text.find("Tty-secret"), std::string::npos) << text;
}
