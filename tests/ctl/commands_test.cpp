// korvant-ctl's subcommands against the simulated sensor on the simulated clock: their
// output, exit codes and the requests the sensor saw; and its files in the desktop tool.
#include "logic_fixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "com232/frames.h"
#include "com232/record.h"
#include "compare/paramimage.h"
#include "ctl/commands.h"
#include "ctl/options.h"
#include "ctl_in_process.h"
#include "gui/paramfiles.h"
#include "panel_ids.h"
#include "platform/ui_script.h"
#include "process.h"
#include "sim/faults.h"
#include "sim/protocol.h"
#include "test_helpers.h"

namespace {
using testhelp::linesOf;
using testhelp::wordsOf;
using Commands = std::vector<std::pair<int, int>>;

// Distinct values inside every limit, so that a panel shows them as they are.
ParamImage distinctSets() {
    // The image holds 30 words, set 1 in words 0 to 14 and set 2 in words 15 to 29. The braces
    // zero it first, so words 27 and 29, which get no value below, are 0.
    ParamImage image{};
    const std::uint16_t set1[15] = {700, 300, 0, 2, 5, 1000, 600, 77, 333, 2, 4, 1, 1, 2, 1};
    for (std::size_t k = 0; k < 15; ++k) image[k] = set1[k];
    // Words 15 to 25 become 40 to 50, so a word that lands one place off shows up as a wrong
    // number.
    for (std::size_t k = 0; k < 11; ++k) image[15 + k] = static_cast<std::uint16_t>(40 + k);
    // The slope is stored as a multiple of the sensor type's scale: 1536 / 1024 = 1.5 with the
    // default sensor. The offset is stored 30000 higher than it is shown, which keeps it unsigned:
    // 29850 - 30000 = -150.
    image[26] = 1536;  // slope 1.5
    image[28] = 29850; // offset -150
    return image;
}

// Cuts one set out of the image in the type that the simulated sensor takes. set is 0 for set 1
// and 1 for set 2. The copy goes by the length of SetImage, so Words15 must be at least as long.
sim::Words15 wordsOfSet(const ParamImage& image, int set) {
    sim::Words15 w{};
    const SetImage s = SetOf(image, set);
    std::copy(s.begin(), s.end(), w.begin());
    return w;
}

// Takes the set image out of a logged request. Word k starts at byte 6 + 2k, so the setpoint, word
// 6, is read from byte 18. The request has to carry a whole set, as the write commands and
// CMD_GETRAW do; the tests pass no others.
SetImage dataWords(const sim::LogRecord& request) {
    SetImage s{};
    for (std::size_t k = 0; k < SET_IMAGE_WORDS; ++k)
        s[k] = WordAt(request.bytes.data(), 6 + 2 * k);
    return s;
}

// One decimal number per line, with a line end after the last one too. With distinctSets() the
// text starts with "700", which BadFilesSendNothing relies on when it replaces the first three
// characters.
std::string fileOf(const ParamImage& image) {
    std::string text;
    for (std::uint16_t w : image) text += std::to_string(w) + "\n";
    return text;
}
} // namespace

// Fixture for the tests below. A command line runs inside the test process against the simulated
// sensor, so a test can prepare the model, call run() and then look at the exit code, both output
// texts, the sensor's memory and its log of requests. seed() and stored() go straight to the model
// and leave no request in that log, which is why tests can compare requests() with an exact list.
class CtlOnSimulatedSensor : public ToolOnSimulatedSensor {
  protected:
    using Result = CtlResult;

    // The base class sets up first. ctl::interrupted is a global and outlives a test, so it is
    // cleared here to keep a value left by an earlier test out of this one.
    void SetUp() override {
        ToolOnSimulatedSensor::SetUp();
        ctl::interrupted = 0;
        dir = testpaths::tempDir();
    }

    // Runs a command line as korvant-ctl would, on port 1 (the simulated sensor).
    static Result run(const std::string& line) { return RunCtlLine(line); }

    // Puts both sets of the image into the chosen storage of the sensor. A storage other than
    // EEPROM is taken as RAM, and the storage not chosen keeps what it held.
    void seed(int storage, const ParamImage& image) {
        for (int set = 0; set < 2; ++set) {
            if (storage == EEPROM)
                sensor().setEeprom(set, wordsOfSet(image, set));
            else
                sensor().setRam(set, wordsOfSet(image, set));
        }
    }
    // The reverse of seed(): builds one 30-word image from the two sets that the model holds now.
    // Tests call it before a run to keep the old state and after it to see what was really stored.
    ParamImage stored(int storage) const {
        ParamImage image{};
        for (int set = 0; set < 2; ++set) {
            const auto& w =
                storage == EEPROM ? device.model().eeprom(set) : device.model().ram(set);
            SetImage s{};
            std::copy(w.begin(), w.end(), s.begin());
            PutSet(image, set, s);
        }
        return image;
    }
    std::string path(const std::string& name) const { return dir + "/" + name; }
    // The stream is a temporary that is closed at the end of its statement, so the file is
    // complete on disk before its path is returned. Binary mode keeps the line ends as fileOf()
    // made them.
    std::string writeFile(const std::string& name, const ParamImage& image) const {
        std::ofstream(path(name), std::ios::binary) << fileOf(image);
        return path(name);
    }
    // Picks the write requests of both storages out of the log, in the order they were sent. The
    // pointers lead into the model's own log, so use them before another run or clearLog() changes
    // it.
    std::vector<const sim::LogRecord*> writes() const {
        std::vector<const sim::LogRecord*> out;
        for (const auto& r : device.model().log())
            if (r.direction == sim::Direction::Request &&
                (r.command == CMD_WRITERAM || r.command == CMD_WRITEEEPROM))
                out.push_back(&r);
        return out;
    }

    // Directory for the test's files, asked for anew in SetUp(), since several tests use the same
    // file names.
    std::string dir;
};

// ---- get ----------------------------------------------------------------------------------

