// Edits not yet sent: marked on their control, counted in the parameter-transfer group and
// in the dump, cleared by Send and replaced by Get.
#include "logic_fixture.h"

#include <QAbstractSlider>
#include <QComboBox>
#include <QJsonObject>
#include <QSpinBox>
#include <QTest>
#include <functional>

#include "gui/unsent.h"
#include "panel_ids.h"
#include "platform/internal.h"
#include "platform/ui_marks.h"

namespace {
// The preset -1 is what the caller gets if GetCtrlVal writes nothing.
int ctrlInt(int panel, int control) {
    int v = -1;
    GetCtrlVal(panel, control, &v);
    return v;
}

std::string ctrlText(int panel, int control) {
    char buf[128] = {};
    GetCtrlVal(panel, control, buf, sizeof buf);
    return buf;
}

// The control's entry in the dump of its panel.
QJsonObject dumped(int panel, const char* name) {
    // A name the dump lacks ends in an empty object. Its "unsent" then equals neither true nor
    // false, so a misspelt name fails both kinds of expectation instead of passing as unmarked.
    return platform::panelToJson(panel)["controls"]
        .toObject()[QString::fromLatin1(name)]
        .toObject();
}

// The frame drawn for the control, if one is shown around it.
bool framed(int panel, int control) {
    QWidget* w = platform::ctrlWidget(panel, control);
    // The frame is a sibling of the control, so both geometries are in the parent's coordinates
    // and can be compared directly. isVisibleTo asks whether the frame would show if the parent
    // did, so a frame on a page that is hidden just now still counts.
    for (QWidget* f : w->parentWidget()->findChildren<QWidget*>(QStringLiteral("unsentFrame"),
                                                                Qt::FindDirectChildrenOnly))
        if (f->isVisibleTo(w->parentWidget()) && f->geometry().contains(w->geometry())) return true;
    return false;
}

// A person's edits, one of each kind of control.
struct Edit {
    const char* kind;
    // The address of the handle, not its value: the table is built once and kept for all tests,
    // while the handle is read anew at each use.
    int* panel;
    int control;
    const char* name;
    std::function<void(QWidget*)> act;
};

void showPanelOf(int* panel) {
    if (*panel != pHandle) DisplayPanel(*panel);
}

// The order matters to the tests: the last one takes entry 0 as the box, and the number of rows is
// the 4 in "4 changes not sent".
const std::vector<Edit>& edits() {
    static const std::vector<Edit> table = {
        {"box", &pPara2, PARA2_NEDITLaserPower, "NEDITLaserPower",
         [](QWidget* w) {
             auto* box = static_cast<QSpinBox*>(w);
             box->setFocus(Qt::TabFocusReason);
             // With the old digits selected, typing replaces them. Otherwise 703 would be inserted
             // beside the old number. Return then finishes the entry.
             box->selectAll();
             QTest::keyClicks(box, "703");
             QTest::keyClick(box, Qt::Key_Return);
         }},
        {"ring", &pPara1, PARA1_DROPEvalMode, "DROPEvalMode",
         [](QWidget* w) {
             w->setFocus(Qt::TabFocusReason);
             // Moves to the next entry, so the ring must not already stand on its last one. In the
             // same way the slider's page step below needs room above its value.
             QTest::keyClick(w, Qt::Key_Down);
         }},
        {"switch", &pPara1, PARA1_SWITCHSetting2, "SWITCHSetting2",
         [](QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center()); }},
        {"slider", &pPara2, PARA2_SLIDEVideoThreshold, "SLIDEVideoThreshold",
         [](QWidget* w) {
             w->setFocus(Qt::TabFocusReason);
             QTest::keyClick(w, Qt::Key_PageUp);
         }},
    };
    return table;
}
} // namespace

class UnsentEdits : public ToolOnSimulatedSensor {
  protected:
    void SetUp() override {
        ToolOnSimulatedSensor::SetUp();
        startUp();
        platform::topLevelPanelWidget()->show();
    }
    static void press(int control) { platform::fireCtrlEvent(pHandle, control, EVENT_COMMIT); }
    // Does the edit through the widget's own key and mouse handling and checks that the value
    // moved, since an edit without effect would make the later checks meaningless. A failed ASSERT
    // leaves only this helper; the calling test goes on.
    static void edit(const Edit& e) {
        showPanelOf(e.panel);
        QWidget* w = platform::ctrlWidget(*e.panel, e.control);
        ASSERT_NE(w, nullptr);
        const int before = ctrlInt(*e.panel, e.control);
        e.act(w);
        ASSERT_NE(ctrlInt(*e.panel, e.control), before) << "the edit changed nothing";
    }
};

