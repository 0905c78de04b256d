// The parameter table and the record agree, and every field travels through every place that
// lists the fields: frame words to the sensor and back, the panels both ways, the parameter
// file, korvant-ctl's names, its output and --only, and the measurement log's header. One
// case per row of the table.
#include "param_files_fixture.h"

#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "com232/frames.h"
#include "com232/identify.h"
#include "com232/paramtable.h"
#include "com232/record.h"
#include "compare/paramimage.h"
#include "ctl/commands.h"
#include "ctl/options.h"
#include "ctl_in_process.h"
#include "data/datapage.h"
#include "gui/panelvalues.h"
#include "gui/paramfiles.h"
#include "gui/paramtransfer.h"
#include "panel_ids.h"
#include "platform/internal.h"
#include "process.h"
#include "test_helpers.h"

namespace {
using testhelp::linesOf;
using testhelp::wordsOf;

using Words = std::array<std::uint16_t, PARAM_SET_WORDS>;
using Read = std::function<std::uint32_t(const SensorParameters&, int element)>;

// The record's fields by name, with the first word each takes in the image of both sets,
// written out here apart from the table.
struct RecordField {
    // Counted across both sets of 15 words: set 1 takes 0 to 14 and set 2 takes 15 to 29, so
    // calSlope at 26 is word 11 of its own set.
    std::size_t imageWord;
    // The element matters for carriedWords alone; the readers of the single fields ignore it.
    Read read;
};
// Makes one map entry from a field: its name as text for the key, then its first image word and a
// reader. The name is thus taken from the struct member itself, and a renamed member stops the
// build here.
#define KV_FIELD(set, field, word)                                                                 \
    {                                                                                              \
#field, {                                                                                  \
            word, [](const SensorParameters& p, int) -> std::uint32_t { return p.set.field; }      \
        }                                                                                          \
    }
const std::map<std::string, RecordField>& recordFields() {
    // Built once and returned by reference, so iterators from separate calls belong to the same
    // map; the comparison of find() with end() below relies on it.
    static const std::map<std::string, RecordField> fields = {
        KV_FIELD(set1, laserPower, 0),
        KV_FIELD(set1, videoThreshold, 1),
        KV_FIELD(set1, setting2, 2),
        KV_FIELD(set1, evalMode, 3),
        KV_FIELD(set1, edgeLeft, 4),
        KV_FIELD(set1, edgeRight, 5),
        KV_FIELD(set1, setpoint, 6),
        KV_FIELD(set1, tolerance, 7),
        KV_FIELD(set1, setting8, 8),
        KV_FIELD(set1, setting9, 9),
        KV_FIELD(set1, analogMode, 10),
        KV_FIELD(set1, setting11, 11),
        KV_FIELD(set1, videoGain, 12),
        KV_FIELD(set1, hardwareSelect, 13),
        KV_FIELD(set1, thresholdSource, 14),
        {"carriedWords",
         {15,
          [](const SensorParameters& p, int e) -> std::uint32_t {
              // A negative element turns into a huge index here, and at() then throws instead of
              // reading beside the array.
              return p.set2.carriedWords.at(static_cast<std::size_t>(e));
          }}},
        KV_FIELD(set2, calSlope, 26),
        KV_FIELD(set2, calOffset, 28),
    };
    return fields;
}
#undef KV_FIELD

// Turns the resource number in a row into the name by which the platform finds the panel. Rows
// with panel 0 have no control, so callers test for that before they look anything up.
const char* panelName(int resource) {
    switch (resource) {
    case PANEL:
        return "PANEL";
    case PARA1:
        return "PARA1";
    case PARA2:
        return "PARA2";
    case CALIB:
        return "CALIB";
    default:
        return "";
    }
}

