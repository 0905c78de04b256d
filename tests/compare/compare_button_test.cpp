// The Compare button against the simulated sensor: the dialog's fields and values, what it
// reads, and that it changes nothing.
#include "logic_fixture.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QTableWidget>
#include <filesystem>
#include <fstream>

#include "com232/frames.h"
#include "com232/livedata.h"
#include "com232/record.h"
#include "panel_ids.h"
#include "platform/timing.h"
#include "platform/ui_popups.h"
#include "platform/ui_script.h"
#include "sim/faults.h"

namespace {
using Commands = std::vector<std::pair<int, int>>;

// Reads the table dialog the moment it is shown, then closes it as answer-popup does.
class DialogReader : public QObject {
  public:
    // Installed on the application object, the filter sees the events of every widget, so a dialog
    // is caught without the test holding a pointer to it.
    DialogReader() { qApp->installEventFilter(this); }
    ~DialogReader() override { qApp->removeEventFilter(this); }
    DialogReader(const DialogReader&) = delete;
    DialogReader& operator=(const DialogReader&) = delete;

    // Counts up with each dialog and is not cleared by read(), so a test that presses more than
    // once sets it back to 0 itself.
    int shown = 0;
    QString title;
    QString message;
    QStringList header;
    std::vector<QStringList> rows;
    QStringList tips; // the first cell's tooltip of each row
    // Resized small and then large while shown: whether every row could be scrolled into
    // view, and how much of the dialog's height the table took at the large size.
    bool everyRowReachableSmall = false;
    double tableShareLarge = 0;
    bool resizable = false;

  protected:
    // Returns false on every path, so the dialog still handles its own Show event. File and
    // message boxes are left alone; only other dialogs are read.
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* dialog = qobject_cast<QDialog*>(watched);
        if (event->type() != QEvent::Show || dialog == nullptr ||
            qobject_cast<QFileDialog*>(dialog) || qobject_cast<QMessageBox*>(dialog))
            return false;
        // Becomes null if the dialog is destroyed before the queued call runs.
        QPointer<QDialog> open(dialog);
        // Queued rather than called here, because the Show event is still on its way to the
        // dialog. The call runs from the event loop afterwards. Reading must come before
        // answering, as the answer closes the dialog.
        QMetaObject::invokeMethod(
            this,
            [this, open] {
                if (!open) return;
                read(*open);
                EXPECT_TRUE(platform::answerOpenPopup(true));
            },
            Qt::QueuedConnection);
        return false;
    }

  private:
    void read(QDialog& dialog) {
        ++shown;
        title = dialog.windowTitle();
        if (auto* label = dialog.findChild<QLabel*>()) message = label->text();
        // Cleared before the table is looked for, so a dialog without one leaves no rows from the
        // dialog before it.
        header.clear();
        rows.clear();
        tips.clear();
        auto* table = dialog.findChild<QTableWidget*>();
        if (table == nullptr) return;
        for (int c = 0; c < table->columnCount(); ++c)
            header << table->horizontalHeaderItem(c)->text();
        for (int r = 0; r < table->rowCount(); ++r) {
            QStringList row;
            // Relies on every cell having an item, as item() gives null for a cell that has none.
            for (int c = 0; c < table->columnCount(); ++c) row << table->item(r, c)->text();
            rows.push_back(row);
            tips << table->item(r, 0)->toolTip();
        }
        // A dialog of fixed size has equal minimum and maximum sizes.
        resizable = dialog.isSizeGripEnabled() && dialog.minimumSize() != dialog.maximumSize();
        dialog.resize(dialog.minimumSizeHint());
        // Lets the layout settle at the new size; the cell positions measured below depend on it.
        QApplication::processEvents();
        everyRowReachableSmall = true;
        for (int r = 0; r < table->rowCount(); ++r) {
            table->scrollToItem(table->item(r, 0));
            // The rectangle is in the viewport's coordinates, so it can be tested against the
            // viewport's own. The whole first cell must fit: a row cut in half counts as not
            // reachable.
            const QRect cell = table->visualItemRect(table->item(r, 0));
            if (!table->viewport()->rect().contains(cell)) everyRowReachableSmall = false;
        }
        dialog.resize(dialog.width() + 300, dialog.height() + 600);
        QApplication::processEvents();
        // The cast keeps the fraction: a table 500 high in a dialog of 700 gives about 0.71, where
        // integer division would give 0.
        tableShareLarge = static_cast<double>(table->height()) / dialog.height();
    }
};

