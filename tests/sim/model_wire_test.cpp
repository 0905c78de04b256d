// The sensor's side of the line: framing, resynchronisation, pacing, faults, the log.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "sim/sensor_model.h"
#include "sim_test_util.h"

using namespace sim;
using simtest::exchange;
using simtest::word;

namespace {

// Feeds request bytes with virtual times into a SensorModel and looks at when and in what form the
// reply bytes come out. `receive` turns a complete request into queued bytes, each with a due
// time; `pendingOutput` shows that queue without emptying it, and `takeDue` removes what is due.
// This helper drains up to 8192 bytes due by `until`, by default practically everything. Faults
// are added before the request they should affect, and the log and the counters then tell what the
// model did. Times are plain arguments, so no test waits.
std::vector<std::uint8_t> takeAll(SensorModel& model, double until = 1e9) {
    std::vector<std::uint8_t> out(8192);
    out.resize(model.takeDue(until, out.data(), out.size()));
    return out;
}

// ---- framing -----------------------------------------------------------------------------------

TEST(Framing, GarbageBeforeAFrameIsDroppedAndTheFrameAnswered) {
    SensorModel model;
    // The junk contains a 0x55 without a leading zero and ends in 0x00, directly before the 0x00
    // 0x55 of the real frame. The search for the sync must drop that last zero without losing the
    // zero that follows it.
    const std::uint8_t junk[] = {0x13, 0x55, 0x00, 0x00, 0xFF, 0x00};
    model.receive(junk, sizeof junk, 0.0);
    Frame f = buildRequest(CMD_ECHO, 0);
    model.receive(f.data(), f.size(), 0.0);
    auto reply = takeAll(model);
    ASSERT_EQ(reply.size(), 36u);
    EXPECT_EQ(word(reply, 2), CMD_ECHO);
    EXPECT_EQ(model.counters().droppedBytes, sizeof junk);
    ASSERT_GE(model.log().size(), 2u);
    EXPECT_EQ(model.log().front().direction, Direction::Dropped);
    // All six bytes end up in a single log record, not one record per byte.
    EXPECT_EQ(model.log().front().bytes, std::vector<std::uint8_t>(junk, junk + sizeof junk));
}

TEST(Framing, AFrameSplitOverSeveralWritesIsAssembled) {
    SensorModel model;
    Frame f = buildRequest(CMD_HARDWARE, 0);
    model.receive(f.data(), 10, 0.0);
    // Ten bytes take ten byte times, so the rest arrives exactly when the first part is through
    // and the line never falls idle.
    model.receive(f.data() + 10, 26, 10 * kByteTime); // right behind, no idle gap
    auto reply = takeAll(model);
    ASSERT_EQ(reply.size(), 36u);
    EXPECT_EQ(word(reply, 2), CMD_HARDWARE);
}

TEST(Framing, APartialFrameFollowedByAnIdleLineIsDiscarded) {
    SensorModel model;
    Frame f = buildRequest(CMD_READRAM, 0);
    // Twenty bytes are through after about 10 ms, long before 0.5 s. If they were kept, the first
    // sixteen bytes of the echo request would complete them to a false CMD_READRAM, which is why
    // its request count must stay 0.
    model.receive(f.data(), 20, 0.0);
    Frame echo = buildRequest(CMD_ECHO, 0);
    model.receive(echo.data(), echo.size(), 0.5); // long after the partial one
    auto reply = takeAll(model);
    ASSERT_EQ(reply.size(), 36u);
    EXPECT_EQ(word(reply, 2), CMD_ECHO);
    EXPECT_EQ(model.counters().discardedPartialFrames, 1u);
    EXPECT_EQ(model.counters().requests[CMD_READRAM], 0u);
}

// Both frames have a correct sync and full length, so they are not dropped as garbage. They go to
// a counter of their own, because the per-command counters are indexed by known codes.
TEST(Framing, UnknownCommandsAreCountedAndNotAnswered) {
    SensorModel model;
    EXPECT_TRUE(exchange(model, 14, 0).empty());
    EXPECT_TRUE(exchange(model, 0, 0).empty());
    EXPECT_EQ(model.counters().unknownRequests, 2u);
}

// ---- pacing ------------------------------------------------------------------------------------

TEST(Pacing, An36Plus36ByteExchangeTakes37Point5MsPlusProcessing) {
    // The 72 bytes of request and reply take 37.5 ms, which makes one byte time about 0.52 ms. The
    // processing time comes on top once, between the last request byte and the first reply byte.
    for (double processing : {0.002, 0.0, 0.010}) {
        ModelOptions o;
        o.processingTime = processing;
        SensorModel model(o);
        Frame f = buildRequest(CMD_ECHO, 0);
        const double t0 = 1.25;
        model.receive(f.data(), f.size(), t0);
        const auto& out = model.pendingOutput();
        ASSERT_EQ(out.size(), 36u);
        EXPECT_NEAR(out.back().due - t0, 0.0375 + processing, 1e-9);
        // Each byte has its own due time, one byte time apart.
        EXPECT_NEAR(out.front().due - t0, 37 * kByteTime + processing, 1e-9);
        for (std::size_t j = 1; j < out.size(); ++j)
            EXPECT_NEAR(out[j].due - out[j - 1].due, kByteTime, 1e-12);
        EXPECT_NEAR(model.log().front().time - t0, 36 * kByteTime, 1e-9); // last request byte
    }
}

// The queue is drained in steps of 1, 10, 5 and 20 bytes, together the 36 of the reply. A small
// margin around each due time keeps rounding from deciding whether a byte is already due.
TEST(Pacing, ReplyBytesAreHandedOutByDueTime) {
    SensorModel model;
    Frame f = buildRequest(CMD_ECHO, 0);
    model.receive(f.data(), f.size(), 0.0);
    const double first = 37 * kByteTime + kDefaultProcessingTime;
    EXPECT_NEAR(model.nextDue(), first, 1e-9);
    std::uint8_t buf[64];
    EXPECT_EQ(model.takeDue(first - 1e-6, buf, sizeof buf), 0u);
    EXPECT_EQ(model.takeDue(first + 1e-9, buf, sizeof buf), 1u);
    EXPECT_EQ(model.takeDue(first + 10 * kByteTime + 1e-9, buf, sizeof buf), 10u);
    EXPECT_EQ(model.takeDue(1.0, buf, 5), 5u); // never more than asked for
    EXPECT_EQ(model.takeDue(1.0, buf, sizeof buf), 20u);
    // Infinity means that nothing is queued, so a caller that runs its clock to the next due time
    // must test for it first.
    EXPECT_EQ(model.nextDue(), std::numeric_limits<double>::infinity());
}

// The raw block is longer than a frame: 36 + 128 = 164 byte times and 2 ms of processing, about
// 87.4 ms in total.
TEST(Pacing, ABlockReplyTakes128ByteTimes) {
    SensorModel model;
    Frame f = buildRequest(CMD_DATA64, 0);
    model.receive(f.data(), f.size(), 0.0);
    EXPECT_NEAR(model.pendingOutput().back().due, (36 + 128) * kByteTime + 0.002, 1e-9);
}

// Both replies share one queue: entries 0 to 35 belong to the first, entry 36 is the first byte of
// the second. Their bytes must not overlap in time, as there is only one line.
TEST(Pacing, RequestsSentBackToBackAreAnsweredOneAfterTheOther) {
    SensorModel model;
    Frame a = buildRequest(CMD_ECHO, 0), b = buildRequest(CMD_HARDWARE, 0);
    std::vector<std::uint8_t> both(a.begin(), a.end());
    both.insert(both.end(), b.begin(), b.end());
    model.receive(both.data(), both.size(), 0.0);
    const auto& out = model.pendingOutput();
    ASSERT_EQ(out.size(), 72u);
    // The second request is complete at 72 byte times, when the first reply occupies the
    // line until 72 byte times plus processing: the second reply follows right behind it.
    EXPECT_NEAR(out[36].due, 72 * kByteTime + 0.002 + kByteTime, 1e-9);
    EXPECT_NEAR(out[35].due, 72 * kByteTime + 0.002, 1e-9);
}

// Without pacing, neither byte times nor processing time are added. The due time is the write time
// itself, so it can be compared exactly.
TEST(Pacing, UnpacedRepliesAreDueWhenTheRequestIsWritten) {
    ModelOptions o;
    o.paced = false;
    SensorModel model(o);
    Frame f = buildRequest(CMD_ECHO, 0);
    model.receive(f.data(), f.size(), 3.0);
    ASSERT_EQ(model.pendingOutput().size(), 36u);
    EXPECT_EQ(model.pendingOutput().back().due, 3.0);
}

// ---- faults ------------------------------------------------------------------------------------

struct FaultCase {
    const char* name;
    Fault fault;
    std::uint16_t command;
    std::size_t length;     // bytes that go over the wire
    // For a reply that is not sent at all, this and the fields after it are 0 and are not
    // compared.
    double firstDue;        // due time of the first byte (request written at 0)
    std::uint16_t syncWord; // at the start of the frame part
    std::uint16_t echo;
    std::size_t frameOffset; // where the frame starts (after garbage)
};

// A zero for `bytes` or `delay` keeps the value `Fault::make` has set, so a table row names only
// what it changes.
Fault with(FaultKind kind, unsigned bytes = 0, double delay = 0.0) {
    Fault f = Fault::make(kind);
    if (bytes) f.bytes = bytes;
    if (delay > 0.0) f.delay = delay;
    return f;
}

// Due time of the first byte of an undisturbed reply to a request written at 0: 37 byte times and
// 2 ms, about 21.3 ms.
const double kNormal = 37 * kByteTime + 0.002;

class FaultKinds : public ::testing::TestWithParam<FaultCase> {};

TEST_P(FaultKinds, ChangeTheNextReplyOnly) {
    const FaultCase c = GetParam();
    SensorModel model;
    model.addFault(c.fault);
    Frame f = buildRequest(c.command, 0);
    model.receive(f.data(), f.size(), 0.0);
    // This has to be a copy, since `takeAll` empties the model's queue a few lines further down.
    const auto pending = model.pendingOutput();
    ASSERT_EQ(pending.size(), c.length);
    if (c.length) {
        EXPECT_NEAR(pending.front().due, c.firstDue, 1e-9);
    }
    auto bytes = takeAll(model);
    // Sync and echo are read only if four bytes exist behind the garbage, which skips the cases
    // with no reply.
    if (c.length >= c.frameOffset + 4) {
        EXPECT_EQ(word(bytes, c.frameOffset), c.syncWord);
        EXPECT_EQ(word(bytes, c.frameOffset + 2), c.echo);
    }
    EXPECT_EQ(model.counters().faultsApplied, 1u);
    // A fault without a count applies to one reply and then leaves the list. The second request is
    // written at 10 s, well after the longest delay, so the two exchanges cannot mix.
    EXPECT_TRUE(model.faults().empty());
    // The fault is used up: the next reply is sound.
    auto next = exchange(model, c.command, 0, {}, 10.0);
    ASSERT_EQ(next.size(), 36u);
    EXPECT_EQ(word(next, 0), 0x00AA);
    EXPECT_EQ(word(next, 2), c.command);
}

// The lengths follow from the 36-byte frame: 5 extra bytes make 41, and 3 garbage bytes in front
// make 39 and move the sync to offset 3. The wrong echo is the command plus one, 11 for
// CMD_HARDWARE (10). A delay shifts the first byte by the full 1.6 s and leaves the content alone.
INSTANTIATE_TEST_SUITE_P(
    EachKind, FaultKinds,
    ::testing::Values(
        FaultCase{"noreply", with(FaultKind::NoReply), CMD_ECHO, 0, 0, 0, 0, 0},
        FaultCase{"short", with(FaultKind::ShortReply, 10), CMD_ECHO, 10, kNormal, 0x00AA, 5, 0},
        FaultCase{"long", with(FaultKind::LongReply, 5), CMD_ECHO, 41, kNormal, 0x00AA, 5, 0},
        FaultCase{"badsync", with(FaultKind::WrongSync), CMD_ECHO, 36, kNormal, 0x00BB, 5, 0},
        FaultCase{"badecho", with(FaultKind::WrongEcho), CMD_HARDWARE, 36, kNormal, 0x00AA, 11, 0},
        FaultCase{"garbage", with(FaultKind::Garbage, 3), CMD_ECHO, 39, kNormal, 0x00AA, 5, 3},
        FaultCase{"delay", with(FaultKind::Delay, 0, 1.6), CMD_ECHO, 36, kNormal + 1.6, 0x00AA, 5,
                  0},
        FaultCase{"silence", with(FaultKind::Silence), CMD_ECHO, 0, 0, 0, 0, 0}),
    [](const auto& tp) { return std::string(tp.param.name); });

// To the host both faults look the same, as nothing comes back. The setpoint tells them apart: it
// moves to 123 under NoReply and stays there under Silence, although the edge is then at 456. Both
// requests are counted.
TEST(Faults, NoReplyStillCarriesTheCommandOutSilenceDoesNot) {
    SensorModel model;
    model.setObject(10, 123);
    model.addFault(Fault::make(FaultKind::NoReply));
    EXPECT_TRUE(exchange(model, CMD_TEACH, 0).empty());
    EXPECT_EQ(model.ram(0)[6], 123);
    model.setObject(10, 456);
    model.addFault(Fault::make(FaultKind::Silence));
    EXPECT_TRUE(exchange(model, CMD_TEACH, 0).empty());
    EXPECT_EQ(model.ram(0)[6], 123);
    EXPECT_EQ(model.counters().requests[CMD_TEACH], 2u);
    EXPECT_EQ(model.counters().replies[CMD_TEACH], 0u);
}

// A fault bound to a command waits in the list while other commands pass, and is used up by the
// first request that matches.
TEST(Faults, ForOneCommandLeaveOtherCommandsAlone) {
    SensorModel model;
    Fault f = Fault::make(FaultKind::NoReply);
    f.command = CMD_HARDWARE;
    model.addFault(f);
    EXPECT_EQ(exchange(model, CMD_ECHO, 0).size(), 36u);
    EXPECT_EQ(exchange(model, CMD_GETRAW, 0).size(), 36u);
    EXPECT_TRUE(exchange(model, CMD_HARDWARE, 0).empty());
    EXPECT_EQ(exchange(model, CMD_HARDWARE, 0).size(), 36u);
}

// `count` is the number of replies affected: three are cut to 4 bytes, and the fourth has its full
// length again.
TEST(Faults, ForTheNextNRepliesThenStop) {
    SensorModel model;
    Fault f = Fault::make(FaultKind::ShortReply);
    f.bytes = 4;
    f.count = 3;
    model.addFault(f);
    std::vector<std::size_t> sizes;
    for (int i = 0; i < 5; ++i) sizes.push_back(exchange(model, CMD_ECHO, 0).size());
    EXPECT_EQ(sizes, (std::vector<std::size_t>{4, 4, 4, 36, 36}));
}

TEST(Faults, FromNowOnUntilCleared) {
    SensorModel model;
    Fault f = Fault::make(FaultKind::WrongSync);
    // With `always` set the fault is not used up and stays until `clearFaults`. `value` replaces
    // the default wrong sync 0x00BB.
    f.always = true;
    f.value = 0x1234;
    model.addFault(f);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(word(exchange(model, CMD_ECHO, 0), 0), 0x1234);
    model.clearFaults();
    EXPECT_EQ(word(exchange(model, CMD_ECHO, 0), 0), 0x00AA);
}

// The firmware text has no sync word to falsify. The fault is not spent on it but stays in the
// list and hits the next framed reply.
TEST(Faults, FrameOnlyFaultsPassRawRepliesBy) {
    SensorModel model;
    model.addFault(Fault::make(FaultKind::WrongSync));
    auto raw = exchange(model, CMD_VERSION, 0);
    EXPECT_EQ(raw[1], 'K');
    EXPECT_EQ(model.faults().size(), 1u);
    EXPECT_EQ(word(exchange(model, CMD_ECHO, 0), 0), 0x00BB);
}

TEST(Faults, ShortAndLongApplyToRawRepliesToo) {
    SensorModel model;
    Fault s = Fault::make(FaultKind::ShortReply);
    // 127 is one byte less than a full block, and one extra byte turns the 72 of the firmware text
    // into 73. Length faults need no frame and so work on both layouts.
    s.bytes = 127;
    s.command = CMD_DATA64;
    model.addFault(s);
    EXPECT_EQ(exchange(model, CMD_DATA64, 0).size(), 127u);
    Fault l = Fault::make(FaultKind::LongReply);
    l.bytes = 1;
    model.addFault(l);
    EXPECT_EQ(exchange(model, CMD_VERSION, 0).size(), 73u);
}

// The device goes away when the last request byte has arrived, not when the write is made.
// `hungUp` is asked with a time, so it can be false before that moment and true at it.
TEST(Faults, HangUpMakesTheDeviceGoAwayWhenTheRequestArrives) {
    SensorModel model;
    model.addFault(Fault::make(FaultKind::HangUp));
    Frame f = buildRequest(CMD_ECHO, 0);
    model.receive(f.data(), f.size(), 0.0);
    const double arrival = 36 * kByteTime;
    EXPECT_FALSE(model.hungUp(arrival - 1e-6));
    EXPECT_TRUE(model.hungUp(arrival));
    EXPECT_TRUE(takeAll(model).empty());
    // A request after the hang-up is not seen by the sensor: it is not counted, so the count stays
    // at the one that caused the fault.
    EXPECT_TRUE(exchange(model, CMD_ECHO, 0, {}, 1.0).empty());
    EXPECT_EQ(model.counters().requests[CMD_ECHO], 1u);
}

TEST(Faults, HangUpDropsReplyBytesNotYetSent) {
    SensorModel model;
    Frame f = buildRequest(CMD_ECHO, 0);
    model.receive(f.data(), f.size(), 0.0);
    // The bytes are due at 0, 1, 2 and so on byte times after the first. A cut at 9.5 falls
    // between the tenth and the eleventh, so ten are delivered.
    const double mid = 37 * kByteTime + 0.002 + 9.5 * kByteTime;
    model.hangUp(mid);
    EXPECT_EQ(takeAll(model).size(), 10u);
}

// The hang-up belongs to the device, so it stays scheduled when the line is reset. A later reply
// that would run past that moment is shortened.
TEST(Faults, AReplyEndsAtAHangUpDueBeforeItIsThrough) {
    SensorModel model;
    // Garbage keeps the line busy, so the request that hangs up arrives at 76 byte times.
    const std::vector<std::uint8_t> junk(40, 0xFF);
    model.receive(junk.data(), junk.size(), 0.0);
    model.addFault(Fault::make(FaultKind::HangUp));
    Frame f = buildRequest(CMD_ECHO, 0);
    model.receive(f.data(), f.size(), 0.0);
    const double gone = 76 * kByteTime;
    // The port is closed and opened again before then, and a request goes out at once.
    model.resetLine();
    // This request is through at 38 byte times, and its first reply byte is due at 39 byte times
    // plus 2 ms, about 42.8. Counting up to 76 leaves room for 34 of the 36 bytes.
    model.receive(f.data(), f.size(), 2 * kByteTime);
    ASSERT_FALSE(model.pendingOutput().empty());
    for (const TimedByte& b : model.pendingOutput()) EXPECT_LE(b.due, gone);
    EXPECT_EQ(takeAll(model).size(), 34u);
    ASSERT_FALSE(model.log().empty());
    EXPECT_EQ(model.log().back().direction, Direction::Reply);
    // The log has the bytes that were really sent, not the full reply, and its note gives the
    // reason.
    EXPECT_EQ(model.log().back().bytes.size(), 34u);
    EXPECT_NE(model.log().back().note.find("cut by the hang-up"), std::string::npos);
}

// ---- observability -----------------------------------------------------------------------------

TEST(Log, RecordsEveryRequestAndReplyWithTimeDirectionAndCommand) {
    // The two records take their time from different ends: a request from its last byte, when the
    // sensor can act on it, and a reply from its first byte.
    SensorModel model;
    exchange(model, CMD_READEEPROM, 1, {}, 2.0);
    ASSERT_EQ(model.log().size(), 2u);
    const LogRecord& req = model.log()[0];
    const LogRecord& rep = model.log()[1];
    EXPECT_EQ(req.direction, Direction::Request);
    EXPECT_EQ(req.command, CMD_READEEPROM);
    EXPECT_EQ(req.argument, 1);
    EXPECT_NEAR(req.time, 2.0 + 36 * kByteTime, 1e-9);
    EXPECT_EQ(req.bytes.size(), 36u);
    EXPECT_EQ(rep.direction, Direction::Reply);
    EXPECT_EQ(rep.command, CMD_READEEPROM);
    EXPECT_NEAR(rep.time, 2.0 + 37 * kByteTime + 0.002, 1e-9);
    EXPECT_EQ(rep.bytes[1], 0xAA);
    const std::string line = formatLogLine(req);
    // The expected text stops after six bytes, so it pins the names, the numbers and the start of
    // the hex dump without depending on the time in front of it.
    EXPECT_NE(line.find("REQ CMD_READEEPROM(4) arg=1 n=36 00 55 00 04 00 01"), std::string::npos)
        << line;
}

// Two different faults can hit the same reply. The default garbage is 3 bytes, hence 39, and the
// note names each fault that was applied.
TEST(Log, NotesTheFaultsAppliedToAReply) {
    SensorModel model;
    model.addFault(Fault::make(FaultKind::Garbage));
    model.addFault(Fault::make(FaultKind::WrongEcho));
    exchange(model, CMD_ECHO, 0);
    const LogRecord& rep = model.log().back();
    EXPECT_EQ(rep.bytes.size(), 39u);
    EXPECT_NE(rep.note.find("garbage"), std::string::npos);
    EXPECT_NE(rep.note.find("badecho"), std::string::npos);
}

TEST(Log, SinkSeesEveryRecordAndARunOfDroppedBytesOnce) {
    SensorModel model;
    std::vector<LogRecord> seen;
    // The record is passed by reference, so the sink stores a copy to look at later.
    model.setLogSink([&seen](const LogRecord& r) { seen.push_back(r); });
    const std::uint8_t junk[] = {1, 2, 3, 4};
    model.receive(junk, sizeof junk, 0.0);
    // The flush hands the four dropped bytes over as one record. The exchange that follows must
    // not report the same run again, so three records are seen in total.
    model.flushLogSink();
    exchange(model, CMD_ECHO, 0);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].direction, Direction::Dropped);
    EXPECT_EQ(seen[0].bytes.size(), 4u);
    EXPECT_EQ(seen[1].direction, Direction::Request);
    EXPECT_EQ(seen[2].direction, Direction::Reply);
}

