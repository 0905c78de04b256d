// The recording format, its reader, and a recording played as the sensor.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "common/state.h"
#include "data/recording.h"
#include "data/replay.h"

using data::ParseRecording;
using data::Recording;
using data::ReplayDevice;
using Bytes = std::vector<std::uint8_t>;

namespace {

// A request frame with a command, an argument and a first data word.
Bytes request(std::uint16_t command, std::uint16_t argument = 0, std::uint16_t word0 = 0) {
    // The frame is 36 bytes, zero-filled, with its 16-bit fields stored high byte first: command
    // 0x0102 puts 0x01 in b[2] and 0x02 in b[3]. Bytes 8 to 35 stay zero, so two calls with the
    // same arguments give identical frames, which the tests rely on when they send a recorded
    // request again.
    Bytes b(36, 0);
    b[1] = 0x55;
    b[2] = static_cast<std::uint8_t>(command >> 8);
    b[3] = static_cast<std::uint8_t>(command);
    b[4] = static_cast<std::uint8_t>(argument >> 8);
    b[5] = static_cast<std::uint8_t>(argument);
    b[6] = static_cast<std::uint8_t>(word0 >> 8);
    b[7] = static_cast<std::uint8_t>(word0);
    return b;
}

// Bytes from index 2 on hold the tag, so a test can tell from the content which recorded reply
// came back. n must be at least 2, because the two header bytes are written without a check.
Bytes reply(std::uint8_t tag, std::size_t n = 36) {
    Bytes b(n, tag);
    b[0] = 0x00;
    b[1] = 0xAA;
    return b;
}

// The port is fixed at 1, so texts built with this helper describe a single line.
std::string line(char kind, double t, const Bytes& b) {
    return data::FormatBytesLine(kind, t, 1, b.data(), b.size());
}

// What the device hands over by `until`.
Bytes takeAll(ReplayDevice& d, double until) {
    Bytes out;
    std::uint8_t buf[512];
    // One takeDue call hands over at most 512 bytes, so the loop asks again while something is due
    // by `until`. The check for zero bytes ends the loop even if nextDue still reports a time that
    // has passed.
    while (d.nextDue() <= until) {
        const std::size_t n = d.takeDue(until, buf, sizeof buf);
        if (n == 0) break;
        out.insert(out.end(), buf, buf + n);
    }
    return out;
}

TEST(RecordingFormat, LinesCarryKindTimePortAndHexBytes) {
    const Bytes b = {0x00, 0x55, 0x00, 0x08, 0xab};
    // The expected text fixes the layout: six decimals for the time, then the port, then two
    // lower-case hex digits a byte with no separators.
    EXPECT_EQ(data::FormatBytesLine('W', 1.25, 1, b.data(), b.size()), "W 1.250000 1 00550008ab\n");
    EXPECT_EQ(data::FormatOpenLine(0, 2, "/dev/pts/3"), "O 0.000000 2 /dev/pts/3\n");
    // A line break inside the port name would split the record in two, so it is written as '?'.
    EXPECT_EQ(data::FormatOpenLine(0, 1, "a\nb"), "O 0.000000 1 a?b\n");
    EXPECT_EQ(data::FormatCloseLine(12.5, 1), "C 12.500000 1\n");
}

// Found by the recording fuzz target: a time of 1e32 s or more lost its digits past the 39th.
TEST(RecordingFormat, TimesReadBackToTheMicrosecondWhateverTheirSize) {
    // Times are kept to six decimals, so `read` differs from `written` below a microsecond:
    // 0.0000004 rounds down to 0 and 0.0000006 rounds up to 0.000001. The huge values must keep
    // their magnitude through the text form.
    const struct {
        double written;
        double read;
    } cases[] = {
        {0, 0},
        {0.0000004, 0},
        {0.0000006, 0.000001},
        {12.5, 12.5},
        {3.2e9, 3.2e9},
        {1.5e32, 1.5e32},
        {1.1e75, 1.1e75},
        {std::numeric_limits<double>::max(), std::numeric_limits<double>::max()},
        {-1, 0}, // what a recorder cannot mean is written as the start
        {std::numeric_limits<double>::infinity(), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.written);
        // Request and reply carry the same time here, so this also shows that a read at the very
        // moment of the write belongs to that write.
        const Recording r =
            ParseRecording(line('W', c.written, request(5)) + line('R', c.written, reply(1)));
        // The streamed message is evaluated only when the assertion fails, so problems[0] is not
        // touched on an empty list.
        ASSERT_TRUE(r.problems.empty()) << r.problems[0];
        ASSERT_EQ(r.exchanges.size(), 1u);
        EXPECT_DOUBLE_EQ(r.exchanges[0].time, c.read);
        ASSERT_EQ(r.exchanges[0].reply.size(), 1u);
        EXPECT_DOUBLE_EQ(r.exchanges[0].reply[0].time, c.read);
    }
}

TEST(RecordingFormat, ReadsBackExchangesWithTheRepliesThatFollowedEachRequest) {
    // The order of the lines is what pairs them: a read joins the latest write before it. The
    // second request gets two reads, of 40 and 32 bytes, and the last request gets none before the
    // port closes.
    const std::string text =
        std::string(data::kRecordingMagic) + "\n# started: x\n" +
        data::FormatOpenLine(0, 1, "/dev/pts/3") + line('W', 0.01, request(5)) +
        line('R', 0.03, reply(1)) + line('W', 0.2, request(7)) + line('R', 0.25, reply(2, 40)) +
        line('R', 0.26, reply(3, 32)) + line('W', 0.4, request(1)) + data::FormatCloseLine(0.5, 1);
    const Recording r = ParseRecording(text);
    EXPECT_TRUE(r.problems.empty());
    ASSERT_EQ(r.exchanges.size(), 3u);
    EXPECT_EQ(r.exchanges[0].request, request(5));
    ASSERT_EQ(r.exchanges[0].reply.size(), 1u);
    EXPECT_DOUBLE_EQ(r.exchanges[0].reply[0].time, 0.03);
    EXPECT_EQ(r.exchanges[0].reply[0].bytes, reply(1));
    // Two read lines stay two chunks with their own times; they are not merged into one reply.
    EXPECT_EQ(r.exchanges[1].reply.size(), 2u);
    EXPECT_TRUE(r.exchanges[2].reply.empty());
    EXPECT_EQ(r.exchanges[1].line, 6u);
}

// One rejected line, given without its line end, which the test adds. `name` becomes part of the
// test's name, so it must be unique and made of letters and digits; `why` is the reason as
// reported after the line number.
struct BadLine {
    const char* name;
    std::string line;
    const char* why;
};

class RecordingBadLines : public ::testing::TestWithParam<BadLine> {};

TEST_P(RecordingBadLines, AreSkippedWithTheirNumberAndReason) {
    const std::string text = line('W', 0.1, request(8)) + GetParam().line + "\n" +
                             line('R', 0.2, reply(1)) + line('W', 0.3, request(8));
    const Recording r = ParseRecording(text);
    ASSERT_EQ(r.exchanges.size(), 2u);
    EXPECT_EQ(r.exchanges[0].reply.size(), 1u); // the good lines around it still count
    ASSERT_EQ(r.problems.size(), 1u);
    EXPECT_EQ(r.problems[0], std::string("line 2: ") + GetParam().why);
    EXPECT_EQ(r.skippedLines, 1u);
}

// The reasons are compared word for word. The over-long case has 20000 valid hex digits, an even
// number, so only its length can be the reason for rejecting it.
INSTANTIATE_TEST_SUITE_P(
    Cases, RecordingBadLines,
    ::testing::Values(BadLine{"UnknownKind", "X 0.1 1 00", "unknown kind"},
                      BadLine{"LongKind", "WR 0.1 1 00", "unknown kind"},
                      BadLine{"NegativeTime", "R -1 1 00", "no valid time"},
                      BadLine{"NotANumber", "R nan 1 00", "no valid time"},
                      BadLine{"NoPort", "R 0.1 x 00", "no valid port"},
                      BadLine{"OddHex", "R 0.1 1 0a1", "bytes are no even run of hex digits"},
                      BadLine{"NotHex", "R 0.1 1 zz", "bytes are no even run of hex digits"},
                      BadLine{"NoBytes", "R 0.1 1", "bytes are no even run of hex digits"},
                      BadLine{"TooLong", "R 0.1 1 " + std::string(20000, 'a'), "too long"}),
    [](const auto& tc) { return std::string(tc.param.name); });

TEST(RecordingFormat, AReadBeforeAnyWriteAndWindowsLineEndsAreHandled) {
    // A read has no exchange to join until a write has opened one, so it is reported as a problem,
    // and the write after it is still counted.
    const Recording r = ParseRecording("R 0.1 1 00aa\r\n" + line('W', 0.2, request(5)));
    EXPECT_EQ(r.exchanges.size(), 1u);
    ASSERT_EQ(r.problems.size(), 1u);
    EXPECT_EQ(r.problems[0], "line 1: a read before the first write");
}

TEST(RecordingFormat, ProblemsKeptAreBoundedButAllAreCounted) {
    std::string text;
    // There must be more bad lines than kMaxProblems, or the cap on the kept texts would not show.
    // skippedLines goes on counting past that cap.
    for (int i = 0; i < 100; ++i) text += "?\n";
    const Recording r = ParseRecording(text);
    EXPECT_EQ(r.problems.size(), Recording::kMaxProblems);
    EXPECT_EQ(r.skippedLines, 100u);
    EXPECT_TRUE(r.exchanges.empty());
}

// Whatever the bytes, the reader returns; a fuzz target drives it the same way.
TEST(RecordingFormat, ArbitraryBytesNeverBreakTheReader) {
    const std::string good = line('W', 0.1, request(8)) + line('R', 0.2, reply(1));
    // A fixed seed gives the same 3000 texts on each run, so a failure can be repeated.
    std::mt19937 rng(11);
    for (int i = 0; i < 3000; ++i) {
        std::string text = good + good;
        for (int k = 0; k < 8; ++k) text[rng() % text.size()] = static_cast<char>(rng() & 0xFF);
        // Every third text is also cut at a random place, possibly in the middle of a line or down
        // to nothing, after eight random bytes were overwritten.
        if (i % 3 == 0) text.resize(rng() % text.size());
        const Recording r = ParseRecording(text);
        EXPECT_LE(r.exchanges.size(), 2u);
        for (const auto& e : r.exchanges) EXPECT_FALSE(e.request.empty());
    }
}

// ---- replay ---------------------------------------------------------------------------------

Recording threeExchanges() {
    // The three delays differ, 0.02, 0.03 and 0.04 s, as do the commands 5, 10 and 7, so a
    // mixed-up reply or delay shows. The last reply is 72 bytes, twice the default length.
    return ParseRecording(line('W', 1.0, request(5)) + line('R', 1.02, reply(1)) +
                          line('W', 1.5, request(10)) + line('R', 1.53, reply(2)) +
                          line('W', 2.0, request(7)) + line('R', 2.04, reply(3, 72)));
}

TEST(Replay, EachRequestIsAnsweredWithItsRecordedReplyAfterTheRecordedDelay) {
    std::vector<std::string> notes;
    ReplayDevice d(threeExchanges(), [&](const std::string& n) { notes.push_back(n); });
    const Bytes r5 = request(5);
    d.hostWrite(r5.data(), 20, 10.0); // a request may arrive in pieces
    // After 20 of the 36 bytes the request is incomplete, so no reply may be scheduled yet.
    EXPECT_EQ(d.nextDue(), VirtualDevice::never);
    d.hostWrite(r5.data() + 20, 16, 10.0);
    // The recorded delay is 1.02 - 1.0 = 0.02 s, and it is added to the host's own time of 10.0;
    // the recording's absolute times do not matter. The tolerance covers rounding in that sum.
    EXPECT_NEAR(d.nextDue(), 10.02, 1e-9);
    EXPECT_TRUE(takeAll(d, 10.01).empty());
    EXPECT_EQ(takeAll(d, 10.02), reply(1));
    const Bytes r10 = request(10), r7 = request(7);
    d.hostWrite(r10.data(), r10.size(), 11.0);
    EXPECT_EQ(takeAll(d, 11.04), reply(2));
    d.hostWrite(r7.data(), r7.size(), 12.0);
    EXPECT_EQ(takeAll(d, 12.04), reply(3, 72));
    // The position is the index of the next exchange to play, so 3 means that the recording is
    // used up.
    EXPECT_EQ(d.position(), 3u);
    EXPECT_TRUE(notes.empty());
}

TEST(Replay, ARequestFoundFurtherOnSkipsToItAndSaysSo) {
    std::vector<std::string> notes;
    ReplayDevice d(threeExchanges(), [&](const std::string& n) { notes.push_back(n); });
    const Bytes r7 = request(7);
    d.hostWrite(r7.data(), r7.size(), 0.0);
    EXPECT_EQ(takeAll(d, 1.0), reply(3, 72));
    EXPECT_EQ(d.position(), 3u);
    // skipped() counts jumps, not exchanges: going from index 0 to the match at index 2 is one
    // jump, while the note names the two exchanges passed over.
    EXPECT_EQ(d.skipped(), 1u);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].find("skipped 2 recorded exchanges"), std::string::npos) << notes[0];
}

