// The storage target, Send and Get against the simulated sensor, and parameter files.
#include "param_files_fixture.h"
#include "test_helpers.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QTimer>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/resource.h>

#include "com232/frames.h"
#include "com232/record.h"
#include "gui/paramfiles.h"
#include "panel_ids.h"
#include "platform/com.h"
#include "platform/timing.h"
#include "platform/ui_popups.h"
#include "platform/ui_script.h"
#include "sim/faults.h"
#include "sim/protocol.h"

namespace fs = std::filesystem;
using Commands = std::vector<std::pair<int, int>>;

namespace {
using testhelp::FileSizeLimit;
using testhelp::linesOf;

// Binary mode compares the bytes as they are on disk. A file that cannot be opened gives an empty
// string, so a test that must tell the two apart checks that the file exists.
std::string readText(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// Replaces any earlier content. The temporary stream is closed at the end of the statement, so the
// text is in the file before the caller goes on.
void writeText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// The start value -1 keeps a call that writes nothing from passing for a button that is off.
int ctrlInt(int panel, int control) {
    int v = -1;
    GetCtrlVal(panel, control, &v);
    return v;
}

// For the calibration controls, whose values are doubles; ctrlInt reads the integer ones.
double ctrlDouble(int panel, int control) {
    double v = -1;
    GetCtrlVal(panel, control, &v);
    return v;
}

// A refresh of the panels draws two rectangles, one grey and one green. Tests delete the plots
// first, so afterwards 0 means no refresh and 2 means one.
int rectanglesOn(int panel, int control) {
    int n = 0;
    for (const auto& p :
         platform::chartToJson(platform::ctrlWidget(panel, control))["plots"].toArray())
        if (p.toObject()["kind"].toString() == "rect") ++n;
    return n;
}

// The file dialog or popup open right now, once the callback has opened it.
template <class W> W* openModal() {
    // Gives nullptr when no modal window is open or when it is of another type than W.
    return qobject_cast<W*>(QApplication::activeModalWidget());
}

} // namespace

// Shared base of the transfer tests. Tests call connected() first, change panels, sensor or files
// next, and then press Send or Get. The requests and status texts they compare are the ones since
// connected().
class ParameterTransfer : public ToolWithParamFiles {
  protected:
    // Connected, with the log and the status history of start-up out of the way.
    void connected() {
        startUp();
        sensor().clearLog();
        markStatus();
    }

    // The callback runs inside this call, pauses and replies included, so a test can check the
    // outcome on the next line. Anything that must happen during the transfer has to be scheduled
    // before.
    static void press(int control) { platform::fireCtrlEvent(pHandle, control, EVENT_COMMIT); }
    // Setting the value does not run the button's callback; the event does. Both are needed, in
    // this order, because the callback has to find the new state.
    static void switchTarget(int control, int on) {
        SetCtrlVal(pHandle, control, on);
        platform::fireCtrlEvent(pHandle, control, EVENT_VAL_CHANGED);
    }
    static void chooseFileTarget() { switchTarget(PANEL_RBTFile, 1); }

    // Distinct values on the panels; slope and offset in panel form.
    static void enterOnPanels(double slope, double offset) {
        // Changes the panels and not the record: Send and SendParaToFile collect these values
        // themselves. The numbers differ from each other, so a value that lands in the wrong field
        // is noticed.
        SetCtrlVal(pPara2, PARA2_NEDITLaserPower, 700);
        SetCtrlVal(pPara1, PARA1_NEDITSetting8, 333);
        SetCtrlVal(pPara1, PARA1_NEDITTolerance, 77);
        SetCtrlVal(pHandle, PANEL_NEDITSetpoint, 600);
        SetCtrlVal(pPara2, PARA2_SLIDEVideoThreshold, 300);
        SetCtrlVal(pCalib, CALIB_NEDITCalSlope, slope);
        SetCtrlVal(pCalib, CALIB_NEDITCalOffset, offset);
    }

    // Sensor sets that differ from everything the panels hold at start.
    static sim::Words15 sensorSet1(sim::Words15 s) {
        // Works on a copy and leaves the other words as they were, so the set stays one the sensor
        // already held.
        s[0] = 777; // laserPower
        s[7] = 55;  // tolerance
        s[8] = 333; // setting8
        return s;
    }
    // Slope and offset take two words each, low word first. The slope is stored times 1024, so
    // 2048 stands for 2.0; the offset is stored plus 30000, so 30100 stands for +100.
    static sim::Words15 sensorSet2(sim::Words15 s) {
        s[3] = 4242;  // a carried word
        s[11] = 2048; // calSlope: 2.0
        s[12] = 0;
        s[13] = 30100; // calOffset: +100
        s[14] = 0;
        return s;
    }

