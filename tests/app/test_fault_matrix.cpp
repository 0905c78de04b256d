// Every fault the simulated sensor can play, during every kind of exchange the tool makes.
// Each cell plays one fault once, on one request of one action, and asserts
//  - the status texts the action ends in and shows on the way;
//  - what the action did to the parameter sets in the record and on the panels: a frame the
//    tool refuses changes nothing; a frame it takes (a parameter read and a live request take
//    any whole frame, the command-12/13 exchanges only one that echoes their command, a raw
//    reply is taken by its byte count) does what its words say, even when they are not what
//    was asked for; loops run on after the fault and must come back to whole frames;
//  - that the tool is usable afterwards: the same action without the fault ends normally,
//    and choosing the port again connects (after a hang-up, to a device plugged in again).
// README.md shows the table; FaultMatrixReadme keeps the two the same.
#include "logic_fixture.h"

#include <QString>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>

#include "KORVANTScopeV301/connect.h"
#include "com232/frames.h"
#include "com232/livedata.h"
#include "com232/record.h"
#include "gui/loops.h"
#include "gui/panelvalues.h"
#include "panel_ids.h"
#include "platform/timing.h"
#include "platform/ui_script.h"
#include "sim/faults.h"

namespace {

using K = sim::FaultKind;
constexpr K kFaults[] = {K::NoReply, K::ShortReply, K::LongReply, K::WrongSync, K::WrongEcho,
                         K::Garbage, K::Delay,      K::Silence,   K::HangUp};
constexpr std::size_t kFaultCount = std::size(kFaults);

std::size_t column(K kind) {
    for (std::size_t i = 0; i < kFaultCount; ++i)
        if (kFaults[i] == kind) return i;
    return 0;
}

// ---- what a cell expects -------------------------------------------------------------------

// The status line when the action has ended, and a text it must have shown on the way.
struct Outcome {
    const char* final;
    const char* also = nullptr;
};
// Stand-ins for texts that depend on the sensor.
const char* const kFirmware = "<firmware text>";
const char* const kGarbledFirmware = "<garbled firmware text>";
const char* const kLost = "Port simulated sensor lost - choose a port to reconnect";

enum class Result {
    Ok,    // the row's outcome without a fault
    Fail,  // the row's outcome of a failed exchange
    Lost,  // the lost-port text, without waiting for a time-out
    Other, // the cell's own outcome
};

// What the faulted exchange did to what it fills (a set, the coefficients, the live values,
// a block of the curve, the sensor's memory for a write).
enum class Fill {
    None,    // nothing
    Frame,   // from the reply, as asked
    Shifted, // from a frame whose words are not what was asked for
    Late,    // its reply came after the time-out and the next request took it
    Clamped, // read, then cut to the limits of a garbled hardware description
};

struct Cell {
    Result result;
    Fill fill = Fill::None;
    const char* other = nullptr; // Result::Other: the final status
};
constexpr Cell kOk{Result::Ok};
constexpr Cell kFail{Result::Fail};
constexpr Cell kLostCell{Result::Lost};
constexpr Cell ok(Fill f) {
    return {Result::Ok, f};
}
constexpr Cell fail(Fill f) {
    return {Result::Fail, f};
}
constexpr Cell other(const char* final) {
    return {Result::Other, Fill::None, final};
}

// ---- what the tool holds: both sets in the record and on the panels -------------------------

using Words = std::array<std::uint16_t, FRAME_DATA_WORDS>;

struct Image {
    Words record1{}, record2{};
    Words panel1{};
    std::uint32_t panelSlope = 0, panelOffset = 0; // sensor form
};

Words set1Words(const ParameterSet1& s) {
    Words w{};
    for (std::size_t k = 0; k < w.size(); ++k) w[k] = s.*kSet1Words[k];
    return w;
}

Words set2Words(const ParameterSet2& s) {
    Words w{};
    std::copy(s.carriedWords.begin(), s.carriedWords.end(), w.begin());
    w[11] = static_cast<std::uint16_t>(s.calSlope & 0xFFFF);
    w[12] = static_cast<std::uint16_t>(s.calSlope >> 16);
    w[13] = static_cast<std::uint16_t>(s.calOffset & 0xFFFF);
    w[14] = static_cast<std::uint16_t>(s.calOffset >> 16);
    return w;
}

Image takeImage() {
    Image im;
    im.record1 = set1Words(parameter.set1);
    im.record2 = set2Words(parameter.set2);
    // The panels as the next send would read them; the record and the static curve are put
    // back, so that looking changes nothing.
    const SensorParameters saved = parameter;
    const Curve savedThreshold = thdArray;
    GetPanelValues();
    im.panel1 = set1Words(parameter.set1);
    im.panelSlope = parameter.set2.calSlope;
    im.panelOffset = parameter.set2.calOffset;
    parameter = saved;
    thdArray = savedThreshold;
    return im;
}

std::string show(const Words& w) {
    std::ostringstream s;
    for (auto v : w) s << v << ' ';
    return s.str();
}

// The sets the sensor holds in every cell, unlike the ones the tool connected with, so that
// a read shows. Within the panels' limits, so that they read back as they are.
const Words kRam1 = {450, 60, 0, 1, 20, 1000, 600, 80, 5, 1, 2, 1, 1, 2, 0};
const Words kRam2 = {11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 2048, 0, 30100, 0};
const Words kEeprom1 = {400, 70, 1, 1, 30, 990, 620, 90, 7, 2, 3, 0, 0, 0, 0};
const Words kEeprom2 = {31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 1536, 0, 29900, 0};
constexpr std::uint16_t kPowerTarget = 620;

// The two calibration objects (measured values with evaluation mode 1, sizes) and the fit
// they give, in sensor form.
constexpr std::uint16_t kValue1 = 241, kValue2 = 662;
constexpr int kSize1 = 7960, kSize2 = 21960;
constexpr std::uint16_t kFitSlope = 34052, kFitOffset = 29945;

constexpr double kPoll = 0.001;
// A person's pause after an action: a reply that comes late has come and gone by then.
constexpr double kPause = 1.0;
// Virtual time after which an action that has not ended fails the cell instead of hanging.
constexpr double kGuard = 60.0;

// What the tool held at a moment within an action.
struct Snapshot {
    Words record1{};
    Curve video{};
    std::uint32_t blocks = 0; // block requests so far
};

// One action being played: the device it talks to and its request counts at the start.
struct Play {
    sim::ModelDevice* dev = nullptr;
    std::array<std::uint32_t, sim::kLastCommand + 1> base{};
    // Actions scheduled for this action only; they lapse when it has ended.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
    Curve videoBefore{};
    std::array<std::optional<Snapshot>, 2> snaps;