int ctrlInt(int panel, int control) {
    int v = -1;
    GetCtrlVal(panel, control, &v);
    return v;
}
} // namespace

class CompareButton : public ToolOnSimulatedSensor {
  protected:
    // The log is cleared after startUp(), so that requests() holds what the test causes and not
    // the reads of the start.
    void SetUp() override {
        ToolOnSimulatedSensor::SetUp();
        startUp();
        sensor().clearLog();
        markStatus();
        dir = testpaths::tempDir();
    }
    void TearDown() override {
        platform::resetSessionState();
        ToolOnSimulatedSensor::TearDown();
    }

    // The tests look at the reader's fields straight after this call, so the dialog has to be
    // shown, read and closed before it returns.
    static void press() { platform::fireCtrlEvent(pHandle, PANEL_BTNCompare, EVENT_COMMIT); }
    // The value is in place before the event is sent, so a callback that reads the control finds
    // it on.
    static void chooseTarget(int control) {
        SetCtrlVal(pHandle, control, 1);
        platform::fireCtrlEvent(pHandle, control, EVENT_VAL_CHANGED);
    }
    // Two changes on the panels: laser power 700 (sensor 500), slope 1.5 (sensor 1.0).
    static void editPanels() {
        SetCtrlVal(pPara2, PARA2_NEDITLaserPower, 700);
        SetCtrlVal(pCalib, CALIB_NEDITCalSlope, 1.5);
    }
    std::string file(const std::string& name, const std::string& text) const {
        const std::string path = dir + "/" + name;
        // Binary keeps each line end as the single character given on every platform. The stream
        // is a temporary that closes at the end of the statement, so the file is complete when its
        // path is returned.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    // A folder whose name the file dialog takes as it is.
    std::string folder() const {
        const std::string path = dir + "/sets.dat";
        std::filesystem::create_directory(path);
        return path;
    }

    // A member, so its filter is in place before SetUp runs and for the whole test. Each test gets
    // a new fixture and starts with shown at 0 and no rows.
    DialogReader dialog;
    std::string dir;
};

TEST_F(CompareButton, AgainstTheSensorListsTheFieldsThePanelsChangedWithBothValues) {
    const struct {
        int radio;
        int read;
        const char* header;
        const char* name;
    } cases[] = {
        {PANEL_RBTRam, CMD_READRAM, "Sensor RAM", "sensor RAM"},
        {PANEL_RBTEeprom, CMD_READEEPROM, "Sensor EEPROM", "sensor EEPROM"},
    };
    editPanels();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header);
        chooseTarget(c.radio);
        // Drops the requests of the case before, so that exactly the two reads of this press are
        // compared.
        sensor().clearLog();
        dialog.shown = 0;
        press();
        // One read for each of the two parameter sets, with the command of the chosen memory and
        // nothing else.
        EXPECT_EQ(requests(), (Commands{{c.read, 0}, {c.read, 1}}));
        ASSERT_EQ(dialog.shown, 1);
        EXPECT_EQ(dialog.title, "Compare");
        // The dialog and the status line share this sentence; only the dialog ends it with a full
        // stop.
        const std::string summary = std::string("2 fields differ between the panels and ") + c.name;
        EXPECT_EQ(dialog.message.toStdString(), summary + ".");
        EXPECT_EQ(dialog.header, (QStringList{"Field", "Panels", c.header}));
        ASSERT_EQ(dialog.rows.size(), 2u);
        EXPECT_EQ(dialog.rows[0], (QStringList{"Laser power", "700", "500"}));
        // Numbers appear without trailing zeros: the sensor's slope of 1.0 is listed as "1".
        EXPECT_EQ(dialog.rows[1], (QStringList{"Calibration slope", "1.5", "1"}));
        EXPECT_EQ(dialog.tips, (QStringList{"NEDITLaserPower", "NEDITCalSlope"}));
        EXPECT_EQ(status(), summary);
    }
}