TEST(Replay, ARequestThatWasNeverRecordedGetsTheClosestRecordedReplyAndANote) {
    std::vector<std::string> notes;
    ReplayDevice d(threeExchanges(), [&](const std::string& n) { notes.push_back(n); });
    // Command 10 with another data word: closest is the recorded command 10.
    const Bytes other = request(10, 0, 0x1234);
    d.hostWrite(other.data(), other.size(), 0.0);
    EXPECT_EQ(takeAll(d, 1.0), reply(2));
    // Only the data word differs from the recorded command 10, yet this counts as a mismatch: an
    // exact match needs the data as well.
    EXPECT_EQ(d.mismatched(), 1u);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].find("no recorded request like command 10 argument 0"), std::string::npos)
        << notes[0];
    // A command the recording never saw still gets an answer.
    const Bytes unknown = request(13, 2);
    d.hostWrite(unknown.data(), unknown.size(), 2.0);
    EXPECT_FALSE(takeAll(d, 3.0).empty());
    EXPECT_EQ(d.mismatched(), 2u);
}

TEST(Replay, RepeatedNotesAreCountedInsteadOfRepeated) {
    std::vector<std::string> notes;
    ReplayDevice d(threeExchanges(), [&](const std::string& n) { notes.push_back(n); });
    const Bytes unknown = request(13, 2);
    // The 50 requests run from 0.0 to 4.9 s. Each counts as a mismatch, but only the first
    // produces a note.
    for (int i = 0; i < 50; ++i) d.hostWrite(unknown.data(), unknown.size(), 0.1 * i);
    EXPECT_EQ(d.mismatched(), 50u);
    EXPECT_EQ(notes.size(), 1u);
    // By 100 s the same note may be given again, and it carries the number held back: 50 requests
    // less the one already noted makes 49.
    d.hostWrite(unknown.data(), unknown.size(), 100.0);
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_NE(notes[1].find("(49 more"), std::string::npos) << notes[1];
}