// The row's words in a set's image, put and taken by hand: low word first.
void putValue(Words& words, const ParamRow& r, std::uint32_t v) {
    words.at(r.word) = static_cast<std::uint16_t>(v & 0xFFFF);
    // A long value fills two words: 0x00020400 puts 0x0400 at r.word and 0x0002 behind it. For a
    // single word the upper half is dropped and the neighbour is left alone.
    if (r.kind == ParamKind::Value32) words.at(r.word + 1) = static_cast<std::uint16_t>(v >> 16);
}
std::uint32_t valueIn(const Words& words, const ParamRow& r) {
    std::uint32_t v = words.at(r.word);
    // Widened before the shift, because a 16-bit word is promoted to a signed int and one from
    // 0x8000 up would overflow it when moved up by 16.
    if (r.kind == ParamKind::Value32) v |= static_cast<std::uint32_t>(words.at(r.word + 1)) << 16;
    return v;
}
// Shares its name with the text splitter taken from testhelp; the argument's type decides which
// one runs. This one turns the simulator's set into the array type the tests compare.
Words wordsOf(const sim::Words15& w) {
    Words out{};
    std::copy(w.begin(), w.end(), out.begin());
    return out;
}
sim::Words15 simWords(const Words& w) {
    sim::Words15 out{};
    std::copy(w.begin(), w.end(), out.begin());
    return out;
}

// The value of the row's field in the log header's set line "name=v name=v0 v1 ... (...)".
std::string loggedValue(const std::string& setText, const ParamRow& r) {
    const std::vector<std::string> tokens = wordsOf(setText);
    // The equals sign belongs to the key, so a name that is only the beginning of a longer one
    // does not match.
    const std::string key = std::string(r.recordName) + "=";
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (tokens[i].rfind(key, 0) != 0) continue;
        // Single fields (a negative element) and element 0 stand in the token with the name. Later
        // ones follow as bare tokens: in "carriedWords=40 41 42" element 2 is two tokens on, 42.
        if (r.element <= 0) return tokens[i].substr(key.size());
        const std::size_t at = i + static_cast<std::size_t>(r.element);
        // A line that ends too early gives no value, so the caller's comparison fails instead of
        // reading past the tokens.
        return at < tokens.size() ? tokens[at] : "";
    }
    return "";
}

// GoogleTest builds the test's name from this, so the row names must differ from each other and
// hold only characters it accepts in a name.
std::string caseName(const ::testing::TestParamInfo<std::size_t>& info) {
    return kParamTable[info.param].name;
}

} // namespace

// ---- the table itself ---------------------------------------------------------------------

TEST(ParamTable, EveryRowNamesAFieldOfTheRecordAtItsWordsAndEveryFieldHasItsRows) {
    SensorParameters p{};
    // Counts the rows found for each field; the loop at the end uses it to catch fields that the
    // table leaves out or lists twice.
    std::map<std::string, int> rowsOf;
    for (const ParamRow& r : kParamTable) {
        SCOPED_TRACE(r.name);
        const auto it = recordFields().find(r.recordName);
        ASSERT_NE(it, recordFields().end()) << r.recordName;
        ++rowsOf[r.recordName];
        // A negative element marks a field that is not an array and counts as offset 0. For
        // element 3 of carriedWords the expected image word is 15 + 3 = 18.
        const std::size_t element = r.element < 0 ? 0 : static_cast<std::size_t>(r.element);
        EXPECT_EQ(ParamImageWord(r), it->second.imageWord + element);
        // A value in the row reaches the record's field of that name, and no other field.
        for (const std::uint32_t v : {0x0000A55Au, 0x00005AA5u, 0x1234C33Cu}) {
            // Starts from an all-zero record for each value, so that whatever is not zero
            // afterwards was put there by this one row.
            p = SensorParameters{};
            SetParamValue(p, r, v);
            // A single word keeps the low half, 0xC33C of 0x1234C33C. The first two values are
            // bitwise opposites in their low halves, so each of those bits is seen set and clear;
            // the third also fills the upper half.
            const std::uint32_t stored = r.kind == ParamKind::Word ? (v & 0xFFFF) : v;
            EXPECT_EQ(it->second.read(p, r.element), stored);
            EXPECT_EQ(ParamValue(p, r), stored);
            // Any other row that reads something but zero shares words with this one.
            int others = 0;
            for (const ParamRow& q : kParamTable)
                if (&q != &r && ParamValue(p, q) != 0) ++others;
            EXPECT_EQ(others, 0);
        }
        // Compares addresses: the lookup must return the row in the table itself. It also fails if
        // an earlier row has the same name.
        EXPECT_EQ(FindParamRow(r.name), &r);
    }
    // Goes through the record's fields, not the rows. A field without a row gets a count of 0 from
    // the map and fails; carriedWords needs 11 rows, for image words 15 to 25.
    for (const auto& [name, field] : recordFields())
        EXPECT_EQ(rowsOf[name], name == "carriedWords" ? 11 : 1) << name;
    EXPECT_EQ(FindParamRow("laserPower"), nullptr) << "rows are found by the name of the control";
}

