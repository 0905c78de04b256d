// The main window's keys, its About box and what the tool remembers from one run to the
// next, on the simulated sensor.
#include "logic_fixture.h"

#include <QApplication>
#include <QKeySequence>
#include <QMessageBox>
#include <QTest>
#include <map>

#include "KORVANTScopeV301/connect.h"
#include "com232/rs232.h"
#include "korvant_version.h"
#include "panel_ids.h"
#include "platform/desktop.h"
#include "platform/settings.h"
#include "platform/ui_panels.h"
#include "platform/ui_script.h"
#include "process.h"

namespace {

// Every callback event of the controls that have keys, in order.
std::vector<std::pair<int, int>> seen;
// The callbacks that SetUp took out of the control records, by control id. recordThenRun looks
// them up with at(), so a control may carry the hook only if it has an entry here.
std::map<int, CtrlCallbackPtr> realCallbacks;

// Stands in for the callback of every control in kKeyed and passes the call on unchanged, so the
// tool behaves as without it. The event is noted before the real callback runs: the commit of Run
// returns only when its loop has ended, and noting it afterwards would put it behind the events of
// the Stop that ended the loop.
int recordThenRun(int panel, int control, int event, void* data, int d1, int d2) {
    // Focus events are left out because a mouse click can move the focus where a key press does
    // not, and the two would then never compare equal.
    if (event != EVENT_GOT_FOCUS && event != EVENT_LOST_FOCUS) seen.emplace_back(control, event);
    return realCallbacks.at(control)(panel, control, event, data, d1, d2);
}

// A button tested through `seen` must be listed here, or its events are not recorded. The Data
// toggle is not, so its test looks only at the page shown.
constexpr int kKeyed[] = {PANEL_BTNRun,        PANEL_BTNVideo,     PANEL_BTNStop,
                          PANEL_BTNGet,        PANEL_BTNSend,      PANEL_TOGGBTN_Para1,
                          PANEL_TOGGBTN_Para2, PANEL_TOGGBTN_Calib};

class MainWindowKeys : public ToolOnSimulatedSensor {
  protected:
    // The lists are globals and outlive a test, so they are emptied first. The hooks can go on
    // only after startUp(), when the main panel's controls exist.
    void SetUp() override {
        ToolOnSimulatedSensor::SetUp();
        seen.clear();
        realCallbacks.clear();
        startUp();
        for (int id : kKeyed) {
            platform::CtrlRecord* rec = platform::ctrlRecord(pHandle, id);
            // Saved before the hook replaces it; the other way round recordThenRun would find
            // itself in the map and call itself without end.
            realCallbacks[id] = rec->callback;
            rec->callback = recordThenRun;
        }
        // A guard: a loop that never ends fails the test instead of hanging it.
        platform::SimAt(platform::SimNow() + 60.0, [] { stop_flag = 1; });
    }
    void TearDown() override {
        platform::resetSessionState();
        ToolOnSimulatedSensor::TearDown();
    }

    static QWidget* window() { return platform::panelWidget(pHandle); }

    // Sends the key to the main window, not to a button. Qt matches window shortcuts only in the
    // active window, so it is activated first. Only the first chord of the text is used: "Ctrl+G"
    // becomes the key G with the Control modifier.
    static void key(const char* keys) {
        QApplication::setActiveWindow(window());
        const QKeySequence k = QKeySequence::fromString(QString::fromLatin1(keys));
        QTest::keyClick(window(), k[0].key(), k[0].keyboardModifiers());
    }
    static void mouseClick(int control) {
        QWidget* w = platform::ctrlWidget(pHandle, control);
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
    }

    // The different requests after `from`, as (command, argument), in the order they first
    // went out: a loop's passes are the same requests again.
    std::vector<std::pair<int, int>> requestsSince(std::size_t from) const {
        // Repeats are dropped wherever they stand, not only next to each other: (8,0) (9,0) (8,0)
        // (9,64) gives (8,0) (9,0) (9,64). The number of passes a loop made therefore does not
        // matter in a comparison. `from` is the length of the request log before the action.
        const auto all = requests();
        std::vector<std::pair<int, int>> out;
        for (std::size_t i = from; i < all.size(); ++i)
            if (std::find(out.begin(), out.end(), all[i]) == out.end()) out.push_back(all[i]);
        return out;
    }