    std::uint32_t requested(int command) const {
        return dev->model().counters().requests[command] - base[command];
    }
    void snap(std::size_t i) {
        snaps[i] = Snapshot{set1Words(parameter.set1), adcbuf, requested(CMD_DATA64)};
    }
};

// Runs `action` within the tool's event processing once the device has taken `target`
// requests of `command` in all.
struct RequestWatch {
    sim::ModelDevice* dev;
    int command;
    std::uint32_t target;
    std::weak_ptr<bool> alive;
    std::function<void()> action;
    void operator()() const {
        const auto a = alive.lock();
        if (!a || !*a) return;
        if (dev->model().counters().requests[command] >= target)
            action();
        else
            platform::SimAt(platform::SimNow() + kPoll, *this);
    }
};

// `action` once the `n`-th request of `command` since the action began has gone out.
void atRequest(const Play& p, int command, std::uint32_t n, std::function<void()> action) {
    platform::SimAt(platform::SimNow() + kPoll,
                    RequestWatch{p.dev, command, p.base[command] + n, p.alive, std::move(action)});
}

void after(const Play& p, double seconds, std::function<void()> action) {
    std::weak_ptr<bool> alive = p.alive;
    platform::SimAt(platform::SimNow() + seconds, [alive, action = std::move(action)] {
        const auto a = alive.lock();
        if (a && *a) action();
    });
}

// ---- what a person does ----------------------------------------------------------------------

void act(int panel, int control, int event = EVENT_COMMIT) {
    platform::fireCtrlEvent(panel, control, event);
}
// Ends a running loop as the Stop button does, without the button's 0.1 s pause, in which
// the rest of a reply would pile up unread.
void stopLoop() {
    PushSTOP();
}
void chooseThePort() {
    SetCtrlVal(pHandle, PANEL_DropDCom, 1);
    act(pHandle, PANEL_DropDCom);
}
void chooseTarget(int storage) {
    const int button = storage == EEPROM ? PANEL_RBTEeprom : PANEL_RBTRam;
    SetCtrlVal(pHandle, button, 1);
    act(pHandle, button, EVENT_VAL_CHANGED);
}
void tick(int box) {
    SetCtrlVal(pCalib, box, 1);
    act(pCalib, box, EVENT_VAL_CHANGED);
}
void discardCalibration() {
    act(pCalib, CALIB_DiscardCalibration);
}

// ---- the exchanges ---------------------------------------------------------------------------

enum class Reply { Frame, EchoFrame, Raw, None };

using SetsCheck =
    std::function<void(const Play&, K, const Cell&, const Image& before, const Image& after)>;

struct Exchange {
    const char* id;    // in the cell's name
    const char* label; // in the README
    int command;
    int argument;       // of the faulted request
    std::uint32_t nth;  // the fault hits this request of the command within the action
    Reply reply;        // what the tool takes for the answer
    Outcome ok, failed; // the action's outcome when the exchange succeeds, fails
    std::array<Cell, kFaultCount> cells;
    std::function<void(Play&)> drive;
    SetsCheck sets;                  // what the action left in the record and on the panels
    bool calibration = false;        // must be discarded before it can start again
    const char* noneMark = nullptr;  // README: an Ok cell that filled nothing
    const char* frameMark = nullptr; // README: a Fail cell that filled all the same
};

// A raw reply has no sync word or command echo for the simulator to spoil.
bool plays(const Exchange& e, K kind) {
    return !(e.reply == Reply::Raw && (kind == K::WrongSync || kind == K::WrongEcho));
}

// ---- what the sets must show -----------------------------------------------------------------

Words stored(const Play& p, int storage, int set) {
    const sim::SensorModel& m = p.dev->model();
    return storage == EEPROM ? m.eeprom(set) : m.ram(set);
}

void expectWords(const Words& got, const Words& want, const char* what) {
    EXPECT_EQ(show(got), show(want)) << what;
}
// The panels were refreshed from the record (the video-gain switch shows whether its word,
// which no limit bounds, is 0).
void expectPanelsShowRecord(const Image& after) {
    Words shown = after.record1;
    shown[12] = shown[12] != 0;
    expectWords(after.panel1, shown, "the panels show set 1 of the record");
    EXPECT_EQ(after.panelSlope, after.record2[11] | (after.record2[12] << 16)) << "panel slope";
    EXPECT_EQ(after.panelOffset, after.record2[13] | (after.record2[14] << 16)) << "panel offset";
}
void expectPanels(const Image& after, const Image& want) {
    expectWords(after.panel1, want.panel1, "panels, set 1");
    EXPECT_EQ(after.panelSlope, want.panelSlope) << "panel slope";
    EXPECT_EQ(after.panelOffset, want.panelOffset) << "panel offset";
}
void expectImage(const Image& after, const Image& want) {
    expectWords(after.record1, want.record1, "record, set 1");
    expectWords(after.record2, want.record2, "record, set 2");
    expectPanels(after, want);
}
void expectUnchanged(const Image& before, const Image& after) {
    expectImage(after, before);
}
// The connect sequence read both sets from RAM and refreshed the panels.
void expectConnectRead(const Play& p, const Image& after) {
    expectWords(after.record1, stored(p, RAM, 0), "record set 1 read from RAM");
    expectWords(after.record2, stored(p, RAM, 1), "record set 2 read from RAM");
    expectPanelsShowRecord(after);
}
// Live frames bring the setpoint and tolerance the sensor has in force.
Words live(Words set1) {
    set1[6] = kRam1[6];
    set1[7] = kRam1[7];
    return set1;
}
void expectLiveOnly(const Image& before, const Image& after) {
    Image want = before;
    want.record1 = live(before.record1);
    expectImage(after, want);
}
// Setpoint and tolerance taken from a frame that is no live frame; the rest as before.
void expectLiveShifted(const Words& before, const Words& got) {
    Words rest = got;
    rest[6] = before[6];
    rest[7] = before[7];
    expectWords(rest, before, "set 1 apart from setpoint and tolerance");
    EXPECT_NE(show(got), show(live(before))) << "setpoint and tolerance are not the sensor's";
}
// A successful calibration start: the coefficients the sensor returned in the record and on
// the page, the evaluation mode selector at 2, the run loop's live values.
Image activated(const Image& before) {
    Image im = before;
    im.record1 = live(before.record1);
    im.record2[11] = kRam2[11];
    im.record2[12] = 0;
    im.record2[13] = kRam2[13];
    im.record2[14] = 0;
    im.panelSlope = kRam2[11];
    im.panelOffset = kRam2[13];
    im.panel1[3] = 2;
    return im;
}

std::vector<const sim::LogRecord*> replies(const Play& p, int command) {
    std::vector<const sim::LogRecord*> out;
    for (const auto& r : p.dev->model().log())
        if (r.direction == sim::Direction::Reply && r.command == command) out.push_back(&r);
    return out;
}
// The curve holds the four blocks the sensor sent last: the loop is back to whole blocks.
void expectLastCurveWhole(const Play& p) {
    for (int start = 0; start < 256; start += 64) {
        const sim::LogRecord* last = nullptr;
        for (const auto* r : replies(p, CMD_DATA64))
            if (r->argument == start) last = r;
        ASSERT_NE(last, nullptr) << "block " << start;
        ASSERT_GE(last->bytes.size(), 128u);
        bool whole = true;
        for (int i = 0; i < 64; ++i)
            whole = whole && adcbuf[start + i] == WordAt(last->bytes.data(), 2 * i);
        EXPECT_TRUE(whole) << "block at " << start << " is the one the sensor sent last";
    }
}
// Strip-chart rows with a measured value: the live frames the run loop drew.
int framesDrawn() {
    int n = 0;
    for (std::size_t r = 0; r < STRIP_ROWS; ++r) n += arrayNORM[r * STRIP_ROW_VALUES + 3] != 0;
    return n;
}

// ---- the table -------------------------------------------------------------------------------

const char* const kParamsOk = "Parameter-frame received! - Line Ok!";
const char* const kTimeout = "Timeout-RS-232...";
const char* const kNoSync = "read error - not sync byte 0xAA!";
const char* const kLineOk = "Line Ok!";
const char* const kLiveTimeout = "Timeout RS232-Line!";
const char* const kBlockOk = "Data[64] block received!";
const char* const kBlockTimeout = "Timeout-RS-232 while reading 64 data-words!";

// The command-12/13 exchanges take only a frame that echoes their command.
constexpr std::array<Cell, kFaultCount> kEchoedCells = {
    kFail, kFail, ok(Fill::Frame), ok(Fill::Frame), kFail, kFail, kFail, kFail, kLostCell};

Exchange connectRow(const char* id, const char* label, int command, Outcome okay, Outcome failed,
                    std::array<Cell, kFaultCount> cells, SetsCheck sets) {
    return {id,
            label,
            command,
            0,
            1,
            command == CMD_VERSION ? Reply::Raw : Reply::Frame,
            okay,
            failed,
            cells,
            [](Play&) { chooseThePort(); },
            std::move(sets)};
}

Exchange readRow(const char* id, const char* label, int storage, int set) {
    const int command = storage == EEPROM ? CMD_READEEPROM : CMD_READRAM;
    const Outcome failed = set == 0 ? Outcome{kParamsOk, kTimeout} : Outcome{kTimeout};
    // A late reply to set 1 is taken by the read of set 2; one to set 2 comes after the Get.
    const Cell delay = set == 0 ? fail(Fill::Late) : kFail;
    return {id,
            label,
            command,
            set,
            static_cast<std::uint32_t>(set + 1),
            Reply::Frame,
            {kParamsOk},
            failed,
            {kFail, kFail, ok(Fill::Frame), ok(Fill::Frame), ok(Fill::Frame), ok(Fill::Shifted),
             delay, kFail, kLostCell},
            [storage](Play&) {
                chooseTarget(storage);
                act(pHandle, PANEL_BTNGet);
            },
            [storage, set](const Play& p, K kind, const Cell& c, const Image& before,
                           const Image& after) {
                const Words b[2] = {before.record1, before.record2};
                const Words a[2] = {after.record1, after.record2};
                const int other = 1 - set;
                if (c.fill == Fill::Late) {
                    // Set 2 took the reply meant for set 1 (its calibration words are limited).
                    for (std::size_t k = 0; k < 11; ++k)
                        EXPECT_EQ(a[1][k], stored(p, storage, 0)[k]) << "set 2 word " << k;
                } else {
                    // The other set is read as usual, unless the port went away before it.
                    const bool otherRead = !(kind == K::HangUp && set == 0);
                    expectWords(a[other], otherRead ? stored(p, storage, other) : b[other],
                                "the other set");
                }
                switch (c.fill) {
                case Fill::Frame:
                    expectWords(a[set], stored(p, storage, set), "the set read");
                    break;
                case Fill::Shifted:
                    EXPECT_NE(show(a[set]), show(b[set])) << "the set read";
                    EXPECT_NE(show(a[set]), show(stored(p, storage, set))) << "the set read";
                    break;
                default:
                    expectWords(a[set], b[set], "the set read is unchanged");
                }
                // The panels are refreshed after set 2 whatever came.
                expectPanelsShowRecord(after);
            }};
}

// The calibration started, both objects accepted and the fit made while the run loop runs;
// then `then`.
void calibrateUpTo(Play& p, std::function<void()> then) {
    p.dev->model().setObject(50, kValue1);
    SetCtrlVal(pCalib, CALIB_NEDITSizeObject1, kSize1);
    SetCtrlVal(pCalib, CALIB_NEDITSizeObject2, kSize2);
    sim::ModelDevice* dev = p.dev;
    after(p, 0.3, [dev] {
        act(pCalib, CALIB_ButtonAcceptObject1);
        dev->model().setObject(50, kValue2);
    });
    after(p, 0.5, [] { tick(CALIB_CheckStep2); });
    after(p, 0.8, [] { act(pCalib, CALIB_ButtonAcceptObject2); });
    after(p, 1.0, [] { act(pCalib, CALIB_ButtonDoFit); });
    after(p, 1.2, std::move(then));
    tick(CALIB_CheckStep1);
}

const std::vector<Exchange>& exchanges() {
    static const std::vector<Exchange> rows = [] {
        std::vector<Exchange> r;
        r.push_back(connectRow(
            "echo_check", "echo check (connect)", CMD_ECHO, {kFirmware, "Echo Check - Line Ok!"},
            {kTimeout},
            {kFail, kFail, kOk, other(kNoSync), kOk, other(kNoSync), kFail, kFail, kLostCell},
            [](const Play& p, K, const Cell& c, const Image& before, const Image& after) {
                if (c.result == Result::Ok)
                    expectConnectRead(p, after);
                else
                    expectUnchanged(before, after); // the sequence is skipped
            }));
        r.push_back(connectRow(
            "hardware_info", "hardware info (connect)", CMD_HARDWARE, {kFirmware},
            {kFirmware, "Error reading HARDWARE-info!"},
            {kFail, kFail, kOk, kOk, kFail, fail(Fill::Clamped), fail(Fill::Late), kFail,
             kLostCell},
            [](const Play& p, K, const Cell& c, const Image& before, const Image& after) {
                if (c.result == Result::Lost) return expectUnchanged(before, after);
                if (c.fill == Fill::Late || c.fill == Fill::Clamped) {
                    // Late: the read of set 1 took the description. Clamped: the fields of a
                    // frame with a wrong echo are taken all the same, and set 1 is cut to
                    // the edge and tolerance limits they give.
                    EXPECT_NE(show(after.record1), show(before.record1));
                    EXPECT_NE(show(after.record1), show(stored(p, RAM, 0)));
                    expectWords(after.record2, stored(p, RAM, 1), "record set 2 read from RAM");
                    return expectPanelsShowRecord(after);
                }
                expectConnectRead(p, after);
            }));
        r.push_back(readRow("ram_set1_read", "RAM set 1 read (Get)", RAM, 0));
        r.push_back(readRow("ram_set2_read", "RAM set 2 read (Get)", RAM, 1));
        r.push_back(readRow("eeprom_set1_read", "EEPROM set 1 read (Get)", EEPROM, 0));
        r.push_back(readRow("eeprom_set2_read", "EEPROM set 2 read (Get)", EEPROM, 1));
        r.push_back(connectRow(
            "firmware_text", "firmware text (connect)", CMD_VERSION, {kFirmware},
            {"Error reading firmware-info!", "Timeout - reading firmware info!"},
            {kFail, kFail, kOk, kOk, kOk, other(kGarbledFirmware), kFail, kFail, kLostCell},
            [](const Play& p, K, const Cell&, const Image&, const Image& after) {
                expectConnectRead(p, after); // read before the firmware text
            }));
        // The fault hits live request 3; the run goes on to request 7.
        r.push_back(
            {"run_loop_live_frame",
             "live frame 3, run loop",
             CMD_GETRAW,
             0,
             3,
             Reply::Frame,
             {kLineOk},
             {kLiveTimeout},
             {kFail, kFail, ok(Fill::Frame), ok(Fill::Frame), kOk, kOk, kFail, kFail, kLostCell},
             [](Play& p) {
                 atRequest(p, CMD_GETRAW, 7, stopLoop);
                 act(pHandle, PANEL_BTNRun);
             },
             [](const Play&, K, const Cell& c, const Image& before, const Image& after) {
                 expectLiveOnly(before, after);
                 // Frames 1 to 6 came; the faulted one is drawn if it is live data.
                 const int drawn = c.result == Result::Ok ? 5 + (c.fill == Fill::Frame) : 2;
                 EXPECT_EQ(framesDrawn(), drawn) << "live frames drawn";
             },
             false,
             "not drawn"});
        // The fault hits the live request of pass 2; the scan goes on to pass 4.
        r.push_back({"video_loop_live_frame",
                     "live frame 2, video loop",
                     CMD_GETRAW,
                     0,
                     2,
                     Reply::Frame,
                     {kBlockOk},
                     {kLiveTimeout},
                     {kFail, kFail, ok(Fill::Frame), ok(Fill::Frame), ok(Fill::Shifted),
                      ok(Fill::Shifted), kFail, kFail, kLostCell},
                     [](Play& p) {
                         atRequest(p, CMD_DATA64, 5, [&p] { p.snap(0); });
                         atRequest(p, CMD_GETRAW, 4, stopLoop);
                         act(pHandle, PANEL_BTNVideo);
                     },
                     [](const Play& p, K, const Cell& c, const Image& before, const Image& after) {
                         // Right after pass 2 took its frame: every frame it takes is copied.
                         const auto& s = p.snaps[0];
                         EXPECT_EQ(s.has_value(), c.result == Result::Ok) << "pass 2 ran";
                         if (s && c.fill == Fill::Shifted)
                             expectLiveShifted(before.record1, s->record1);
                         else if (s)
                             expectWords(s->record1, live(before.record1), "after pass 2");
                         expectLiveOnly(before, after);
                         if (c.result != Result::Lost) expectLastCurveWhole(p);
                     }});
        // The fault hits block 1 of pass 1; the scan goes on to pass 3.
        r.push_back({"video_block",
                     "video block 1, pass 1",
                     CMD_DATA64,
                     64,
                     2,
                     Reply::Raw,
                     {kBlockOk},
                     {kBlockOk, kBlockTimeout},
                     {kFail, kFail, ok(Fill::Frame), ok(Fill::Frame), ok(Fill::Frame),
                      ok(Fill::Shifted), fail(Fill::Late), kFail, kLostCell},
                     [](Play& p) {
                         atRequest(p, CMD_GETRAW, 2, [&p] { p.snap(0); });
                         atRequest(p, CMD_GETRAW, 3, [&p] {
                             p.snap(1);
                             stopLoop();
                         });
                         act(pHandle, PANEL_BTNVideo);
                     },
                     [](const Play& p, K, const Cell& c, const Image& before, const Image& after) {
                         // After pass 1: block 1 taken by its byte count, or the rest of the
                         // curve kept and not asked for.
                         const auto& s = p.snaps[0];
                         const Curve& video = s ? s->video : adcbuf;
                         const std::uint32_t blocks = s ? s->blocks : p.requested(CMD_DATA64);
                         if (c.result == Result::Ok) {
                             EXPECT_EQ(blocks, 4u) << "blocks of pass 1";
                             const auto rs = replies(p, CMD_DATA64);
                             ASSERT_GE(rs.size(), 2u);
                             const auto& bytes = rs[1]->bytes;
                             const std::size_t junk =
                                 c.fill == Fill::Shifted ? sim::Fault::make(K::Garbage).bytes : 0;
                             ASSERT_GE(bytes.size(), 128u + junk);
                             bool taken = true, asMeant = true;
                             for (std::size_t i = 0; i < 64; ++i) {
                                 taken = taken && video[64 + i] == WordAt(bytes.data(), 2 * i);
                                 asMeant =
                                     asMeant && video[64 + i] == WordAt(bytes.data() + junk, 2 * i);
                             }
                             EXPECT_TRUE(taken) << "block 1 is the first 128 bytes on the line";
                             EXPECT_EQ(asMeant, junk == 0) << "block 1 is shifted by the garbage";
                         } else {
                             EXPECT_EQ(blocks, 2u) << "no block asked for after the failed one";
                             EXPECT_TRUE(std::equal(video.begin() + 64, video.end(),
                                                    p.videoBefore.begin() + 64))
                                 << "the rest of the curve keeps its samples";
                         }
                         // After pass 2: a late block was taken for its live frame.
                         if (const auto& s2 = p.snaps[1]) {
                             if (c.fill == Fill::Late)
                                 expectLiveShifted(before.record1, s2->record1);
                             else
                                 expectWords(s2->record1, live(before.record1), "after pass 2");
                         }
                         expectLiveOnly(before, after);
                         if (c.result != Result::Lost) expectLastCurveWhole(p);
                     }});
        for (int storage : {RAM, EEPROM}) {
            const bool eeprom = storage == EEPROM;
            r.push_back({eeprom ? "eeprom_write" : "ram_write",
                         eeprom ? "EEPROM write, set 1 (Send)" : "RAM write, set 1 (Send)",
                         eeprom ? CMD_WRITEEEPROM : CMD_WRITERAM,
                         0,
                         1,
                         Reply::None,
                         {kLineOk, "Transmit ..."},
                         {nullptr},
                         // The sensor's answer is not awaited; Fill says whether it stored the set.
                         {ok(Fill::Frame), ok(Fill::Frame), ok(Fill::Frame), ok(Fill::Frame),
                          ok(Fill::Frame), ok(Fill::Frame), ok(Fill::Frame), kOk, kLostCell},
                         [storage](Play&) {
                             chooseTarget(storage);
                             act(pHandle, PANEL_BTNSend);
                         },
                         [storage, eeprom](const Play& p, K, const Cell& c, const Image& before,
                                           const Image& after) {
                             expectUnchanged(before, after);
                             expectWords(stored(p, storage, 0),
                                         c.fill == Fill::Frame ? before.record1
                                         : eeprom              ? kEeprom1
                                                               : kRam1,
                                         "set 1 in the sensor");
                             expectWords(stored(p, storage, 1),
                                         c.result == Result::Lost ? eeprom ? kEeprom2 : kRam2
                                                                  : before.record2,
                                         "set 2 in the sensor");
                         },
                         false,
                         "not stored"});
        }
        r.push_back({"teach",
                     "teach",
                     CMD_TEACH,
                     0,
                     1,
                     Reply::Frame,
                     {kParamsOk, "New setpoint value teached!"},
                     {"New setpoint value teached!"},
                     {kFail, kFail, ok(Fill::Frame), ok(Fill::Frame), ok(Fill::Frame),
                      ok(Fill::Frame), kFail, kFail, kLostCell},
                     [](Play&) { act(pHandle, PANEL_ButtonTeach); },
                     [](const Play& p, K, const Cell& c, const Image& before, const Image& after) {
                         if (c.fill != Fill::Frame) return expectUnchanged(before, after);
                         // Set 1 is read with the taught setpoint; the panels show the old one.
                         Image want = before;
                         want.record1 = stored(p, RAM, 0);
                         expectImage(after, want);
                     }});
        r.push_back({"reset_max_min",
                     "analog max/min reset",
                     CMD_RESETMAXMIN,
                     0,
                     1,
                     Reply::Frame,
                     {"Reset of analog-output Max/Min OK!"},
                     {kTimeout},
                     {kFail, kFail, kOk, kOk, kOk, kOk, kFail, kFail, kLostCell},
                     [](Play&) { act(pHandle, PANEL_ButtonReset); },
                     [](const Play&, K, const Cell&, const Image& before, const Image& after) {
                         expectUnchanged(before, after);
                     }});
        r.push_back({"calibration_start",
                     "calibration start",
                     CMD_CALIB,
                     1,
                     1,
                     Reply::EchoFrame,
                     {kLineOk, "Calibration activated!"},
                     {kTimeout},
                     kEchoedCells,
                     [](Play& p) {
                         // Started, the run loop runs inside the step box's callback.
                         atRequest(p, CMD_GETRAW, 3, stopLoop);
                         tick(CALIB_CheckStep1);
                     },
                     [](const Play&, K, const Cell& c, const Image& before, const Image& after) {
                         if (c.fill == Fill::Frame)
                             expectImage(after, activated(before));
                         else
                             expectUnchanged(before, after);
                     },
                     true});
        r.push_back({"calibration_store",
                     "calibration store",
                     CMD_CALIB,
                     2,
                     2,
                     Reply::EchoFrame,
                     {"New Calibration values in activated in RAM!"},
                     {kTimeout},
                     kEchoedCells,
                     [](Play& p) {
                         calibrateUpTo(p, [&p] {
                             act(pCalib, CALIB_ButtonSaveCalValues);
                             after(p, 0.3, stopLoop);
                         });
                     },
                     [](const Play&, K, const Cell& c, const Image& before, const Image& after) {
                         Image want = activated(before);
                         // The new coefficients are in the record before they are sent.
                         want.record2[11] = kFitSlope;
                         want.record2[13] = kFitOffset;
                         if (c.fill == Fill::Frame) {
                             want.panelSlope = kFitSlope;
                             want.panelOffset = kFitOffset;
                         }
                         expectImage(after, want);
                     },
                     true});
        r.push_back({"calibration_stop",
                     "calibration stop",
                     CMD_CALIB,
                     0,
                     2,
                     Reply::EchoFrame,
                     {"Calibration stopped successfully!"},
                     {kTimeout},
                     kEchoedCells,
                     [](Play& p) {
                         after(p, 0.3, discardCalibration);
                         tick(CALIB_CheckStep1);
                     },
                     [](const Play&, K, const Cell& c, const Image& before, const Image& after) {
                         Image want = activated(before);
                         // Only a confirmed stop puts the evaluation mode back.
                         if (c.fill == Fill::Frame) want.panel1[3] = before.panel1[3];
                         expectImage(after, want);
                     }});
        r.push_back({"auto_power",
                     "automatic laser power",
                     CMD_AUTOTRACK,
                     1,
                     1,
                     Reply::EchoFrame,
                     {kBlockOk, "Threshold auto-tracking activated!"},
                     {kBlockOk, kTimeout},
                     // The video loop runs all the same; Fill::Frame: it showed the power the
                     // sensor searched, which the sensor does unless it ignored the request.
                     {fail(Fill::Frame), fail(Fill::Frame), ok(Fill::Frame), ok(Fill::Frame),
                      fail(Fill::Frame), fail(Fill::Frame), fail(Fill::Late), kFail, kLostCell},
                     [](Play&) {
                         platform::queuePopupAnswer(true);
                         act(pPara2, PARA2_CBTNAutoPower);
                     },
                     [](const Play&, K, const Cell& c, const Image& before, const Image& after) {
                         if (c.result == Result::Lost) return expectUnchanged(before, after);
                         if (c.fill == Fill::Late) {
                             // The loop's first live request took the late reply, saw no tracking
                             // and ended.
                             expectLiveShifted(before.record1, after.record1);
                             return expectPanels(after, before);
                         }
                         Image want = before;
                         want.record1 = live(before.record1);
                         if (c.fill == Fill::Frame) want.panel1[0] = kPowerTarget;
                         expectImage(after, want);
                     },
                     false,
                     nullptr,
                     "runs"});
        r.push_back({"auto_tracking",
                     "threshold auto-tracking",
                     CMD_AUTOTRACK,
                     2,
                     1,
                     Reply::EchoFrame,
                     {kBlockOk, "Threshold curve auto-tracking activated!"},
                     {kBlockOk, kTimeout},
                     {kFail, kFail, kOk, kOk, kFail, kFail, fail(Fill::Late), kFail, kLostCell},
                     [](Play&) {
                         platform::queuePopupAnswer(true);
                         act(pPara2, PARA2_CBTNAutoTrackThreshold);
                     },
                     [](const Play&, K, const Cell& c, const Image& before, const Image& after) {
                         if (c.result == Result::Lost) return expectUnchanged(before, after);
                         if (c.fill == Fill::Late) {
                             expectLiveShifted(before.record1, after.record1);
                             return expectPanels(after, before);
                         }
                         expectLiveOnly(before, after);
                     }});
        r.push_back({"end_auto_function",
                     "end automatic function",
                     CMD_AUTOTRACK,
                     0,
                     1,
                     Reply::EchoFrame,
                     {"Threshold auto-tracking stopped!"},
                     {kTimeout},
                     kEchoedCells,
                     [](Play&) { act(pPara2, PARA2_BTNExitAutoTrack); },
                     [](const Play&, K, const Cell&, const Image& before, const Image& after) {
                         expectUnchanged(before, after);
                     }});
        r.push_back({"store_threshold",
                     "store threshold curve",
                     CMD_AUTOTRACK,
                     3,
                     1,
                     Reply::EchoFrame,
                     {"Threshold curve stored in the sensor!"},
                     {kTimeout},
                     kEchoedCells,
                     [](Play&) { act(pPara2, PARA2_CBTNSaveThreshold); },
                     [](const Play&, K, const Cell&, const Image& before, const Image& after) {
                         expectUnchanged(before, after);
                     }});
        return r;
    }();
    return rows;
}

} // namespace