TEST(Replay, PastTheEndTheSameRequestsGetTheirRecordedRepliesAgain) {
    std::vector<std::string> notes;
    ReplayDevice d(threeExchanges(), [&](const std::string& n) { notes.push_back(n); });
    for (int cmd : {5, 10, 7}) {
        const Bytes r = request(static_cast<std::uint16_t>(cmd));
        d.hostWrite(r.data(), r.size(), 0.0);
    }
    // The replies to the first pass are drained and discarded, so that the next takeAll holds only
    // the answer to the repeated request.
    takeAll(d, 1.0);
    const Bytes again = request(10);
    d.hostWrite(again.data(), again.size(), 2.0);
    EXPECT_EQ(takeAll(d, 3.0), reply(2));
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].find("past the end"), std::string::npos) << notes[0];
}

TEST(Replay, ARequestWithoutARecordedReplyStaysUnansweredAndClosingDropsWhatWasDue) {
    // No exchange for request(1) has a reply, so there is none to borrow for it. The empty
    // callback means that this test does not listen to notes.
    ReplayDevice d(ParseRecording(line('W', 0, request(1)) + line('W', 0.1, request(8)) +
                                  line('R', 0.2, reply(4))),
                   {});
    const Bytes r1 = request(1), r8 = request(8);
    d.hostWrite(r1.data(), r1.size(), 0.0);
    EXPECT_EQ(d.nextDue(), VirtualDevice::never);
    d.hostWrite(r8.data(), r8.size(), 1.0);
    // The reply to request(8) would be due at 1.1 s. Closing at this point must discard it, and
    // asking much later must not bring it back.
    d.close();
    EXPECT_EQ(d.nextDue(), VirtualDevice::never);
    EXPECT_TRUE(takeAll(d, 5.0).empty());
}