    static std::string shownPage() { return platform::ShownChildPanel(pHandle); }
};

struct KeyCase {
    const char* keys;
    int control;
    bool loop; // runs until Stop
};

class EachKey : public MainWindowKeys, public ::testing::WithParamInterface<KeyCase> {};

// A key is the same click on its button: the same callbacks with the same events, the same
// requests to the sensor, the same page shown afterwards.
TEST_P(EachKey, DoesWhatAClickOnItsButtonDoes) {
    const KeyCase& c = GetParam();
    struct Outcome {
        std::vector<std::pair<int, int>> events, requests;
        std::string page;
    };
    // Performs one way of pressing and returns what it caused. The event list and the start of the
    // request log are taken anew each time, so the second outcome holds nothing of the first.
    const auto act = [&](const std::function<void()>& how) {
        seen.clear();
        const std::size_t from = requests().size();
        // Has to be scheduled before the press, since how() returns only when the loop has ended.
        if (c.loop) platform::SimAt(platform::SimNow() + 1.0, [] { mouseClick(PANEL_BTNStop); });
        how();
        platform::SimRunUntil(platform::SimNow() + 0.5);
        Outcome o{seen, requestsSince(from), shownPage()};
        // A Stop adds a left click and a commit at the end. With the two events of Run the list
        // holds four, and the first two remain for the comparison.
        if (c.loop) o.events.erase(o.events.end() - 2, o.events.end()); // the Stop that ended it
        return o;
    };
    const Outcome byMouse = act([&] { mouseClick(c.control); });
    const Outcome byKey = act([&] { key(c.keys); });
    // Without this a key and a click that both did nothing would be equal, and the test would
    // pass.
    EXPECT_FALSE(byKey.events.empty()) << c.keys;
    EXPECT_EQ(byKey.events, byMouse.events) << c.keys;
    EXPECT_EQ(byKey.requests, byMouse.requests) << c.keys;
    EXPECT_EQ(byKey.page, byMouse.page) << c.keys;
}

// A row whose button starts a loop needs `true`, otherwise nothing presses Stop and only the 60 s
// guard ends it.
INSTANTIATE_TEST_SUITE_P(Table, EachKey,
                         ::testing::Values(KeyCase{"F5", PANEL_BTNRun, true},
                                           KeyCase{"F6", PANEL_BTNVideo, true},
                                           KeyCase{"Esc", PANEL_BTNStop, false},
                                           KeyCase{"Ctrl+G", PANEL_BTNGet, false},
                                           KeyCase{"Ctrl+S", PANEL_BTNSend, false},
                                           KeyCase{"Ctrl+1", PANEL_TOGGBTN_Para1, false},
                                           KeyCase{"Ctrl+2", PANEL_TOGGBTN_Para2, false},
                                           KeyCase{"Ctrl+3", PANEL_TOGGBTN_Calib, false}));

TEST_F(MainWindowKeys, RunAndStopKeysDriveTheMeasurementLoop) {
    const std::size_t from = requests().size();
    std::vector<int> dimmedDuring;
    // Runs inside the key("F5") below, which does not return before the loop ends, so the locals
    // captured by reference are still alive.
    platform::SimAt(platform::SimNow() + 1.0, [&] {
        dimmedDuring = {dimmed(pHandle, PANEL_BTNRun), dimmed(pHandle, PANEL_BTNVideo)};
        key("F5"); // dimmed: nothing
        key("Esc");
    });
    key("F5");
    EXPECT_EQ(dimmedDuring, (std::vector<int>{1, 1}));
    EXPECT_EQ(requestsSince(from), (std::vector<std::pair<int, int>>{{8, 0}}));
    // Four events and no more: the F5 pressed while Run was dimmed left none.
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{PANEL_BTNRun, EVENT_LEFT_CLICK},
                                                      {PANEL_BTNRun, EVENT_COMMIT},
                                                      {PANEL_BTNStop, EVENT_LEFT_CLICK},
                                                      {PANEL_BTNStop, EVENT_COMMIT}}));
    EXPECT_EQ(stop_flag, 1);
    EXPECT_EQ(dimmed(pHandle, PANEL_BTNRun), 0);
}

TEST_F(MainWindowKeys, ADimmedButtonsKeyDoesNothing) {
    SetCtrlAttribute(pHandle, PANEL_BTNGet, ATTR_DIMMED, 1);
    const std::size_t from = requests().size();
    key("Ctrl+G");
    platform::SimRunUntil(platform::SimNow() + 1.0);
    EXPECT_TRUE(seen.empty());
    // Compares the plain count, so that even a repeat of an earlier request would show.
    EXPECT_EQ(requests().size(), from);
}