class FaultMatrix : public ToolOnSimulatedSensor,
                    public testing::WithParamInterface<std::tuple<std::size_t, K>> {
  protected:
    void SetUp() override {
        ToolOnSimulatedSensor::SetUp();
        prepare(device);
        startUp();
        seed(device);
    }
    void TearDown() override {
        ToolOnSimulatedSensor::TearDown();
        platform::resetSessionState(); // no popup answer outlives the cell
    }

    // The sensor answers writes too, so that a fault can spoil that answer; its automatic
    // functions are short.
    static void prepare(sim::ModelDevice& d) {
        sim::ModelOptions& o = d.model().options();
        o.replyToWrites = true;
        o.autoPowerFrames = 3;
        o.autoTrackFrames = 3;
        o.autoPowerTarget = kPowerTarget;
    }
    static void seed(sim::ModelDevice& d) {
        d.model().setRam(0, kRam1);
        d.model().setRam(1, kRam2);
        d.model().setEeprom(0, kEeprom1);
        d.model().setEeprom(1, kEeprom2);
    }

    static Play begin(sim::ModelDevice& d) {
        Play p;
        p.dev = &d;
        p.base = d.model().counters().requests;
        p.videoBefore = adcbuf;
        return p;
    }
    // Plays the action to its end, then a person's pause. Returns when the action ended.
    static double play(Play& p, const Exchange& e) {
        after(p, kGuard, [] {
            ADD_FAILURE() << "the action was still running after " << kGuard << " s";
            stop_flag = 1;
        });
        e.drive(p);
        const double ended = platform::SimNow();
        *p.alive = false;
        platform::SimRunUntil(ended + kPause);
        return ended;
    }

    // An empty status line, so that a text the action shows again counts as shown.
    void clearStatus() {
        ShowStatusText("");
        markStatus();
    }

    static void armFault(const Play& p, const Exchange& e, K kind) {
        sim::Fault f = sim::Fault::make(kind);
        f.command = static_cast<std::uint16_t>(e.command);
        if (e.nth <= 1)
            p.dev->model().addFault(f);
        else
            atRequest(p, e.command, e.nth - 1, [dev = p.dev, f] { dev->model().addFault(f); });
    }

    static std::string resolve(const char* text, const sim::ModelDevice& d) {
        if (text == kFirmware) return d.model().profile().firmwareText;
        if (text != kGarbledFirmware) return text;
        // The first 72 bytes on the line, a character in the low byte of each word.
        const sim::LogRecord* reply = nullptr;
        for (const auto& r : d.model().log())
            if (r.direction == sim::Direction::Reply && r.command == CMD_VERSION) reply = &r;
        if (reply == nullptr || reply->bytes.size() < 72) return "<no firmware reply>";
        std::string s;
        for (std::size_t k = 0; k < 36 && reply->bytes[2 * k + 1] != 0; ++k)
            s += static_cast<char>(reply->bytes[2 * k + 1]);
        return QString::fromUtf8(s.c_str()).toStdString(); // as the status line shows it
    }

    // The status line at the end, the text shown on the way, and not the other outcome's.
    void expectOutcome(const Exchange& e, const Cell& c, const sim::ModelDevice& d) {
        const Outcome want = c.result == Result::Ok     ? e.ok
                             : c.result == Result::Fail ? e.failed
                             : c.result == Result::Lost ? Outcome{kLost}
                                                        : Outcome{c.other};
        EXPECT_EQ(status(), resolve(want.final, d));
        if (want.also) {
            EXPECT_TRUE(statusShown(want.also)) << want.also;
        }
        if (c.result == Result::Ok || c.result == Result::Fail) {
            const char* notShown = (c.result == Result::Ok ? e.failed : e.ok).also;
            if (notShown != nullptr && notShown != want.final && notShown != want.also) {
                EXPECT_FALSE(statusShown(notShown)) << "shown: " << notShown;
            }
        }
    }
};