// As the tool records a run stopped by Stop: the last live request goes out, its reply is
// never read; the file (or the port) ends within the tool's wait.
std::string stoppedRun(double t0, const std::string& end) {
    // The three answered requests get the tags 0x10, 0x11 and 0x12, so a test can tell which one a
    // later answer was taken from. An `end` other than "closed" or "silence" adds no line, and the
    // text stops at the unanswered request.
    std::string text = data::FormatOpenLine(t0, 1, "/dev/ttyUSB0");
    for (int i = 0; i < 3; ++i)
        text += line('W', t0 + 0.1 * i, request(8)) +
                line('R', t0 + 0.1 * i + 0.02, reply(static_cast<std::uint8_t>(0x10 + i)));
    text += line('W', t0 + 0.3, request(8));
    if (end == "closed") text += data::FormatCloseLine(t0 + 0.5, 1);
    // Here the port stays open for twice TIMEOUT after the request, so the missing reply is a real
    // silence and not a recording that ended too soon.
    if (end == "silence") text += data::FormatCloseLine(t0 + 0.3 + 2 * TIMEOUT, 1);
    return text;
}

TEST(Replay, ARequestTheRecordingWasCutOffOnGetsTheReplyRecordedForTheSameRequest) {
    struct Case {
        const char* end;
        bool answered; // the fourth request and those past the end
    } cases[] = {{"file", true}, {"closed", true}, {"silence", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.end);
        const Recording rec = ParseRecording(stoppedRun(0, c.end));
        ASSERT_EQ(rec.exchanges.size(), 4u);
        std::vector<std::string> notes;
        ReplayDevice d(rec, [&](const std::string& n) { notes.push_back(n); });
        // Index 3 is the fourth request, the one without a reply.
        EXPECT_EQ(d.cutOff(3), c.answered);
        const Bytes r8 = request(8);
        for (int i = 0; i < 6; ++i) {
            const double now = 10.0 + i;
            d.hostWrite(r8.data(), r8.size(), now);
            const Bytes got = takeAll(d, now + 0.5);
            // Requests 0 to 2 play as recorded. Request 3 and the two past the end get the latest
            // recorded answer to the same request, 0x12, hence the min. After a recorded silence
            // those three get nothing.
            if (i < 3 || c.answered)
                EXPECT_EQ(got, reply(static_cast<std::uint8_t>(0x10 + std::min(i, 2))))
                    << "request " << i;
            else
                EXPECT_EQ(got, Bytes{}) << "a recorded silence stays silent: request " << i;
        }
    }
}