TEST_F(CompareButton, RingsAndSwitchesShowTheirTextsAndEachFieldItsCaption) {
    struct Edit {
        int* panel;
        int control;
        int value;
        QStringList row; // caption, panels, sensor
        const char* name;
    };
    const Edit edits[] = {
        {&pPara1,
         PARA1_DROPEvalMode,
         2,
         {"Evaluation mode", "Width", "Right edge"},
         "DROPEvalMode"},
        {&pPara2,
         PARA2_SLIDEVideoThreshold,
         300,
         {"Static threshold", "300", "50"},
         "SLIDEVideoThreshold"},
        {&pHandle,
         PANEL_NEDITEdgeRight,
         900,
         {"Edge window, right", "900", "1024"},
         "NEDITEdgeRight"},
    };
    for (const Edit& e : edits) {
        SCOPED_TRACE(e.name);
        const int before = ctrlInt(*e.panel, e.control);
        SetCtrlVal(*e.panel, e.control, e.value);
        dialog.shown = 0;
        press();
        ASSERT_EQ(dialog.shown, 1);
        // An ASSERT, because the lines below index row 0.
        ASSERT_EQ(dialog.rows.size(), 1u);
        EXPECT_EQ(dialog.rows[0][0], e.row[0]);
        EXPECT_EQ(dialog.tips, QStringList{e.name});
        EXPECT_EQ(dialog.rows[0], e.row);
        // Put back so that the next case again differs in one field only; without it the rows
        // would add up from case to case.
        SetCtrlVal(*e.panel, e.control, before);
    }
    // A switch shows the text it shows on the panel for each state.
    char on[64] = {};
    char off[64] = {};
    GetCtrlAttribute(pPara1, PARA1_SWITCHSetting2, ATTR_ON_TEXT, on, sizeof on);
    GetCtrlAttribute(pPara1, PARA1_SWITCHSetting2, ATTR_OFF_TEXT, off, sizeof off);
    const int was = ctrlInt(pPara1, PARA1_SWITCHSetting2);
    // Turns the switch to its other state, whichever it had. If it was 0, the panel column must
    // show the on text and the sensor column the off text; if it was 1, the other way round.
    SetCtrlVal(pPara1, PARA1_SWITCHSetting2, was ? 0 : 1);
    press();
    ASSERT_EQ(dialog.rows.size(), 1u);
    EXPECT_EQ(dialog.rows[0], (QStringList{"Setting 2", was ? off : on, was ? on : off}));
}

TEST_F(CompareButton, TheDialogResizesAndEveryRowStaysReachable) {
    // Every field of set 1 that a panel shows, changed.
    SetCtrlVal(pPara2, PARA2_NEDITLaserPower, 701);
    SetCtrlVal(pPara2, PARA2_SLIDEVideoThreshold, 333);
    SetCtrlVal(pPara1, PARA1_DROPEvalMode, 3);
    SetCtrlVal(pPara1, PARA1_NEDITTolerance, 77);
    SetCtrlVal(pPara1, PARA1_NEDITSetting8, 99);
    SetCtrlVal(pPara1, PARA1_DROPAnalogMode, 2);
    SetCtrlVal(pHandle, PANEL_NEDITSetpoint, 1234);
    SetCtrlVal(pHandle, PANEL_NEDITEdgeLeft, 20);
    SetCtrlVal(pHandle, PANEL_NEDITEdgeRight, 1500);
    SetCtrlVal(pCalib, CALIB_NEDITCalSlope, 1.25);
    SetCtrlVal(pCalib, CALIB_NEDITCalOffset, 12.0);
    press();
    ASSERT_EQ(dialog.shown, 1);
    // Eleven controls were changed above; the bound is a little lower and does not fix the exact
    // number of rows.
    EXPECT_GE(dialog.rows.size(), 10u);
    EXPECT_TRUE(dialog.resizable);
    EXPECT_TRUE(dialog.everyRowReachableSmall);
    EXPECT_GT(dialog.tableShareLarge, 0.6); // the table takes the room it is given
}

