// The connect sequence, the echo check and the port errors, as the simulated sensor sees
// them on the simulated clock.
#include "logic_fixture.h"

#include "KORVANTScopeV301/connect.h"
#include "com232/frames.h"
#include "com232/identify.h"
#include "com232/record.h"
#include "com232/rs232.h"
#include "panel_ids.h"
#include "platform/com.h"
#include "platform/timing.h"
#include "sim/faults.h"

using Commands = std::vector<std::pair<int, int>>;

namespace {
// Builds a fault from the defaults of its kind and overrides only what is given. The default
// arguments mean "keep what make() set", so a byte count or delay of 0 cannot be requested through
// this helper; such a fault has to be filled in by hand.
sim::Fault fault(sim::FaultKind kind, int command = -1, unsigned bytes = 0, double delay = 0) {
    sim::Fault f = sim::Fault::make(kind);
    if (command >= 0) f.command = static_cast<std::uint16_t>(command);
    if (bytes) f.bytes = bytes;
    if (delay > 0) f.delay = delay;
    return f;
}
} // namespace

class ConnectSequence : public ToolOnSimulatedSensor {};

TEST_F(ConnectSequence, RunsEchoHardwareBothSetsAndFirmwareInOrderWithPauses) {
    startUp();
    // Each pair is a command and its argument: echo, hardware, parameter sets 0 and 1, then
    // firmware. Five requests leave four gaps, which is why four pauses are expected below.
    EXPECT_EQ(requests(), (Commands{{5, 0}, {10, 0}, {2, 0}, {2, 1}, {7, 0}}));

    std::vector<double> pauses;
    for (const auto& d : platform::SimDelays()) pauses.push_back(d.seconds);
    EXPECT_EQ(pauses, (std::vector<double>{0.1, 0.1, 0.1, 0.1}));
    // Each pause lies between two requests: after the echo reply, before the next request.
    const auto& log = sensor().log();
    std::vector<double> requestTimes;
    for (const auto& r : log)
        if (r.direction == sim::Direction::Request) requestTimes.push_back(r.time);
    // Fatal, because the loop reads requestTimes[i + 1] up to index 4.
    ASSERT_EQ(requestTimes.size(), 5u);
    for (std::size_t i = 0; i < 4; ++i) {
        const double at = platform::SimDelays()[i].at;
        EXPECT_GT(at, requestTimes[i]) << i;
        EXPECT_LT(at, requestTimes[i + 1]) << i;
    }

    EXPECT_EQ(status(), sensor().profile().firmwareText);
    EXPECT_TRUE(statusShown("Echo Check - Line Ok!"));
    EXPECT_TRUE(statusShown("Parameter-frame received! - Line Ok!"));
}

TEST_F(ConnectSequence, EchoFrameCarriesParameterSet1) {
    startUp();
    const sim::LogRecord* echo = lastRequest(CMD_ECHO);
    ASSERT_NE(echo, nullptr);
    // Six bytes come before the data, and the 15 words of a set take 30 more: 6 + 30 = 36.
    ASSERT_EQ(echo->bytes.size(), 36u);
    // Set 1 as the panels were loaded: laser power 500 is data word 0, setpoint 512 word 6.
    EXPECT_EQ(WordAt(echo->bytes.data(), 6), 500);
    // Words are two bytes wide, so word 6 starts at byte 6 + 12 = 18.
    EXPECT_EQ(WordAt(echo->bytes.data(), 6 + 2 * 6), 512);
}

TEST_F(ConnectSequence, StoredThresholdIsReadWhenTheSensorSelectsIt) {
    sim::Words15 set1 = sensor().ram(0);
    set1[14] = 1; // thresholdSource: the curve stored in the sensor
    // The set has to be in the sensor before startUp(), because the sequence reads it from there.
    // The four extra requests, at 0, 64, 128 and 192, then come after both sets and before the
    // firmware request.
    sensor().setRam(0, set1);
    startUp();
    EXPECT_EQ(
        requests(),
        (Commands{{5, 0}, {10, 0}, {2, 0}, {2, 1}, {9, 0}, {9, 64}, {9, 128}, {9, 192}, {7, 0}}));
    EXPECT_EQ(status(), sensor().profile().firmwareText);
}