TEST_F(MainWindowKeys, SendToAFileAsksAsTheButtonDoesBeforeOverwriting) {
    const std::string dir = testpaths::tempDir();
    const std::string file = dir + "/KORVpara.cfg";
    // The file must exist beforehand, or there is nothing to ask about overwriting.
    testproc::writeFile(file, "old");
    ASSERT_TRUE(platform::ClickControl(pHandle, "RBTFile"));
    // The answers are queued before the key, because the questions come up while the key is being
    // handled. Each press takes one file answer and one popup answer: refused, the file keeps
    // "old"; accepted, it is rewritten.
    platform::queueFileAnswer(QString::fromStdString(file), false);
    platform::queuePopupAnswer(false);
    key("Ctrl+S");
    EXPECT_EQ(testproc::readFile(file), "old");
    platform::queueFileAnswer(QString::fromStdString(file), false);
    platform::queuePopupAnswer(true);
    key("Ctrl+S");
    EXPECT_NE(testproc::readFile(file), "old");
}

TEST_F(MainWindowKeys, Ctrl4ShowsTheDataPageAsItsToggleDoes) {
    ASSERT_GE(platform::ctrlIdByName(pHandle, QStringLiteral("TOGGBTN_Data")), 0);
    key("Ctrl+4");
    EXPECT_EQ(shownPage(), "DATA");
}

TEST_F(MainWindowKeys, CtrlQClosesAsTheWindowDoes) {
    // Cleared so that the 1 found below can only come from the key.
    stop_flag = 0;
    key("Ctrl+Q");
    EXPECT_EQ(stop_flag, 1);
    EXPECT_FALSE(device.isOpen());
    EXPECT_EQ(platform::SimDelays().back().seconds, 0.2);
    EXPECT_EQ(RunUserInterface(), 0); // the quit was asked for: the loop ends at once
}

TEST_F(MainWindowKeys, TheAboutBoxNamesTheSensorOnThePortInUse) {
    // Cuts out the one line that starts with the label, without its line end. If the label is
    // absent the whole text is returned, so a failed comparison prints it.
    const auto connected = [] {
        const std::string text = platform::AboutText();
        const auto at = text.find("Connected sensor: ");
        return at == std::string::npos ? text : text.substr(at, text.find('\n', at) - at);
    };
    EXPECT_EQ(connected(), "Connected sensor: " + sensor().profile().firmwareText);
    // The line end is part of the search, so a longer version that merely begins the same does not
    // match.
    EXPECT_NE(platform::AboutText().find("KORVANT-Scope " KORVANT_VERSION_STRING "\n"),
              std::string::npos);
    platform::ShowAboutBox(pHandle);
    auto* box = window()->findChild<QMessageBox*>();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->text().contains(QString::fromStdString(sensor().profile().firmwareText)));
    box->close();

    sim::ModelDevice& second = extraDevice();
    sim::SensorProfile p = second.model().profile();
    p.firmwareText = "second sensor";
    second.model().setProfile(p);
    platform::SimAttachDevice(2, &second, "second");
    FillPortSelector();
    SetCtrlVal(pHandle, PANEL_DropDCom, 2);
    // SetCtrlVal only sets the selector's value; the change of port is made by the callback,
    // called here directly.
    CC_DropDCom(pHandle, PANEL_DropDCom, EVENT_COMMIT, nullptr, 0, 0);
    EXPECT_EQ(connected(), "Connected sensor: second sensor");

    device.setOpenResult(-7); // port 1 busy now
    SetCtrlVal(pHandle, PANEL_DropDCom, 1);
    CC_DropDCom(pHandle, PANEL_DropDCom, EVENT_COMMIT, nullptr, 0, 0);
    // After a failed open the text of the sensor used before must not stay on show.
    EXPECT_EQ(connected(), "Connected sensor: none (no firmware text read)");
}

TEST_F(MainWindowKeys, ButtonsTellTheirKeyInTheirToolTip) {
    EXPECT_TRUE(platform::ctrlWidget(pHandle, PANEL_BTNRun)->toolTip().endsWith("\nKey: F5"));
    EXPECT_TRUE(platform::ctrlWidget(pHandle, PANEL_BTNGet)->toolTip().endsWith("\nKey: Ctrl+G"));
}

// ---- remembered between runs --------------------------------------------------------------