// ---- in the tool --------------------------------------------------------------------------

class EveryFieldInTheTool : public ToolWithParamFiles,
                            public ::testing::WithParamInterface<std::size_t> {
  protected:
    // The test parameter is an index into the table, so every test of this class handles exactly
    // one row.
    const ParamRow& row() const { return kParamTable[GetParam()]; }

    // A value inside the row's limit that its control shows as the whole number `shown`
    // (1, 0, 2 or 11 on the panel, the first that differs from `now`).
    std::uint32_t legalValue(std::uint32_t now, int& shown) const {
        // Each candidate is turned into its stored form, passed through the row's limit and turned
        // back. It is taken only if it still shows the same number, which rules out values that
        // the limit moved, and only if it differs from the present one, so that a transfer can be
        // noticed.
        const std::uint32_t k = CalSlopeScale();
        const LimitSizes sizes{ccdvirtpixel, ccdsubpixel};
        for (int c : {1, 0, 2, 11}) {
            const std::uint32_t v = LimitedParamValue(row(), ParamStoredValue(row(), c, k), sizes);
            if (v != now && ParamShownValue(row(), v, k) == static_cast<float>(c)) {
                shown = c;
                return v;
            }
        }
        // The failure is recorded here, but the test goes on with the unchanged value, so later
        // failures of the same case may only follow from this one.
        ADD_FAILURE() << "no value for " << row().name;
        return now;
    }
    // What the row's control shows, found by its name on its panel by name.
    double controlShows() const {
        const int panel = platform::panelHandleByName(panelName(row().panel));
        EXPECT_GT(panel, 0) << panelName(row().panel);
        // Looks the control up by the row's name and then compares its id with the one in the
        // table, so a row that joins the name of one control to the id of another is caught.
        const int control = platform::ctrlIdByName(panel, row().name);
        EXPECT_EQ(control, row().control) << row().name;
        // None of the candidates is -1, so a failed read cannot pass for the expected number.
        double v = -1;
        EXPECT_EQ(GetCtrlVal(panel, control, &v), 0);
        return v;
    }
    // The set lines of the measurement log's header, started and stopped at once.
    std::vector<std::string> loggedSets() {
        // The answer has to be queued before the start button is pressed, because the start asks
        // for the file to log to.
        platform::queueFileAnswer(QString::fromStdString(path("fields.csv")), false);
        platform::fireCtrlEvent(pData, DATA_BTNLogStart, EVENT_COMMIT);
        platform::fireCtrlEvent(pData, DATA_BTNLogStop, EVENT_COMMIT);
        // Two entries from the outset: a set whose line is not in the file stays blank, and the
        // caller's comparison reports it.
        std::vector<std::string> sets(2);
        for (const std::string& line : linesOf(testproc::readFile(path("fields.csv"))))
            for (int set = 0; set < 2; ++set) {
                // The file counts the sets from 1 and the code from 0, so "# parameter set 2: "
                // goes to index 1.
                const std::string key = "# parameter set " + std::to_string(set + 1) + ": ";
                if (line.rfind(key, 0) == 0)
                    sets[static_cast<std::size_t>(set)] = line.substr(key.size());
            }
        return sets;
    }
};