TEST_F(ConnectSequence, SilentSensorEndsTheEchoCheckOnTheTimeout) {
    // `always` is not among the parameters of fault(), so the fault is built in place by a lambda
    // that is called at once.
    sensor().addFault([] {
        sim::Fault f = sim::Fault::make(sim::FaultKind::Silence);
        f.always = true;
        return f;
    }());
    const double t0 = Timer();
    startUp();
    EXPECT_EQ(requests(), (Commands{{5, 0}}));
    EXPECT_EQ(status(), "Timeout-RS-232...");
    // Measured on the simulated clock. The lower bound shows that the 1.5 s wait ran out; the
    // upper one leaves no room for a second wait of that length, so a retry would fail the test.
    EXPECT_GT(Timer() - t0, 1.5);
    EXPECT_LT(Timer() - t0, 1.6);
}

TEST_F(ConnectSequence, EchoWithWrongSyncSkipsTheSequence) {
    sim::Fault f = fault(sim::FaultKind::WrongSync, CMD_ECHO);
    // One more than the expected sync 0xAA, so the reply has its normal length and only the sync
    // check can reject it.
    f.value = 0x00AB;
    sensor().addFault(f);
    startUp();
    EXPECT_EQ(requests(), (Commands{{5, 0}}));
    EXPECT_EQ(status(), "read error - not sync byte 0xAA!");
}

TEST_F(ConnectSequence, EchoReplyInThePassOfTheDeadlineCountsAsAnAnswer) {
    // The reply's last byte arrives 0.2 ms after the deadline, within the last wait pass.
    const double exchange = 72 * (10.0 / 19200.0) + sensor().options().processingTime;
    // A 36-byte request and a 36-byte reply are 72 bytes of 10 bits, which at 19200 baud take 37.5
    // ms; the processing time is added to that. Subtracting the whole exchange from 1.5 s and
    // adding 0.2 ms puts the last byte at 1.5002 s. If frame length or baud rate changes, this sum
    // must change too, or the reply misses the last pass.
    sensor().addFault(fault(sim::FaultKind::Delay, CMD_ECHO, 0, 1.5 - exchange + 0.0002));
    startUp();
    EXPECT_EQ(requests().front(), std::make_pair(5, 0));
    EXPECT_TRUE(statusShown("Echo Check - Line Ok!"));
    EXPECT_EQ(status(), sensor().profile().firmwareText);
}

// The counterpart of the echo test above: with the same lateness, the echo check accepts the reply
// but WaitRxFull() reports a timeout. Code that merges the two waits has to keep this difference.
TEST_F(ConnectSequence, ReplyWaitCountsAReplyInTheDeadlinePassAsATimeout) {
    startUp();
    const double exchange = 72 * (10.0 / 19200.0) + sensor().options().processingTime;
    // Added only after startUp(), so the parameter reads of the connect sequence are not delayed
    // and the fault meets the request sent below.
    sensor().addFault(fault(sim::FaultKind::Delay, CMD_READRAM, 0, 1.5 - exchange + 0.0002));
    CopyVarsToPP(0);
    FillTxBuf(CMD_READRAM, 0, pp.data());
    LinkRequest request(Link(), ReplyKind::Frame);
    request.send(szWriteBuf.data());
    // Cleared after sending, so the 1 found below was set during the wait: the reply did arrive,
    // although the return value is 0 and the status says timeout.
    rx_flag = 0;
    EXPECT_EQ(WaitRxFull(), 0);
    EXPECT_EQ(rx_flag, 1);
    EXPECT_STREQ(szStatus.data(), "Timeout-RS-232...");
}

TEST_F(ConnectSequence, HardwareReplyWithLiveEchoOverwritesTheFieldsButFails) {
    sim::Fault f = fault(sim::FaultKind::WrongEcho, CMD_HARDWARE);
    // The reply claims to answer a live-data request instead of the hardware request, which steers
    // it into the unpacking of live frames.
    f.value = CMD_GETRAW;
    sensor().addFault(f);
    startUp();
    EXPECT_TRUE(statusShown("Error reading HARDWARE-info!"));
    EXPECT_EQ(graph_flag, 0); // later replies were ordinary frames again
    // The frame was unpacked as a live frame, and its bytes 4-25 are the fields.
    EXPECT_EQ(ccdtype, sensor().profile().ccdType);
    EXPECT_EQ(ccdsubpixel, sensor().profile().subPixels);
    // The sequence went on.
    EXPECT_EQ(requests(), (Commands{{5, 0}, {10, 0}, {2, 0}, {2, 1}, {7, 0}}));
}

