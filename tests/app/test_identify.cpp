// Identification, profile adaptation, live frames and curve blocks against the simulated
// sensor.
#include "logic_fixture.h"

#include "KORVANTScopeV301/connect.h"
#include "com232/frames.h"
#include "com232/identify.h"
#include "com232/livedata.h"
#include "com232/profile.h"
#include "com232/record.h"
#include "com232/rs232.h"
#include "panel_ids.h"
#include "platform/com.h"
#include "platform/timing.h"
#include "sim/faults.h"

namespace {
// A byte count of 0 keeps the default that Fault::make chose. For a short reply the count is the
// length sent, for a long one it is the number of extra bytes.
sim::Fault fault(sim::FaultKind kind, int command, unsigned bytes = 0) {
    sim::Fault f = sim::Fault::make(kind);
    f.command = static_cast<std::uint16_t>(command);
    if (bytes) f.bytes = bytes;
    return f;
}
} // namespace

// Each test connects sensors of different types and checks the globals and panel controls that the
// connection adapts. Several connections can follow each other in one test, so values a profile
// leaves alone carry over from the one before.
class Profiles : public ToolOnSimulatedSensor {
  protected:
    void connect(std::uint16_t type, std::uint16_t firmware, std::uint16_t adc, std::uint16_t board,
                 std::uint16_t resolution = 0, std::uint16_t lastPixel = 1024) {
        sim::SensorProfile p = sim::defaultProfile();
        p.ccdType = type;
        p.firmwareVersion = firmware;
        p.adcFullScale = adc;
        p.boardType = board;
        p.resolution = resolution;
        p.lastPixel = lastPixel;
        p.maxPixel = 3000;
        sensor().setProfile(p);
        // The first call has no panels yet and runs the whole start-up. Later calls only close and
        // reopen the port, which keeps the panels and globals of the previous connection.
        if (pHandle <= 0) {
            startUp();
        } else {
            CloseCom(com);
            InitRS232(com);
        }
        // The firmware text in the status line shows that identification got through. A failed
        // ASSERT leaves only this helper, so the calling test still runs its own checks.
        ASSERT_EQ(status(), p.firmwareText);
    }
    std::string onText() { return text(pPara2, PARA2_SWITCHVideoGain, ATTR_ON_TEXT); }
    std::string offText() { return text(pPara2, PARA2_SWITCHVideoGain, ATTR_OFF_TEXT); }
    // True only when all four controls are undimmed, so a false result does not tell which one is
    // dimmed.
    bool analogControlsEnabled() {
        return dimmed(pPara1, PARA1_DROPAnalogMode) == 0 &&
               dimmed(pHandle, PANEL_CTRLAnalogOutput) == 0 &&
               dimmed(pHandle, PANEL_NUMAnalogMax) == 0 && dimmed(pHandle, PANEL_NUMAnalogMin) == 0;
    }
};

TEST_F(Profiles, Type1NewFirmwareOnAnAnalogBoard) {
    connect(1, 230, 256, 100);
    EXPECT_EQ(onText(), "HI-CCD-GAIN");
    EXPECT_EQ(offText(), "LO-CCD-GAIN");
    EXPECT_EQ(pixB, 1);
    // The window of 2048 is multiplied by 8 on board 100, giving 16384.
    EXPECT_EQ(pixE, 2048 * 8);
    EXPECT_EQ(YAXISMAX, 256);
    EXPECT_EQ(ADCMAX, 256);
    EXPECT_EQ(dimmed(pPara1, PARA1_SWITCHSetting11), 1);
    EXPECT_TRUE(analogControlsEnabled());
}

TEST_F(Profiles, Type1OlderFirmwareOnBoardZeroKeepsTheAnalogControlsDimmed) {
    connect(1, 219, 1024, 0);
    EXPECT_EQ(pixE, 1024);
    EXPECT_EQ(YAXISMAX, 1024);
    EXPECT_EQ(ADCMAX, 1024);
    EXPECT_FALSE(analogControlsEnabled());
    // Checked on its own because analogControlsEnabled() is already false when any one of its
    // controls is dimmed.
    EXPECT_EQ(dimmed(pPara1, PARA1_DROPAnalogMode), 1);
}