TEST_F(CtlOnSimulatedSensor, GetPrintsBothSetsOfTheChosenStorageByPanelName) {
    const struct {
        const char* from;
        int storage;
        int command;
    } cases[] = {{"ram", RAM, CMD_READRAM}, {"eeprom", EEPROM, CMD_READEEPROM}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.from);
        // Defaults go into the sensor before the one storage is seeded. In the second case RAM is
        // thus back at its defaults, and a read of the wrong storage would show a laser power of
        // 500 instead of 700.
        sensor().seedDefaults();
        seed(c.storage, distinctSets());
        // Drops the requests of the previous case, so that the exact list below covers this run
        // alone.
        sensor().clearLog();
        const Result r = run(std::string("get --port sim --from ") + c.from);
        EXPECT_EQ(r.code, ctl::EXIT_OK) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(requests(), (Commands{{CMD_HARDWARE, 0}, {c.command, 0}, {c.command, 1}}));
        const auto lines = linesOf(r.out);
        ASSERT_EQ(lines.size(), ParamFields().size());
        EXPECT_EQ(lines[0], "NEDITLaserPower       700");
        EXPECT_EQ(lines[6], "NEDITSetpoint         600");
        EXPECT_EQ(lines[15], "carriedWord0          40");
        EXPECT_EQ(lines[26], "NEDITCalSlope         1.5");
        EXPECT_EQ(lines[27], "NEDITCalOffset        -150");
    }
}

TEST_F(CtlOnSimulatedSensor, GetShowsTheSlopeWithTheScaleOfTheSensorType) {
    ASSERT_TRUE(sensor().setProfile("ccd104-new"));
    // The stored word is the same 1536 as in the test above, but this sensor type divides by 512
    // and not by 1024, so the slope reads 3. The line end in the expected text makes sure that 3
    // is the whole number.
    seed(RAM, distinctSets());
    const Result r = run("get --port sim --from ram");
    EXPECT_EQ(r.code, ctl::EXIT_OK) << r.err;
    EXPECT_NE(r.out.find("NEDITCalSlope         3\n"), std::string::npos) << r.out;
}

TEST_F(CtlOnSimulatedSensor, GetToAFileWritesWhatSendToFileWritesAndGetFromFileShowsIt) {
    seed(RAM, distinctSets());
    const Result r = run("get --port sim --from ram -o " + path("ctl.dat"));
    ASSERT_EQ(r.code, ctl::EXIT_OK) << r.err;
    EXPECT_EQ(r.out, "");

    // The desktop tool connects to the same sensor, now holding other values, and reads
    // the file.
    sensor().seedDefaults();
    startUp();
    // The answer for the file dialog has to be queued before the button's event, as there is no
    // user to give it later. The radio button's event is fired by hand after its value is set, as
    // a click would do both.
    platform::queueFileAnswer(QString::fromStdString(path("ctl.dat")), false);
    SetCtrlVal(pHandle, PANEL_RBTFile, 1);
    platform::fireCtrlEvent(pHandle, PANEL_RBTFile, EVENT_VAL_CHANGED);
    platform::fireCtrlEvent(pHandle, PANEL_BTNGet, EVENT_COMMIT);
    const ParamImage want = distinctSets();
    // The 15 words of set 1, each with the control that shows it. They are spread over three
    // panels. The panel handles are held by pointer and read in the loop below.
    const struct {
        int* panel;
        int control;
        std::size_t word;
    } words[] = {
        {&pPara2, PARA2_NEDITLaserPower, 0},        {&pPara2, PARA2_SLIDEVideoThreshold, 1},
        {&pPara1, PARA1_SWITCHSetting2, 2},         {&pPara1, PARA1_DROPEvalMode, 3},
        {&pHandle, PANEL_NEDITEdgeLeft, 4},         {&pHandle, PANEL_NEDITEdgeRight, 5},
        {&pHandle, PANEL_NEDITSetpoint, 6},         {&pPara1, PARA1_NEDITTolerance, 7},
        {&pPara1, PARA1_NEDITSetting8, 8},          {&pPara1, PARA1_DROPSetting9, 9},
        {&pPara1, PARA1_DROPAnalogMode, 10},        {&pPara1, PARA1_SWITCHSetting11, 11},
        {&pPara2, PARA2_SWITCHVideoGain, 12},       {&pPara1, PARA1_DROPhardware, 13},
        {&pPara2, PARA2_SWITCHThresholdSource, 14},
    };
    for (const auto& w : words) {
        // The words are unsigned, so -1 matches none of them and a control that was not read fails
        // the comparison.
        int v = -1;
        GetCtrlVal(*w.panel, w.control, &v);
        EXPECT_EQ(v, want[w.word]) << "word " << w.word;
    }
    double slope = 0, offset = 0;
    GetCtrlVal(pCalib, CALIB_NEDITCalSlope, &slope);
    GetCtrlVal(pCalib, CALIB_NEDITCalOffset, &offset);
    EXPECT_DOUBLE_EQ(slope, 1.5);
    EXPECT_DOUBLE_EQ(offset, -150.0);

    // Send to File of what the panels now show writes the same bytes.
    platform::queueFileAnswer(QString::fromStdString(path("tool.dat")), false);
    // The file radio button is still on from the Get above, so this Send goes to the queued file
    // and not to the sensor.
    platform::fireCtrlEvent(pHandle, PANEL_BTNSend, EVENT_COMMIT);
    // Two empty texts would compare equal. With this one known to hold something, the comparison
    // below also proves that ctl.dat does.
    ASSERT_FALSE(testproc::readFile(path("tool.dat")).empty());
    EXPECT_EQ(testproc::readFile(path("ctl.dat")), testproc::readFile(path("tool.dat")));
}

// The same read is made twice, once into a file and once with "-" as the output name, and the
// bytes are compared. Standard output must carry the file's content alone, without a message or
// heading.
TEST_F(CtlOnSimulatedSensor, GetToStandardOutputWritesTheFilesBytes) {
    seed(RAM, distinctSets());
    const Result file = run("get --port sim --from ram -o " + path("ctl.dat"));
    ASSERT_EQ(file.code, ctl::EXIT_OK) << file.err;
    const Result out = run("get --port sim --from ram -o -");
    EXPECT_EQ(out.code, ctl::EXIT_OK) << out.err;
    EXPECT_EQ(out.err, "");
    ASSERT_FALSE(out.out.empty());
    EXPECT_EQ(out.out, testproc::readFile(path("ctl.dat")));
    EXPECT_FALSE(std::filesystem::exists(path("-")));
}