TEST_F(ConnectSequence, HardwareReplyMissingLeavesTheFieldsAndGoesOn) {
    sim::SensorProfile p = sensor().profile();
    // Both values differ from the 0 and 1024 expected below. If the fields were filled from the
    // sensor in spite of the missing reply, the test would notice.
    p.ccdType = 104;
    p.subPixels = 2048;
    sensor().setProfile(p);
    sensor().addFault(fault(sim::FaultKind::NoReply, CMD_HARDWARE));
    startUp();
    EXPECT_TRUE(statusShown("Error reading HARDWARE-info!"));
    EXPECT_EQ(ccdtype, 0);
    EXPECT_EQ(ccdsubpixel, 1024);
    EXPECT_EQ(requests(), (Commands{{5, 0}, {10, 0}, {2, 0}, {2, 1}, {7, 0}}));
    EXPECT_EQ(status(), sensor().profile().firmwareText);
}

TEST_F(ConnectSequence, HardwareDescriptionSetsTheVideoAxisAndSamplePositions) {
    sim::SensorProfile p = sensor().profile();
    p.virtualPixels = 1000; // not a count of the family
    p.subPixels = 8000;
    sensor().setProfile(p);
    startUp();
    // The reported 1000 is not taken over; the tool uses 1024 instead. The sub-pixel count is kept
    // as reported, and the video axis runs from 1 to 8000.
    EXPECT_EQ(ccdvirtpixel, 1024);
    const QJsonObject video = chart(pHandle, PANEL_GRAPHVideo);
    EXPECT_EQ(video["x_range"].toArray()[0].toDouble(), 1.0);
    EXPECT_EQ(video["x_range"].toArray()[1].toDouble(), 8000.0);
}

class PortOpening : public ToolOnSimulatedSensor {};

TEST_F(PortOpening, EachOpeningErrorHasItsText) {
    startUp();
    struct Case {
        int openResult;
        int port;
        const char* text;
    };
    // The first row would open without error, so its text must come from the port number alone.
    // The other rows use the valid port 1 and differ only in the result of opening it.
    const Case cases[] = {
        {0, 2, "Invalid port number"},   {-7, 1, "Cannot open port"},
        {-1, 1, "Unknown system error"}, {-4, 1, "Unknown I/0 error"},
        {-13, 1, "Invalid parameter"},   {-99, 1, "Timeout"},
        {-50, 1, "RS-232 error!"},
    };
    for (const Case& c : cases) {
        // The port is closed first so that InitRS232() has to open it again and meets the result
        // set for this row. The cleared log makes the check for no requests cover this row only.
        CloseCom(1);
        device.setOpenResult(c.openResult);
        sensor().clearLog();
        InitRS232(c.port);
        EXPECT_EQ(status(), c.text) << c.openResult << " port " << c.port;
        EXPECT_TRUE(requests().empty());
    }
}

class NoPortAtAll : public ToolOnSimulatedSensor {
  protected:
    // Set in the constructor because GoogleTest runs it before SetUp(); the test body would be too
    // late.
    NoPortAtAll() { attachSensor = false; }
};

TEST_F(NoPortAtAll, SaysSoAndTheWindowStillOpens) {
    startUp();
    EXPECT_EQ(status(), "No serial port found");
    // Starts at 0, so a failed attribute call cannot pass for a visible window.
    int visible = 0;
    GetPanelAttribute(pHandle, ATTR_PANEL_VISIBLE, &visible);
    EXPECT_EQ(visible, 1);
}

TEST_F(PortOpening, ChoosingAnotherPortStopsTheLoopAndConnectsAgain) {
    sim::ModelDevice& second = extraDevice();
    sim::SensorProfile p = second.model().profile();
    // A text of its own, so the final status tells which of the two sensors answered.
    p.firmwareText = "second sensor";
    second.model().setProfile(p);
    platform::SimAttachDevice(2, &second, "second");
    startUp();
    // Stands for a running measuring loop; the callback has to raise the flag itself for the check
    // below to hold.
    stop_flag = 0;
    SetCtrlVal(pHandle, PANEL_DropDCom, 2);
    CC_DropDCom(pHandle, PANEL_DropDCom, EVENT_COMMIT, nullptr, 0, 0);
    EXPECT_EQ(stop_flag, 1);
    EXPECT_EQ(com, 2);
    EXPECT_TRUE(statusShown("Init COM-Port ..."));
    EXPECT_EQ(status(), "second sensor");
    // The first port must be released when the second is chosen, not kept open beside it.
    EXPECT_FALSE(device.isOpen());

    // A port that is not there, then a good one again.
    SetCtrlVal(pHandle, PANEL_DropDCom, 1);
    device.setOpenResult(-7);
    CC_DropDCom(pHandle, PANEL_DropDCom, EVENT_COMMIT, nullptr, 0, 0);
    EXPECT_EQ(status(), "Cannot open port");
    device.setOpenResult(0);
    // Committing the same entry again is enough to retry: the control still holds port 1, so a
    // failed opening does not block a later attempt.
    CC_DropDCom(pHandle, PANEL_DropDCom, EVENT_COMMIT, nullptr, 0, 0);
    EXPECT_EQ(status(), sensor().profile().firmwareText);
}