// Two silent requests are compared here: the write, which has no answer by default, and the echo,
// whose answer a fault suppresses. Both count as requests only.
TEST(Counters, CountRequestsAndRepliesPerCommand) {
    SensorModel model;
    for (int i = 0; i < 3; ++i) exchange(model, CMD_GETRAW, 0);
    exchange(model, CMD_WRITERAM, 0);
    model.addFault(Fault::make(FaultKind::NoReply));
    exchange(model, CMD_ECHO, 0);
    const Counters& c = model.counters();
    EXPECT_EQ(c.requests[CMD_GETRAW], 3u);
    EXPECT_EQ(c.replies[CMD_GETRAW], 3u);
    EXPECT_EQ(c.requests[CMD_WRITERAM], 1u);
    EXPECT_EQ(c.replies[CMD_WRITERAM], 0u);
    EXPECT_EQ(c.requests[CMD_ECHO], 1u);
    EXPECT_EQ(c.replies[CMD_ECHO], 0u);
}

TEST(LineReset, DropsAPartialRequestAndUnsentReplyBytes) {
    SensorModel model;
    Frame f = buildRequest(CMD_ECHO, 0);
    model.receive(f.data(), f.size(), 0.0);
    // Now a full reply is queued and 30 bytes of a second request are waiting for their last 6.
    // The reset has to clear both, otherwise more than the one reply of 36 bytes would be read at
    // the end.
    model.receive(f.data(), 30, 0.0);
    model.resetLine();
    EXPECT_TRUE(model.pendingOutput().empty());
    model.receive(f.data(), f.size(), 1.0);
    auto reply = takeAll(model);
    ASSERT_EQ(reply.size(), 36u);
    EXPECT_EQ(word(reply, 2), CMD_ECHO);
}

} // namespace