TEST(Replay, TwoRecordingsJoinedPlayOnAcrossTheJoin) {
    // The first ends on a request cut off by Stop; the second starts its clock at 0 again.
    const std::string second = std::string(data::kRecordingMagic) + "\n" +
                               data::FormatOpenLine(0, 1, "/dev/ttyUSB0") +
                               line('W', 0.2, request(5)) + line('R', 0.23, reply(0x55)) +
                               line('W', 0.4, request(8)) + line('R', 0.42, reply(0x66));
    // The first part runs from 40.0 to 40.3 s and the second starts again at 0. That gives four
    // exchanges and then two, with the cut-off request at index 3.
    const Recording rec = ParseRecording(stoppedRun(40.0, "file") + second);
    ASSERT_EQ(rec.exchanges.size(), 6u);
    ReplayDevice d(rec, {});
    EXPECT_TRUE(d.cutOff(3)) << "the next line of the joined file is earlier in time";
    const Bytes r8 = request(8), r5 = request(5);
    double now = 1.0;
    // The fourth request must be answered with 0x12 from before the join. Jumping ahead to the
    // same request at index 5 would give 0x66 and skip the exchange for request(5).
    for (int i = 0; i < 4; ++i, now += 1) {
        d.hostWrite(r8.data(), r8.size(), now);
        EXPECT_EQ(takeAll(d, now + 0.5), reply(static_cast<std::uint8_t>(0x10 + std::min(i, 2))))
            << "request " << i;
    }
    d.hostWrite(r5.data(), r5.size(), now);
    EXPECT_EQ(takeAll(d, now + 0.5), reply(0x55));
    d.hostWrite(r8.data(), r8.size(), now + 1);
    EXPECT_EQ(takeAll(d, now + 1.5), reply(0x66));
}