// The copies are taken after the edits and before the press, so the edits themselves do not count
// as a change and only the comparison can cause one.
TEST_F(CompareButton, ChangesNeitherTheRecordNorThePanelsNorTheSensor) {
    editPanels();
    const std::vector<std::uint32_t> record = setsOf(parameter);
    const PPBlock block = pp;
    const Curve threshold = thdArray;
    const auto ram0 = sensor().ram(0);
    press();
    ASSERT_EQ(dialog.shown, 1);
    EXPECT_EQ(setsOf(parameter), record);
    EXPECT_EQ(pp, block);
    EXPECT_EQ(thdArray, threshold);
    EXPECT_EQ(ctrlInt(pPara2, PARA2_NEDITLaserPower), 700);
    EXPECT_EQ(sensor().ram(0), ram0);
    // Stricter than comparing the RAM: a write of the same values would leave the RAM equal but
    // would show up here as a further command.
    EXPECT_EQ(requestCommands(), (std::vector<int>{CMD_READRAM, CMD_READRAM}));
}

TEST_F(CompareButton, PanelsThatAgreeSayItWithoutATable) {
    // Pressed without any edit, so the panels still hold what the start read from the sensor.
    press();
    ASSERT_EQ(dialog.shown, 1);
    EXPECT_EQ(dialog.message, "The panels and sensor RAM agree.");
    EXPECT_TRUE(dialog.rows.empty());
    EXPECT_EQ(status(), "The panels and sensor RAM agree");
}

TEST_F(CompareButton, ActsOnlyOnCommit) {
    for (int event : {EVENT_VAL_CHANGED, EVENT_LEFT_CLICK, EVENT_GOT_FOCUS})
        platform::fireCtrlEvent(pHandle, PANEL_BTNCompare, event);
    EXPECT_TRUE(requests().empty());
    EXPECT_EQ(dialog.shown, 0);
}

TEST_F(CompareButton, AgainstAFileReadsTheFileAndNotTheSensor) {
    chooseTarget(PANEL_RBTFile);
    std::string text;
    // Writes the 30 values a parameter file needs, one to a line. Only value 7 ends in a row of
    // the table, as 55 against the panel's 100.
    for (std::size_t i = 0; i < 30; ++i) {
        std::uint32_t v = 0;
        // Positions past the words of set 1 have no member to read and stay 0, apart from those
        // given a number in the next line.
        if (i < kSet1Words.size()) v = parameter.set1.*kSet1Words[i];
        text += std::to_string(i == 7 ? 55 : i == 26 ? 1024 : i == 28 ? 30000 : v) + "\n";
    }
    const std::string path = file("other.dat", text);
    // Queued before the press, because the press itself asks for the file.
    platform::queueFileAnswer(QString::fromStdString(path), false);
    press();
    EXPECT_TRUE(requests().empty());
    ASSERT_EQ(dialog.shown, 1);
    EXPECT_EQ(dialog.header, (QStringList{"Field", "Panels", "File"}));
    ASSERT_EQ(dialog.rows.size(), 1u);
    EXPECT_EQ(dialog.rows[0], (QStringList{"Tolerance", "100", "55"}));
    // The status gives the file's name without its folder, and the singular "1 field differs".
    EXPECT_EQ(status(), "1 field differs between the panels and other.dat");
}