TEST_P(EveryFieldInTheTool, GoesToTheSensorComesBackShowsOnItsControlAndIsFiledAndLogged) {
    const ParamRow& r = row();
    startUp();
    const int set = r.set;
    // A copy of the record as the start left it; it is put back before each way in, so that the
    // new value can come only from the way under test.
    const SensorParameters start = parameter;
    int shown = -1;
    const std::uint32_t value = legalValue(ParamValue(start, r), shown);
    SensorParameters expected = start;
    SetParamValue(expected, r, value);

    // On its control, and from the panels and the record in frame words to the sensor.
    parameter = expected;
    // Send collects from the controls as well as from the record. With the controls left as they
    // were, their old number could overwrite the new one.
    SetPanelValues();
    if (r.panel != 0) {
        EXPECT_DOUBLE_EQ(controlShows(), shown);
    }
    // The expected words are taken from the sensor before Send, with this row alone changed, so a
    // transfer that disturbs any other word of the set fails too.
    Words sent = wordsOf(sensor().ram(set));
    putValue(sent, r, value);
    const Words otherSet = wordsOf(sensor().ram(1 - set));
    platform::fireCtrlEvent(pHandle, PANEL_BTNSend, EVENT_COMMIT);
    EXPECT_EQ(wordsOf(sensor().ram(set)), sent);
    EXPECT_EQ(wordsOf(sensor().ram(1 - set)), otherSet);
    // Sending must leave the record as it was, with the new value and no other change.
    EXPECT_EQ(setsOf(parameter), setsOf(expected));

    // From the sensor back into the record and onto the control.
    parameter = start;
    // Controls and record both go back to the old value first, so what shows after Get was read
    // from the sensor.
    SetPanelValues();
    platform::fireCtrlEvent(pHandle, PANEL_BTNGet, EVENT_COMMIT);
    EXPECT_EQ(setsOf(parameter), setsOf(expected));
    if (r.panel != 0) {
        EXPECT_DOUBLE_EQ(controlShows(), shown);
    }

    // Into the parameter file at its place and back.
    std::snprintf(file_name.data(), file_name.size(), "%s", path("fields.dat").c_str());
    // Writes to the name in file_name without asking for one, whereas the reading further down
    // takes its name from the queued answer.
    ASSERT_EQ(SendParaToFile(), 1) << szParaFileError.data();
    const std::vector<std::string> lines = linesOf(testproc::readFile(path("fields.dat")));
    // Has to hold before the lines are indexed below; a short file would otherwise be read past
    // its end.
    ASSERT_EQ(lines.size(), PARA_FILE_VALUES);
    Words filed{};
    // The file has one word to a line, set 1 first. Word 11 of the second set is therefore at
    // index 1 * 15 + 11 = 26, the same as its place in the image.
    for (std::size_t k = 0; k < PARAM_SET_WORDS; ++k)
        filed[k] = static_cast<std::uint16_t>(std::stoul(lines[set * PARAM_SET_WORDS + k]));
    EXPECT_EQ(valueIn(filed, r), value);
    EXPECT_EQ(filed, sent);
    parameter = start;
    SetPanelValues();
    platform::queueFileAnswer(QString::fromStdString(path("fields.dat")), false);
    ASSERT_EQ(ReadParaFromFile(), 1);
    EXPECT_EQ(setsOf(parameter), setsOf(expected));

    // In the measurement log's header under the record's name.
    const std::vector<std::string> logged = loggedSets();
    // The header gives the stored number, not the one on the panel: a slope shown as 2 is logged
    // as twice the scale.
    EXPECT_EQ(loggedValue(logged[static_cast<std::size_t>(set)], r), std::to_string(value))
        << logged[static_cast<std::size_t>(set)];
    // Slope and offset are also given as the panel shows them, at the end of the second set's
    // line. The comma or bracket after the number keeps 1 from matching 11 or 1.5.
    if (r.shown == ShownAs::Slope) {
        EXPECT_NE(logged[1].find("(slope " + std::to_string(shown) + ","), std::string::npos)
            << logged[1];
    }
    if (r.shown == ShownAs::Offset) {
        EXPECT_NE(logged[1].find(", offset " + std::to_string(shown) + ")"), std::string::npos)
            << logged[1];
    }
}