TEST(Replay, AStrayByteRecordedLongAfterAReplyDoesNotHoldBackTheNextReply) {
    const Bytes stray = {0x7f};
    // The stray byte belongs to the first exchange, 99 s after its request. Replayed from 10.0 it
    // would be due at 109, long after the second request at 11.0.
    const Recording rec = ParseRecording(line('W', 1.0, request(8)) + line('R', 1.02, reply(1)) +
                                         line('R', 100.0, stray) + line('W', 101.0, request(5)) +
                                         line('R', 101.03, reply(2)));
    std::vector<std::string> notes;
    ReplayDevice d(rec, [&](const std::string& n) { notes.push_back(n); });
    const Bytes r8 = request(8), r5 = request(5);
    d.hostWrite(r8.data(), r8.size(), 10.0);
    EXPECT_EQ(takeAll(d, 10.5), reply(1));
    d.hostWrite(r5.data(), r5.size(), 11.0);
    // The new request discards what is still waiting from the old one. If the stray byte stayed in
    // front in the queue, this reply could not come before 109.
    EXPECT_NEAR(d.nextDue(), 11.03, 1e-9);
    EXPECT_EQ(takeAll(d, 11.04), reply(2));
    EXPECT_EQ(d.nextDue(), VirtualDevice::never);
    EXPECT_EQ(d.dropped(), 1u);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].find("dropped 1 recorded bytes"), std::string::npos) << notes[0];

    // When the tool waits as long as the recording did, the byte comes as recorded.
    ReplayDevice patient(rec, {});
    // The stray byte is due at 99.0 this time, and no further request comes before it, so it is
    // delivered after the reply and nothing is dropped.
    patient.hostWrite(r8.data(), r8.size(), 0.0);
    Bytes all = reply(1);
    all.push_back(0x7f);
    EXPECT_EQ(takeAll(patient, 99.5), all);
    EXPECT_EQ(patient.dropped(), 0u);
}

TEST(Replay, AnEmptyRecordingAnswersNothing) {
    // An unknown request normally falls back to the closest recorded one; with no exchanges at all
    // there is nothing to choose from, so the device must stay silent.
    ReplayDevice d(Recording{}, {});
    const Bytes r = request(5);
    d.hostWrite(r.data(), r.size(), 0.0);
    EXPECT_EQ(d.nextDue(), VirtualDevice::never);
}

} // namespace