TEST_F(CtlOnSimulatedSensor, GetAsJsonGivesTheStorageAndEveryFieldInPanelUnits) {
    seed(EEPROM, distinctSets());
    // The storage is given in capitals here and accepted; the answer names it in small letters.
    const Result r = run("get --port sim --from EEPROM --json");
    ASSERT_EQ(r.code, ctl::EXIT_OK) << r.err;
    EXPECT_EQ(r.out.back(), '\n');
    // The first line end is also the last character, so the object takes exactly one line and a
    // script can read the output line by line.
    EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << "one line: " << r.out;
    QJsonParseError error{};
    const QJsonObject json =
        QJsonDocument::fromJson(QByteArray::fromStdString(r.out), &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << r.out;
    EXPECT_EQ(json["storage"].toString(), "eeprom");
    const QJsonObject fields = json["fields"].toObject();
    EXPECT_EQ(static_cast<std::size_t>(fields.size()), ParamFields().size());
    const ParamImage image = distinctSets();
    for (const ParamField& f : ParamFields()) {
        SCOPED_TRACE(f.name);
        ASSERT_TRUE(fields[f.name].isDouble());
        // The expected number is the text the panel would show, turned back into a number. 1024 is
        // the slope scale of the default sensor, so word 26 gives 1536 / 1024 = 1.5.
        EXPECT_EQ(fields[f.name].toDouble(), std::stod(PanelText(image, f, 1024)));
    }
    EXPECT_EQ(fields["NEDITCalSlope"].toDouble(), 1.5);
    EXPECT_EQ(fields["NEDITCalOffset"].toDouble(), -150);
}

// Files from editors of other systems: a UTF-8 byte-order mark, CR LF line ends. korvant-ctl and
// the desktop's Get from File read them through the same reader.
TEST_F(CtlOnSimulatedSensor, AParameterFileWithAByteOrderMarkOrCrLfIsRead) {
    const std::string plain = fileOf(distinctSets());
    std::string crlf;
    // fileOf() writes bare line feeds, so putting a carriage return before each one gives pure CR
    // LF text, with the last line included.
    for (const char c : plain) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"bom.dat", "\xEF\xBB\xBF" + plain},
        {"crlf.dat", crlf},
        {"bom-crlf.dat", "\xEF\xBB\xBF" + crlf},
    };
    const std::string reference = writeFile("plain.dat", distinctSets());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(path(c.name), std::ios::binary) << c.text;
        // diff serves as the probe for the reader: both sides are files, so no sensor is involved,
        // and exit code EXIT_OK with no output means that all fields came out as in the plain
        // file.
        const Result r = run("diff " + reference + " " + path(c.name));
        EXPECT_EQ(r.code, ctl::EXIT_OK) << r.err << r.out;
        EXPECT_EQ(r.out, "");
    }
    // A byte-order mark alone is no value: the file is still short.
    std::ofstream(path("only-bom.dat"), std::ios::binary) << "\xEF\xBB\xBF\r\n";
    const Result shortFile = run("diff " + reference + " " + path("only-bom.dat"));
    EXPECT_EQ(shortFile.code, ctl::EXIT_USAGE);
    EXPECT_NE(shortFile.err.find("fewer than 30 values"), std::string::npos) << shortFile.err;

    // Get from File in the desktop tool reads the same file.
    startUp();
    // The hardest of the three files is used, with both the mark and CR LF. A mark taken as part
    // of the first number, or a value lost at a line end, would move or stop the values that
    // follow.
    platform::queueFileAnswer(QString::fromStdString(path("bom-crlf.dat")), false);
    SetCtrlVal(pHandle, PANEL_RBTFile, 1);
    platform::fireCtrlEvent(pHandle, PANEL_RBTFile, EVENT_VAL_CHANGED);
    platform::fireCtrlEvent(pHandle, PANEL_BTNGet, EVENT_COMMIT);
    int setpoint = -1;
    // One value from each set is looked at: the setpoint is word 6 of the file, and the offset
    // starts at word 28, near its end.
    GetCtrlVal(pHandle, PANEL_NEDITSetpoint, &setpoint);
    EXPECT_EQ(setpoint, 600);
    double offset = 0;
    GetCtrlVal(pCalib, CALIB_NEDITCalOffset, &offset);
    EXPECT_DOUBLE_EQ(offset, -150.0);
}

// ---- send ---------------------------------------------------------------------------------

TEST_F(CtlOnSimulatedSensor, SendOnlyWritesEachSetOnceCarryingTheSensorsOtherValues) {
    const struct {
        const char* to;
        int storage;
        int read;
        int write;
    } cases[] = {
        {"ram", RAM, CMD_READRAM, CMD_WRITERAM},
        {"eeprom", EEPROM, CMD_READEEPROM, CMD_WRITEEEPROM},
    };
    // The file differs from the sensor in many fields, but only two of them are named in --only.
    // The laser power is in set 1 and the offset in set 2, so both sets have to be written. The
    // offset takes two words, and both must come from the file.
    ParamImage fromFile = distinctSets();
    fromFile[0] = 900;  // NEDITLaserPower
    fromFile[28] = 100; // NEDITCalOffset, low word
    fromFile[29] = 0;   // and its high word
    const std::string file = writeFile("new.dat", fromFile);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.to);
        sensor().seedDefaults();
        // Taken after the defaults are in and before the run. It is the base for the expected
        // result, since a set is written as a whole and the fields not named must go out with the
        // sensor's own values.
        const ParamImage old = stored(c.storage);
        sensor().clearLog();
        const Result r = run(std::string("send --port sim ") + file + " --to " + c.to +
                             " --only NEDITLaserPower,NEDITCalOffset");
        EXPECT_EQ(r.code, ctl::EXIT_OK) << r.err;
        EXPECT_EQ(r.out, "");
        // The order matters: the sensor's sets are read first, because the words to carry come
        // from them, then both are written, and then both are read again to compare.
        EXPECT_EQ(requests(), (Commands{{CMD_HARDWARE, 0},
                                        {c.read, 0},
                                        {c.read, 1},
                                        {c.write, 0},
                                        {c.write, 1},
                                        {c.read, 0},
                                        {c.read, 1}}));
        // The sensor's old image with just three words replaced. Had the whole file been sent,
        // word 6, for one, would become the file's 600.
        ParamImage want = old;
        want[0] = 900;
        want[28] = 100;
        want[29] = 0;
        const auto w = writes();
        // A fatal check, since the next lines use both entries. It also shows that neither set was
        // written twice.
        ASSERT_EQ(w.size(), 2u);
        EXPECT_EQ(dataWords(*w[0]), SetOf(want, 0));
        EXPECT_EQ(dataWords(*w[1]), SetOf(want, 1));
        EXPECT_EQ(stored(c.storage), want);
    }
}

