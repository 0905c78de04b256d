/*
 * Checks the life of a panel: loading and its error codes, handles and names, showing, placing,
 * closing and discarding. The tests call the panel functions and compare their results with the
 * state of the Qt widgets behind the handles. Callbacks have to be registered before LoadPanel,
 * and a discarded handle is answered with UIE_BAD_PANEL.
 */
#include <QFile>
#include <QWindow>
#include <filesystem>

#include "platform/runtime.h"
#include "ui_fixture.h"

using namespace uitest;

namespace {

struct LoadCase {
    const char* what;
    std::string file;
    int resourceId;
    int expected;
};

// Each row is one faulty load with the code it must return.
class PanelLoadErrors : public UiTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(PanelLoadErrors, ReturnTheCodeForTheFault) {
    const LoadCase& c = GetParam();
    EXPECT_EQ(LoadPanel(0, c.file.c_str(), c.resourceId), c.expected) << c.what;
    // A failed load must leave no half-built panel in the handle list.
    EXPECT_TRUE(platform::panelHandles().isEmpty());
}

// The codes follow how far the load gets: -1 when the file cannot be read, -2 when its content is
// no usable ui file, -3 when the file is good but has no panel with that id, such as 9 in
// panels.ui.
INSTANTIATE_TEST_SUITE_P(
    Cases, PanelLoadErrors,
    ::testing::Values(LoadCase{"missing file", fixture("absent.ui"), 1, -1},
                      LoadCase{"a directory", fixture(""), 1, -1},
                      LoadCase{"broken XML", fixture("broken.ui"), 1, -2},
                      LoadCase{"XML that is no ui file", fixture("not_ui.xml"), 1, -2},
                      LoadCase{"ui file without panels", fixture("no_panels.ui"), 1, -2},
                      LoadCase{"no such resource id", fixture("panels.ui"), 9, -3}));

class Panels : public UiTest {};

TEST_F(Panels, HandlesCountFromOneInLoadOrder) {
    const int main = LoadPanel(0, fixture("panels.ui").c_str(), kMainResource);
    const int sub = LoadPanel(main, fixture("panels.ui").c_str(), kSubResource);
    // Handles are numbered by load order and not by resource id; here the two happen to agree.
    EXPECT_EQ(main, 1);
    EXPECT_EQ(sub, 2);
    EXPECT_EQ(platform::panelHandles(), (QList<int>{1, 2}));
    EXPECT_EQ(platform::panelHandleByName("SUB"), 2);
    EXPECT_EQ(platform::ctrlIdByName(main, "NEDITCount"), NEDITCount);
    EXPECT_EQ(platform::ctrlIdByName(main, "lblCount"), -1); // no control number
}

TEST_F(Panels, ARelativeFileNameIsTakenFromTheProgramDirectory) {
    const std::string dir = testpaths::tempDir();
    // copy_file throws if the target already exists, so the directory must not yet hold a copy.ui.
    std::filesystem::copy_file(fixture("panels.ui"), dir + "/copy.ui");
    platform::SetProgramDirectory(dir);
    const int h = LoadPanel(0, "copy.ui", kMainResource);
    platform::SetProgramDirectory("");
    EXPECT_GT(h, 0);
}

TEST_F(Panels, ATopLevelPanelIsAHiddenFixedSizeWindowUntilDisplayed) {
    const int h = LoadPanel(0, fixture("panels.ui").c_str(), kMainResource);
    QWidget* w = platform::panelWidget(h);
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isWindow());
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(w->windowTitle(), "Fixture main");
    // Equal minimum and maximum sizes are how Qt keeps a window from being resized.
    EXPECT_EQ(w->minimumSize(), QSize(500, 400));
    EXPECT_EQ(w->maximumSize(), QSize(500, 400));
    EXPECT_EQ(platform::topLevelPanelWidget(), w);

    // Starts at -1, so the check for 0 proves that the call wrote a value.
    int visible = -1;
    GetPanelAttribute(h, ATTR_PANEL_VISIBLE, &visible);
    EXPECT_EQ(visible, 0);
    EXPECT_EQ(DisplayPanel(h), 0);
    EXPECT_TRUE(w->isVisible());
    GetPanelAttribute(h, ATTR_PANEL_VISIBLE, &visible);
    EXPECT_EQ(visible, 1);
    EXPECT_EQ(HidePanel(h), 0);
    EXPECT_FALSE(w->isVisible());
}