class Remembered : public ToolOnSimulatedSensor {
  protected:
    // Does not call startUp(), so a test can put values into the settings file before the tool
    // reads them.
    void SetUp() override {
        ToolOnSimulatedSensor::SetUp();
        file = testpaths::tempDir() + "/settings.ini";
        ASSERT_TRUE(platform::UseSettingsFile(file));
    }
    void TearDown() override {
        platform::UseNoSettings();
        ToolOnSimulatedSensor::TearDown();
    }
    // Ends the run as closing the window does, and starts the next one on the same file.
    void nextRun() {
        // The quit is requested first, so the event loop inside RunAndShutDown ends at once.
        QuitUserInterface(0);
        RunAndShutDown();
        // Written out before the file is let go. The state is then reset, so whatever the next run
        // shows again can only have come from the file.
        ASSERT_TRUE(platform::SyncSettings());
        platform::UseNoSettings();
        ResetAllState();
        ASSERT_TRUE(platform::UseSettingsFile(file));
        startUp();
    }
    static int toggle(int control) {
        int v = -1;
        GetCtrlVal(pHandle, control, &v);
        return v;
    }
    std::string file;
};

TEST_F(Remembered, ThePageAndTheWindowsPlaceComeBackInTheNextRun) {
    startUp();
    ASSERT_TRUE(platform::ClickControl(pHandle, "TOGGBTN_Calib"));
    platform::panelWidget(pHandle)->move(31, 17);
    nextRun();
    EXPECT_EQ(platform::ShownChildPanel(pHandle), "CALIB");
    EXPECT_EQ((std::vector<int>{toggle(PANEL_TOGGBTN_Para1), toggle(PANEL_TOGGBTN_Para2),
                                toggle(PANEL_TOGGBTN_Calib)}),
              (std::vector<int>{0, 0, 1}));
    EXPECT_EQ(platform::panelWidget(pHandle)->pos(), QPoint(31, 17));
    const std::string text = testproc::readFile(file);
    EXPECT_NE(text.find("page=CALIB"), std::string::npos) << text;
}

TEST_F(Remembered, Page1OrAPageWithoutAToggleLeavesPage1AsStartUpShowsIt) {
    for (const char* page : {"PARA1", "NOSUCHPAGE"}) {
        platform::SetSettingValue("window/page", page);
        startUp();
        EXPECT_EQ(platform::ShownChildPanel(pHandle), "PARA1") << page;
        EXPECT_EQ(toggle(PANEL_TOGGBTN_Para1), 1) << page;
        // This run is not ended through nextRun(), so its panels are discarded by hand before the
        // next page name is tried, the main panel last.
        for (int* h : {&pPara1, &pPara2, &pCalib, &pHandle}) DiscardPanel(*h);
        ResetAllState();
        ASSERT_TRUE(platform::UseSettingsFile(file));
    }
}

// One row of the port table. "/dev/ttyS4" is remembered beforehand and no attached device has that
// name, so where it is expected the row says that nothing new was stored.
struct PortCase {
    const char* what;
    int choose; // 0: keep the port start-up took
    bool named; // port 1 was named on the command line
    const char* expected;
};

class PortChoice : public Remembered, public ::testing::WithParamInterface<PortCase> {
  protected:
    // The test attaches its own devices under device names. This is set in the constructor because
    // googletest runs that before SetUp.
    PortChoice() { attachSensor = false; }
};

TEST_P(PortChoice, IsRememberedWhenAPersonMadeIt) {
    const PortCase& c = GetParam();
    platform::SimAttachDevice(1, &device, "/dev/ttyUSB7");
    platform::SimAttachDevice(2, &extraDevice(), "/dev/ttyACM3");
    platform::SimAttachDevice(3, &extraDevice(), "/dev/pts/9");
    platform::SetSettingValue("port/device", "/dev/ttyS4");
    startUp();
    if (c.choose > 0) {
        SetCtrlVal(pHandle, PANEL_DropDCom, c.choose);
        CC_DropDCom(pHandle, PANEL_DropDCom, EVENT_COMMIT, nullptr, 0, 0);
    }
    // With `named` true the port start-up took is stored, "/dev/ttyUSB7". Without it, choosing
    // port 2 stores "/dev/ttyACM3", while choosing port 1 again, the pseudo-terminal on port 3 or
    // the number 7 leaves the old entry.
    RememberPortInUse(c.named);
    EXPECT_EQ(RememberedPort(), c.expected) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Table, PortChoice,
    ::testing::Values(PortCase{"port 1 taken by start-up", 0, false, "/dev/ttyS4"},
                      PortCase{"port 1 named", 0, true, "/dev/ttyUSB7"},
                      PortCase{"port 2 chosen", 2, false, "/dev/ttyACM3"},
                      PortCase{"port 1 chosen back", 1, false, "/dev/ttyS4"},
                      PortCase{"a pseudo-terminal chosen", 3, false, "/dev/ttyS4"},
                      PortCase{"a number past the list", 7, false, "/dev/ttyS4"}));

} // namespace