TEST_F(CtlOnSimulatedSensor, SendWritesTheWholeFileThenReadsItBack) {
    const std::string file = writeFile("all.dat", distinctSets());
    const Result r = run("send --port sim " + file + " --to ram");
    EXPECT_EQ(r.code, ctl::EXIT_OK) << r.err;
    // Without --only there is nothing to carry over from the sensor, so no read comes before the
    // writes. The two reads at the end are the check of what was stored.
    EXPECT_EQ(requests(), (Commands{{CMD_HARDWARE, 0},
                                    {CMD_WRITERAM, 0},
                                    {CMD_WRITERAM, 1},
                                    {CMD_READRAM, 0},
                                    {CMD_READRAM, 1}}));
    EXPECT_EQ(stored(RAM), distinctSets());
    // The two writes 0.1 s apart, as Send makes them.
    const auto w = writes();
    ASSERT_EQ(w.size(), 2u);
    // The log's times are those of the simulated clock, in seconds, so the gap can be held to a
    // hundredth of a second however slow the machine is.
    EXPECT_NEAR(w[1]->time - w[0]->time, 0.1, 0.01);
}

TEST_F(CtlOnSimulatedSensor, AReadBackThatDiffersIsListedAndEndsWithExitCodeOne) {
    const std::string file = writeFile("all.dat", distinctSets());
    sim::Fault ignored = sim::Fault::make(sim::FaultKind::Silence);
    // The fault covers only the RAM write and only its first occurrence. The write of set 2 and
    // both reads of the check are answered normally.
    ignored.command = CMD_WRITERAM;
    ignored.count = 1; // set 1 is not stored
    sensor().addFault(ignored);
    const Result r = run("send --port sim " + file + " --to ram");
    // The write that got no answer does not end the run; the read-back is what finds it. Set 1
    // still holds its defaults, which differ from distinctSets() in all 15 fields, while set 2 was
    // stored and adds none.
    EXPECT_EQ(r.code, ctl::EXIT_DIFFERS);
    EXPECT_EQ(r.err, "korvant-ctl: the read-back of sensor RAM differs from what was written in "
                     "15 fields\n");
    const auto lines = linesOf(r.out);
    ASSERT_EQ(lines.size(), 15u);
    // The written value comes first and the value read back second: 700 from the file, 500 as the
    // sensor's default.
    EXPECT_EQ(lines[0], "NEDITLaserPower       700           500");
}

TEST_F(CtlOnSimulatedSensor, DryRunReadsButWritesNothingAndPrintsWhatWouldGo) {
    ParamImage fromFile = distinctSets();
    const std::string file = writeFile("new.dat", fromFile);
    const ParamImage before = stored(RAM);
    // The sensor is read even in a dry run, because the fields not named in --only are filled from
    // it. The printed list is the merged image, so one line shows the sensor's value and another
    // the file's.
    const Result r = run("send --port sim " + file + " --to ram --only NEDITSetpoint --dry-run");
    EXPECT_EQ(r.code, ctl::EXIT_OK) << r.err;
    EXPECT_EQ(requests(), (Commands{{CMD_HARDWARE, 0}, {CMD_READRAM, 0}, {CMD_READRAM, 1}}));
    EXPECT_EQ(stored(RAM), before);
    const auto lines = linesOf(r.out);
    ASSERT_EQ(lines.size(), ParamFields().size());
    EXPECT_EQ(lines[0], "NEDITLaserPower       500"); // the sensor's
    EXPECT_EQ(lines[6], "NEDITSetpoint         600"); // the file's
}