TEST_F(Panels, AChildPanelSitsInItsParentWhereTheFileAndThePositionSay) {
    const int main = LoadPanel(0, fixture("panels.ui").c_str(), kMainResource);
    const int sub = LoadPanel(main, fixture("panels.ui").c_str(), kSubResource);
    QWidget* s = platform::panelWidget(sub);
    EXPECT_EQ(s->parentWidget(), platform::panelWidget(main));
    // isVisible would be false anyway while the parent is hidden; isHidden tells that the child
    // itself has not been shown.
    EXPECT_TRUE(s->isHidden());
    int left = 0, top = 0;
    GetPanelAttribute(sub, ATTR_PANEL_LEFT, &left);
    GetPanelAttribute(sub, ATTR_PANEL_TOP, &top);
    EXPECT_EQ(QPoint(left, top), QPoint(250, 200));

    // The position counts from the parent's corner, so the new left and top appear unchanged in
    // pos().
    EXPECT_EQ(SetPanelAttribute(sub, ATTR_PANEL_LEFT, 8), 0);
    EXPECT_EQ(SetPanelAttribute(sub, ATTR_PANEL_TOP, 105), 0);
    EXPECT_EQ(s->pos(), QPoint(8, 105));
    // The parent goes first: a child is visible to Qt only when its parents are shown too.
    DisplayPanel(main);
    DisplayPanel(sub);
    EXPECT_TRUE(s->isVisible());
    // This attribute can be read but not set; showing and hiding go through DisplayPanel and
    // HidePanel.
    EXPECT_EQ(SetPanelAttribute(sub, ATTR_PANEL_VISIBLE, 0), UIE_BAD_ATTRIBUTE);
}

TEST_F(Panels, DiscardingAParentDiscardsItsChildren) {
    const int main = LoadPanel(0, fixture("panels.ui").c_str(), kMainResource);
    const int sub = LoadPanel(main, fixture("panels.ui").c_str(), kSubResource);
    // A QPointer turns null when its widget is destroyed, so the check after DiscardPanel proves
    // that the widget is gone at once and not merely forgotten.
    QPointer<QWidget> w = platform::panelWidget(main);
    EXPECT_EQ(DiscardPanel(main), 0);
    EXPECT_TRUE(w.isNull());
    EXPECT_EQ(platform::panelWidget(sub), nullptr);
    EXPECT_EQ(DisplayPanel(sub), UIE_BAD_PANEL);
    // Discarding twice is reported as an error and does no harm.
    EXPECT_EQ(DiscardPanel(main), UIE_BAD_PANEL);
    // The next load starts counting again.
    EXPECT_EQ(LoadPanel(0, fixture("panels.ui").c_str(), kMainResource), 1);
}

TEST_F(Panels, TheCloseButtonSendsCloseToThePanelCallbackAndLeavesTheWindowOpen) {
    const int h = showMain();
    QWidget* w = platform::panelWidget(h);
    // The native window exists once the panel has been shown. Closing it takes the same way
    // through Qt as the window's close button.
    ASSERT_NE(w->windowHandle(), nullptr);
    w->windowHandle()->close();
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0].panel, h);
    EXPECT_EQ(recorded[0].control, 0);
    EXPECT_EQ(recorded[0].event, EVENT_CLOSE);
    // The close is only reported. Whether the panel goes away is up to the callback, which here
    // just records.
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(platform::panelWidget(h), w);
}

// Discards the panel while its window is still handling the close event.
int discardOnClose(int panel, int event, void*, int, int) {
    if (event == EVENT_CLOSE) DiscardPanel(panel);
    return 0;
}

TEST_F(Panels, ACloseCallbackMayDiscardItsOwnPanel) {
    // showMain is not used here, since it would register recordPanel under this name before
    // loading.
    RegisterPanelCallback("CC_MAIN", discardOnClose);
    const int h = LoadPanel(0, fixture("panels.ui").c_str(), kMainResource);
    DisplayPanel(h);
    QPointer<QWidget> w = platform::panelWidget(h);
    w->windowHandle()->close();
    EXPECT_EQ(platform::panelWidget(h), nullptr);
    // The handle is gone at once, but the widget may live on until its close handler has returned.
    // No event loop runs in the test, so the pending deletion is carried out by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(w.isNull());
}

TEST_F(Panels, CallbacksAreBoundByNameWhenThePanelIsLoaded) {
    RegisterCtrlCallback("CC_BTNGo", recordCtrl);
    const int h = LoadPanel(0, fixture("panels.ui").c_str(), kMainResource);
    RegisterCtrlCallback("CC_BTNLoop", recordCtrl); // too late for this panel
    DisplayPanel(h);
    platform::fireCtrlEvent(h, BTNGo, EVENT_COMMIT, 4, 5);
    // An event for a control without a bound callback is dropped, so one record remains, with the
    // data values 4 and 5 passed on unchanged.
    platform::fireCtrlEvent(h, BTNLoop, EVENT_COMMIT);
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0].control, BTNGo);
    EXPECT_EQ(recorded[0].data1, 4);
    EXPECT_EQ(recorded[0].data2, 5);
}

} // namespace