TEST_P(FaultMatrix, EndsInItsTextsKeepsWhatItRefusesAndLeavesAUsableTool) {
    const auto [row, kind] = GetParam();
    const Exchange& e = exchanges()[row];
    const Cell& c = e.cells[column(kind)];

    const Image before = takeImage();
    ASSERT_EQ(show(before.panel1), show(before.record1)) << "the panels show the record";
    ASSERT_EQ(framesDrawn(), 0);
    sensor().clearLog();
    sensor().resetCounters();
    Play p = begin(device);
    armFault(p, e, kind);
    clearStatus();
    const double ended = play(p, e);

    EXPECT_EQ(sensor().counters().faultsApplied, plays(e, kind) ? 1u : 0u) << "fault played";
    sensor().clearFaults();
    expectOutcome(e, c, device);
    if (c.result == Result::Lost) {
        EXPECT_LT(ended - sensor().hangUpTime(), 1.0) << "no time-out was waited for";
    }
    e.sets(p, kind, c, before, takeImage());

    // Usable afterwards: after a hang-up the sensor is plugged in again and the port chosen;
    // the same action ends normally; choosing the port connects.
    sim::ModelDevice* dev = &device;
    const auto connects = [&] {
        clearStatus();
        chooseThePort();
        EXPECT_EQ(status(), dev->model().profile().firmwareText) << "choosing the port";
    };
    if (kind == K::HangUp) {
        sim::ModelDevice& fresh = extraDevice();
        prepare(fresh);
        seed(fresh);
        platform::SimDetachAll();
        platform::SimAttachDevice(1, &fresh, "simulated sensor");
        dev = &fresh;
        connects();
    }
    if (e.calibration && calib_flag == 1) {
        clearStatus();
        discardCalibration();
        EXPECT_EQ(status(), "Calibration stopped successfully!");
    }
    Play again = begin(*dev);
    clearStatus();
    play(again, e);
    {
        SCOPED_TRACE("the same action without the fault");
        expectOutcome(e, kOk, *dev);
    }
    if (kind != K::HangUp) connects();
}