TEST_F(CtlOnSimulatedSensor, BadFilesSendNothing) {
    std::ofstream(path("short.dat")) << "1\n2\n3\n";
    std::string big = fileOf(distinctSets());
    // Replaces the "700" of the first line, which gives 99999, more than a 16-bit word can hold.
    // The other 29 values stay good, so only this one can be the cause of the refusal.
    big.replace(0, 3, "99999");
    std::ofstream(path("big.dat")) << big;
    const struct {
        std::string file;
        std::string says;
    } cases[] = {
        {path("short.dat"), "Parameter file not read: fewer than 30 values"},
        {path("big.dat"), "Parameter file not read: a value above 65535"},
        {path("missing.dat"), "Parameter file not read: cannot open the file"},
        {dir, "Parameter file not read: not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const Result r = run("send --port sim " + c.file + " --to eeprom");
        EXPECT_EQ(r.code, ctl::EXIT_USAGE);
        EXPECT_EQ(r.err, "korvant-ctl: " + c.file + ": " + c.says + "\n");
        // The log is not cleared between the cases, so it has to stay empty through all four: the
        // file is read and judged before anything goes to the sensor.
        EXPECT_TRUE(requests().empty());
    }
}

// ---- no sensor, no port -----------------------------------------------------------------------

TEST_F(CtlOnSimulatedSensor, ASilentSensorEndsEverySubcommandWithItsTimeoutTextAndWritesNothing) {
    sim::Fault silence = sim::Fault::make(sim::FaultKind::Silence);
    // The fault stays for the whole test, so one setup serves all cases.
    silence.always = true;
    sensor().addFault(silence);
    const std::string file = writeFile("all.dat", distinctSets());
    // The text depends on the first request a subcommand makes. get, send, diff and video start
    // with the hardware request and report that it could not be read; info, watch, teach and
    // reset-minmax start with another request and report the plain time-out.
    const struct {
        std::string line;
        const char* text;
    } cases[] = {
        {"info --port sim", "Timeout-RS-232..."},
        {"get --port sim --from ram", "Error reading HARDWARE-info!"},
        {"send --port sim " + file + " --to ram", "Error reading HARDWARE-info!"},
        {"send --port sim " + file + " --to eeprom --only NEDITSetpoint",
         "Error reading HARDWARE-info!"},
        {"diff ram eeprom --port sim", "Error reading HARDWARE-info!"},
        {"watch --port sim", "Timeout-RS-232..."},
        {"video --port sim", "Error reading HARDWARE-info!"},
        {"teach --port sim", "Timeout-RS-232..."},
        {"reset-minmax --port sim", "Timeout-RS-232..."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // The simulated clock runs on from case to case, so the start is noted for each one. A
        // second attempt would make the difference about twice TIMEOUT and fail.
        const double t0 = platform::SimNow();
        const Result r = run(c.line);
        EXPECT_EQ(r.code, ctl::EXIT_NO_ANSWER);
        EXPECT_EQ(r.err, std::string("korvant-ctl: ") + c.text + "\n");
        EXPECT_EQ(r.out, "");
        // One request, given up after the tool's time-out.
        EXPECT_NEAR(platform::SimNow() - t0, TIMEOUT, 0.05);
    }
    // Looks at the log of all the cases together, the two send lines included.
    EXPECT_TRUE(writes().empty());
}

TEST_F(CtlOnSimulatedSensor, ASensorLostOnTheWayEndsWithTheLostPortTextBeforeAnyWrite) {
    sim::Fault hangUp = sim::Fault::make(sim::FaultKind::HangUp);
    // The hardware request is still answered; the connection goes at the first read of RAM. With
    // --only that read comes before any write, so the sensor's memory is untouched when the run
    // ends.
    hangUp.command = CMD_READRAM;
    sensor().addFault(hangUp);
    const std::string file = writeFile("all.dat", distinctSets());
    const Result r = run("send --port sim " + file + " --to ram --only NEDITSetpoint");
    // The port did open, so a sensor lost later counts as one that gives no answer and not as a
    // missing port.
    EXPECT_EQ(r.code, ctl::EXIT_NO_ANSWER);
    // The port as given; no window to choose another in.
    EXPECT_EQ(r.err, "korvant-ctl: port sim lost\n");
    EXPECT_TRUE(writes().empty());
}

TEST_F(CtlOnSimulatedSensor, APortThatCannotBeOpenedEndsWithExitCodeFour) {
    platform::SimDetachAll(); // an empty port list
    const Result r = run("info --port /dev/ttyNothing");
    EXPECT_EQ(r.code, ctl::EXIT_NO_PORT);
    EXPECT_EQ(r.err, "korvant-ctl: cannot open /dev/ttyNothing: No serial port found\n");
}

// ---- diff -----------------------------------------------------------------------------------

TEST_F(CtlOnSimulatedSensor, DiffListsTheFieldsThatDifferWithBothValues) {
    seed(RAM, distinctSets());
    ParamImage other = distinctSets();
    // One field in each set is changed. The slope goes from 1536 to 2048, shown as 2048 / 1024 =
    // 2.
    other[7] = 90;    // NEDITTolerance
    other[26] = 2048; // NEDITCalSlope 2
    const std::string a = writeFile("a.dat", distinctSets());
    const std::string b = writeFile("b.dat", other);

    Result r = run("diff " + a + " " + a);
    EXPECT_EQ(r.code, ctl::EXIT_OK);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(requests().empty()); // two files need no sensor

    r = run("diff " + a + " " + b);
    EXPECT_EQ(r.code, ctl::EXIT_DIFFERS);
    // Headed by the sides as given.
    EXPECT_EQ(r.out, "field                 " + a + " " + b + "\n" +
                         "NEDITTolerance        77            90\n"
                         "NEDITCalSlope         1.5           2\n");

    r = run("diff ram " + b + " --port sim");
    EXPECT_EQ(r.code, ctl::EXIT_DIFFERS);
    // The heading and the two fields that differ: RAM was seeded with the values of the first
    // file, so the result matches the comparison of the two files.
    ASSERT_EQ(linesOf(r.out).size(), 3u);
    EXPECT_EQ(linesOf(r.out)[0], "field                 ram           " + b);
    EXPECT_EQ(requests(), (Commands{{CMD_HARDWARE, 0}, {CMD_READRAM, 0}, {CMD_READRAM, 1}}));

    sensor().clearLog();
    r = run("diff " + a + " " + b + " --json");
    EXPECT_EQ(r.code, ctl::EXIT_DIFFERS);
    QJsonParseError error{};
    QJsonObject json = QJsonDocument::fromJson(QByteArray::fromStdString(r.out), &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << r.out;
    EXPECT_EQ(json["a"].toString().toStdString(), a);
    EXPECT_EQ(json["b"].toString().toStdString(), b);
    const QJsonArray differences = json["differences"].toArray();
    // Fatal, because the lines below use both elements. The differences come in the order of the
    // fields, set 1 before set 2.
    ASSERT_EQ(differences.size(), 2) << r.out;
    EXPECT_EQ(differences[0].toObject()["field"].toString(), "NEDITTolerance");
    EXPECT_EQ(differences[0].toObject()["a"].toDouble(), 77);
    EXPECT_EQ(differences[0].toObject()["b"].toDouble(), 90);
    EXPECT_EQ(differences[1].toObject()["field"].toString(), "NEDITCalSlope");
    EXPECT_EQ(differences[1].toObject()["a"].toDouble(), 1.5);
    EXPECT_EQ(differences[1].toObject()["b"].toDouble(), 2);
    // Sides that agree still make an object, with no differences.
    r = run("diff " + a + " " + a + " --json");
    EXPECT_EQ(r.code, ctl::EXIT_OK);
    json = QJsonDocument::fromJson(QByteArray::fromStdString(r.out), &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << r.out;
    EXPECT_TRUE(json["differences"].toArray().isEmpty()) << r.out;

    sensor().clearLog();
    r = run("diff ram eeprom --port sim");
    EXPECT_EQ(r.code, ctl::EXIT_DIFFERS); // EEPROM still holds the defaults
    // The hardware is asked for once and serves both sides; after it come two reads for each
    // storage, left side first.
    EXPECT_EQ(requests(), (Commands{{CMD_HARDWARE, 0},
                                    {CMD_READRAM, 0},
                                    {CMD_READRAM, 1},
                                    {CMD_READEEPROM, 0},
                                    {CMD_READEEPROM, 1}}));
}

// ---- info, watch, video, teach, reset ----------------------------------------------------------

TEST_F(CtlOnSimulatedSensor, InfoPrintsTheHardwareTheFirmwareAndTheProfile) {
    // This profile has other limits than the default sensor, so the rows below cannot come from
    // built-in defaults: ADCMAX is 256 here and 1024 there.
    ASSERT_TRUE(sensor().setProfile("ccd1-new-adc256"));
    Result r = run("info --port sim");
    EXPECT_EQ(r.code, ctl::EXIT_OK) << r.err;
    EXPECT_EQ(requests(), (Commands{{CMD_ECHO, 0}, {CMD_HARDWARE, 0}, {CMD_VERSION, 0}}));
    // Each expected row ends with its line end, so a value that merely starts the same does not
    // pass. The order of the rows is left open.
    for (const char* line :
         {"lineCheck             Echo Check - Line Ok!\n", "ccdtype               1\n",
          "pcbtype               100\n", "softversion           230\n",
          "pixE                  16384\n", "ADCMAX                256\n",
          "YAXISMAX              256\n", "gainOnText            HI-CCD-GAIN\n",
          "setting11Dimmed       yes\n", "analogOutputEnabled   yes\n"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << r.out;
    EXPECT_NE(r.out.find("firmware              " + sensor().profile().firmwareText + "\n"),
              std::string::npos)
        << r.out;

    r = run("info --port sim --json");
    EXPECT_EQ(r.code, ctl::EXIT_OK) << r.err;
    QJsonParseError error{};
    const QJsonObject o =
        QJsonDocument::fromJson(QByteArray::fromStdString(r.out), &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << r.out;
    EXPECT_EQ(o["hardware"].toObject()["ccdtype"].toInt(), 1);
    EXPECT_EQ(o["firmware"].toString().toStdString(), sensor().profile().firmwareText);
    EXPECT_EQ(o["profile"].toObject()["pixE"].toInt(), 16384);
    EXPECT_EQ(o["profile"].toObject()["gainOffText"].toString(), "LO-CCD-GAIN");
    EXPECT_TRUE(o["profile"].toObject()["stripYMax"].isNull());
    // The object is const, so a missing key would give an undefined value, for which isNull() is
    // false. The key therefore has to be there, holding null.
    EXPECT_TRUE(o["latencyTimerMs"].isNull()) << r.out; // no such adapter in sysfs
}

// The adapter's latency timer, from a sysfs tree of the test's own.
TEST_F(CtlOnSimulatedSensor, InfoShowsTheAdaptersLatencyTimerWhereSysfsHasOne) {
    const std::filesystem::path devices = dir + "/sys/bus/usb-serial/devices";
    std::filesystem::create_directories(devices / "ttyUSB3");
    std::ofstream(devices / "ttyUSB3" / "latency_timer") << "16\n";
    // The root is a global that other tests use as well, so it is put back at the end. The checks
    // in between are EXPECT and not ASSERT for that reason: a failing ASSERT would leave the test
    // before the old value is restored.
    const std::string saved = ctl::sysfsRoot;
    ctl::sysfsRoot = dir + "/sys";

    Result r = run("info --port /dev/ttyUSB3");
    EXPECT_EQ(r.code, ctl::EXIT_OK) << r.err;
    // The line end in front makes sure that the row starts its line. The 16 is the file's content
    // with the unit added and its own line end dropped.
    EXPECT_NE(r.out.find("\nlatencyTimer          16 ms\n"), std::string::npos) << r.out;
    r = run("info --port /dev/ttyUSB3 --json");
    EXPECT_EQ(r.code, ctl::EXIT_OK) << r.err;
    const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(r.out)).object();
    // The default of -1 sets a missing or non-numeric value apart from a real 0.
    EXPECT_EQ(o["latencyTimerMs"].toInt(-1), 16) << r.out;
    // Another port: no row at all.
    r = run("info --port /dev/ttyUSB4");
    EXPECT_EQ(r.code, ctl::EXIT_OK) << r.err;
    EXPECT_EQ(r.out.find("latencyTimer"), std::string::npos) << r.out;
    ctl::sysfsRoot = saved;
}

TEST_F(CtlOnSimulatedSensor, WatchPrintsOneStampedLinePerLiveFrameCarryingTheSensorsSet1) {
    seed(RAM, distinctSets());
    sensor().setObject(300, 700);
    Result r = run("watch --port sim --count 3");
    EXPECT_EQ(r.code, ctl::EXIT_OK) << r.err;
    // Set 1 is read once at the start and then goes out with each of the three frame requests; it
    // is not read again between them. The loop below checks that the words sent are the ones the
    // sensor held.
    EXPECT_EQ(requests(),
              (Commands{{CMD_READRAM, 0}, {CMD_GETRAW, 0}, {CMD_GETRAW, 0}, {CMD_GETRAW, 0}}));
    for (const auto& rec : device.model().log()) {
        if (rec.direction == sim::Direction::Request && rec.command == CMD_GETRAW) {
            EXPECT_EQ(dataWords(rec), SetOf(distinctSets(), 0));
        }
    }
    const auto lines = linesOf(r.out);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[0].find(" Ledge=300 Redge=700 "), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(" setpoint=600 tolerance=77 "), std::string::npos) << lines[0];

    r = run("watch --port sim --csv --count 2");
    const auto csv = linesOf(r.out);
    // The heading and two frames.
    ASSERT_EQ(csv.size(), 3u);
    EXPECT_EQ(csv[0], "time,Ledge,Redge,Mvalue,umValue,setpoint,tolerance,edcnt,mvstart,mvend,"
                      "dynpow,anaMax,anaMin,in0,videoMax,trk_flag");
    // The text from the first comma on, so the time stamp, which is not fixed, is left out. The
    // nine characters are ",300,700,", the two edges set above.
    EXPECT_EQ(csv[1].substr(csv[1].find(','), 9), ",300,700,");

    r = run("watch --port sim --json --count 1");
    const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(r.out)).object();
    EXPECT_EQ(o["Redge"].toInt(), 700);
    EXPECT_GT(o["time"].toDouble(), 0.0);
}

TEST_F(CtlOnSimulatedSensor, WatchPrintsMicrometresBelowZeroSignedAsTheDesktopShowsThem) {
    ParamImage sets = distinctSets();
    // The slope takes words 26 and 27, so both are cleared. The measured value then drops out and
    // 29499 - 30000 = -501 remains, whatever the sensor sees. The same 16 bits without a sign
    // would read 65035, which is what the three formats must not show.
    sets[26] = 0; // slope 0: the value is the offset alone
    sets[27] = 0;
    sets[28] = 29499; // offset -501
    seed(RAM, sets);
    Result r = run("watch --port sim --count 1");
    EXPECT_EQ(r.code, ctl::EXIT_OK) << r.err;
    EXPECT_NE(r.out.find(" umValue=-501 "), std::string::npos) << r.out;
    r = run("watch --port sim --json --count 1");
    const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(r.out)).object();
    EXPECT_EQ(o["umValue"].toInt(), -501) << r.out;
    r = run("watch --port sim --csv --count 1");
    EXPECT_NE(r.out.find(",-501,"), std::string::npos) << r.out;
}

TEST_F(CtlOnSimulatedSensor, WatchForSecondsEndsWithTheFirstFrameAtOrPastTheEnd) {
    const Result r = run("watch --port sim --seconds 1");
    EXPECT_EQ(r.code, ctl::EXIT_OK) << r.err;
    const auto lines = linesOf(r.out);
    // Fatal, because the line before the last is used below.
    ASSERT_GE(lines.size(), 10u);
    // A line starts with its time stamp, and stod() stops at the first character that is not part
    // of the number. The last frame is at or past 1.0 and the one before it is not, so the run
    // neither stops early nor goes on for an extra frame.
    EXPECT_GE(std::stod(lines.back()), 1.0);
    EXPECT_LT(std::stod(lines[lines.size() - 2]), 1.0);
}

TEST_F(CtlOnSimulatedSensor, WatchOverSeveralPortsNamesThePortOnEveryLineInEachFormat) {
    sim::ModelDevice& second = extraDevice();
    // The two sensors see different left edges, 300 and 400, so the measured value tells which
    // sensor a line came from and can be checked against the port name printed on it.
    second.model().setObject(400, 800);
    sensor().setObject(300, 700);
    platform::SimAttachDevice(2, &second, "second sensor");
    // header is the number of heading lines to skip; only the CSV format has one.
    const struct {
        const char* format;
        std::size_t header;
    } cases[] = {{"", 0}, {"--csv", 1}, {"--json", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        const Result r = run(std::string("watch --port one --port two --count 4 ") + c.format);
        EXPECT_EQ(r.code, ctl::EXIT_OK) << r.err;
        EXPECT_EQ(r.err, "");
        const auto lines = linesOf(r.out);
        // The count applies to each port by itself: 2 ports x 4 frames = 8 lines, plus the
        // heading.
        ASSERT_EQ(lines.size(), c.header + 8);
        if (c.header > 0) {
            EXPECT_EQ(lines[0].substr(0, 17), "port,time,Ledge,R");
        }
        std::map<std::string, int> perPort;
        for (std::size_t i = c.header; i < lines.size(); ++i) {
            const std::string& line = lines[i];
            std::string port;
            unsigned ledge = 0;
            if (std::string(c.format) == "--json") {
                const QJsonObject o =
                    QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
                // Checked on the raw text, since a parsed QJsonObject no longer tells in which
                // order the keys were written.
                ASSERT_EQ(line.rfind("{\"port\": ", 0), 0u) << line;
                port = o["port"].toString().toStdString();
                ledge = static_cast<unsigned>(o["Ledge"].toInt());
            } else if (std::string(c.format) == "--csv") {
                port = line.substr(0, line.find(','));
                // The columns are port, time, Ledge, so Ledge starts one character after the
                // second comma. stoul() then reads up to the next comma.
                const std::size_t at = line.find(',', line.find(',') + 1) + 1;
                ledge = static_cast<unsigned>(std::stoul(line.substr(at)));
            } else {
                ASSERT_EQ(line.rfind("port=", 0), 0u) << line;
                // Skips the five characters of "port=" and takes what stands before the first
                // blank.
                port = line.substr(5, line.find(' ') - 5);
                ledge = static_cast<unsigned>(std::stoul(line.substr(line.find("Ledge=") + 6)));
            }
            ++perPort[port];
            // The ports are matched with the sensors in the order given on the command line: "one"
            // is port 1, "two" is port 2.
            EXPECT_EQ(ledge, port == "one" ? 300u : 400u) << line;
        }
        EXPECT_EQ(perPort, (std::map<std::string, int>{{"one", 4}, {"two", 4}}));
    }
}

TEST_F(CtlOnSimulatedSensor, WatchGoesOnWithTheOtherSensorsWhenOneIsLostAndEndsWithThree) {
    sim::ModelDevice& second = extraDevice();
    platform::SimAttachDevice(2, &second, "second sensor");
    // The second sensor goes away half a second in; the first one runs on.
    platform::SimAt(platform::SimNow() + 0.5,
                    [&second] { second.model().hangUp(platform::SimNow()); });
    // run() returns only when the watch has ended, so the loss had to be scheduled beforehand; it
    // happens on the simulated clock while the frames are being read.
    const Result r = run("watch --port one --port two --count 20");
    // The first sensor delivers all its frames, yet the exit code still reports the loss, so a
    // script notices that the record of one port is incomplete.
    EXPECT_EQ(r.code, ctl::EXIT_NO_ANSWER);
    EXPECT_EQ(r.err, "korvant-ctl: port two lost\n");
    int one = 0, two = 0;
    for (const auto& line : linesOf(r.out)) {
        if (line.rfind("port=one ", 0) == 0) ++one;
        if (line.rfind("port=two ", 0) == 0) ++two;
    }
    EXPECT_EQ(one, 20);
    // Some frames came before the loss and fewer than asked for. The bounds are wide so that the
    // test does not depend on the exact frame rate.
    EXPECT_GE(two, 3);
    EXPECT_LT(two, 20);
}

TEST_F(CtlOnSimulatedSensor, WatchNamesASensorThatFallsSilentAndGoesOnWithTheOthers) {
    sim::ModelDevice& second = extraDevice();
    platform::SimAttachDevice(2, &second, "second sensor");
    // Half a second in, the second sensor stops answering.
    platform::SimAt(platform::SimNow() + 0.5, [&second] {
        sim::Fault silence = sim::Fault::make(sim::FaultKind::Silence);
        silence.always = true;
        second.model().addFault(silence);
    });
    const Result r = run("watch --port one --port two --json --count 100");
    EXPECT_EQ(r.code, ctl::EXIT_NO_ANSWER);
    EXPECT_EQ(r.err, "korvant-ctl: two: Timeout RS232-Line!\n");
    int one = 0, two = 0;
    for (const auto& line : linesOf(r.out)) {
        if (line.rfind("{\"port\": \"one\", ", 0) == 0) ++one;
        if (line.rfind("{\"port\": \"two\", ", 0) == 0) ++two;
    }
    // The silent sensor must not take frames from the other one, which still reaches its full
    // count.
    EXPECT_EQ(one, 100);
    EXPECT_GE(two, 3);
    EXPECT_LT(two, 100);
}

TEST_F(CtlOnSimulatedSensor, WatchOverSeveralPortsKeepsEachSensorAtTheRateItHasAlone) {
    // The yardstick: the number of frames that the first sensor gives in two seconds when it is
    // the only one.
    const Result alone = run("watch --port one --seconds 2");
    ASSERT_EQ(alone.code, ctl::EXIT_OK) << alone.err;
    const std::size_t aloneFrames = linesOf(alone.out).size();
    std::vector<sim::ModelDevice*> others;
    for (int port = 2; port <= 4; ++port) {
        others.push_back(&extraDevice());
        platform::SimAttachDevice(port, others.back(), "sensor " + std::to_string(port));
    }
    // Port names of one letter, so that the character after "port=" is the whole name when the
    // lines are counted below.
    const Result four = run("watch --port a --port b --port c --port d --seconds 2");
    ASSERT_EQ(four.code, ctl::EXIT_OK) << four.err;
    std::map<std::string, std::size_t> frames;
    for (const auto& line : linesOf(four.out)) ++frames[line.substr(5, 1)];
    ASSERT_EQ(frames.size(), 4u);
    // One frame fewer than alone is allowed, as the end of the two seconds may fall differently.
    // Sensors that were asked in turn, each waiting for the one before, would get only about a
    // quarter of the frames and fail clearly.
    for (const auto& [port, n] : frames) EXPECT_GE(n + 1, aloneFrames) << port;
}

TEST_F(CtlOnSimulatedSensor, VideoPrintsTheLineWithTheThresholdCurveTheGraphShows) {
    // The static curve: ADCMAX x videoThreshold / 100.
    ParamImage sets = distinctSets();
    // Word 14 selects the source of the threshold; 0 means the fixed value worked out from word 1,
    // the 300 of distinctSets().
    sets[14] = 0;
    seed(RAM, sets);
    Result r = run("video --port sim --csv");
    EXPECT_EQ(r.code, ctl::EXIT_OK) << r.err;
    auto lines = linesOf(r.out);
    ASSERT_EQ(lines.size(), 257u);
    EXPECT_EQ(lines[0], "x,video,threshold");
    EXPECT_EQ(lines[2].substr(0, 2), "4,");
    EXPECT_EQ(lines[2].substr(lines[2].rfind(',')), ",3072"); // 1024 x 300 / 100
    EXPECT_EQ(lines[256].substr(0, 5), "1020,");
    // The 256 points come in four blocks of 64, the second number being the first point of the
    // block. No request for a stored curve is made, since set 1 does not ask for one.
    EXPECT_EQ(requests(), (Commands{{CMD_HARDWARE, 0},
                                    {CMD_READRAM, 0},
                                    {CMD_GETRAW, 0},
                                    {CMD_DATA64, 0},
                                    {CMD_DATA64, 64},
                                    {CMD_DATA64, 128},
                                    {CMD_DATA64, 192}}));

    // The sensor's stored curve when set 1 says so.
    sets[14] = 1;
    seed(RAM, sets);
    sim::Curve curve{};
    // A ramp of 3 per point, so a threshold read from the wrong place gives a wrong number.
    for (std::size_t i = 0; i < curve.size(); ++i) curve[i] = static_cast<std::uint16_t>(i * 3);
    sensor().setStoredThreshold(curve);
    sensor().clearLog();
    r = run("video --port sim");
    lines = linesOf(r.out);
    ASSERT_EQ(lines.size(), 257u);
    EXPECT_EQ(lines[0], "x video threshold");
    EXPECT_EQ(lines[101].substr(lines[101].rfind(' ')), " 300");
    // The seven requests of the first run and four more for the stored curve.
    EXPECT_EQ(requests().size(), 11u);
}

TEST_F(CtlOnSimulatedSensor, TeachAndResetActAsTheirButtons) {
    sensor().setObject(300, 700);
    Result r = run("teach --port sim");
    EXPECT_EQ(r.code, ctl::EXIT_OK) << r.err;
    // Teaching changes the setpoint inside the sensor, so set 1 is read afterwards to learn the
    // value to print.
    EXPECT_EQ(requests(), (Commands{{CMD_TEACH, 0}, {CMD_READRAM, 0}}));
    // The expected value, word 6 of set 1, is taken from the model after the run, so the test does
    // not fix how the sensor works out its setpoint.
    EXPECT_EQ(r.out, "NEDITSetpoint         " + std::to_string(device.model().ram(0)[6]) + "\n");

    sensor().clearLog();
    r = run("reset-minmax --port sim");
    EXPECT_EQ(r.code, ctl::EXIT_OK) << r.err;
    EXPECT_EQ(r.out, "");
    // A single request and no output: nothing is read back after the reset.
    EXPECT_EQ(requests(), (Commands{{CMD_RESETMAXMIN, 0}}));
}

TEST_F(CtlOnSimulatedSensor, PortsListsThePortListAsTheSelectorDoes) {
    const Result r = run("ports");
    EXPECT_EQ(r.code, ctl::EXIT_OK);
    // The whole output is compared with the label of the first entry, so the simulated port list
    // must hold just one port here. Listing the ports sends nothing to the sensor.
    EXPECT_EQ(r.out, platform::ComPortLabel(platform::ComPortList().front()) + "\n");
    EXPECT_TRUE(requests().empty());
}