TEST_F(PortOpening, HangUpDuringTheSequenceLeavesAClearStatusAndAUsableTool) {
    // The hang-up comes in the middle of the sequence, after echo and hardware have been answered,
    // so the port is lost while requests are still due.
    sensor().addFault(fault(sim::FaultKind::HangUp, CMD_READRAM));
    startUp();
    // The port is gone: the lost-port text stays visible, nothing hangs.
    bool lostShown = false;
    for (const auto& t : statusTexts())
        lostShown = lostShown || t.find("lost") != std::string::npos;
    EXPECT_TRUE(lostShown);
    EXPECT_EQ(status(), "Port simulated sensor lost - choose a port to reconnect");
    // Reconnecting after the device is back works.
    sim::ModelDevice& back = extraDevice();
    // The dead device is taken off before a fresh one goes on port 1 under the same name. Choosing
    // the port then has to run the whole sequence against the new device.
    platform::SimDetachAll();
    platform::SimAttachDevice(1, &back, "simulated sensor");
    SetCtrlVal(pHandle, PANEL_DropDCom, 1);
    CC_DropDCom(pHandle, PANEL_DropDCom, EVENT_COMMIT, nullptr, 0, 0);
    EXPECT_EQ(status(), back.model().profile().firmwareText);
}

// Every fault kind of the sensor, on each request of the connect sequence: the sequence
// ends in its status text, and the tool connects normally once the sensor behaves again.
namespace {
struct FaultCase {
    sim::FaultKind kind;
    int command;
    // Null stands for the normal ending. The firmware text is known only from the sensor's profile
    // at run time, so it cannot be written in the table.
    const char* finalStatus; // nullptr: the sensor's firmware text
    const char* alsoShown;   // a text shown on the way, or nullptr
};

// GoogleTest needs names that are unique within a suite and made of letters, digits and
// underscores. Kind plus command number gives that as long as a suite lists each pair once; a
// second row with the same pair would need a longer name.
std::string caseName(const testing::TestParamInfo<FaultCase>& info) {
    return std::string(sim::faultKindName(info.param.kind)) + "_cmd" +
           std::to_string(info.param.command);
}
} // namespace

class FaultDuringConnect : public ToolOnSimulatedSensor,
                           public testing::WithParamInterface<FaultCase> {};

TEST_P(FaultDuringConnect, EndsInItsStatusTextAndLeavesAUsableTool) {
    const FaultCase& c = GetParam();
    // Only the command is set; byte counts, delays and values stay as make() chose them for the
    // kind, so the expected texts in the tables depend on those defaults.
    sim::Fault f = sim::Fault::make(c.kind);
    f.command = static_cast<std::uint16_t>(c.command);
    sensor().addFault(f);
    startUp();
    const std::string firmware = sensor().profile().firmwareText;
    EXPECT_EQ(status(), c.finalStatus ? c.finalStatus : firmware);
    if (c.alsoShown) {
        EXPECT_TRUE(statusShown(c.alsoShown)) << c.alsoShown;
    }

    // The sensor behaves again (after a hang-up it is plugged in again): choosing the port
    // connects normally.
    sensor().clearFaults();
    sim::ModelDevice& again = extraDevice();
    // After the other faults the same sensor stays attached and must recover on its own. Only a
    // hang-up needs a new device, and then the final status is compared with that device's
    // firmware text.
    if (c.kind == sim::FaultKind::HangUp) {
        platform::SimDetachAll();
        platform::SimAttachDevice(1, &again, "simulated sensor");
    }
    SetCtrlVal(pHandle, PANEL_DropDCom, 1);
    CC_DropDCom(pHandle, PANEL_DropDCom, EVENT_COMMIT, nullptr, 0, 0);
    EXPECT_EQ(status(),
              c.kind == sim::FaultKind::HangUp ? again.model().profile().firmwareText : firmware);
}