namespace {
std::string cellName(const testing::TestParamInfo<std::tuple<std::size_t, K>>& info) {
    const auto [row, kind] = info.param;
    return std::string(exchanges()[row].id) + "_" + sim::faultKindName(kind);
}
} // namespace

INSTANTIATE_TEST_SUITE_P(Cells, FaultMatrix,
                         testing::Combine(testing::Range<std::size_t>(0, exchanges().size()),
                                          testing::ValuesIn(kFaults)),
                         cellName);

// ---- the table in the README -------------------------------------------------------------------

namespace {
std::string quoted(const char* t) {
    return t == kFirmware ? std::string("firmware text") : "\"" + std::string(t) + "\"";
}

std::string outcomeText(const Outcome& o) {
    if (o.final == nullptr) return "—";
    return o.also ? quoted(o.also) + " → " + quoted(o.final) : quoted(o.final);
}

std::string cellText(const Exchange& e, K kind) {
    if (!plays(e, kind)) return "—";
    const Cell& c = e.cells[column(kind)];
    std::string s;
    switch (c.result) {
    case Result::Ok:
        s = "✓";
        if (c.fill == Fill::None && e.noneMark) s += std::string(" ") + e.noneMark;
        break;
    case Result::Fail:
        s = "✗";
        if (c.fill == Fill::Frame && e.frameMark) s += std::string(" ") + e.frameMark;
        break;
    case Result::Lost:
        s = "lost";
        break;
    case Result::Other:
        s = c.other == kGarbledFirmware ? std::string("garbled text") : quoted(c.other);
        break;
    }
    if (c.fill == Fill::Shifted) s += " shifted";
    if (c.fill == Fill::Late) s += " late";
    if (c.fill == Fill::Clamped) s += " clamped";
    return s;
}

const char* replyText(Reply r) {
    switch (r) {
    case Reply::Frame:
        return "any frame";
    case Reply::EchoFrame:
        return "frame with its echo";
    case Reply::Raw:
        return "bytes by count";
    default:
        return "none awaited";
    }
}

std::string renderFaultMatrix() {
    std::ostringstream s;
    s << "| exchange | cmd/arg | takes | without a fault | failed |";
    for (K k : kFaults) s << ' ' << sim::faultKindName(k) << " |";
    s << "\n|---|---|---|---|---|";
    for (std::size_t i = 0; i < kFaultCount; ++i) s << "---|";
    s << '\n';
    for (const Exchange& e : exchanges()) {
        s << "| " << e.label << " | " << e.command << '/' << e.argument << " | "
          << replyText(e.reply) << " | " << outcomeText(e.ok) << " | " << outcomeText(e.failed)
          << " |";
        for (K k : kFaults) s << ' ' << cellText(e, k) << " |";
        s << '\n';
    }
    return s.str();
}
} // namespace

TEST(FaultMatrixReadme, ShowsTheTableTheCellsAssert) {
    std::ifstream in(testpaths::sourceDir() + "/README.md");
    ASSERT_TRUE(in) << "README.md";
    std::stringstream buf;
    buf << in.rdbuf();
    const std::string readme = buf.str();
    const std::string begin = "<!-- fault matrix: made by tests/app/test_fault_matrix.cpp -->\n";
    const std::string end = "<!-- end of the fault matrix -->";
    const auto from = readme.find(begin);
    const auto to = readme.find(end);
    ASSERT_NE(from, std::string::npos) << "the README has no fault matrix";
    ASSERT_NE(to, std::string::npos);
    const std::string table = renderFaultMatrix();
    const bool same = readme.substr(from + begin.size(), to - from - begin.size()) == table;
    EXPECT_TRUE(same) << "put this between the markers in README.md:\n" << table;
}
