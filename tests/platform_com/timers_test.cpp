// Timers on the simulated clock.
#include "platform/runtime.h"
#include "platform/timers.h"
#include "platform/timing.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class Timers : public ::testing::Test {
  protected:
    void SetUp() override { platform::UseSimulatedBackend(); }
    void TearDown() override { platform::UseRealBackend(); }
};

// By 1.1 s the timer has fired at 0.25, 0.5, 0.75 and 1.0.
TEST_F(Timers, ARepeatingTimerFiresAtEachIntervalUntilStopped) {
    std::vector<double> at;
    const int id = StartTimer(0.25, [&] { at.push_back(Timer()); });
    ASSERT_GT(id, 0);
    platform::SimRunUntil(1.1);
    ASSERT_EQ(at.size(), 4u);
    for (std::size_t i = 0; i < at.size(); ++i) EXPECT_NEAR(at[i], 0.25 * (i + 1), 1e-9);
    StopTimer(id);
    EXPECT_FALSE(TimerActive(id));
    platform::SimRunUntil(3.0);
    EXPECT_EQ(at.size(), 4u);
}

TEST_F(Timers, ASingleShotFiresOnceAndATimerMayStopItselfOrStartAnother) {
    int once = 0, self = 0, second = 0;
    const int shot = StartSingleShot(0.5, [&] { ++once; });
    // Declared before the assignment because the callback captures it by reference to stop itself.
    // It first runs inside SimRunUntil, when the id is already stored.
    int repeating = 0;
    repeating = StartTimer(0.1, [&] {
        if (++self == 3) {
            StopTimer(repeating);
            // A single shot accepts a delay of 0, which StartTimer refuses as an interval.
            StartSingleShot(0, [&] { ++second; });
        }
    });
    platform::SimRunUntil(2.0);
    EXPECT_EQ(once, 1);
    EXPECT_FALSE(TimerActive(shot));
    EXPECT_EQ(self, 3);
    EXPECT_EQ(second, 1);
}

// An id of 0 means refusal; valid ids are positive. Switching the back end drops the running
// timer, so its old id is inactive and its callback does not run on the new clock.
TEST_F(Timers, BadIntervalsAreRefusedAndANewBackEndForgetsEveryTimer) {
    EXPECT_EQ(StartTimer(0, [] {}), 0);
    EXPECT_EQ(StartTimer(-1, [] {}), 0);
    EXPECT_EQ(StartSingleShot(-1, [] {}), 0);
    int fired = 0;
    const int id = StartTimer(0.1, [&] { ++fired; });
    platform::UseSimulatedBackend();
    EXPECT_FALSE(TimerActive(id));
    platform::SimRunUntil(1.0);
    EXPECT_EQ(fired, 0);
}

} // namespace
