// RunUserInterface, QuitUserInterface and the waits on the simulated back end.
#include "scripted_device.h"
#include "wait_loop.h"

#include "platform/com.h"
#include "platform/runtime.h"

#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Runs each test on the simulated back end, whose clock the tests expect to start at 0, and
// switches back to the real one afterwards so the choice does not leak into other tests.
class EventLoop : public ::testing::Test {
  protected:
    void SetUp() override { platform::UseSimulatedBackend(); }
    void TearDown() override { platform::UseRealBackend(); }
};

TEST_F(EventLoop, RunUserInterfaceReturnsTheQuitValueAndIdlesOnTheVirtualClock) {
    platform::SimAt(2.0, [] { QuitUserInterface(7); });
    EXPECT_EQ(RunUserInterface(), 7);
    EXPECT_DOUBLE_EQ(Timer(), 2.0);
}

TEST_F(EventLoop, QuitFromInsideANestedWaitEndsTheLoopOnceTheWaitHasUnwound) {
    bool nestedFinished = false;
    platform::SimAt(1.0, [&] {
        // The quit is requested first, yet the wait below must still run to its end before
        // RunUserInterface returns 3.
        QuitUserInterface(3);
        waitAsTheProgramDoes([] { return false; }, 0.5);
        nestedFinished = true;
    });
    EXPECT_EQ(RunUserInterface(), 3);
    EXPECT_TRUE(nestedFinished);
    // The nested wait starts at 1.0 and lasts 0.5, so the clock must have gone beyond 1.5.
    EXPECT_GT(Timer(), 1.5);
}

TEST_F(EventLoop, AQuitRequestedBeforeTheLoopRunsIsNotLost) {
    QuitUserInterface(5);
    EXPECT_EQ(RunUserInterface(), 5);
    // The second loop must return 6: the earlier 5 was used up by the first loop and must not end
    // this one at once.
    platform::SimAt(Timer() + 1.0, [] { QuitUserInterface(6); });
    EXPECT_EQ(RunUserInterface(), 6);
}

struct LoopProbe {
    int calls = 0;
};

void quitOnFrame(int port, int mask, void* self) {
    auto& probe = *static_cast<LoopProbe*>(self);
    ++probe.calls;
    char buf[36];
    ComRd(port, buf, 36);
    // Quitting with the call count makes the loop's return value show how many callbacks it took.
    if (mask & LWRS_RECEIVE) QuitUserInterface(probe.calls);
}

TEST_F(EventLoop, TheReceiveCallbackRunsFromTheEventLoop) {
    ScriptedDevice device;
    platform::SimAttachDevice(1, &device, "sim-1");
    ASSERT_EQ(OpenComConfig(1, "", 19200, COM_PARITY_NONE, 8, 1, 4096, 4096), 0);
    LoopProbe probe;
    ASSERT_EQ(InstallComCallback(1, LWRS_RECEIVE, 36, 0x55, quitOnFrame, &probe), 0);
    // The frame arrives at 0.4 and the callback threshold is 36 bytes, so one callback should end
    // the loop at exactly that time.
    device.queue(0.4, frameBytes());
    EXPECT_EQ(RunUserInterface(), 1);
    EXPECT_DOUBLE_EQ(Timer(), 0.4);
    // The device is a local object, so it is detached before it goes out of scope.
    platform::SimDetachAll();
}

TEST_F(EventLoop, PendingQtEventsAreDispatchedBeforeTheVirtualClockMoves) {
    bool fired = false;
    double firedAt = -1;
    QTimer::singleShot(0, [&] {
        fired = true;
        firedAt = Timer();
    });
    int passes = 0;
    // The limit of 100 passes turns a timer that never fires into a failed check instead of an
    // endless loop.
    while (!fired && passes < 100) {
        ProcessSystemEventsUntil(1.0);
        ++passes;
    }
    EXPECT_TRUE(fired);
    // Each pass may move the clock as far as 1.0, so a reading of 0 shows that the Qt timer was
    // served first.
    EXPECT_EQ(firedAt, 0.0);
}

} // namespace