    // Counts all entries, folders included, so a temporary file left behind by a save shows up
    // too.
    std::size_t filesInDir() const {
        return static_cast<std::size_t>(
            std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
    }
};

// ---- the target radio buttons ---------------------------------------------------------------

struct TargetCase {
    // One switching step and the state it must lead to; ram, eeprom and file are the expected
    // button values.
    const char* what;
    int before;  // button switched on first (0: none)
    int control; // then this one is switched
    int on;
    int target;
    int ram, eeprom, file;
};
// GoogleTest finds this by overload and prints the text for a failed case; without it the struct
// would appear as raw bytes. The same holds for the other PrintTo functions.
void PrintTo(const TargetCase& c, std::ostream* os) {
    *os << c.what;
}

class TargetButtons : public ParameterTransfer, public ::testing::WithParamInterface<TargetCase> {};

TEST_P(TargetButtons, KeepExactlyOneButtonOnAndTheTargetMatchingIt) {
    const TargetCase& c = GetParam();
    connected();
    // Brings another button on first, so that the step under test starts from a target other than
    // RAM.
    if (c.before) switchTarget(c.before, 1);
    switchTarget(c.control, c.on);
    EXPECT_EQ(target, c.target) << c.what;
    EXPECT_EQ(ctrlInt(pHandle, PANEL_RBTRam), c.ram) << c.what;
    EXPECT_EQ(ctrlInt(pHandle, PANEL_RBTEeprom), c.eeprom) << c.what;
    EXPECT_EQ(ctrlInt(pHandle, PANEL_RBTFile), c.file) << c.what;
}

// Switching off the active button falls back to RAM, and RAM itself cannot be switched off, so
// there is no state without a target. The last row shows it: RAM goes to 0 and is back at 1 when
// the callback returns.
INSTANTIATE_TEST_SUITE_P(
    Table, TargetButtons,
    ::testing::Values(
        TargetCase{"eeprom on", 0, PANEL_RBTEeprom, 1, EEPROM, 0, 1, 0},
        TargetCase{"file on after eeprom", PANEL_RBTEeprom, PANEL_RBTFile, 1, DATFILE, 0, 0, 1},
        TargetCase{"ram on after file", PANEL_RBTFile, PANEL_RBTRam, 1, RAM, 1, 0, 0},
        TargetCase{"eeprom off leaves ram on", PANEL_RBTEeprom, PANEL_RBTEeprom, 0, RAM, 1, 0, 0},
        TargetCase{"file off leaves ram on", PANEL_RBTFile, PANEL_RBTFile, 0, RAM, 1, 0, 0},
        TargetCase{"ram off turns straight back on", 0, PANEL_RBTRam, 0, RAM, 1, 0, 0}));

TEST_F(ParameterTransfer, ButtonsActOnlyOnTheirOwnEvent) {
    connected();
    SetCtrlVal(pHandle, PANEL_RBTEeprom, 1);
    // The radio buttons act on EVENT_VAL_CHANGED, so a commit leaves the target at RAM although
    // the button already shows EEPROM.
    platform::fireCtrlEvent(pHandle, PANEL_RBTEeprom, EVENT_COMMIT);
    EXPECT_EQ(target, RAM);
    // Send and Get act on the commit. Reacting to these events as well would start a transfer more
    // than once for one click.
    for (int event : {EVENT_VAL_CHANGED, EVENT_LEFT_CLICK}) {
        platform::fireCtrlEvent(pHandle, PANEL_BTNSend, event);
        platform::fireCtrlEvent(pHandle, PANEL_BTNGet, event);
    }
    EXPECT_TRUE(requests().empty());
    EXPECT_TRUE(statusTexts().empty());
}

// ---- Send to the sensor ---------------------------------------------------------------------

struct SendCase {
    // The command differs by storage: 1 writes RAM and 3 writes EEPROM. eeprom tells the test
    // which of the sensor's storages must have changed.
    const char* what;
    int button;
    int command;
    bool eeprom;
};
void PrintTo(const SendCase& c, std::ostream* os) {
    *os << c.what;
}

class SendToSensor : public ParameterTransfer, public ::testing::WithParamInterface<SendCase> {};

TEST_P(SendToSensor, WritesBothSetsTwoFramesATenthApartWithoutWaitingForAReply) {
    const SendCase& c = GetParam();
    connected();
    // Copies taken before the send, so that the storage that was not chosen can be compared
    // afterwards.
    const sim::Words15 ramBefore0 = sensor().ram(0), eepromBefore0 = sensor().eeprom(0);
    switchTarget(c.button, 1);
    enterOnPanels(1.5, -150.0);

    // Timer runs on simulated time, which is why an interval can be checked to a billionth of a
    // second.
    const double t0 = Timer();
    press(PANEL_BTNSend);
    // Nothing was awaited: the send took just the pause between the two frames.
    EXPECT_NEAR(Timer() - t0, 0.1, 1e-9);

    // Each pair is the command and the index of the set, so set 1 appears as 0 and set 2 as 1. The
    // order counts too.
    EXPECT_EQ(requests(), (Commands{{c.command, 0}, {c.command, 1}})) << c.what;
    const auto& log = sensor().log();
    ASSERT_EQ(log.size(), 2u); // the sensor answers no write
    EXPECT_NEAR(log[1].time - log[0].time, 0.1, 1e-9);
    EXPECT_EQ(log[0].bytes[1], 0x55);
    // The first two texts differ by a space and are separate messages. The first appears as soon
    // as Send is pressed, even when the port takes nothing; the other two belong to a transfer
    // that went out.
    EXPECT_EQ(statusTexts(), (std::vector<std::string>{"Transmit...", "Transmit ...", "Line Ok!"}));

    // Read back from the sensor's own storage, so the check covers the whole way from the panel
    // through the frame to the stored word.
    const sim::Words15 set1 = c.eeprom ? sensor().eeprom(0) : sensor().ram(0);
    const sim::Words15 set2 = c.eeprom ? sensor().eeprom(1) : sensor().ram(1);
    EXPECT_EQ(set1[0], 700);
    EXPECT_EQ(set1[6], 600);
    EXPECT_EQ(set1[7], 77);
    EXPECT_EQ(set1[8], 333);
    EXPECT_EQ(set1[1], 300);
    EXPECT_EQ(set2[11], 1536); // 1.5 x 1024
    EXPECT_EQ(set2[12], 0);
    EXPECT_EQ(set2[13], 29850); // -150 + 30000
    EXPECT_EQ(set2[14], 0);
    // The other storage is untouched.
    EXPECT_EQ(c.eeprom ? sensor().ram(0) : sensor().eeprom(0),
              c.eeprom ? ramBefore0 : eepromBefore0);
}

INSTANTIATE_TEST_SUITE_P(Table, SendToSensor,
                         ::testing::Values(SendCase{"ram", PANEL_RBTRam, 1, false},
                                           SendCase{"eeprom", PANEL_RBTEeprom, 3, true}));

TEST_F(ParameterTransfer, SendOnAPortThatTakesNothingShowsNoConfirmation) {
    connected();
    // With the port closed the write fails. Send must then stop after its first text: neither the
    // second message nor "Line Ok!" may appear.
    CloseCom(com);
    press(PANEL_BTNSend);
    EXPECT_EQ(statusTexts(), (std::vector<std::string>{"Transmit..."}));
    EXPECT_TRUE(requests().empty());
}

// ---- Get from the sensor --------------------------------------------------------------------

struct GetCase {
    // The read commands are 2 for RAM and 4 for EEPROM; the rest is laid out as in SendCase.
    const char* what;
    int button;
    int command;
    bool eeprom;
};
void PrintTo(const GetCase& c, std::ostream* os) {
    *os << c.what;
}

class GetFromSensor : public ParameterTransfer, public ::testing::WithParamInterface<GetCase> {};

TEST_P(GetFromSensor, ReadsSet1ThenSet2AndRefreshesThePanelsOnceAfterTheSecond) {
    const GetCase& c = GetParam();
    connected();
    // The sensor gets values the panels do not show, in the storage under test only. A Get that
    // read the other storage would miss them.
    if (c.eeprom) {
        sensor().setEeprom(0, sensorSet1(sensor().eeprom(0)));
        sensor().setEeprom(1, sensorSet2(sensor().eeprom(1)));
    } else {
        sensor().setRam(0, sensorSet1(sensor().ram(0)));
        sensor().setRam(1, sensorSet2(sensor().ram(1)));
    }
    switchTarget(c.button, 1);
    // Removes what start-up drew, so that the rectangles counted later come from this Get.
    DeleteGraphPlot(pHandle, PANEL_GRAPHEdges, VAL_ALL_PLOTS, VAL_IMMEDIATE_DRAW);
    const int powerBefore = ctrlInt(pPara2, PARA2_NEDITLaserPower);
    // Start-up has recorded pauses as well; remembering their number lets the test look at those
    // of the Get alone.
    const std::size_t delaysBefore = platform::SimDelays().size();

    // Set inside the scheduled function. Without the check after the press, a function that never
    // ran would pass unnoticed with all its expectations.
    bool checkedBetween = false;
    const double t0 = Timer();
    // The second request follows the first reply by more than 0.1 s, so at t0 + 0.1 the first set
    // has arrived and the second has not been asked for. It has to be scheduled before the press,
    // which returns only after both sets.
    platform::SimAt(t0 + 0.1, [&] {
        // Set 1 is in the record, the panels are not refreshed yet.
        checkedBetween = true;
        EXPECT_EQ(parameter.set1.laserPower, 777);
        EXPECT_EQ(ctrlInt(pPara2, PARA2_NEDITLaserPower), powerBefore);
        EXPECT_EQ(rectanglesOn(pHandle, PANEL_GRAPHEdges), 0);
        EXPECT_EQ(requests(), (Commands{{c.command, 0}}));
    });
    press(PANEL_BTNGet);
    EXPECT_TRUE(checkedBetween);

    EXPECT_EQ(requests(), (Commands{{c.command, 0}, {c.command, 1}})) << c.what;
    const auto& log = sensor().log();
    // Request and reply for each of the two sets, so log[1] is the first reply and log[2] the
    // second request.
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[1].direction, sim::Direction::Reply);
    EXPECT_GT(log[2].time - log[1].time, 0.1); // the pause follows the first reply
    std::vector<double> pauses;
    for (std::size_t i = delaysBefore; i < platform::SimDelays().size(); ++i)
        pauses.push_back(platform::SimDelays()[i].seconds);
    EXPECT_EQ(pauses, (std::vector<double>{0.1, 0.1}));

