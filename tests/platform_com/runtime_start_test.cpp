// InitRuntime / CloseRuntime and the real-time event loop. Each test makes its own
// application object, so this binary runs without the shared Qt test main.
#include "wait_loop.h"

#include "platform/core_ports.h"
#include "platform/runtime.h"
#include "platform/ui.h"

#include <QApplication>
#include <QStyle>
#include <QTimer>
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

namespace {

// Sets environment variables for one test and puts the old values back.
class EnvGuard {
  public:
    // The old value is saved before the change; a null `value` unsets the variable.
    void set(const char* name, const char* value) {
        remember(name);
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~EnvGuard() {
        for (const auto& [name, value] : saved_) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }

  private:
    // Keeps the value from before the first change: if a test sets a name twice, the second call
    // returns early and the destructor still restores the original.
    void remember(const char* name) {
        if (saved_.count(name)) return;
        const char* old = std::getenv(name);
        // Copied into a string because setenv and unsetenv may invalidate getenv's pointer. An
        // empty optional means the variable was unset, which differs from being set to "".
        saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    std::map<std::string, std::optional<std::string>> saved_;
};

struct NoDisplayCase {
    const char* name;
    const char* platform; // QT_QPA_PLATFORM, or null for unset
};

class RuntimeWithoutDisplay : public ::testing::TestWithParam<NoDisplayCase> {};

// Qt aborts the process when it cannot start a platform plugin, so getting a return value at all
// shows that InitRuntime caught the missing display beforehand.
TEST_P(RuntimeWithoutDisplay, InitRuntimeFailsWithAReasonInsteadOfAborting) {
    EnvGuard env;
    env.set("DISPLAY", nullptr);
    env.set("WAYLAND_DISPLAY", nullptr);
    env.set("QT_QPA_PLATFORM", GetParam().platform);
    int argc = 1;
    char name[] = "korvant-scope";
    char* argv[] = {name, nullptr};
    testing::internal::CaptureStderr();
    EXPECT_EQ(InitRuntime(argc, argv), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(QCoreApplication::instance(), nullptr);
    EXPECT_NE(err.find("display"), std::string::npos) << err;
    // Exactly one newline: the reason is a single line with no other output beside it.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

INSTANTIATE_TEST_SUITE_P(Platforms, RuntimeWithoutDisplay,
                         ::testing::Values(NoDisplayCase{"Unset", nullptr},
                                           NoDisplayCase{"Empty", ""}, NoDisplayCase{"Xcb", "xcb"},
                                           NoDisplayCase{"XcbWithOptions", "xcb:nograb"}),
                         [](const auto& tc) { return std::string(tc.param.name); });

// Members are destroyed after TearDown, so the environment is restored once the application is
// gone, and argc and argv, which Qt requires to stay valid as long as the application exists,
// outlive it.
class Runtime : public ::testing::Test {
  protected:
    void SetUp() override {
        // Has to precede InitRuntime, because Qt chooses its platform when the application is
        // created.
        env.set("QT_QPA_PLATFORM", "offscreen");
        ASSERT_EQ(InitRuntime(argc, argv), 1);
        platform::UseRealBackend();
    }
    void TearDown() override { CloseRuntime(); }

    EnvGuard env;
    int argc = 1;
    char name[16] = "korvant-scope";
    char* argv[2] = {name, nullptr};
};

TEST_F(Runtime, InitRuntimeMakesAFusionApplicationThatOnlyQuitUserInterfaceEnds) {
    ASSERT_NE(qobject_cast<QApplication*>(QCoreApplication::instance()), nullptr);
    EXPECT_EQ(QApplication::style()->name().toLower(), "fusion");
    EXPECT_FALSE(QApplication::quitOnLastWindowClosed());
}

// The second InitRuntime also shows that the runtime can be started twice in one process.
TEST_F(Runtime, CloseRuntimeDeletesTheApplication) {
    CloseRuntime();
    EXPECT_EQ(QCoreApplication::instance(), nullptr);
    ASSERT_EQ(InitRuntime(argc, argv), 1); // for TearDown
}

TEST_F(Runtime, RunUserInterfaceReturnsTheValueGivenToQuitUserInterface) {
    QTimer::singleShot(1, [] { QuitUserInterface(4); });
    EXPECT_EQ(RunUserInterface(), 4);
}

TEST_F(Runtime, QuitFromANestedWaitEndsTheLoopAfterTheWaitHasUnwound) {
    bool nestedFinished = false;
    QTimer::singleShot(0, [&] {
        // The quit is requested before the nested wait of 0.05 s. The flag is set only if the rest
        // of this handler ran, and the value 9 has to survive the wait.
        QuitUserInterface(9);
        waitAsTheProgramDoes([] { return false; }, 0.05);
        nestedFinished = true;
    });
    EXPECT_EQ(RunUserInterface(), 9);
    EXPECT_TRUE(nestedFinished);
}

TEST_F(Runtime, SimAtAndSimRunUntilAlsoWorkOnTheSteadyClock) {
    bool ran = false;
    const double start = Timer();
    platform::SimAt(start + 0.02, [&] { ran = true; });
    platform::SimRunUntil(start + 0.05);
    EXPECT_TRUE(ran);
    EXPECT_GE(Timer(), start + 0.05);
    platform::SimAt(Timer() + 0.01, [] { QuitUserInterface(2); });
    EXPECT_EQ(RunUserInterface(), 2);
}

TEST_F(Runtime, AWaitReturnsOnTheFirstEventBeforeItsDeadline) {
    bool fired = false;
    QTimer::singleShot(20, Qt::PreciseTimer, [&] { fired = true; });
    // The limit is far beyond the 20 ms timer, so a wait that slept to its deadline would fail on
    // elapsed time; the bound on passes catches one that spins.
    const WaitResult w = waitAsTheProgramDoes([&] { return fired; }, 30.0);
    EXPECT_TRUE(fired);
    EXPECT_LT(w.elapsed, 30.0);
    EXPECT_LE(w.passes, 20);
}

TEST_F(Runtime, AWaitWhoseDeadlineHasPassedStillDispatchesWhatIsPending) {
    bool fired = false;
    QTimer::singleShot(0, [&] { fired = true; });
    ProcessSystemEventsUntil(Timer() - 1.0);
    EXPECT_TRUE(fired);
}

// Digit runs compare as numbers, so COM9 precedes COM10. The two /dev/ttyUSB2 entries keep their
// input order. The full path does not decide: COM10 precedes /dev/ttyS0 although '/' sorts before
// 'C'.
TEST_F(Runtime, DiscoveredPortsComeInNaturalNameOrder) {
    const std::vector<platform::ComPortEntry> found = {
        {"/dev/ttyUSB10", "ten"},
        {"/dev/ttyS1", "s1"},
        {"/dev/ttyUSB2", "two"},
        {"/dev/ttyS0", "s0"},
        {"/dev/pts/3", "pty"},
        {"COM10", ""},
        {"COM9", ""},
        {"/dev/ttyUSB2", "second"},
    };
    std::vector<std::string> order;
    for (const auto& p : platform::SortComPorts(found))
        order.push_back(p.device + " " + p.description);
    EXPECT_EQ(order, (std::vector<std::string>{"/dev/pts/3 pty", "COM9 ", "COM10 ", "/dev/ttyS0 s0",
                                               "/dev/ttyS1 s1", "/dev/ttyUSB2 two",
                                               "/dev/ttyUSB2 second", "/dev/ttyUSB10 ten"}));
    // What the machine has comes in that order too.
    const auto ports = platform::DiscoverComPorts();
    // Compares neighbours with the later one first, so equal names pass; with fewer than two ports
    // nothing is checked.
    for (std::size_t i = 1; i < ports.size(); ++i)
        EXPECT_FALSE(
            platform::core::naturalLess(platform::core::portDisplayName(ports[i].device),
                                        platform::core::portDisplayName(ports[i - 1].device)))
            << ports[i - 1].device << " before " << ports[i].device;
}

} // namespace