TEST_F(Profiles, KnownAnswersOfTheTable) {
    struct Case {
        std::uint16_t type, firmware, board, resolution, lastPixel;
        std::uint16_t pixE, yAxis;
        const char* on; // nullptr: as the previous connection left them
    };
    // The order of the rows matters, because a nullptr row expects the label left by the row
    // before it. The first 102 row keeps "ADC-CONVERSION" from type 101, and the type 4 row keeps
    // "HI-CCD-GAIN" from type 3. The type 103 row takes its window from lastPixel: 900 * 8 = 7200
    // on board 101.
    const Case cases[] = {
        {101, 230, 0, 0, 1024, 256, 1024, "ADC-CONVERSION"},
        {102, 221, 0, 0, 1024, 768, 256, nullptr},
        {102, 220, 0, 0, 1024, 768, 256, "ADC-CNV"},
        {103, 230, 101, 0, 900, 900 * 8, 256, "ADC-CONVERSION"},
        {104, 200, 0, 0, 1024, 1536, 1024, "ADC-CONVERSION"},
        {7, 230, 0, 0, 1024, 1024, 1024, "ADC-CONVERSION"},
        {3, 230, 0, 0, 1024, 1024, 1024, "HI-CCD-GAIN"},
        {4, 230, 0, 0, 1024, 512, 1024, nullptr},
        {2, 230, 0, 350, 1024, 1024, 256, "HI-CCD-GAIN"},
        {2, 219, 0, 250, 1024, 1024, 1024, "HI-CCD-GAIN"},
    };
    // Start value for the carried-over label; each pass then replaces it with the text actually
    // shown.
    std::string previousOn = "HI-CCD-GAIN"; // as the panel file has it
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " firmware " << c.firmware);
        connect(c.type, c.firmware, 1024, c.board, c.resolution, c.lastPixel);
        EXPECT_EQ(pixB, 1);
        EXPECT_EQ(pixE, c.pixE);
        EXPECT_EQ(YAXISMAX, c.yAxis);
        const std::string expectedOn = c.on ? c.on : previousOn;
        EXPECT_EQ(onText(), expectedOn);
        previousOn = onText();
        if (c.type == 3 || c.type == 4) {
            const QJsonObject strip = chart(pHandle, PANEL_STRIPRaw);
            // The upper end of the strip chart's range follows maxPixel, which connect() sets to
            // 3000.
            EXPECT_EQ(strip["y_range"].toArray()[1].toDouble(), 3000.0);
        }
    }
}

TEST_F(Profiles, AdcScaleOfType1StaysForALaterTypeThatLeavesItUnchanged) {
    connect(1, 230, 256, 0);
    EXPECT_EQ(ADCMAX, 256);
    connect(101, 230, 1024, 0);
    // The second sensor reports 1024, yet ADCMAX keeps the 256 of type 1. The window below does
    // change, so the second profile was applied.
    EXPECT_EQ(ADCMAX, 256);
    EXPECT_EQ(pixE, 256);
}

TEST_F(Profiles, RepeatedConnectionsOfAnUnchangedWindowDoNotMultiplyItAgain) {
    connect(2, 230, 1024, 100, 750);
    // 1024 * 8 = 8192. Applying the factor again on the next connection would give 65536, so the
    // unmultiplied window has to be kept apart from the scaled one.
    EXPECT_EQ(pixE, 8192);
    connect(2, 230, 1024, 100, 750);
    EXPECT_EQ(pixE, 8192);
    connect(2, 230, 1024, 101, 500);
    EXPECT_EQ(pixE, 8192);
    // On a board without the factor the window is the row's own again.
    connect(2, 230, 1024, 0, 750);
    EXPECT_EQ(pixE, 1024);
    // A window set by an earlier row is the one that unchanged rows keep.
    connect(4, 230, 1024, 0);
    connect(2, 230, 1024, 100, 750);
    // Type 4 set the window to 512 and type 2 leaves it unchanged, so board 100 scales 512 to 4096
    // and not 1024 to 8192.
    EXPECT_EQ(pixE, 512 * 8);
}

class Firmware : public ToolOnSimulatedSensor {};