// The range runs over the whole table, so a new row gets its case here without further work.
INSTANTIATE_TEST_SUITE_P(Table, EveryFieldInTheTool,
                         ::testing::Range<std::size_t>(0, kParamTable.size()), caseName);

// ---- in korvant-ctl -----------------------------------------------------------------------

class EveryFieldInCtl : public ToolOnSimulatedSensor,
                        public ::testing::WithParamInterface<std::size_t> {
  protected:
    void SetUp() override {
        ToolOnSimulatedSensor::SetUp();
        // This flag belongs to the process, and a value left by an earlier test would still be set
        // when the commands run here.
        ctl::interrupted = 0;
        dir = testpaths::tempDir();
    }
    const ParamRow& row() const { return kParamTable[GetParam()]; }
    std::string path(const std::string& name) const { return dir + "/" + name; }

    using Result = CtlResult;
    // The command runs inside the test process, which is why "--port sim" reaches the very sensor
    // that the fixture has set up and whose memory the test changes.
    static Result run(const std::string& line) { return RunCtlLine(line); }

    std::string dir;
};

TEST_P(EveryFieldInCtl, IsPrintedByItsNameInPanelFormAndWrittenAloneWithOnly) {
    const ParamRow& r = row();
    const int set = r.set;
    // A value over both words of a long value, in panel form a whole number.
    const std::uint32_t k = SLOPEx1024;
    // Differs from row to row, so fields mixed up with each other are noticed. It fits in 16 bits
    // but is above 32767, so a word treated as signed would be printed as negative.
    std::uint32_t value = 40000 + static_cast<std::uint32_t>(GetParam());
    std::string text = std::to_string(value);
    if (r.shown == ShownAs::Slope) {
        value = 129 * k; // 0x00020400
        text = "129";
    } else if (r.shown == ShownAs::Offset) {
        // The panel's offset is the stored value less YOFFSET, so 65536 is what must be printed,
        // while the stored sum needs both words.
        value = YOFFSET + 65536;
        text = "65536";
    }
    const Words before = wordsOf(sensor().ram(set));
    Words changed = before;
    putValue(changed, r, value);
    // If the sensor already held this value, the checks below would pass without anything having
    // been transferred.
    ASSERT_NE(changed, before);
    sensor().setRam(set, simWords(changed));

    const Result got = run("get --port sim --from ram");
    ASSERT_EQ(got.code, ctl::EXIT_OK) << got.err;
    std::string printed;
    for (const std::string& line : linesOf(got.out)) {
        const std::vector<std::string> cols = wordsOf(line);
        // A line counts only with exactly two columns of which the first is the row's name; other
        // output is passed over.
        if (cols.size() == 2 && cols[0] == r.name) printed = cols[1];
    }
    EXPECT_EQ(printed, text) << got.out;

    // The file get writes holds it at its place; send --only writes it and nothing else.
    ASSERT_EQ(run("get --port sim --from ram -o " + path("ctl.dat")).code, ctl::EXIT_OK);
    const std::vector<std::string> lines = linesOf(testproc::readFile(path("ctl.dat")));
    ASSERT_EQ(lines.size(), PARA_FILE_VALUES);
    Words filed{};
    for (std::size_t k2 = 0; k2 < PARAM_SET_WORDS; ++k2)
        filed[k2] = static_cast<std::uint16_t>(std::stoul(lines[set * PARAM_SET_WORDS + k2]));
    // The whole set is compared, so the file must hold the new value at its place and the other
    // words as the sensor had them.
    EXPECT_EQ(filed, changed);

    // Takes the new value out of the sensor again, so that only the send below can bring it back.
    sensor().setRam(set, simWords(before));
    const Words otherSet = wordsOf(sensor().ram(1 - set));
    const Result sent =
        run("send --port sim " + path("ctl.dat") + " --to ram --only " + std::string(r.name));
    EXPECT_EQ(sent.code, ctl::EXIT_OK) << sent.err << sent.out;
    EXPECT_EQ(wordsOf(sensor().ram(set)), changed);
    EXPECT_EQ(wordsOf(sensor().ram(1 - set)), otherSet);
}