    EXPECT_EQ(rectanglesOn(pHandle, PANEL_GRAPHEdges), 2); // one refresh: grey and green
    EXPECT_EQ(ctrlInt(pPara2, PARA2_NEDITLaserPower), 777);
    EXPECT_EQ(ctrlInt(pPara1, PARA1_NEDITTolerance), 55);
    EXPECT_EQ(ctrlInt(pPara1, PARA1_NEDITSetting8), 333);
    EXPECT_DOUBLE_EQ(ctrlDouble(pCalib, CALIB_NEDITCalSlope), 2.0);
    EXPECT_DOUBLE_EQ(ctrlDouble(pCalib, CALIB_NEDITCalOffset), 100.0);
    // The carried words have no control to show them, so they are checked in the record.
    EXPECT_EQ(parameter.set2.carriedWords[3], 4242);
    // statusShown searches the texts shown so far, while status gives the latest one.
    EXPECT_TRUE(statusShown("Waiting for parameter-frame ..."));
    EXPECT_EQ(status(), "Parameter-frame received! - Line Ok!");
}

INSTANTIATE_TEST_SUITE_P(Table, GetFromSensor,
                         ::testing::Values(GetCase{"ram", PANEL_RBTRam, 2, false},
                                           GetCase{"eeprom", PANEL_RBTEeprom, 4, true}));

class GetWithTimeout : public ParameterTransfer, public ::testing::WithParamInterface<int> {};

// The parameter is the index of the set whose reply gets lost. The other set must still arrive,
// because Get goes on after a timeout.
TEST_P(GetWithTimeout, KeepsThatSetAndStillRefreshesThePanels) {
    const int lostSet = GetParam();
    connected();
    sensor().setRam(0, sensorSet1(sensor().ram(0)));
    sensor().setRam(1, sensorSet2(sensor().ram(1)));
    // Taken after start-up and before the Get, so the set that gets lost can be compared with what
    // the record held.
    const SensorParameters before = parameter;
    DeleteGraphPlot(pHandle, PANEL_GRAPHEdges, VAL_ALL_PLOTS, VAL_IMMEDIATE_DRAW);

    // The fault is tied to the RAM read command and swallows one reply; the next request is
    // answered again.
    sim::Fault noReply = sim::Fault::make(sim::FaultKind::NoReply);
    noReply.command = CMD_READRAM;
    const double t0 = Timer();
    // The fault hits the next read. To lose set 1 it must be in place before the press; to lose
    // set 2 it may only be added after the first reply, or it would swallow that one.
    if (lostSet == 0)
        sensor().addFault(noReply);
    else // between the two requests
        platform::SimAt(t0 + 0.1, [&] { sensor().addFault(noReply); });
    press(PANEL_BTNGet);

    EXPECT_GT(Timer() - t0, TIMEOUT);
    EXPECT_EQ(requests(), (Commands{{2, 0}, {2, 1}}));
    EXPECT_TRUE(statusShown("Timeout-RS-232..."));
    // Each set is stored on its own, so one goes in although the other timed out. The last status
    // belongs to set 2: with set 1 lost it reports success, and the timeout is found only among
    // the earlier texts.
    if (lostSet == 0) {
        EXPECT_EQ(parameter.set1.laserPower, before.set1.laserPower);
        EXPECT_EQ(parameter.set2.calSlope, 2048u);
        EXPECT_EQ(status(), "Parameter-frame received! - Line Ok!");
    } else {
        EXPECT_EQ(parameter.set1.laserPower, 777);
        EXPECT_EQ(parameter.set2.calSlope, before.set2.calSlope);
        EXPECT_EQ(parameter.set2.carriedWords, before.set2.carriedWords);
        EXPECT_EQ(status(), "Timeout-RS-232...");
    }
    EXPECT_EQ(rectanglesOn(pHandle, PANEL_GRAPHEdges), 2);
    // The panels show what the record holds now, whether that is the new set or the one that was
    // kept.
    EXPECT_EQ(ctrlInt(pPara2, PARA2_NEDITLaserPower), parameter.set1.laserPower);
}

INSTANTIATE_TEST_SUITE_P(Set, GetWithTimeout, ::testing::Values(0, 1));

// ---- parameter files ------------------------------------------------------------------------

struct RoundTripCase {
    // Numbers are places in the file counted from 1. A slope of 100.25 is stored as 102656 = 1 *
    // 65536 + 37120, so the low word is 37120 and the high word 1. An offset of -30001 becomes -1
    // after adding 30000, which is 65535 in both words.
    const char* what;
    double slope, offset;
    std::uint32_t value27, value28, value29, value30; // calSlope low, high; calOffset low, high
};
void PrintTo(const RoundTripCase& c, std::ostream* os) {
    *os << c.what;
}

class FileRoundTrip : public ParameterTransfer,
                      public ::testing::WithParamInterface<RoundTripCase> {};

TEST_P(FileRoundTrip, GivesTheSameRecordWithBothLongValuesAsTwoWordsEach) {
    const RoundTripCase& c = GetParam();
    connected();
    enterOnPanels(c.slope, c.offset);
    // No panel sets the carried words, so they go straight into the record. Different numbers
    // reveal words that are swapped or left out.
    for (std::size_t i = 0; i < parameter.set2.carriedWords.size(); ++i)
        parameter.set2.carriedWords[i] = static_cast<std::uint16_t>(1000 + i);

    // SendParaToFile takes the path from this global buffer, so no dialog opens here.
    std::snprintf(file_name.data(), file_name.size(), "%s", path("round.dat").c_str());
    ASSERT_EQ(SendParaToFile(), 1);
    // Copied after the write, because SendParaToFile first brings the panel values into the
    // record.
    const SensorParameters written = parameter;

    const std::vector<std::string> lines = linesOf(readText(path("round.dat")));
    ASSERT_EQ(lines.size(), PARA_FILE_VALUES);
    std::vector<std::uint32_t> values;
    for (const std::string& l : lines) {
        // Fixed width: ten characters and a line end, so 30 values make 330 bytes.
        EXPECT_EQ(l.size(), 10u) << "'" << l << "'";
        values.push_back(static_cast<std::uint32_t>(std::stoul(l)));
    }
    EXPECT_EQ(values[0], 700u);
    // The 15 words of set 1 come first, so set 2 starts at index 15. Its 11 carried words end at
    // index 25, and the slope follows at 26.
    EXPECT_EQ(values[15], 1000u); // first carried word
    EXPECT_EQ(values[26], c.value27) << c.what;
    EXPECT_EQ(values[27], c.value28) << c.what;
    EXPECT_EQ(values[28], c.value29) << c.what;
    EXPECT_EQ(values[29], c.value30) << c.what;

    // Cleared so that a read that does nothing cannot pass with the values still in the record.
    parameter.set1 = {};
    parameter.set2 = {};
    platform::queueFileAnswer(QString::fromStdString(path("round.dat")), false);
    ASSERT_EQ(ReadParaFromFile(), 1);
    EXPECT_EQ(setsOf(parameter), setsOf(written)) << c.what;
    // The low word comes first in the file, so the second one is shifted up by 16 bits.
    EXPECT_EQ(parameter.set2.calSlope, c.value27 | (c.value28 << 16));
}

INSTANTIATE_TEST_SUITE_P(Table, FileRoundTrip,
                         ::testing::Values(RoundTripCase{"slope above 64, offset positive", 100.25,
                                                         25.0, 37120, 1, 30025, 0},
                                           RoundTripCase{"negative slope and offset below -30000",
                                                         -1.0, -30001.0, 64512, 65535, 65535,
                                                         65535}));

TEST_F(ParameterTransfer, ValuesAboveSixteenBitsAreReadAsTheirLowWord) {
    connected();
    std::string text;
    // The first value is 66136, of which the low 16 bits are 600. The remaining values are 1, so
    // the two slope words join to 0x00010001.
    for (std::size_t i = 0; i < PARA_FILE_VALUES; ++i)
        text += std::to_string(i == 0 ? 65536u + 600u : 1u) + "\n";
    writeText(path("wide.dat"), text);
    platform::queueFileAnswer(QString::fromStdString(path("wide.dat")), false);
    ASSERT_EQ(ReadParaFromFile(), 1);
    EXPECT_EQ(parameter.set1.laserPower, 600);
    EXPECT_EQ(parameter.set2.calSlope, 0x00010001u);
}

TEST_F(ParameterTransfer, SendToANewFileAndGetFromItShowsTheFileOnEveryControl) {
    connected();
    chooseFileTarget();
    enterOnPanels(0.5, -40.0);
    // The answer waits for the next file dialog, so it must be queued before the press that opens
    // it.
    platform::queueFileAnswer(QString::fromStdString(path("para")), false);
    press(PANEL_BTNSend);
    // The save filter's extension is given to a bare name.
    ASSERT_TRUE(fs::exists(path("para.cfg")));
    // No "Line Ok!" follows, since the file target does not use the line.
    EXPECT_EQ(status(), "Transmit...");

    // Moves slope and offset away from the saved ones. enterOnPanels writes the same power and
    // tolerance as before, so the next two lines change those separately; otherwise Get could pass
    // without reading them.
    enterOnPanels(3.0, 10.0);
    SetCtrlVal(pPara2, PARA2_NEDITLaserPower, 100);
    SetCtrlVal(pPara1, PARA1_NEDITTolerance, 5);
    platform::queueFileAnswer(QString::fromStdString(path("para.cfg")), false);
    press(PANEL_BTNGet);
    EXPECT_EQ(ctrlInt(pPara2, PARA2_NEDITLaserPower), 700);
    EXPECT_EQ(ctrlInt(pPara1, PARA1_NEDITTolerance), 77);
    EXPECT_EQ(ctrlInt(pPara1, PARA1_NEDITSetting8), 333);
    EXPECT_EQ(ctrlInt(pHandle, PANEL_NEDITSetpoint), 600);
    EXPECT_DOUBLE_EQ(ctrlDouble(pCalib, CALIB_NEDITCalSlope), 0.5);
    EXPECT_DOUBLE_EQ(ctrlDouble(pCalib, CALIB_NEDITCalOffset), -40.0);
    EXPECT_TRUE(requests().empty()); // the file target exchanges nothing
}

struct OverwriteCase {
    const char* what;
    bool yes;
};
void PrintTo(const OverwriteCase& c, std::ostream* os) {
    *os << c.what;
}

class OverwriteQuestion : public ParameterTransfer,
                          public ::testing::WithParamInterface<OverwriteCase> {};

TEST_P(OverwriteQuestion, AsksBeforeReplacingAnExistingFile) {
    const OverwriteCase& c = GetParam();
    connected();
    chooseFileTarget();
    writeText(path("old.cfg"), "old\n");
    platform::queueFileAnswer(QString::fromStdString(path("old.cfg")), false);
    QString title, message;
    QObject scope; // a timer that never fired dies with the test
    // The press blocks while the question is open. The timer fires in the event loop of that
    // popup, so it has to be set up before the press.
    QTimer::singleShot(0, &scope, [&] {
        // Without a popup both texts stay empty and the comparisons after the press fail.
        if (auto* box = openModal<QMessageBox>()) {
            title = box->windowTitle();
            message = box->text();
        }
        EXPECT_TRUE(platform::answerOpenPopup(c.yes));
    });
    press(PANEL_BTNSend);
    EXPECT_EQ(title, "ATTENTION!");
    EXPECT_EQ(message, "Output-File already exists! - Overwrite ?");
    // Yes replaces the old line by the full set of values; no leaves the file byte for byte as it
    // was.
    const std::string content = readText(path("old.cfg"));
    if (c.yes)
        EXPECT_EQ(linesOf(content).size(), PARA_FILE_VALUES) << c.what;
    else
        EXPECT_EQ(content, "old\n") << c.what;
    EXPECT_EQ(filesInDir(), 1u);
    EXPECT_EQ(status(), "Transmit...");
}

INSTANTIATE_TEST_SUITE_P(Answer, OverwriteQuestion,
                         ::testing::Values(OverwriteCase{"yes", true}, OverwriteCase{"no", false}));

TEST_F(ParameterTransfer, AFailedOverwriteKeepsTheOldFileAndSaysSo) {
    connected();
    chooseFileTarget();
    writeText(path("old.cfg"), "old\n");
    platform::queueFileAnswer(QString::fromStdString(path("old.cfg")), false);
    // The question about overwriting is answered with yes in advance, so the failure comes from
    // the writing itself.
    platform::queuePopupAnswer(true);
    {
        // The block ends the life of the limit before the results are read. 64 bytes are fewer
        // than the 330 needed, so the write breaks off partway.
        const FileSizeLimit limit(64); // the new file needs 330 bytes
        press(PANEL_BTNSend);
    }
    // The old content must survive a failed write, so it may not be given up before the new file
    // is complete.
    EXPECT_EQ(readText(path("old.cfg")), "old\n");
    EXPECT_EQ(filesInDir(), 1u); // no half-written copy left behind
    EXPECT_EQ(status(), "Parameter file not written: the disk did not take the whole file");
    EXPECT_TRUE(statusShown("Transmit..."));
}

TEST_F(ParameterTransfer, AFileThatCannotBeCreatedSaysSo) {
    connected();
    chooseFileTarget();
    // The folder in the path does not exist. Send must report that and not create it.
    platform::queueFileAnswer(QString::fromStdString(path("missing-dir/new.cfg")), false);
    press(PANEL_BTNSend);
    EXPECT_FALSE(fs::exists(path("missing-dir")));
    EXPECT_EQ(status(), "Parameter file not written: cannot create the file");
}

// What one of the two dialogs must look like; button is the one that opens it.
struct DialogCase {
    const char* what;
    int button;
    const char* title;
    const char* filter;
    QFileDialog::AcceptMode mode;
};
void PrintTo(const DialogCase& c, std::ostream* os) {
    *os << c.what;
}

class FileDialogs : public ParameterTransfer, public ::testing::WithParamInterface<DialogCase> {};

TEST_P(FileDialogs, StartInTheProgramDirectoryWithTheirTitleFilterAndDefaultName) {
    const DialogCase& c = GetParam();
    connected();
    chooseFileTarget();
    QString title, selected, directory;
    QStringList filters;
    QFileDialog::AcceptMode mode = QFileDialog::AcceptOpen;
    // Starts as true, the value the test rejects, so it passes only if the dialog was really
    // looked at.
    bool readOnly = true;
    QObject scope; // a timer that never fired dies with the test
    // The dialog is inspected from inside its own event loop and the findings are compared after
    // the press, when it is closed.
    QTimer::singleShot(0, &scope, [&] {
        auto* dialog = openModal<QFileDialog>();
        // A failed ASSERT leaves only this function; the test itself goes on and then fails on the
        // empty title.
        ASSERT_NE(dialog, nullptr);
        title = dialog->windowTitle();
        filters = dialog->nameFilters();
        // The dialog gives full paths; the folder is checked on its own through directory.
        selected = QFileInfo(dialog->selectedFiles().value(0)).fileName();
        directory = dialog->directory().absolutePath();
        mode = dialog->acceptMode();
        readOnly = dialog->testOption(QFileDialog::ReadOnly);
        // Cancels the dialog. As long as it stays open, the press does not return.
        EXPECT_TRUE(platform::answerOpenFileDialog("", true));
    });
    press(c.button);
    EXPECT_EQ(title, c.title) << c.what;
    // Extension restricted; each dialog also offers the other one's files, so that a file
    // just saved is found by Get.
    EXPECT_EQ(filters, QStringList{c.filter}) << c.what;
    EXPECT_EQ(selected, "KORVpara.dat") << c.what;
    EXPECT_EQ(directory, QString::fromStdString(proj_dir.data())) << c.what;
    EXPECT_EQ(mode, c.mode) << c.what;
    EXPECT_FALSE(readOnly) << c.what; // making directories allowed
}

INSTANTIATE_TEST_SUITE_P(Table, FileDialogs,
                         ::testing::Values(DialogCase{"send", PANEL_BTNSend,
                                                      "KORVANT-Series Parameter File",
                                                      "*.cfg *.dat", QFileDialog::AcceptSave},
                                           DialogCase{"get", PANEL_BTNGet, "KORVANT-Parameter-File",
                                                      "*.dat *.cfg", QFileDialog::AcceptOpen}));

TEST_F(ParameterTransfer, ACancelledSaveDialogWritesNothingAndKeepsTheStatus) {
    connected();
    chooseFileTarget();
    // An empty name with true stands for a cancelled dialog.
    platform::queueFileAnswer("", true);
    press(PANEL_BTNSend);
    EXPECT_EQ(filesInDir(), 0u);
    EXPECT_EQ(statusTexts(), (std::vector<std::string>{"Transmit..."}));
}

TEST_F(ParameterTransfer, ACancelledGetRefreshesThePanelsFromTheUnchangedRecord) {
    connected();
    chooseFileTarget();
    const SensorParameters before = parameter;
    // The typed value exists on the panel alone. It must give way to the one in the record, which
    // proves that the panels are refreshed even after a cancel.
    SetCtrlVal(pPara2, PARA2_NEDITLaserPower, 999); // typed, not sent
    DeleteGraphPlot(pHandle, PANEL_GRAPHEdges, VAL_ALL_PLOTS, VAL_IMMEDIATE_DRAW);
    const std::string shownBefore(szStatus.data());
    platform::queueFileAnswer("", true);
    press(PANEL_BTNGet);
    EXPECT_EQ(setsOf(parameter), setsOf(before));
    EXPECT_EQ(ctrlInt(pPara2, PARA2_NEDITLaserPower), before.set1.laserPower);
    EXPECT_EQ(rectanglesOn(pHandle, PANEL_GRAPHEdges), 2);
    EXPECT_EQ(status(), shownBefore); // the buffer's text, shown again
}

// Kinds of path that are no regular file and so cannot be made by writing text.
enum class Special { None, Fifo, Folder };
// A path that Get must refuse, with the text expected after "Parameter file not read: ".
struct BadFileCase {
    const char* what;
    const char* content; // nullptr: no such file
    const char* reason;
    Special special = Special::None;
};
void PrintTo(const BadFileCase& c, std::ostream* os) {
    *os << c.what;
}

class UnreadableFile : public ParameterTransfer,
                       public ::testing::WithParamInterface<BadFileCase> {};

// A read is all or nothing: the values reach the record only when all 30 are there and valid. With
// 29 good numbers the record must still be the old one.
TEST_P(UnreadableFile, ChangesNothingRefreshesThePanelsAndSaysWhy) {
    const BadFileCase& c = GetParam();
    connected();
    chooseFileTarget();
    const SensorParameters before = parameter;
    // Empty content is not nullptr: it creates an empty file, which fails for another reason than
    // a missing one.
    if (c.content) writeText(path("bad.dat"), c.content);
    // A named pipe nobody writes to would block the opening for ever.
    if (c.special == Special::Fifo) {
        ASSERT_EQ(mkfifo(path("bad.dat").c_str(), 0600), 0);
    }
    if (c.special == Special::Folder) std::filesystem::create_directory(path("bad.dat"));
    // A value that is not in the record, so the check below shows that the refresh happens after a
    // failed read as well.
    SetCtrlVal(pPara2, PARA2_NEDITLaserPower, 999);
    DeleteGraphPlot(pHandle, PANEL_GRAPHEdges, VAL_ALL_PLOTS, VAL_IMMEDIATE_DRAW);
    platform::queueFileAnswer(QString::fromStdString(path("bad.dat")), false);
    press(PANEL_BTNGet);
    EXPECT_EQ(setsOf(parameter), setsOf(before)) << c.what;
    EXPECT_EQ(ctrlInt(pPara2, PARA2_NEDITLaserPower), before.set1.laserPower) << c.what;
    EXPECT_EQ(rectanglesOn(pHandle, PANEL_GRAPHEdges), 2) << c.what;
    EXPECT_EQ(status(), std::string("Parameter file not read: ") + c.reason) << c.what;
}

// The range rows sit just outside 32 unsigned bits: -1 lies below 0, and 4294967296 is 2 to the
// power of 32, one more than the largest value allowed.
INSTANTIATE_TEST_SUITE_P(
    Table, UnreadableFile,
    ::testing::Values(BadFileCase{"missing", nullptr, "cannot open the file"},
                      BadFileCase{"empty", "", "fewer than 30 values"},
                      BadFileCase{"29 values",
                                  "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n13\n14\n15\n16\n17\n18\n"
                                  "19\n20\n21\n22\n23\n24\n25\n26\n27\n28\n29\n",
                                  "fewer than 30 values"},
                      BadFileCase{"text", "this is no parameter file\n", "not a parameter file"},
                      BadFileCase{"negative value", "-1\n", "a value out of range"},
                      BadFileCase{"beyond 32 bits", "4294967296\n", "a value out of range"},
                      BadFileCase{"binary", "\x7f\x45\x4c\x46\x02\x01", "not a parameter file"},
                      BadFileCase{"named pipe", nullptr, "not a regular file", Special::Fifo},
                      BadFileCase{"folder", nullptr, "a folder, not a file", Special::Folder}));

TEST_F(ParameterTransfer, AFolderChosenForSendWritesNothingAndSaysWhy) {
    connected();
    chooseFileTarget();
    // The name already carries the extension, so the path that Send gets is the folder itself.
    std::filesystem::create_directory(path("folder.cfg"));
    platform::queueFileAnswer(QString::fromStdString(path("folder.cfg")), false);
    press(PANEL_BTNSend);
    EXPECT_EQ(status(), "Parameter file not written: a folder, not a file");
    EXPECT_TRUE(std::filesystem::is_directory(path("folder.cfg")));
}

TEST_F(ParameterTransfer, ASuccessfulReadAfterAFailedOneDoesNotRepeatTheFailure) {
    connected();
    chooseFileTarget();
    platform::queueFileAnswer(QString::fromStdString(path("none.dat")), false);
    // This read has to fail first, so that there is a failure text which the next one could
    // repeat.
    press(PANEL_BTNGet);
    ASSERT_EQ(status(), "Parameter file not read: cannot open the file");

    // Writes a valid file without the Send button, so no dialog and no status text of Send come
    // between the two reads.
    std::snprintf(file_name.data(), file_name.size(), "%s", path("good.dat").c_str());
    ASSERT_EQ(SendParaToFile(), 1);
    platform::queueFileAnswer(QString::fromStdString(path("good.dat")), false);
    press(PANEL_BTNGet);
    // Searching backwards from position 0 matches only at the start of the text. The prefix covers
    // both "not read" and "not written".
    EXPECT_NE(status().rfind("Parameter file not", 0), 0u) << status();
}
