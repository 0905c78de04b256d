// The video line the object casts, and the edges the sensor reports.
#include <gtest/gtest.h>

#include <algorithm>

#include "sim/sensor_model.h"
#include "sim_test_util.h"

using namespace sim;

namespace {

// Places an object on a simulated sensor and looks at it in two ways: through the brightness curve
// the model computes, and through the edge positions and count in its live reply. Curve limits are
// fractions of the ADC full scale, so one test fits profiles with different scales and pixel
// counts. The last tests cover the object itself: how it moves, how its edges are ordered and how
// a profile change rescales it. Each test builds its own model, so no state carries over.
struct LineCase {
    const char* profile;
    EdgeMode mode;
};
class VideoLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(VideoLine, IsLightOutsideTheShadowAndDarkInsideWithinTheAdcScale) {
    const LineCase c = GetParam();
    SensorModel model;
    ASSERT_TRUE(model.setProfile(c.profile));
    const SensorProfile& p = model.profile();
    // An object over the middle half of the line, in sub-pixel units.
    model.setObject(static_cast<std::uint16_t>(p.subPixels / 4),
                    static_cast<std::uint16_t>(p.subPixels * 3 / 4));
    model.setEdgeMode(c.mode);
    const Curve line = model.videoLine(0.0);
    const double full = p.adcFullScale;
    // A quarter of the line falls at sample 64 and three quarters next to 191, whatever the
    // sub-pixel count. With a single edge, the shadow runs from that edge to one end of the line.
    auto dark = [&](std::size_t i) {
        switch (c.mode) {
        case EdgeMode::None:
            return false;
        case EdgeMode::Two:
            return i > 64 && i < 191;
        case EdgeMode::OneLeft:
            return i > 64;
        case EdgeMode::OneRight:
            return i < 191;
        }
        return false;
    };
    for (std::size_t i = 0; i < kCurveSamples; ++i) {
        // No level is asserted where light turns to dark.
        if (i == 64 || i == 191 || i == 63 || i == 192) continue; // the edge samples
        EXPECT_LT(line[i], full) << i;
        // The gap between the limits keeps the two levels clearly apart. At full scale 1024, dark
        // is below 102.4 and light above 409.6; at 256 the limits are 25.6 and 102.4.
        if (dark(i)) {
            EXPECT_LT(line[i], 0.1 * full) << i;
        } else {
            EXPECT_GT(line[i], 0.4 * full) << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    ProfilesAndEdges, VideoLine,
    ::testing::Values(LineCase{"default", EdgeMode::Two}, LineCase{"default", EdgeMode::None},
                      LineCase{"default", EdgeMode::OneLeft},
                      LineCase{"default", EdgeMode::OneRight},
                      LineCase{"ccd1-old-adc256", EdgeMode::Two},       // ADC 256
                      LineCase{"ccd4", EdgeMode::Two},                  // 512 virtual pixels
                      LineCase{"ccd1-fw220", EdgeMode::Two},            // 2048 virtual pixels
                      LineCase{"ccd3-board100", EdgeMode::Two},         // 8192 sub-pixels
                      LineCase{"ccd103-board101", EdgeMode::OneLeft})); // unlisted count

TEST(VideoLine, HasSmallDeterministicNoise) {
    SensorModel a, b;
    a.setEdgeMode(EdgeMode::None);
    b.setEdgeMode(EdgeMode::None);
    // Two separate models must give identical curves, so the noise can't depend on the instance.
    EXPECT_EQ(a.videoLine(0.0), b.videoLine(0.0));
    const Curve line = a.videoLine(0.0);
    int differences = 0;
    for (std::size_t i = 1; i < kCurveSamples; ++i) {
        const int step = std::abs(line[i] - line[i - 1]);
        // The limit is 51.2, so neighbouring samples may differ by 51 but not by 52.
        EXPECT_LT(step, 0.05 * 1024) << i;
        differences += step > 0 ? 1 : 0;
    }
    EXPECT_GT(differences, 100); // not a flat line
}

TEST(VideoLine, FollowsTheLaserPower) {
    SensorModel model;
    model.setEdgeMode(EdgeMode::None);
    const int before = model.videoLine(0.0)[128];
    // Starts from the default set and changes only the first word, so the drop in brightness comes
    // from that word alone. A reading of 800 before would have to fall below 480.
    Words15 set1 = defaultSet1();
    set1[0] = 250;
    model.setRam(0, set1);
    EXPECT_LT(model.videoLine(0.0)[128], before * 0.6);
}

// A single edge is expected in both left and right, and no edge gives 0 in both. startDarker is
// checked only when the count is 1.
struct EdgeCase {
    EdgeMode mode;
    std::uint16_t count, left, right;
    bool startDarker; // mvstart < mvend
};
class EdgeReport : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(EdgeReport, GivesTheEdgeCountAndTellsTheSideOfASingleEdge) {
    const EdgeCase c = GetParam();
    SensorModel model;
    model.setObject(300, 700);
    model.setEdgeMode(c.mode);
    auto r = simtest::exchange(model, CMD_GETRAW, 0);
    EXPECT_EQ(simtest::liveWord(r, 0), c.left);
    EXPECT_EQ(simtest::liveWord(r, 1), c.right);
    EXPECT_EQ(simtest::liveWord(r, 7), c.count);
    // With one edge both positions are equal and can't tell its side. Words 8 and 9 can: a shadow
    // reaching the start of the line makes word 8 the smaller one.
    if (c.count == 1) {
        EXPECT_EQ(simtest::liveWord(r, 8) < simtest::liveWord(r, 9), c.startDarker);
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, EdgeReport,
                         ::testing::Values(EdgeCase{EdgeMode::Two, 2, 300, 700, false},
                                           EdgeCase{EdgeMode::None, 0, 0, 0, false},
                                           // Shadow from the left edge to the end of the line.
                                           EdgeCase{EdgeMode::OneLeft, 1, 300, 300, false},
                                           // Shadow from the start of the line to the right edge.
                                           EdgeCase{EdgeMode::OneRight, 1, 700, 700, true}));

TEST(Object, OscillatesAroundItsPlaceOnTheModelsClock) {
    SensorModel model;
    model.setObject(400, 600);
    // Amplitude 100 and period 8: the peak comes at 2.0 with 400 + 100 = 500 and the trough at 6.0
    // with 300. Both edges shift together, so the width stays 200.
    model.setOscillation(100, 8.0);
    EXPECT_EQ(model.objectAt(0.0).left, 400);
    EXPECT_EQ(model.objectAt(2.0).left, 500);
    EXPECT_EQ(model.objectAt(2.0).right, 700);
    EXPECT_EQ(model.objectAt(6.0).left, 300);
    model.stopOscillation();
    // Stopping returns the object to its set place and does not freeze it where it was.
    EXPECT_EQ(model.objectAt(2.0).left, 400);
}

TEST(Object, EdgesGivenInEitherOrderAreSorted) {
    SensorModel model;
    model.setObject(800, 100);
    EXPECT_EQ(model.object().left, 100);
    EXPECT_EQ(model.object().right, 800);
}

TEST(Profile, ChangeKeepsTheObjectAtTheSamePlaceOnTheLine) {
    SensorModel model;
    model.setObject(256, 768);
    ASSERT_TRUE(model.setProfile("ccd3-board100")); // 8192 sub-pixels
    // Both edges scale by 8192 / 1024 = 8, so 256 becomes 2048 and 768 becomes 6144, still a
    // quarter and three quarters of the line.
    EXPECT_EQ(model.object().left, 2048);
    EXPECT_EQ(model.object().right, 6144);
    // An unknown name is refused and leaves the current profile in force.
    EXPECT_FALSE(model.setProfile("nonsense"));
    EXPECT_EQ(model.profile().name, "ccd3-board100");
}

} // namespace