INSTANTIATE_TEST_SUITE_P(Table, EveryFieldInCtl,
                         ::testing::Range<std::size_t>(0, kParamTable.size()), caseName);

// ---- the log header's text -------------------------------------------------------------------

TEST(ParamTable, TheLogHeaderGivesBothSetsByTheRecordsNames) {
    SensorParameters p{};
    // Each field gets its position counted from 1, and the carried words 40 to 50, so a swapped
    // name or order shows up in the text at once.
    for (std::size_t k = 0; k < kSet1Words.size(); ++k)
        p.set1.*kSet1Words[k] = static_cast<std::uint16_t>(k + 1);
    for (std::size_t k = 0; k < p.set2.carriedWords.size(); ++k)
        p.set2.carriedWords[k] = static_cast<std::uint16_t>(40 + k);
    // The slope is divided by k: 1536 / 1024 = 1.5 and 70000 / 512 = 136.71875. The offset is read
    // as signed 32 bits before 30000 is taken off: 4294937295 stands for -30001, which gives
    // -60001.
    const struct {
        std::uint32_t slope, offset, k;
        const char* set2;
    } cases[] = {
        {1536, 29850, 1024,
         "carriedWords=40 41 42 43 44 45 46 47 48 49 50 calSlope=1536 calOffset=29850 "
         "(slope 1.5, offset -150)"},
        {70000, 4294937295u, 512,
         "carriedWords=40 41 42 43 44 45 46 47 48 49 50 calSlope=70000 calOffset=4294937295 "
         "(slope 136.71875, offset -60001)"},
    };
    for (const auto& c : cases) {
        p.set2.calSlope = c.slope;
        p.set2.calOffset = c.offset;
        EXPECT_EQ(ParamSetText(p, 0, c.k),
                  "laserPower=1 videoThreshold=2 setting2=3 evalMode=4 edgeLeft=5 edgeRight=6 "
                  "setpoint=7 tolerance=8 setting8=9 setting9=10 analogMode=11 setting11=12 "
                  "videoGain=13 hardwareSelect=14 thresholdSource=15");
        EXPECT_EQ(ParamSetText(p, 1, c.k), c.set2);
        EXPECT_EQ(ParamSetText(p, 2, c.k), c.set2) << "any set index but 0 is set 2";
    }
}

// ---- limits that name the sensor's sizes ----------------------------------------------------

TEST(ParamTable, LimitsNamingTheSensorsSizesTakeTheConnectedSensorsValues) {
    // What replaces a value outside the range depends on the field. Tolerance goes to the nearer
    // end (601 to 600, 0 to 1), edgeLeft goes to 1 from either side, and edgeRight goes to 2400
    // from either side.
    const struct {
        std::uint16_t ParameterSet1::*field;
        std::uint16_t in, out;
    } cases[] = {
        // virtual pixels 600, sub-pixels 2400
        {&ParameterSet1::tolerance, 601, 600},   {&ParameterSet1::tolerance, 600, 600},
        {&ParameterSet1::tolerance, 0, 1},       {&ParameterSet1::edgeLeft, 2401, 1},
        {&ParameterSet1::edgeLeft, 2400, 2400},  {&ParameterSet1::edgeLeft, 0, 1},
        {&ParameterSet1::edgeRight, 2401, 2400}, {&ParameterSet1::edgeRight, 700, 700},
        {&ParameterSet1::edgeRight, 0, 2400},
    };
    // The limits read these globals when they are applied, so they must be set before the loop.
    ccdvirtpixel = 600;
    ccdsubpixel = 2400;
    for (const auto& c : cases) {
        // Filled anew for each case, so that the field under test is the only one changed and
        // nothing is left over from the case before.
        parameter.set1 = ParameterSet1{500, 512, 1, 1, 1, 1024, 512, 100, 0, 0, 0, 0, 0, 1, 0};
        parameter.set1.*c.field = c.in;
        ApplyRecordLimits();
        EXPECT_EQ(parameter.set1.*c.field, c.out) << "input " << c.in;
    }
    // The globals outlive this test; later tests in the process find 1024 in both again.
    ccdvirtpixel = ccdsubpixel = 1024;
}
