// Shared set-up of the user-interface tests: the fixture panels and a callback recorder.
#pragma once

#include <QApplication>
#include <QWidget>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "platform/internal.h"
#include "platform/runtime.h"
#include "platform/ui.h"
#include "platform/ui_errors.h"
#include "platform/ui_panels.h"
#include "platform/ui_script.h"
#include "test_paths.h"

namespace uitest {

// Control numbers of fixtures/panels.ui.
enum MainCtrl {
    BTNGo = 2,
    TOGGBTN_A = 3,
    SWITCHMode = 4,
    CheckStep = 5,
    RBTOne = 6,
    NEDITCount = 7,
    NEDITGain = 8,
    NUMShow = 9,
    DROPMode = 10,
    SLIDELevel = 11,
    TEXTStatus = 12,
    TEXTNote = 13,
    DECOBand = 14,
    PICTURELogo = 15,
    BTNLoop = 16,
    BTNStop = 17,
    BTNAsk = 18,
    BTNFile = 19,
    GRAPHPlot = 20,
    BTNDimmed = 21,
};
// Numbers are unique within a panel only: BTNSub and TOGGBTN_A are both 3. A control is therefore
// always looked up with its panel handle.
enum SubCtrl { NEDITValue = 2, BTNSub = 3 };
// Both panels live in panels.ui; this id chooses which of them LoadPanel builds.
constexpr int kMainResource = 1;
constexpr int kSubResource = 2;

// One callback call. What data1 and data2 mean depends on the event; for a left click they are the
// vertical and horizontal position in the panel.
struct Recorded {
    int panel;
    int control; // 0 for a panel event
    int event;
    int data1;
    int data2;
};

// Filled by the callbacks, emptied by UiTest::SetUp.
inline std::vector<Recorded> recorded;

inline int recordCtrl(int panel, int control, int event, void*, int d1, int d2) {
    recorded.push_back({panel, control, event, d1, d2});
    return 0;
}

inline int recordPanel(int panel, int event, void*, int d1, int d2) {
    recorded.push_back({panel, 0, event, d1, d2});
    return 0;
}

inline std::string fixture(const std::string& name) {
    return testpaths::sourceDir() + "/tests/platform_ui/fixtures/" + name;
}

// Control callbacks only. The two panel callbacks have a different signature and are registered by
// name in registerAll.
inline const char* const kCallbackNames[] = {
    "CC_BTNGo",      "CC_TOGGBTN_A", "CC_SWITCHMode", "CC_CheckStep", "CC_RBTOne",
    "CC_NEDITCount", "CC_NEDITGain", "CC_NUMShow",    "CC_DROPMode",  "CC_SLIDELevel",
    "CC_TEXTNote",   "CC_BTNLoop",   "CC_BTNStop",    "CC_BTNDimmed", "CC_NEDITValue",
    "CC_BTNSub",     "CC_GRAPHPlot",
};

// Callback registry, session state and recorded outlive a single test, so they are reset both
// before and after each one.
class UiTest : public ::testing::Test {
  protected:
    void SetUp() override {
        recorded.clear();
        ClearCallbackRegistry();
        platform::resetSessionState();
        platform::RecordStatusHistory(true);
    }

    void TearDown() override {
        platform::discardAllPanels();
        ClearCallbackRegistry();
        platform::resetSessionState();
        // Emptied last, so that events recorded while the panels are discarded do not stay behind.
        recorded.clear();
    }

    void registerAll() {
        for (const char* name : kCallbackNames) RegisterCtrlCallback(name, recordCtrl);
        RegisterPanelCallback("CC_MAIN", recordPanel);
        RegisterPanelCallback("CC_SUB", recordPanel);
    }

    // The main panel shown and active, with every fixture callback bound.
    int showMain() {
        // Must come before LoadPanel, which binds callbacks by name; a later registration does not
        // reach this panel.
        registerAll();
        const int h = LoadPanel(0, fixture("panels.ui").c_str(), kMainResource);
        // An ASSERT would not compile here, because it returns without a value and this function
        // returns the handle.
        EXPECT_GT(h, 0);
        DisplayPanel(h);
        QApplication::setActiveWindow(platform::panelWidget(h));
        // Drops what loading, showing and activating produced, so a test starts with an empty
        // list.
        recorded.clear();
        return h;
    }

    // Events of one control, focus events left out unless asked for.
    static std::vector<int> eventsOf(int panel, int control, bool withFocus = false) {
        // Keeps the order of arrival. Panel and control must both match, and control 0 selects the
        // panel's own events.
        std::vector<int> out;
        for (const Recorded& r : recorded) {
            if (r.panel != panel || r.control != control) continue;
            if (!withFocus && (r.event == EVENT_GOT_FOCUS || r.event == EVENT_LOST_FOCUS)) continue;
            out.push_back(r.event);
        }
        return out;
    }

    static QWidget* widget(int panel, int control) { return platform::ctrlWidget(panel, control); }
};

} // namespace uitest
