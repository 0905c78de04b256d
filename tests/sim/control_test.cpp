// The control channel's commands and their effect on the model.
#include <gtest/gtest.h>

#include "sim/control.h"
#include "sim_test_util.h"

using namespace sim;

namespace {

// The setting is read back through a GETRAW exchange, so the test covers the way from command to
// sensor reply. With one right edge, word 0 carries 480, the second number of the object line, and
// word 7 an edge count of 1. Without a side, "edges one" means left.
TEST(Control, ObjectAndEdgesChangeWhatTheSensorReports) {
    SensorModel model;
    EXPECT_EQ(runControlLine(model, "object 120 480", 0).text, "ok object 120 480");
    EXPECT_TRUE(runControlLine(model, "edges one right", 0).ok);
    auto r = simtest::exchange(model, CMD_GETRAW, 0);
    EXPECT_EQ(simtest::liveWord(r, 0), 480);
    EXPECT_EQ(simtest::liveWord(r, 7), 1);
    EXPECT_TRUE(runControlLine(model, "edges none", 0).ok);
    EXPECT_EQ(model.edgeMode(), EdgeMode::None);
    EXPECT_TRUE(runControlLine(model, "edges one", 0).ok);
    EXPECT_EQ(model.edgeMode(), EdgeMode::OneLeft);
}

TEST(Control, FaultLineInjectsTheFaultAndClearRemovesIt) {
    SensorModel model;
    auto res = runControlLine(model, "fault short cmd=8 count=2 bytes=10", 0);
    EXPECT_EQ(res.text, "ok fault short cmd=8 count=2 bytes=10");
    // Asserted before the element is read; the second fault is then appended at index 1.
    ASSERT_EQ(model.faults().size(), 1u);
    EXPECT_EQ(*model.faults()[0].command, CMD_GETRAW);
    EXPECT_TRUE(runControlLine(model, "fault delay ms=250 always", 0).ok);
    // The command takes milliseconds and the model keeps seconds: 250 becomes 0.25.
    EXPECT_DOUBLE_EQ(model.faults()[1].delay, 0.25);
    EXPECT_TRUE(model.faults()[1].always);
    EXPECT_TRUE(runControlLine(model, "fault clear", 0).ok);
    EXPECT_TRUE(model.faults().empty());
}

// Two requests, one of them answered: command 1 counts a request without a reply, command 5 one of
// each. The whole line is compared, so the order of the fields is fixed as well.
TEST(Control, CountersLineListsRequestsAndRepliesPerCommand) {
    SensorModel model;
    simtest::exchange(model, CMD_ECHO, 0);
    simtest::exchange(model, CMD_WRITERAM, 0);
    EXPECT_EQ(runControlLine(model, "counters", 0).text,
              "counters req1=1 rep1=0 req5=1 rep5=1 dropped=0 partial=0 unknown=0 faults=0");
}

TEST(Control, HangupAndProfileAndSetActOnTheModel) {
    SensorModel model;
    EXPECT_TRUE(runControlLine(model, "profile ccd104-new", 0).ok);
    EXPECT_EQ(model.profile().ccdType, 104);
    EXPECT_TRUE(runControlLine(model, "set processing-ms 7", 0).ok);
    // Given in milliseconds and kept in seconds, so 7 becomes 0.007.
    EXPECT_DOUBLE_EQ(model.options().processingTime, 0.007);
    EXPECT_TRUE(runControlLine(model, "set power-frames 3", 0).ok);
    EXPECT_EQ(model.options().autoPowerFrames, 3u);
    // The last argument is the current time, and the model is then asked about that same moment.
    EXPECT_TRUE(runControlLine(model, "hangup", 4.0).ok);
    EXPECT_TRUE(model.hungUp(4.0));
    EXPECT_TRUE(runControlLine(model, "quit", 0).quit);
}

// A line that must be refused, with a part of the message it must produce.
struct BadLine {
    const char* line;
    const char* message;
};
class ControlErrors : public ::testing::TestWithParam<BadLine> {};

TEST_P(ControlErrors, AreReportedAndChangeNothing) {
    SensorModel model;
    auto res = runControlLine(model, GetParam().line, 0);
    EXPECT_FALSE(res.ok);
    // rfind with position 0 matches only at the start, so this checks for the prefix.
    EXPECT_EQ(res.text.rfind("error: ", 0), 0u) << res.text;
    EXPECT_NE(res.text.find(GetParam().message), std::string::npos) << res.text;
    // The starting state must survive: in "object 10 70000" the first number is fine, yet left has
    // to stay 300, so nothing may be stored before the whole line is checked.
    EXPECT_TRUE(model.faults().empty());
    EXPECT_EQ(model.object().left, 300);
    EXPECT_EQ(model.profile().name, "default");
}

// The messages tell the causes apart: a known option with a wrong value, such as count=0, is a
// "bad value", while colour=red is an "unknown option".
INSTANTIATE_TEST_SUITE_P(Lines, ControlErrors,
                         ::testing::Values(BadLine{"object 10", "usage: object"},
                                           BadLine{"object a b", "usage"},
                                           BadLine{"object 10 70000", "usage"},
                                           BadLine{"edges three", "usage"},
                                           BadLine{"profile nope", "unknown profile 'nope'"},
                                           BadLine{"fault explode", "unknown kind 'explode'"},
                                           BadLine{"fault short bytes=x", "bad value"},
                                           BadLine{"fault short count=0", "bad value"},
                                           BadLine{"fault short colour=red", "unknown option"},
                                           BadLine{"set warp 9", "unknown key"},
                                           BadLine{"frobnicate", "unknown command"}));

// The empty text lets a caller pass on script lines unfiltered without getting a reply for blanks
// and comments.
TEST(Control, BlankAndCommentLinesPrintNothing) {
    SensorModel model;
    EXPECT_TRUE(runControlLine(model, "   ", 0).text.empty());
    EXPECT_TRUE(runControlLine(model, "# note", 0).text.empty());
}

} // namespace