using K = sim::FaultKind;
constexpr const char* kTimeout = "Timeout-RS-232...";
constexpr const char* kNoSync = "read error - not sync byte 0xAA!";
// Contains the name under which the device was attached, so it must change together with that
// name.
constexpr const char* kLost = "Port simulated sensor lost - choose a port to reconnect";
constexpr const char* kHwError = "Error reading HARDWARE-info!";
constexpr const char* kFwError = "Error reading firmware-info!";
constexpr const char* kParamsOk = "Parameter-frame received! - Line Ok!";

// The echo check decides whether the sequence goes on: a timeout or a wrong sync is therefore the
// final status. A reply that is too long or has a wrong echo still passes, and the run ends in the
// firmware text.
INSTANTIATE_TEST_SUITE_P(
    EchoCheck, FaultDuringConnect,
    testing::Values(FaultCase{K::NoReply, CMD_ECHO, kTimeout, nullptr},
                    FaultCase{K::ShortReply, CMD_ECHO, kTimeout, nullptr},
                    FaultCase{K::LongReply, CMD_ECHO, nullptr, "Echo Check - Line Ok!"},
                    FaultCase{K::WrongSync, CMD_ECHO, kNoSync, nullptr},
                    FaultCase{K::WrongEcho, CMD_ECHO, nullptr, "Echo Check - Line Ok!"},
                    FaultCase{K::Garbage, CMD_ECHO, kNoSync, nullptr},
                    FaultCase{K::Delay, CMD_ECHO, kTimeout, nullptr},
                    FaultCase{K::Silence, CMD_ECHO, kTimeout, nullptr},
                    FaultCase{K::HangUp, CMD_ECHO, kLost, nullptr}),
    caseName);

// A failed hardware request does not stop the sequence. Its error is only shown on the way and
// then replaced by later texts, so it stands in the last column; a hang-up alone ends the run.
INSTANTIATE_TEST_SUITE_P(Hardware, FaultDuringConnect,
                         testing::Values(FaultCase{K::NoReply, CMD_HARDWARE, nullptr, kHwError},
                                         FaultCase{K::ShortReply, CMD_HARDWARE, nullptr, kHwError},
                                         FaultCase{K::LongReply, CMD_HARDWARE, nullptr, nullptr},
                                         FaultCase{K::WrongEcho, CMD_HARDWARE, nullptr, kHwError},
                                         FaultCase{K::Garbage, CMD_HARDWARE, nullptr, kHwError},
                                         FaultCase{K::Delay, CMD_HARDWARE, nullptr, kHwError},
                                         FaultCase{K::Silence, CMD_HARDWARE, nullptr, kHwError},
                                         FaultCase{K::HangUp, CMD_HARDWARE, kLost, nullptr}),
                         caseName);

// The fault meets a command that is sent twice, once per set. A timeout is passed over like a
// hardware error, and a wrong sync, fatal in the echo check, still ends in the firmware text.
INSTANTIATE_TEST_SUITE_P(ParameterRead, FaultDuringConnect,
                         testing::Values(FaultCase{K::NoReply, CMD_READRAM, nullptr, kTimeout},
                                         FaultCase{K::ShortReply, CMD_READRAM, nullptr, kTimeout},
                                         FaultCase{K::Silence, CMD_READRAM, nullptr, kTimeout},
                                         FaultCase{K::WrongSync, CMD_READRAM, nullptr, kParamsOk},
                                         FaultCase{K::HangUp, CMD_READRAM, kLost, nullptr}),
                         caseName);

// This is the last request, so no later text covers its error and kFwError is the final status. A
// wrong sync is tolerated here too: the firmware text is still shown.
INSTANTIATE_TEST_SUITE_P(Firmware, FaultDuringConnect,
                         testing::Values(FaultCase{K::NoReply, CMD_VERSION, kFwError,
                                                   "Timeout - reading firmware info!"},
                                         FaultCase{K::ShortReply, CMD_VERSION, kFwError, nullptr},
                                         FaultCase{K::Delay, CMD_VERSION, kFwError, nullptr},
                                         FaultCase{K::Silence, CMD_VERSION, kFwError, nullptr},
                                         FaultCase{K::WrongSync, CMD_VERSION, nullptr, nullptr},
                                         FaultCase{K::HangUp, CMD_VERSION, kLost, nullptr}),
                         caseName);
