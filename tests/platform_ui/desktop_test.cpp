// Clicks by name, the About box's text and the sensor text it shows.
#include <QCheckBox>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include "platform/com.h"
#include "platform/desktop.h"
#include "platform/runtime.h"
#include "platform/ui_popups.h"
#include "ui_fixture.h"

using namespace uitest;

namespace {

class ClickByName : public UiTest {
  protected:
    // The base fixture is set up before the main panel is shown, and main_ keeps the panel's
    // number, which the tests pass to the platform calls.
    void SetUp() override {
        UiTest::SetUp();
        main_ = showMain();
    }
    int main_ = 0;
};

struct ByNameCase {
    const char* name;
    int control;
    std::vector<int> expected;
};

class ClickByNameCases : public ClickByName, public ::testing::WithParamInterface<ByNameCase> {};

// The same press and release as a person's click, so the same events in the same order as
// the scripted `click`, and the same value changes.
TEST_P(ClickByNameCases, GivesTheEventsOfAPersonsClick) {
    const ByNameCase& c = GetParam();
    int before = 0;
    GetCtrlVal(main_, c.control, &before);
    EXPECT_TRUE(platform::ClickControl(main_, c.name));
    EXPECT_EQ(eventsOf(main_, c.control), c.expected) << c.name;
    int after = 0;
    GetCtrlVal(main_, c.control, &after);
    // The expected events tell which kind of control it is: three of them include
    // EVENT_VAL_CHANGED, so the value must flip, while two leave it alone. A toggle at 0 before
    // the click must read 1 - 0 = 1 after it. A control with values other than 0 and 1 would need
    // another rule here.
    const bool toggles = c.expected.size() == 3;
    EXPECT_EQ(after, toggles ? 1 - before : before) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ClickByNameCases,
    ::testing::Values(
        ByNameCase{"BTNGo", BTNGo, {EVENT_LEFT_CLICK, EVENT_COMMIT}},
        ByNameCase{"TOGGBTN_A", TOGGBTN_A, {EVENT_LEFT_CLICK, EVENT_VAL_CHANGED, EVENT_COMMIT}},
        ByNameCase{"SWITCHMode", SWITCHMode, {EVENT_LEFT_CLICK, EVENT_VAL_CHANGED, EVENT_COMMIT}},
        ByNameCase{"CheckStep", CheckStep, {EVENT_LEFT_CLICK, EVENT_VAL_CHANGED, EVENT_COMMIT}},
        ByNameCase{"BTNStop", BTNStop, {EVENT_LEFT_CLICK, EVENT_COMMIT}}));

TEST_F(ClickByName, ReachesNothingDimmedHiddenAbsentOrBehindADialog) {
    EXPECT_FALSE(platform::ClickControl(main_, "BTNDimmed"));
    EXPECT_FALSE(platform::ClickControl(main_, "NoSuchControl"));
    SetCtrlAttribute(main_, BTNGo, ATTR_VISIBLE, 0);
    EXPECT_FALSE(platform::ClickControl(main_, "BTNGo"));
    EXPECT_TRUE(eventsOf(main_, BTNDimmed).empty());
    EXPECT_TRUE(eventsOf(main_, BTNGo).empty());

    // Starts as true, so that the false expected below also proves that the timer's function ran.
    // ConfirmPopup holds the test until it is answered, so the function first tries the click
    // behind the open dialog and then answers it; without that answer the test would not go on.
    bool clicked = true;
    QTimer::singleShot(0, [&] {
        clicked = platform::ClickControl(main_, "TOGGBTN_A");
        platform::answerOpenPopup(false);
    });
    ConfirmPopup("Question", "Sure?");
    EXPECT_FALSE(clicked);
    EXPECT_TRUE(eventsOf(main_, TOGGBTN_A).empty());
}

class AboutBox : public UiTest {
  protected:
    void SetUp() override {
        UiTest::SetUp();
        platform::UseSimulatedBackend();
    }
    // The choice of backend holds for the whole process, so it is put back here before the base
    // fixture is torn down; otherwise later tests would run on the simulated clock.
    void TearDown() override {
        platform::UseRealBackend();
        UiTest::TearDown();
    }
};

TEST_F(AboutBox, NamesTheVersionTheLicenceAndTheConnectedSensor) {
    const int main = showMain();
    platform::InstallMainWindowCommands(main, "KORVANT-Scope", "Version 3.01");
    // The blanks around the text must be gone in the box, while the tags inside it must show as
    // typed. That is why the text format is checked too: rich text would turn <b>x</b> into a bold
    // x.
    platform::NoteSensorFirmwareText(1, "  KORVANT LS-3 V3.21 <b>x</b>  ");
    platform::ShowAboutBox(main);
    // The box is found as a child of the main panel's widget, and while it is still open, so
    // ShowAboutBox has to return without waiting for it to be closed.
    auto* box = platform::panelWidget(main)->findChild<QMessageBox*>();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->windowTitle(), "About KORVANT-Scope");
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    const QString text = box->text();
    EXPECT_TRUE(text.startsWith("KORVANT-Scope Version 3.01\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("Licence: GPL-3.0-or-later")) << text.toStdString();
    EXPECT_TRUE(text.contains("Connected sensor: KORVANT LS-3 V3.21 <b>x</b>\n"))
        << text.toStdString();
    box->close();
}

TEST_F(AboutBox, ForgetsTheSensorWhenItsPortCloses) {
    // The text belongs to port 2: closing port 1 must leave it, and closing port 2 must empty it
    // and bring the "none" wording back into the About text.
    platform::NoteSensorFirmwareText(2, "KORVANT LS-3");
    CloseCom(1);
    EXPECT_EQ(platform::SensorFirmwareText(), "KORVANT LS-3");
    CloseCom(2);
    EXPECT_EQ(platform::SensorFirmwareText(), "");
    EXPECT_NE(platform::AboutText().find("Connected sensor: none (no firmware text read)"),
              std::string::npos);
}

} // namespace