TEST_F(CompareButton, AFileThatCannotBeReadOrACancelShowsNoDialog) {
    chooseTarget(PANEL_RBTFile);
    // file() and folder() run while the table is built, so both paths exist before the first
    // press. The cancelled case has no path at all.
    const struct {
        std::string answer;
        bool cancel;
        std::string status;
    } cases[] = {
        {file("short.dat", "1\n2\n"), false, "Parameter file not read: fewer than 30 values"},
        {folder(), false, "Parameter file not read: a folder, not a file"},
        {"", true, "before"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        // A known text to start from: a cancel must leave it standing, while a refused file must
        // replace it.
        ShowStatusText("before");
        platform::queueFileAnswer(QString::fromStdString(c.answer), c.cancel);
        press();
        // Not set back between the cases, since no dialog may appear in any of them.
        EXPECT_EQ(dialog.shown, 0);
        EXPECT_EQ(status(), c.status);
    }
    EXPECT_TRUE(requests().empty());
}

TEST_F(CompareButton, AValueAboveSixteenBitsInTheFileIsRefusedNotCut) {
    chooseTarget(PANEL_RBTFile);
    // Cut to 16 bits, 70000 would become 70000 - 65536 = 4464 and pass for a real value. With the
    // 29 lines added below the file has its full 30 values, so it cannot be refused for being
    // short.
    std::string text = "70000\n";
    for (int i = 1; i < 30; ++i) text += "1\n";
    platform::queueFileAnswer(QString::fromStdString(file("wide.dat", text)), false);
    press();
    EXPECT_EQ(dialog.shown, 0);
    EXPECT_EQ(status(), "Parameter file not read: a value above 65535");
}

TEST_F(CompareButton, ASilentSensorEndsInTheTimeoutTextWithoutADialog) {
    sim::Fault silence = sim::Fault::make(sim::FaultKind::Silence);
    silence.always = true;
    sensor().addFault(silence);
    const double t0 = platform::SimNow();
    press();
    EXPECT_EQ(dialog.shown, 0);
    EXPECT_EQ(status(), "Timeout-RS-232...");
    EXPECT_EQ(requests(), (Commands{{CMD_READRAM, 0}})); // set 2 is not asked for after that
    // The wait is one timeout in simulated time; asking for the second set as well would take
    // about two.
    EXPECT_NEAR(platform::SimNow() - t0, TIMEOUT, 0.05);
}

// Everything is scheduled ahead on the simulated clock, because the Run event further down does
// not return until the loop ends: Compare at 0.5 s, Stop at 2 s.
TEST_F(CompareButton, WhileTheRunLoopRunsItsReadsGoOutBetweenTwoCycles) {
    const double t0 = platform::SimNow();
    platform::queuePopupAnswer(true); // closes the dialog as soon as it would open
    platform::SimAt(t0 + 0.5, [] { press(); });
    platform::SimAt(t0 + 2.0,
                    [] { platform::fireCtrlEvent(pHandle, PANEL_BTNStop, EVENT_LEFT_CLICK); });
    // A safety net: if Stop has no effect, the test fails and the flag ends the loop, instead of
    // hanging.
    platform::SimAt(t0 + 10.0, [] {
        ADD_FAILURE() << "the run loop did not end";
        stop_flag = 1;
    });
    platform::fireCtrlEvent(pHandle, PANEL_BTNRun, EVENT_COMMIT);
    const std::vector<int> seen = requestCommands();
    const auto first = std::find(seen.begin(), seen.end(), CMD_READRAM);
    ASSERT_NE(first, seen.end());
    // Makes sure there is a request after the first read before it is looked at.
    ASSERT_LT(first + 1, seen.end());
    // The two reads stand side by side in the log, so no raw value request of the loop came
    // between them.
    EXPECT_EQ(*(first + 1), CMD_READRAM);
    // Shows that the loop was already running when Compare was pressed; the count after the reads
    // shows that it carried on.
    EXPECT_GT(std::count(seen.begin(), first, CMD_GETRAW), 3);
    EXPECT_GT(std::count(first, seen.end(), CMD_GETRAW), 3); // the loop went on
    EXPECT_EQ(std::count(seen.begin(), seen.end(), CMD_READRAM), 2);
    EXPECT_TRUE(statusShown("The panels and sensor RAM agree"));
}
