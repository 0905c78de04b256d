// The model's answer to every command of the command table, checked byte by byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "sim/sensor_model.h"
#include "sim_test_util.h"

using namespace sim;
using simtest::dataWord;
using simtest::exchange;
using simtest::liveWord;
using simtest::word;

namespace {

// Sends single requests to a freshly built SensorModel and compares the bytes that come back,
// mostly through `exchange`, which delivers a request and returns the reply. The helpers `word`,
// `dataWord` and `liveWord` then pick 16-bit values out of the reply, high byte first. Tables of
// structs feed the parameterised suites, the other tests follow one behaviour through several
// requests. What carries over from one request to the next is the model's own state: two parameter
// sets in RAM and in EEPROM, analog extremes, threshold curves and a running automatic function.
// Setters therefore come before the request whose reply depends on them.
struct ReplyShape {
    std::uint16_t command;
    std::uint16_t argument;
    std::size_t length;
    bool frame; // sync 0x00AA and the command echo
};

class EveryCommand : public ::testing::TestWithParam<ReplyShape> {};

// The length is asserted first, so the header words are read only from a reply of the expected
// size. Replies marked as no frame are raw data without sync or echo, and for them only length and
// counters are compared.
TEST_P(EveryCommand, AnswersWithTheLayoutOfItsReply) {
    const ReplyShape s = GetParam();
    SensorModel model;
    auto reply = exchange(model, s.command, s.argument);
    ASSERT_EQ(reply.size(), s.length);
    if (s.frame) {
        EXPECT_EQ(word(reply, 0), 0x00AA);
        EXPECT_EQ(word(reply, 2), s.command);
    }
    // The counters are indexed by the command code itself. A command that is carried out without
    // an answer still counts as a request, and its reply count stays 0.
    EXPECT_EQ(model.counters().requests[s.command], 1u);
    EXPECT_EQ(model.counters().replies[s.command], s.length ? 1u : 0u);
}

// The 36-byte replies are frames. The firmware text (72 bytes) and the curve block (128 bytes, 64
// samples of two bytes) are raw. The two write commands stay silent because `replyToWrites` is off
// by default. For CMD_DATA64 the argument is the first sample of the block, for the parameter
// commands it selects the set.
INSTANTIATE_TEST_SUITE_P(
    CommandTable, EveryCommand,
    ::testing::Values(ReplyShape{CMD_WRITERAM, 0, 0, false}, ReplyShape{CMD_READRAM, 1, 36, true},
                      ReplyShape{CMD_WRITEEEPROM, 1, 0, false},
                      ReplyShape{CMD_READEEPROM, 0, 36, true}, ReplyShape{CMD_ECHO, 0, 36, true},
                      ReplyShape{CMD_TEACH, 0, 36, true}, ReplyShape{CMD_VERSION, 0, 72, false},
                      ReplyShape{CMD_GETRAW, 0, 36, true}, ReplyShape{CMD_DATA64, 64, 128, false},
                      ReplyShape{CMD_HARDWARE, 0, 36, true},
                      ReplyShape{CMD_RESETMAXMIN, 0, 36, true}, ReplyShape{CMD_CALIB, 1, 36, true},
                      ReplyShape{CMD_AUTOTRACK, 3, 36, true}));

// A read reply is sync, echo and argument, then fifteen data words: 3 * 2 + 15 * 2 = 36 bytes.
// Argument 0 reads set 1 and argument 1 reads set 2, so the index is one less than the set's
// number.
TEST(ReadReply, CarriesTheArgumentAtItsPositionAndTheSetAsDataWords) {
    SensorModel model;
    auto reply = exchange(model, CMD_READRAM, 0);
    EXPECT_EQ(word(reply, 4), 0);
    for (std::size_t k = 0; k < kDataWords; ++k) EXPECT_EQ(dataWord(reply, k), defaultSet1()[k]);
    reply = exchange(model, CMD_READRAM, 1);
    EXPECT_EQ(word(reply, 4), 1);
    // Words 11 and 13 are the low halves of the 32-bit calibration slope and offset, whose high
    // halves sit in words 12 and 14.
    EXPECT_EQ(dataWord(reply, 11), 1024);
    EXPECT_EQ(dataWord(reply, 13), 30000);
}

TEST(EchoReply, HasSyncWord00AAAndReturnsTheDataWords) {
    SensorModel model;
    Words15 data{};
    data[0] = 0x1234;
    data[14] = 0xBEEF;
    auto reply = exchange(model, CMD_ECHO, 0, data);
    ASSERT_EQ(reply.size(), 36u);
    EXPECT_EQ(reply[0], 0x00);
    EXPECT_EQ(reply[1], 0xAA);
    EXPECT_EQ(word(reply, 2), 5);
    EXPECT_EQ(dataWord(reply, 0), 0x1234);
    EXPECT_EQ(dataWord(reply, 14), 0xBEEF);
}

// ---- parameter sets ------------------------------------------------------------------------

struct RoundTrip {
    // The write and the read command address the same memory, so a pair never mixes RAM with
    // EEPROM.
    std::uint16_t write, read;
    int set;
};
class ParameterRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(ParameterRoundTrip, StoresTheWrittenSetAndReadsItBack) {
    const RoundTrip rt = GetParam();
    SensorModel model;
    Words15 data{};
    // The values run from 100 to 198 in steps of 7. All differ from each other, so a word stored
    // at a wrong position would show up in the comparison.
    for (std::size_t k = 0; k < kDataWords; ++k) data[k] = static_cast<std::uint16_t>(100 + k * 7);
    EXPECT_TRUE(exchange(model, rt.write, static_cast<std::uint16_t>(rt.set), data).empty());
    auto reply = exchange(model, rt.read, static_cast<std::uint16_t>(rt.set));
    EXPECT_EQ(simtest::dataWords(reply), data);
    // The other set and the other memory keep what they had.
    const bool ram = rt.write == CMD_WRITERAM;
    // The same set in the memory that was not written must still hold its defaults.
    EXPECT_EQ(ram ? model.eeprom(rt.set) : model.ram(rt.set),
              rt.set ? defaultSet2() : defaultSet1());
    // The neighbouring set in the written memory must be untouched too; `1 - rt.set` turns 0 into
    // 1 and 1 into 0.
    EXPECT_EQ(ram ? model.ram(1 - rt.set) : model.eeprom(1 - rt.set),
              rt.set ? defaultSet1() : defaultSet2());
}

INSTANTIATE_TEST_SUITE_P(RamAndEeprom, ParameterRoundTrip,
                         ::testing::Values(RoundTrip{CMD_WRITERAM, CMD_READRAM, 0},
                                           RoundTrip{CMD_WRITERAM, CMD_READRAM, 1},
                                           RoundTrip{CMD_WRITEEEPROM, CMD_READEEPROM, 0},
                                           RoundTrip{CMD_WRITEEEPROM, CMD_READEEPROM, 1}));

// Argument 5 has to land in set 2 instead of being rejected or used as an index, since only two
// sets exist.
TEST(ParameterWrite, AnyNonZeroArgumentSelectsSetTwo) {
    SensorModel model;
    Words15 data{};
    data[3] = 77;
    exchange(model, CMD_WRITERAM, 5, data);
    EXPECT_EQ(model.ram(1)[3], 77);
    EXPECT_EQ(model.ram(0), defaultSet1());
}

// With `replyToWrites` on, a write answers in the layout of a read reply, but echoes the write
// command. The default is no answer, so a host has to know which of the two to wait for.
TEST(ParameterWrite, AnswersWithTheStoredSetWhenRepliesToWritesAreOn) {
    ModelOptions o;
    o.replyToWrites = true;
    SensorModel model(o);
    Words15 data{};
    data[0] = 321;
    auto reply = exchange(model, CMD_WRITEEEPROM, 0, data);
    ASSERT_EQ(reply.size(), 36u);
    EXPECT_EQ(word(reply, 2), CMD_WRITEEEPROM);
    EXPECT_EQ(dataWord(reply, 0), 321);
}

// Other tests lean on these start values: word 0 is the laser power 500, word 3 the evaluation
// mode 1 (right edge), word 6 the setpoint 512 and word 7 the tolerance 100.
TEST(Defaults, EqualTheToolsStartValues) {
    EXPECT_EQ(defaultSet1(), (Words15{500, 50, 1, 1, 1, 1024, 512, 100, 0, 0, 0, 0, 0, 1, 0}));
    SensorModel model;
    // Slope 1024 stands for a factor of 1.0 and offset 30000 for a shift of 0, so an uncalibrated
    // sensor reports the measured value unchanged as micrometres.
    EXPECT_EQ(model.calSlope(), 1024u);
    EXPECT_EQ(model.calOffset(), 30000u);
    EXPECT_EQ(model.eeprom(1), model.ram(1));
}

// ---- measured value, teach, live frame -----------------------------------------------------

struct EvalCase {
    std::uint16_t evalMode;
    EdgeMode edges;
    std::uint16_t expected;
};
class MeasuredValue : public ::testing::TestWithParam<EvalCase> {};

// The edges are put at 200 and 600. Mode 0 takes the left edge, mode 1 the right one, mode 2 the
// distance 600 - 200 = 400.
TEST_P(MeasuredValue, FollowsTheEvaluationModeOfSetOne) {
    const EvalCase c = GetParam();
    SensorModel model;
    Words15 set1 = defaultSet1();
    // `setRam` replaces the whole set, so the test changes word 3 in a copy of the defaults and
    // leaves the other fourteen words valid.
    set1[3] = c.evalMode;
    model.setRam(0, set1);
    model.setObject(200, 600);
    model.setEdgeMode(c.edges);
    auto live = exchange(model, CMD_GETRAW, 0);
    EXPECT_EQ(liveWord(live, 2), c.expected);
    // Teaching takes the same value as the new setpoint.
    auto taught = exchange(model, CMD_TEACH, 0);
    // The teach reply carries set 1 after the change, so the new setpoint appears in word 6 of the
    // reply and in word 6 of the set in RAM.
    EXPECT_EQ(dataWord(taught, 6), c.expected);
    EXPECT_EQ(model.ram(0)[6], c.expected);
}

// Mode 7 is outside the known modes and falls back to the left edge. Without edges the measured
// value is 0. With a single edge, the mode that asks for that side still gets its position.
INSTANTIATE_TEST_SUITE_P(
    Modes, MeasuredValue,
    ::testing::Values(EvalCase{0, EdgeMode::Two, 200}, EvalCase{1, EdgeMode::Two, 600},
                      EvalCase{2, EdgeMode::Two, 400}, EvalCase{3, EdgeMode::Two, 400},
                      EvalCase{7, EdgeMode::Two, 200}, EvalCase{1, EdgeMode::None, 0},
                      EvalCase{0, EdgeMode::OneLeft, 200}, EvalCase{1, EdgeMode::OneRight, 600}));

// The live reply has no argument word: a 4-byte header and sixteen words of two bytes make 36
// bytes. Live word k therefore starts at byte 4 + 2 * k, two bytes earlier than data word k of a
// parameter reply.
TEST(LiveReply, CarriesTheSixteenLiveWordsFromByteFour) {
    SensorModel model;
    model.setObject(250, 650);
    model.setIn0(9);
    Words15 set1 = defaultSet1();
    set1[6] = 444; // setpoint
    set1[7] = 55;  // tolerance
    set1[3] = 2;   // width
    model.setRam(0, set1);
    auto r = exchange(model, CMD_GETRAW, 0);
    ASSERT_EQ(r.size(), 36u);
    EXPECT_EQ(word(r, 0), 0x00AA);
    EXPECT_EQ(word(r, 2), 8);
    EXPECT_EQ(liveWord(r, 0), 250);
    EXPECT_EQ(liveWord(r, 1), 650);
    EXPECT_EQ(liveWord(r, 2), 400);
    EXPECT_EQ(liveWord(r, 3), 400); // slope 1.0, offset 0
    EXPECT_EQ(liveWord(r, 4), 0);
    EXPECT_EQ(liveWord(r, 5), 444);
    EXPECT_EQ(liveWord(r, 6), 55);
    EXPECT_EQ(liveWord(r, 7), 2);
    EXPECT_EQ(liveWord(r, 10), 500); // the laser power in force
    EXPECT_EQ(liveWord(r, 11), 400);
    // Words 11 and 12 are the largest and smallest measured value. This is the first measurement
    // of a fresh model, so both equal it.
    EXPECT_EQ(liveWord(r, 12), 400);
    EXPECT_EQ(liveWord(r, 13), 9);
    const Curve line = model.videoLine(0.0); // the scan this frame reported
    // Word 14 is the peak of the video line, not a position on it.
    EXPECT_EQ(liveWord(r, 14), *std::max_element(line.begin(), line.end()));
    EXPECT_EQ(liveWord(r, 15), 0);
}

// The 32-bit micrometre value is sent low word first, while each word is sent high byte first.
// 131088 is 2 * 65536 + 16, so live word 3 is 0x0010 and live word 4 is 0x0002.
TEST(LiveReply, MicrometreWords0x0010And0x0002Make131088) {
    SensorModel model;
    Words15 set2 = defaultSet2();
    // The stored offset is the wanted shift plus 30000. 131088 + 30000 = 161088 = 2 * 65536 +
    // 30016, so word 13 becomes 30016 and word 14 becomes 2. With a measured value of 0 the slope
    // adds nothing and the result is the shift alone.
    set2[13] = static_cast<std::uint16_t>((131088 + 30000) & 0xFFFF); // offset only
    set2[14] = static_cast<std::uint16_t>((131088 + 30000) >> 16);
    model.setRam(1, set2);
    model.setEdgeMode(EdgeMode::None); // measured value 0
    auto r = exchange(model, CMD_GETRAW, 0);
    EXPECT_EQ(liveWord(r, 3), 0x0010);
    EXPECT_EQ(liveWord(r, 4), 0x0002);
    EXPECT_EQ(r[10], 0x00);
    EXPECT_EQ(r[11], 0x10);
    EXPECT_EQ(r[12], 0x00);
    EXPECT_EQ(r[13], 0x02);
}

struct UmCase {
    const char* profile;
    std::uint16_t measured;
    std::uint32_t slope, offset, expected;
};
class Micrometre : public ::testing::TestWithParam<UmCase> {};

// The value is measured * slope / scale + offset - 30000, with the division cut to an integer.
// Slope and offset are 32-bit numbers, each split into a low word followed by a high word of set
// 2.
TEST_P(Micrometre, FollowsTheSensorsCalibration) {
    const UmCase c = GetParam();
    SensorModel model;
    ASSERT_TRUE(model.setProfile(c.profile));
    Words15 set2 = defaultSet2();
    set2[11] = static_cast<std::uint16_t>(c.slope & 0xFFFF);
    set2[12] = static_cast<std::uint16_t>(c.slope >> 16);
    set2[13] = static_cast<std::uint16_t>(c.offset & 0xFFFF);
    set2[14] = static_cast<std::uint16_t>(c.offset >> 16);
    model.setRam(1, set2);
    EXPECT_EQ(model.micrometreValue(c.measured), c.expected);
}

// First row: 241 * 34052 / 1024 gives 8014, and 29945 - 30000 takes off 55. The second row halves
// both slope and scale and must give the same result. In the third, -900 is represented as an
// unsigned 32-bit number. In the last, 65535 * 70000 = 4587450000 no longer fits 32 bits, so a
// narrower product would give a wrong quotient.
INSTANTIATE_TEST_SUITE_P(
    Slopes, Micrometre,
    ::testing::Values(UmCase{"default", 241, 34052, 29945, 7959},        // 8014 - 55
                      UmCase{"ccd104-new", 241, 17026, 29945, 7959},     // scale 512 for type 104
                      UmCase{"default", 100, 1024, 29000, 0xFFFFFC7Cu},  // 100 - 1000 wraps
                      UmCase{"default", 65535, 70000, 30000, 4479931})); // 64-bit product

TEST(Teach, MakesTheMeasuredValueTheSetpointOfSetOneInRamOnly) {
    SensorModel model;
    model.setObject(100, 333);
    auto r = exchange(model, CMD_TEACH, 0);
    ASSERT_EQ(r.size(), 36u);
    EXPECT_EQ(word(r, 2), CMD_TEACH);
    EXPECT_EQ(model.ram(0)[6], 333);
    // The EEPROM still has the default setpoint 512, so a taught value lives in RAM until it is
    // written to the EEPROM by a separate command.
    EXPECT_EQ(model.eeprom(0)[6], 512);
    auto read = exchange(model, CMD_READRAM, 0);
    EXPECT_EQ(dataWord(read, 6), 333);
}

// ---- raw replies -----------------------------------------------------------------------------

TEST(BlockRequest, ForStart128AndSource1IsTheKnownWireFrame) {
    // The request is sync 0x0055, command 9, start sample 128 (0x0080) and, as first data word,
    // the source: 1 for the stored threshold curve, 0 for the video line. The unused data words go
    // out as zeros, because a request has 36 bytes whatever the command.
    Words15 data{};
    data[0] = 1;
    Frame f = buildRequest(CMD_DATA64, 128, data);
    const std::uint8_t head[] = {0x00, 0x55, 0x00, 0x09, 0x00, 0x80, 0x00, 0x01};
    for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(f[i], head[i]) << i;
    for (std::size_t i = 8; i < 36; ++i) EXPECT_EQ(f[i], 0) << i;
}

// 258 is 0x0102, so its two bytes differ and a swapped byte order would be noticed. The block has
// no header: sample i of the block starts at byte 2 * i.
TEST(BlockReply, StoredCurveSample258ComesBackAsBytes01And02) {
    SensorModel model;
    Curve stored{};
    for (std::size_t i = 0; i < stored.size(); ++i) stored[i] = static_cast<std::uint16_t>(i * 3);
    stored[128] = 258;
    model.setStoredThreshold(stored);
    Words15 data{};
    data[0] = 1;
    auto r = exchange(model, CMD_DATA64, 128, data);
    ASSERT_EQ(r.size(), 128u);
    EXPECT_EQ(r[0], 0x01);
    EXPECT_EQ(r[1], 0x02);
    // The loop starts at 1 because sample 128 was replaced by 258. The others follow i * 3, for
    // example 387 at index 129, so a block shifted by one sample cannot match.
    for (std::size_t i = 1; i < 64; ++i) EXPECT_EQ(word(r, 2 * i), stored[128 + i]) << i;
}

TEST(BlockReply, SourceZeroIsTheVideoLineFromTheBlockStart) {
    SensorModel model;
    const Curve line = model.videoLine(0.0);
    // Four blocks of 64 samples cover the 256 samples of the line without a gap. All are compared
    // with one line fetched beforehand, so the simulated line has to stay the same between these
    // requests.
    for (std::uint16_t start : {0, 64, 128, 192}) {
        auto r = exchange(model, CMD_DATA64, start);
        ASSERT_EQ(r.size(), 128u);
        for (std::size_t i = 0; i < 64; ++i) EXPECT_EQ(word(r, 2 * i), line[start + i]);
    }
}

// A start of 200 leaves 56 samples up to the end of the curve. Word 55 is sample 255, the last
// real one; words 56 to 63 are filled with zeros so that the reply keeps its 128 bytes.
TEST(BlockReply, SamplesBeyondTheCurveAreZero) {
    SensorModel model;
    Curve stored;
    stored.fill(77);
    model.setStoredThreshold(stored);
    Words15 data{};
    data[0] = 1;
    auto r = exchange(model, CMD_DATA64, 200, data);
    ASSERT_EQ(r.size(), 128u);
    EXPECT_EQ(word(r, 2 * 55), 77);
    EXPECT_EQ(word(r, 2 * 56), 0);
    EXPECT_EQ(word(r, 2 * 63), 0);
}

TEST(FirmwareReply, OnBoardTypeZeroIsOneCharacterPerWord) {
    SensorModel model;
    model.setFirmwareText("V3.21 test");
    auto r = exchange(model, CMD_VERSION, 0);
    ASSERT_EQ(r.size(), 72u);
    EXPECT_EQ(r[0], 0x00);
    EXPECT_EQ(r[1], 0x56); // 'V'
    EXPECT_EQ(r[2], 0x00);
    EXPECT_EQ(r[3], 0x33); // '3'
    std::string text;
    // Reading stops at the first word with a zero low byte or after 36 words, since a text that
    // fills the reply has no terminator.
    for (std::size_t k = 0; k < 36 && r[2 * k + 1]; ++k) text += static_cast<char>(r[2 * k + 1]);
    EXPECT_EQ(text, "V3.21 test");
    for (std::size_t k = 10; k < 36; ++k) EXPECT_EQ(word(r, 2 * k), 0);
}

TEST(FirmwareReply, OnOtherBoardTypesIsPlainTextPaddedWithZeros) {
    SensorModel model;
    ASSERT_TRUE(model.setProfile("ccd3-board100"));
    auto r = exchange(model, CMD_VERSION, 0);
    ASSERT_EQ(r.size(), 72u);
    const std::string expected = model.profile().firmwareText;
    // The text must be longer than 36 characters, otherwise this case would not show that the
    // plain layout holds more than one character per word.
    ASSERT_GT(expected.size(), 36u);
    EXPECT_EQ(std::string(r.begin(), r.begin() + static_cast<long>(expected.size())), expected);
    for (std::size_t i = expected.size(); i < 72; ++i) EXPECT_EQ(r[i], 0);
}

// The default profile uses the layout of one character per word, so the text is gathered from the
// odd bytes. Its 30 characters fit the 36 words available.
TEST(DefaultFirmwareText, NamesTheSimulatedSensor) {
    SensorModel model;
    auto r = exchange(model, CMD_VERSION, 0);
    std::string text;
    for (std::size_t k = 0; k < 36 && r[2 * k + 1]; ++k) text += static_cast<char>(r[2 * k + 1]);
    EXPECT_EQ(text, "KORVANT LS-3 V3.21 (simulated)");
}

class HardwareReply : public ::testing::TestWithParam<SensorProfile> {};

// The fields start at byte 4, directly behind the echo, as no argument is returned. Bytes 22 and
// 23 and the tail from byte 26 are fixed zeros that keep the frame at 36 bytes.
TEST_P(HardwareReply, PutsEveryFieldAtItsByteOffset) {
    const SensorProfile& p = GetParam();
    SensorModel model;
    model.setProfile(p);
    auto r = exchange(model, CMD_HARDWARE, 0);
    ASSERT_EQ(r.size(), 36u);
    EXPECT_EQ(word(r, 0), 0x00AA);
    EXPECT_EQ(word(r, 2), 10);
    EXPECT_EQ(word(r, 4), p.ccdType);
    EXPECT_EQ(word(r, 6), p.maxPixel);
    EXPECT_EQ(word(r, 8), p.resolution);
    EXPECT_EQ(word(r, 10), p.boardType);
    EXPECT_EQ(word(r, 12), p.virtualPixels);
    EXPECT_EQ(word(r, 14), p.subPixels);
    EXPECT_EQ(word(r, 16), p.firstPixel);
    EXPECT_EQ(word(r, 18), p.lastPixel);
    EXPECT_EQ(word(r, 20), p.firmwareVersion);
    EXPECT_EQ(word(r, 22), 0);
    EXPECT_EQ(word(r, 24), p.adcFullScale);
    for (std::size_t i = 26; i < 36; ++i) EXPECT_EQ(r[i], 0);
}

// The suite runs over whatever `sensorProfiles()` returns, so a new profile is covered without an
// edit here.
INSTANTIATE_TEST_SUITE_P(AllProfiles, HardwareReply, ::testing::ValuesIn(sensorProfiles()),
                         [](const auto& tp) {
                             // GoogleTest accepts only letters, digits and underscores in a
                             // parameter name, so the dashes of the profile names are replaced.
                             // Two profiles that differ only in dash and underscore would collide.
                             std::string n = tp.param.name;
                             for (char& c : n)
                                 if (c == '-') c = '_';
                             return n;
                         });

// ---- analog extremes ------------------------------------------------------------------------

TEST(AnalogExtremes, HoldMaxAndMinOfTheMeasuredValueSinceTheLastReset) {
    SensorModel model; // evalMode 1: the right edge
    model.setObject(100, 500);
    // Each live request takes part in the extremes, so this reply matters although it is not
    // looked at. The values 500, 700 and 300 leave a maximum of 700 and a minimum of 300.
    exchange(model, CMD_GETRAW, 0);
    model.setObject(100, 700);
    exchange(model, CMD_GETRAW, 0);
    model.setObject(100, 300);
    auto r = exchange(model, CMD_GETRAW, 0);
    EXPECT_EQ(liveWord(r, 11), 700);
    EXPECT_EQ(liveWord(r, 12), 300);

    auto reset = exchange(model, CMD_RESETMAXMIN, 0);
    ASSERT_EQ(reset.size(), 36u);
    EXPECT_EQ(word(reset, 2), CMD_RESETMAXMIN);
    // After a reset the maximum sits at the bottom and the minimum at the top of the range. The
    // next value, here 400, then replaces both without a special case for the first measurement.
    EXPECT_EQ(model.analogMax(), 0);
    EXPECT_EQ(model.analogMin(), 1024); // the sub-pixel count until the next measurement
    model.setObject(100, 400);
    r = exchange(model, CMD_GETRAW, 0);
    EXPECT_EQ(liveWord(r, 11), 400);
    EXPECT_EQ(liveWord(r, 12), 400);
}

// Without edges the measured value is 0. If it were counted, the minimum would drop to 0 and stay
// there until the next reset.
TEST(AnalogExtremes, IgnoreFramesWithoutEdges) {
    SensorModel model;
    exchange(model, CMD_RESETMAXMIN, 0);
    model.setEdgeMode(EdgeMode::None);
    auto r = exchange(model, CMD_GETRAW, 0);
    EXPECT_EQ(liveWord(r, 11), 0);
    EXPECT_EQ(liveWord(r, 12), 1024);
}

// ---- calibration -------------------------------------------------------------------------------

TEST(Calibration, StoreWritesWordsOneAndTwoIntoSetTwoInRamAndReportsThem) {
    // The argument of CMD_CALIB is the step: 1 starts the calibration mode, 2 stores, 0 stops. All
    // three replies report slope and offset in data words 0 and 1.
    SensorModel model;
    auto start = exchange(model, CMD_CALIB, 1);
    EXPECT_TRUE(model.calibrationMode());
    EXPECT_EQ(dataWord(start, 0), 1024);
    EXPECT_EQ(dataWord(start, 1), 30000);

    Words15 data{};
    // The request has its coefficients one position later than the reply: slope in word 1 and
    // offset in word 2, against words 0 and 1 in the answer.
    data[0] = 0;
    data[1] = 34052;
    data[2] = 29945;
    data[3] = 999; // not a coefficient
    auto store = exchange(model, CMD_CALIB, 2, data);
    ASSERT_EQ(store.size(), 36u);
    EXPECT_EQ(word(store, 2), CMD_CALIB);
    EXPECT_EQ(dataWord(store, 0), 34052);
    EXPECT_EQ(dataWord(store, 1), 29945);
    EXPECT_EQ(model.calSlope(), 34052u);
    EXPECT_EQ(model.calOffset(), 29945u);
    EXPECT_EQ(model.eeprom(1), defaultSet2());
    auto read = exchange(model, CMD_READRAM, 1);
    EXPECT_EQ(dataWord(read, 11), 34052);
    // Each coefficient arrives as one 16-bit word, so storing sets the low halves in words 11 and
    // 13 and leaves the high halves 12 and 14 at 0.
    EXPECT_EQ(dataWord(read, 12), 0);
    EXPECT_EQ(dataWord(read, 13), 29945);
    EXPECT_EQ(dataWord(read, 14), 0);
    EXPECT_EQ(dataWord(read, 3), 0); // the rest of set 2 is untouched

    auto stop = exchange(model, CMD_CALIB, 0);
    EXPECT_FALSE(model.calibrationMode());
    EXPECT_EQ(dataWord(stop, 0), 34052);
    EXPECT_EQ(dataWord(stop, 1), 29945);
}

TEST(Calibration, StoredCoefficientsChangeTheMicrometreValue) {
    SensorModel model;
    model.setObject(100, 241); // evalMode 1: measured value 241
    Words15 data{};
    data[1] = 34052;
    data[2] = 29945;
    // The store step is accepted without a preceding start and takes effect with the next live
    // request.
    exchange(model, CMD_CALIB, 2, data);
    auto live = exchange(model, CMD_GETRAW, 0);
    // The integer division gives 8014, less 55 is 7959. That is below 65536, so live word 3 alone
    // holds the whole value.
    EXPECT_EQ(liveWord(live, 3), 241u * 34052u / 1024u - 55u);
}

// ---- automatic functions -----------------------------------------------------------------------

TEST(AutoLaserPower, ReportsStateOneWithASettlingPowerThenStateZeroAndKeepsThePower) {
    ModelOptions o;
    o.autoPowerFrames = 4;
    o.autoPowerTarget = 700;
    // The search runs from the 500 in set 1 to the target 700 in four live frames, which is 50 per
    // frame. It advances with live requests, not with elapsed time.
    SensorModel model(o);
    auto ack = exchange(model, CMD_AUTOTRACK, 1);
    ASSERT_EQ(ack.size(), 36u);
    EXPECT_EQ(word(ack, 2), CMD_AUTOTRACK);
    std::vector<int> states, powers;
    for (int i = 0; i < 6; ++i) {
        auto r = exchange(model, CMD_GETRAW, 0);
        states.push_back(liveWord(r, 15));
        powers.push_back(liveWord(r, 10));
    }
    // The fourth frame already has the final power but still reports state 1; state 0 follows with
    // the fifth.
    EXPECT_EQ(states, (std::vector<int>{1, 1, 1, 1, 0, 0}));
    EXPECT_EQ(powers, (std::vector<int>{550, 600, 650, 700, 700, 700}));
    // Once finished, the found power is word 0 of set 1 in RAM, so a later read of the set returns
    // it.
    EXPECT_EQ(model.ram(0)[0], 700);
}

// The sizes are chosen for the arithmetic: 66000 frames exceed 16 bits, and 65535 * 33000 =
// 2162655000 exceeds a signed 32-bit integer. Overflow in either would bend the ramp.
TEST(AutoLaserPower, ALongSearchRisesEvenlyAllTheWay) {
    ModelOptions o;
    o.paced = false;
    o.autoPowerFrames = 66000;
    o.autoPowerTarget = 65535;
    SensorModel model(o);
    Words15 set = model.ram(0);
    // Starting from 0 makes the power in a frame simply target * frame / frames, so the halfway
    // value needs no base added.
    set[0] = 0;
    model.setRam(0, set);
    exchange(model, CMD_AUTOTRACK, 1);
    // The same request is sent 33000 times, so it is built once and reused.
    const Frame live = buildRequest(CMD_GETRAW, 0);
    std::vector<std::uint8_t> r;
    for (int frame = 1; frame <= 33000; ++frame) r = exchange(model, live);
    EXPECT_EQ(liveWord(r, 15), 1);
    EXPECT_EQ(liveWord(r, 10), 32767); // halfway: 65535 * 33000 / 66000
}

// A stop in mid-search discards the interim power. After one of ten frames the next live reply
// shows the 500 from before again, and set 1 was never changed.
TEST(AutoLaserPower, StopLeavesTheLaserPowerAsItWas) {
    ModelOptions o;
    o.autoPowerFrames = 10;
    SensorModel model(o);
    exchange(model, CMD_AUTOTRACK, 1);
    exchange(model, CMD_GETRAW, 0);
    exchange(model, CMD_AUTOTRACK, 0);
    auto r = exchange(model, CMD_GETRAW, 0);
    EXPECT_EQ(liveWord(r, 15), 0);
    EXPECT_EQ(liveWord(r, 10), 500);
    EXPECT_EQ(model.ram(0)[0], 500);
}

TEST(ThresholdAutoTracking, ReportsStateTwoWhileItAdaptsTheCurveThenStateZero) {
    ModelOptions o;
    o.autoTrackFrames = 3;
    SensorModel model(o);
    model.setEdgeMode(EdgeMode::None); // the light path is free
    const Curve before = model.workingThreshold();
    exchange(model, CMD_AUTOTRACK, 2);
    std::vector<int> states;
    for (int i = 0; i < 5; ++i) states.push_back(liveWord(exchange(model, CMD_GETRAW, 0), 15));
    // With three tracking frames, exactly three live replies carry state 2. The curve is compared
    // only after that, when it no longer moves.
    EXPECT_EQ(states, (std::vector<int>{2, 2, 2, 0, 0}));
    const Curve after = model.workingThreshold();
    EXPECT_NE(after, before);
    // About half the light level, which is dimmer towards the ends of the line.
    const Curve line = model.videoLine(0.0);
    // Both ends and the middle are sampled. The tolerance is 2 % of 1024, about 20 counts, so a
    // flat curve is ruled out separately by the comparison of sample 0 with sample 128.
    for (std::size_t i : {0u, 128u, 255u}) {
        EXPECT_NEAR(after[i], line[i] / 2, 1024 * 0.02) << i;
    }
    EXPECT_LT(after[0], after[128]);
}

// The model keeps two curves: tracking changes the working one, and block reads with source 1
// return the stored one. Argument 3 of CMD_AUTOTRACK copies the first over the second, so a host
// that reads before storing still gets the old curve.
TEST(ThresholdCurve, StoreMakesTheTrackedCurveTheOneBlockReadsReturn) {
    ModelOptions o;
    o.autoTrackFrames = 1;
    SensorModel model(o);
    const Curve storedBefore = model.storedThreshold();
    exchange(model, CMD_AUTOTRACK, 2);
    exchange(model, CMD_GETRAW, 0);
    EXPECT_EQ(model.storedThreshold(), storedBefore); // not yet stored
    exchange(model, CMD_AUTOTRACK, 3);
    EXPECT_EQ(model.storedThreshold(), model.workingThreshold());
    Words15 source{};
    source[0] = 1;
    auto r = exchange(model, CMD_DATA64, 0, source);
    for (std::size_t i = 0; i < 64; ++i) EXPECT_EQ(word(r, 2 * i), model.storedThreshold()[i]);
}

} // namespace