TEST_F(UnsentEdits, WhatTheConnectReadIsNotMarked) {
    EXPECT_EQ(CountUnsentEdits(), 0);
    EXPECT_EQ(ctrlText(pHandle, PANEL_TEXTUnsent), "");
    for (const Edit& e : edits()) {
        SCOPED_TRACE(e.kind);
        EXPECT_EQ(IsUnsentEdit(*e.panel, e.control), 0);
        EXPECT_FALSE(framed(*e.panel, e.control));
        EXPECT_EQ(dumped(*e.panel, e.name)["unsent"], QJsonValue(false));
    }
}

// The edits pile up across two panels without a Send between them, so the count must rise 1, 2, 3,
// 4 while the pages change.
TEST_F(UnsentEdits, AnEditIsMarkedAndCountedUntilSendSendsIt) {
    int count = 0;
    for (const Edit& e : edits()) {
        SCOPED_TRACE(e.kind);
        edit(e);
        ++count;
        EXPECT_EQ(IsUnsentEdit(*e.panel, e.control), 1);
        EXPECT_TRUE(framed(*e.panel, e.control));
        EXPECT_EQ(dumped(*e.panel, e.name)["unsent"], QJsonValue(true));
        EXPECT_EQ(CountUnsentEdits(), count);
        EXPECT_EQ(ctrlText(pHandle, PANEL_TEXTUnsent), UnsentCountText(count));
    }
    EXPECT_EQ(ctrlText(pHandle, PANEL_TEXTUnsent), "4 changes not sent");
    press(PANEL_BTNSend);
    EXPECT_EQ(sensor().ram(0)[0], 703); // the laser power reached the sensor
    EXPECT_EQ(CountUnsentEdits(), 0);
    EXPECT_EQ(ctrlText(pHandle, PANEL_TEXTUnsent), "");
    for (const Edit& e : edits()) {
        SCOPED_TRACE(e.kind);
        EXPECT_FALSE(framed(*e.panel, e.control));
        EXPECT_EQ(dumped(*e.panel, e.name)["unsent"], QJsonValue(false));
    }
}

TEST_F(UnsentEdits, GetReplacesTheEditsWithWhatTheSensorHolds) {
    for (const Edit& e : edits()) {
        SCOPED_TRACE(e.kind);
        // Read before the edit, when the control still holds what the connect read, so it stands
        // for the sensor's value.
        const int sensorValue = ctrlInt(*e.panel, e.control);
        edit(e);
        ASSERT_EQ(IsUnsentEdit(*e.panel, e.control), 1);
        press(PANEL_BTNGet);
        EXPECT_EQ(ctrlInt(*e.panel, e.control), sensorValue);
        EXPECT_EQ(IsUnsentEdit(*e.panel, e.control), 0);
        // Zero on each pass, because Get has already replaced the edit of the pass before.
        EXPECT_EQ(CountUnsentEdits(), 0);
    }
}

TEST_F(UnsentEdits, AnEditTakenBackIsNoLongerMarked) {
    for (const Edit& e : edits()) {
        SCOPED_TRACE(e.kind);
        const int sensorValue = ctrlInt(*e.panel, e.control);
        edit(e);
        ASSERT_EQ(IsUnsentEdit(*e.panel, e.control), 1);
        // Putting the old value back from code is enough to lift the mark; neither Send nor Get is
        // pressed.
        SetCtrlVal(*e.panel, e.control, sensorValue);
        EXPECT_EQ(IsUnsentEdit(*e.panel, e.control), 0);
    }
}

// Nothing went out: the edit is still not in the sensor.
TEST_F(UnsentEdits, ASendThatCannotGoOutLeavesTheMarks) {
    const Edit& box = edits()[0];
    edit(box);
    platform::SimDetachAll(); // the sensor is gone: nothing goes out
    press(PANEL_BTNSend);
    EXPECT_EQ(IsUnsentEdit(*box.panel, box.control), 1);
    // Also covers the singular, where the four edits above give "4 changes".
    EXPECT_EQ(ctrlText(pHandle, PANEL_TEXTUnsent), "1 change not sent");
}