TEST_F(Firmware, BoardTypeZeroTextIsOneCharacterPerWord) {
    sim::SensorProfile p = sensor().profile();
    // Board type 0 has its own text encoding, so this run checks a different decoding path from
    // the board 100 test below.
    p.boardType = 0;
    p.firmwareText = "V3.21 board zero";
    sensor().setProfile(p);
    startUp();
    EXPECT_EQ(status(), "V3.21 board zero");
    EXPECT_STREQ(szVersion.data(), "V3.21 board zero");
}

TEST_F(Firmware, OtherBoardsSendPlainText) {
    sim::SensorProfile p = sensor().profile();
    p.boardType = 100;
    p.firmwareText = "KORVANT analog board V2.30";
    sensor().setProfile(p);
    startUp();
    EXPECT_EQ(status(), "KORVANT analog board V2.30");
}

TEST_F(Firmware, ShortReplyTimesOutAndTheSequenceReportsIt) {
    // 50 bytes are fewer than the 72 of a full firmware reply, so the wait runs into its timeout.
    sensor().addFault(fault(sim::FaultKind::ShortReply, CMD_VERSION, 50));
    startUp();
    EXPECT_TRUE(statusShown("Waiting for firmware info ..."));
    EXPECT_EQ(status(), "Error reading firmware-info!");
}

TEST_F(Firmware, LongReplyDecodesNothingButCountsAsAnswered) {
    // More than 72 bytes waiting when the wait ends: on an unpaced line they arrive together.
    sensor().options().paced = false;
    sensor().addFault(fault(sim::FaultKind::LongReply, CMD_VERSION, 10));
    startUp();
    // The status line shows the text szStatus already held: the last parameter read's.
    EXPECT_EQ(status(), "Parameter-frame received! - Line Ok!");
    // No further request follows the version request, so the overlong answer is neither retried
    // nor asked for again.
    EXPECT_EQ(requestCommands().back(), CMD_VERSION);
}

class LiveAndBlocks : public ToolOnSimulatedSensor {};

TEST_F(LiveAndBlocks, LiveReplyFillsTheLiveValuesAndSet1) {
    startUp();
    sensor().setObject(300, 700);
    // PushGETRAW only brings the reply into pp; the live values and set 1 are filled by
    // CopyPPtoRAWVars, which therefore has to run after it.
    ASSERT_EQ(PushGETRAW(), 1);
    EXPECT_EQ(graph_flag, 1);
    EXPECT_EQ(rx_flag, 1);
    CopyPPtoRAWVars();
    // The model is asked for its values at the current simulated time, so the expected figures
    // come from the sensor and not from constants here.
    const sim::LiveData live = sensor().peekLive(Timer());
    EXPECT_EQ(Ledge, 300);
    EXPECT_EQ(Redge, 700);
    EXPECT_EQ(Mvalue, live.value);
    EXPECT_EQ(umValue, live.micrometre);
    EXPECT_EQ(parameter.set1.setpoint, live.setpoint);
    // An object from 300 to 700 has two edges, and both are counted.
    EXPECT_EQ(edcnt, 2);
    EXPECT_EQ(trk_flag, 0);
    EXPECT_TRUE(statusShown("Line Ok!"));
}

TEST_F(LiveAndBlocks, MicrometreWordsAndTrackingWordUnpack) {
    pp = {};
    pp[3] = 0x0010;
    pp[4] = 0x0002;
    pp[5] = 444;
    pp[6] = 55;
    pp[15] = 0x0002;
    CopyPPtoRAWVars();
    // The low word comes first: 0x0002 * 65536 + 0x0010 = 131072 + 16 = 131088.
    EXPECT_EQ(umValue, 131088u);
    EXPECT_EQ(parameter.set1.setpoint, 444);
    EXPECT_EQ(parameter.set1.tolerance, 55);
    EXPECT_EQ(trk_flag, 2);
}

TEST_F(LiveAndBlocks, SilentSensorTimesOutTheLiveRequestAndSetsStop) {
    startUp();
    sim::Fault f = sim::Fault::make(sim::FaultKind::Silence);
    // Without this the fault would be used up by a single request, as the block tests below rely
    // on. Here the sensor has to stay silent for the whole wait.
    f.always = true;
    sensor().addFault(f);
    // Cleared first so that the 1 found afterwards can only come from the timeout.
    stop_flag = 0;
    const double t0 = Timer();
    EXPECT_EQ(PushGETRAW(), 0);
    // The wait is measured on the tool's own timer and has to end between 1.5 and 1.6 seconds.
    EXPECT_GT(Timer() - t0, 1.5);
    EXPECT_LT(Timer() - t0, 1.6);
    EXPECT_EQ(stop_flag, 1);
    EXPECT_EQ(status(), "Timeout RS232-Line!");
}

TEST_F(LiveAndBlocks, BlockOf128BytesIsStoredAndShortOrLongOnesAreNot) {
    startUp();
    sim::Curve stored{};
    for (std::size_t i = 0; i < stored.size(); ++i)
        stored[i] = static_cast<std::uint16_t>(1000 + i);
    // 258 is 0x0102, so swapped bytes would read back as 513.
    stored[128] = 258;
    sensor().setStoredThreshold(stored);

    // The marker 7 shows which words a block writes: 128 to 191 are replaced, while 127 just below
    // stays.
    thdArrayEE.fill(7);
    EXPECT_EQ(ReadData64(128, 1), 1);
    EXPECT_EQ(thdArrayEE[128], 258);
    EXPECT_EQ(thdArrayEE[191], 1000 + 191);
    EXPECT_EQ(thdArrayEE[127], 7);
    EXPECT_STREQ(szStatus.data(), "Data[64] block received!");
    EXPECT_TRUE(statusShown("Waiting for Data[64] Block 2 ..."));
    const sim::LogRecord* req = lastRequest(CMD_DATA64);
    ASSERT_NE(req, nullptr);
    // Start 128 is 0x0080 and source 1 is 0x0001; the rest of the 36 bytes is zero.
    std::vector<std::uint8_t> expected{0x00, 0x55, 0x00, 0x09, 0x00, 0x80, 0x00, 0x01};
    expected.resize(36, 0);
    EXPECT_EQ(req->bytes, expected);

    thdArrayEE.fill(7);
    // One byte short of the 128 that 64 words need, which is enough to reject the block and leave
    // the array as it was.
    sensor().addFault(fault(sim::FaultKind::ShortReply, CMD_DATA64, 127));
    EXPECT_EQ(ReadData64(0, 1), 0);
    EXPECT_EQ(thdArrayEE[0], 7);
    EXPECT_EQ(status(), "Timeout-RS-232 while reading 64 data-words!");

    // 129 bytes waiting when the wait ends: on an unpaced line they arrive together. The
    // link learns the line's pace from its replies: opened again, it knows this one.
    sensor().options().paced = false;
    ASSERT_EQ(OpenSensorPort(com), 0);
    // A known text in the status buffer makes it visible that an overlong block writes no message
    // of its own.
    SetStatusBuffer("before the block");
    sensor().addFault(fault(sim::FaultKind::LongReply, CMD_DATA64, 1));
    EXPECT_EQ(ReadData64(64, 1), 0);
    EXPECT_EQ(thdArrayEE[64], 7);
    EXPECT_EQ(status(), "before the block");
}

TEST_F(LiveAndBlocks, AFailedBlockEndsTheCurve) {
    startUp();
    sensor().clearLog();
    sensor().addFault(fault(sim::FaultKind::ShortReply, CMD_DATA64, 20));
    EXPECT_EQ(ReadCurve(0), 0);
    // Only the request for start 0 went out: the first failure stops the remaining three blocks
    // from being asked for.
    EXPECT_EQ(requests(), (std::vector<std::pair<int, int>>{{9, 0}}));

    sensor().clearLog();
    // The return value counts the blocks read: four of 64 words, starting at 0, 64, 128 and 192,
    // make up the 256 words of a curve. The fault added above was spent on the first attempt.
    EXPECT_EQ(ReadCurve(0), 4);
    EXPECT_EQ(requests(), (std::vector<std::pair<int, int>>{{9, 0}, {9, 64}, {9, 128}, {9, 192}}));
    // Light outside the object (300..700 of 1024), dark in its shadow.
    EXPECT_GT(adcbuf[20], adcbuf[128]);
}
