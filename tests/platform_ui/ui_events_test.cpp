/*
 * Plays a person's mouse and keyboard input on the fixture's main panel and checks which events
 * reach the control callbacks, in which order and with what value left behind. Input goes through
 * QTest or hand-made Qt events to the real widgets, the callbacks append to the shared list
 * recorded, and the tests read that list back for one control at a time. Most tests use the panel
 * that SetUp loads and shows. The two that need their own callback discard that panel, register
 * the callback and load again, because names are bound at load time.
 */
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMouseEvent>
#include <QRadioButton>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionSlider>
#include <QTest>

#include "ui_fixture.h"

using namespace uitest;

namespace {

class PersonEvents : public UiTest {
  protected:
    void SetUp() override {
        UiTest::SetUp();
        main_ = showMain();
    }

    // Where a person presses a check box or radio button: on its indicator.
    static QPoint pressPoint(QWidget* w) {
        // The middle of a wide check box with a short text can lie outside the area that reacts to
        // a press, so the style is asked where the indicator is. Other widgets are pressed in
        // their centre.
        QStyleOptionButton opt;
        opt.initFrom(w);
        if (qobject_cast<QCheckBox*>(w))
            return w->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &opt, w).center();
        if (qobject_cast<QRadioButton*>(w))
            return w->style()->subElementRect(QStyle::SE_RadioButtonIndicator, &opt, w).center();
        return w->rect().center();
    }

    void click(int control) {
        QWidget* w = widget(main_, control);
        QTest::mouseClick(w, Qt::LeftButton, {}, pressPoint(w));
    }

    // A click can also move the focus, so focus events are left out here and the expected lists
    // need not name them.
    std::vector<int> events(int control) const { return eventsOf(main_, control); }

    // Fits controls whose value is an int; the tests of NEDITGain read a double themselves. The
    // start value -1 keeps a read that writes nothing from looking like 0 or 1.
    int value(int control) const {
        int v = -1;
        GetCtrlVal(main_, control, &v);
        return v;
    }

    int main_ = 0;
};

// The sequences expected from one full click, first for a control that keeps its value, then for
// one whose value changes.
const std::vector<int> kPressCommit{EVENT_LEFT_CLICK, EVENT_COMMIT};
const std::vector<int> kPressChangeCommit{EVENT_LEFT_CLICK, EVENT_VAL_CHANGED, EVENT_COMMIT};

// One row of the click table. The rows fill the fields by position, so their order here matters;
// what is printed when a check fails.
struct ClickCase {
    const char* what;
    int control;
    std::vector<int> expected;
    int valueAfter;
};

// Each row runs as its own test with a newly loaded panel, so a value changed by one click does
// not reach the next row. The expected 1 relies on the control being off in the ui file.
class Clicks : public PersonEvents, public ::testing::WithParamInterface<ClickCase> {};

TEST_P(Clicks, GiveTheEventsOfTheWidgetKind) {
    const ClickCase& c = GetParam();
    click(c.control);
    EXPECT_EQ(events(c.control), c.expected) << c.what;
    EXPECT_EQ(value(c.control), c.valueAfter) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Table, Clicks,
    ::testing::Values(ClickCase{"push button", BTNGo, kPressCommit, 0},
                      ClickCase{"toggle button", TOGGBTN_A, kPressChangeCommit, 1},
                      ClickCase{"binary switch", SWITCHMode, kPressChangeCommit, 1},
                      ClickCase{"check box", CheckStep, kPressChangeCommit, 1},
                      ClickCase{"radio button", RBTOne, kPressChangeCommit, 1}));

TEST_F(PersonEvents, ARadioButtonThatIsOnCanBeSwitchedOffByAPerson) {
    // Setting the value from code must add no events: the list checked below holds the three of
    // the click alone.
    SetCtrlVal(main_, RBTOne, 1);
    click(RBTOne);
    EXPECT_EQ(value(RBTOne), 0);
    EXPECT_EQ(events(RBTOne), kPressChangeCommit);
}

TEST_F(PersonEvents, TheLeftClickArrivesBeforeTheWidgetActs) {
    // The press handler sees the toggle as it was before the click.
    SetCtrlVal(main_, TOGGBTN_A, 0);
    QWidget* w = widget(main_, TOGGBTN_A);
    // Press and release are sent apart, since the state between them is what counts. After the
    // press there is one event and the value is still 0; the release turns it to 1.
    QTest::mousePress(w, Qt::LeftButton, {}, w->rect().center());
    ASSERT_EQ(events(TOGGBTN_A), std::vector<int>{EVENT_LEFT_CLICK});
    EXPECT_EQ(value(TOGGBTN_A), 0);
    QTest::mouseRelease(w, Qt::LeftButton, {}, w->rect().center());
    EXPECT_EQ(value(TOGGBTN_A), 1);
}

TEST_F(PersonEvents, TheLeftClickCarriesThePanelPosition) {
    QWidget* w = widget(main_, BTNGo);
    QTest::mousePress(w, Qt::LeftButton, {}, QPoint(5, 6));
    QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(5, 6));
    ASSERT_FALSE(recorded.empty());
    // The press is given in the button's own coordinates but reported in those of the panel, so
    // the point is mapped before comparing.
    const QPoint inPanel = w->mapTo(platform::panelWidget(main_), QPoint(5, 6));
    EXPECT_EQ(recorded.front().event, EVENT_LEFT_CLICK);
    // The vertical position comes first, in data1, and the horizontal one second, in data2.
    EXPECT_EQ(recorded.front().data1, inPanel.y());
    EXPECT_EQ(recorded.front().data2, inPanel.x());
}

TEST_F(PersonEvents, APressThatTravelsUpFromAnInnerWidgetIsOneLeftClick) {
    // The chart's view lies inside the graph control and lets presses pass to it.
    QWidget* graph = widget(main_, GRAPHPlot);
    // childAt gives the innermost child at that point, or null when there is none, hence the check
    // before pressing.
    QWidget* inner = graph->childAt(graph->rect().center());
    ASSERT_NE(inner, nullptr);
    QTest::mouseClick(inner, Qt::LeftButton, {}, inner->rect().center());
    // The press may pass several widgets on its way up to the graph, yet the control must report
    // it once.
    EXPECT_EQ(events(GRAPHPlot), std::vector<int>{EVENT_LEFT_CLICK});
}

TEST_F(PersonEvents, EveryPressIsALeftClickEvenWithTheSameTimeStamp) {
    QWidget* w = widget(main_, BTNGo);
    for (int i = 0; i < 2; ++i) {
        // Events built by hand keep the default time stamp, so both presses carry the same one.
        // Telling repeated presses apart by time alone would lose the second click.
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), w->mapToGlobal(QPointF(5, 5)),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        // The button that caused the release is the left one, but no button is held any more,
        // hence NoButton for the state.
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 5),
                            w->mapToGlobal(QPointF(5, 5)), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(w, &press);
        QApplication::sendEvent(w, &release);
    }
    EXPECT_EQ(events(BTNGo),
              (std::vector<int>{EVENT_LEFT_CLICK, EVENT_COMMIT, EVENT_LEFT_CLICK, EVENT_COMMIT}));
}

TEST_F(PersonEvents, ARightClickIsNoLeftClick) {
    QWidget* w = widget(main_, BTNGo);
    QTest::mouseClick(w, Qt::RightButton);
    EXPECT_TRUE(events(BTNGo).empty());
}

TEST_F(PersonEvents, ADimmedControlGivesNoEvents) {
    // BTNDimmed is clicked as the ui file leaves it, while BTNGo is dimmed at run time; both must
    // stay silent.
    click(BTNDimmed);
    SetCtrlAttribute(main_, BTNGo, ATTR_DIMMED, 1);
    click(BTNGo);
    EXPECT_TRUE(events(BTNDimmed).empty());
    EXPECT_TRUE(events(BTNGo).empty());
}

TEST_F(PersonEvents, TypingANumberAndEnterChangesAndCommits) {
    auto* box = static_cast<QAbstractSpinBox*>(widget(main_, NEDITCount));
    // The spin box does not give public access to its line edit, so it is looked up as a child. A
    // press there must still count as a click on the whole control.
    QLineEdit* edit = box->findChild<QLineEdit*>();
    QTest::mouseClick(edit, Qt::LeftButton, {}, edit->rect().center());
    // With the old number selected, the typed digits replace it, so the result is exactly 1234.
    box->selectAll();
    QTest::keyClicks(box, "1234");
    EXPECT_EQ(events(NEDITCount), std::vector<int>{EVENT_LEFT_CLICK}); // not while typing
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_EQ(events(NEDITCount), kPressChangeCommit);
    EXPECT_EQ(value(NEDITCount), 1234);
}

TEST_F(PersonEvents, EnterWithoutAChangeGivesNoEvents) {
    auto* box = static_cast<QAbstractSpinBox*>(widget(main_, NEDITCount));
    // Focus is set directly and not by a click, so no EVENT_LEFT_CLICK gets into the list.
    box->setFocus();
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_TRUE(events(NEDITCount).empty());
}

TEST_F(PersonEvents, AnArrowStepChangesAndCommitsAtOnce) {
    auto* box = static_cast<QAbstractSpinBox*>(widget(main_, NEDITGain));
    box->setFocus();
    // Unlike typed digits, an arrow step needs no Enter. The expected 2.5 depends on the start
    // value and step in the ui file.
    QTest::keyClick(box, Qt::Key_Up);
    EXPECT_EQ(events(NEDITGain), (std::vector<int>{EVENT_VAL_CHANGED, EVENT_COMMIT}));
    double v = 0;
    GetCtrlVal(main_, NEDITGain, &v);
    EXPECT_DOUBLE_EQ(v, 2.5);
}

TEST_F(PersonEvents, LeavingASpinBoxWithANewValueCommitsIt) {
    auto* box = static_cast<QAbstractSpinBox*>(widget(main_, NEDITCount));
    box->setFocus();
    box->selectAll();
    QTest::keyClicks(box, "66");
    // Moving the focus to another control ends the edit as Enter would. The focus events
    // themselves are filtered out by events().
    widget(main_, BTNGo)->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(events(NEDITCount), (std::vector<int>{EVENT_VAL_CHANGED, EVENT_COMMIT}));
    EXPECT_EQ(value(NEDITCount), 66);
}

TEST_F(PersonEvents, ATypedValueOutsideTheRangeIsBroughtIntoIt) {
    auto* box = static_cast<QAbstractSpinBox*>(widget(main_, NEDITGain));
    box->setFocus();
    box->selectAll();
    // The keys spell -99, below the lower limit of -10. The checks ask only for a result from -10
    // to 10, so refusing a key and correcting the number at the end are both accepted.
    QTest::keyClicks(box, "-");
    QTest::keyClicks(box, "99");
    QTest::keyClick(box, Qt::Key_Return);
    double v = 0;
    GetCtrlVal(main_, NEDITGain, &v);
    EXPECT_GE(v, -10.0);
    EXPECT_LE(v, 10.0);
}

TEST_F(PersonEvents, ChoosingAComboItemChangesAndCommits) {
    QWidget* box = widget(main_, DROPMode);
    box->setFocus();
    QTest::keyClick(box, Qt::Key_Down);
    EXPECT_EQ(events(DROPMode), (std::vector<int>{EVENT_VAL_CHANGED, EVENT_COMMIT}));
    // The 2 depends on which item the ui file selects at the start.
    EXPECT_EQ(value(DROPMode), 2);
}

TEST_F(PersonEvents, ASliderKeyStepChangesAndCommits) {
    QWidget* slider = widget(main_, SLIDELevel);
    slider->setFocus();
    QTest::keyClick(slider, Qt::Key_Right);
    EXPECT_EQ(events(SLIDELevel), (std::vector<int>{EVENT_VAL_CHANGED, EVENT_COMMIT}));
    // One key step from the start value of 50, which the drag test below also relies on.
    EXPECT_EQ(value(SLIDELevel), 51);
}

TEST_F(PersonEvents, DraggingASliderChangesWhileMovingAndCommitsOnRelease) {
    auto* slider = static_cast<QSlider*>(widget(main_, SLIDELevel));
    // QSlider's own way of filling this option is protected, so the fields are set by hand. Range
    // and position must match the slider, or the computed handle lies elsewhere and the press
    // misses it.
    QStyleOptionSlider opt;
    opt.initFrom(slider);
    opt.orientation = slider->orientation();
    opt.minimum = slider->minimum();
    opt.maximum = slider->maximum();
    opt.sliderPosition = slider->sliderPosition();
    opt.sliderValue = slider->value();
    const QPoint handle =
        slider->style()
            ->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, slider)
            .center();
    QTest::mousePress(slider, Qt::LeftButton, {}, handle);
    QTest::mouseMove(slider, handle + QPoint(40, 0));
    QTest::mouseMove(slider, handle + QPoint(80, 0));
    // Copied before the release, so a commit sent too early would show up here among the changes.
    const std::vector<int> moving = events(SLIDELevel);
    QTest::mouseRelease(slider, Qt::LeftButton, {}, handle + QPoint(80, 0));
    const std::vector<int> all = events(SLIDELevel);

    // At least the click and one change. The exact number of changes is left open, as is the final
    // value beyond being above 50.
    ASSERT_GE(moving.size(), 2u);
    EXPECT_EQ(moving.front(), EVENT_LEFT_CLICK);
    for (std::size_t i = 1; i < moving.size(); ++i) EXPECT_EQ(moving[i], EVENT_VAL_CHANGED);
    EXPECT_EQ(all.back(), EVENT_COMMIT);
    EXPECT_GT(value(SLIDELevel), 50);
}

TEST_F(PersonEvents, FocusMovesGiveLostThenGotFocus) {
    // Focus events need an active window, which showMain takes care of. It also empties the list
    // afterwards, so focus given while showing the panel is not counted.
    widget(main_, NEDITCount)->setFocus(Qt::TabFocusReason);
    widget(main_, BTNGo)->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(eventsOf(main_, NEDITCount, true),
              (std::vector<int>{EVENT_GOT_FOCUS, EVENT_LOST_FOCUS}));
    EXPECT_EQ(eventsOf(main_, BTNGo, true), std::vector<int>{EVENT_GOT_FOCUS});
}

// Records first and sets the value second, so any event caused by the correction would stand
// behind the commit in the list.
int setsValueOnCommit(int panel, int control, int event, void*, int, int) {
    recorded.push_back({panel, control, event, 0, 0});
    if (event == EVENT_COMMIT) SetCtrlVal(panel, control, 1); // put the edge back
    return 0;
}

TEST_F(PersonEvents, ACallbackThatCorrectsItsOwnValueStartsNoNewEvents) {
    // The panel from SetUp is already bound to recordCtrl. Registering another function has no
    // effect on it, so the panel is discarded and loaded anew after the registration.
    DiscardPanel(main_);
    recorded.clear();
    RegisterCtrlCallback("CC_NEDITCount", setsValueOnCommit);
    main_ = LoadPanel(0, fixture("panels.ui").c_str(), kMainResource);
    DisplayPanel(main_);
    QApplication::setActiveWindow(platform::panelWidget(main_));
    auto* box = static_cast<QAbstractSpinBox*>(widget(main_, NEDITCount));
    box->setFocus();
    box->selectAll();
    QTest::keyClicks(box, "0");
    QTest::keyClick(box, Qt::Key_Return);
    // The typed 0 gives one change and one commit; the callback then puts back 1, and no second
    // pair may follow.
    EXPECT_EQ(events(NEDITCount), (std::vector<int>{EVENT_VAL_CHANGED, EVENT_COMMIT}));
    EXPECT_EQ(value(NEDITCount), 1);
}

// A nested loop inside a callback: a second person's click runs inside the first.
int nestedPanel = 0;
// Kept outside the test because a callback is a plain function and cannot capture locals. The test
// resets both counters before use.
int nestedDepth = 0;
int maxNestedDepth = 0;

int nestingCallback(int panel, int control, int event, void*, int, int) {
    recorded.push_back({panel, control, event, 0, 0});
    // Both buttons share this callback, but only the commit of BTNLoop goes on to the nested part.
    // The inner click on BTNGo is recorded and returns here.
    if (event != EVENT_COMMIT || control != BTNLoop) return 0;
    ++nestedDepth;
    maxNestedDepth = std::max(maxNestedDepth, nestedDepth);
    QWidget* go = platform::ctrlWidget(nestedPanel, BTNGo);
    // Queued, so the click does not run inside this call but when processEvents handles it below,
    // while this callback is still on the stack.
    QMetaObject::invokeMethod(
        go, [go] { QTest::mouseClick(go, Qt::LeftButton); }, Qt::QueuedConnection);
    // A fixed number of rounds, so the callback ends even if the click does not arrive.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    --nestedDepth;
    return 0;
}

TEST_F(PersonEvents, CallbacksRunNestedInsideALongCallback) {
    DiscardPanel(main_);
    recorded.clear();
    nestedDepth = maxNestedDepth = 0;
    RegisterCtrlCallback("CC_BTNLoop", nestingCallback);
    RegisterCtrlCallback("CC_BTNGo", nestingCallback);
    main_ = nestedPanel = LoadPanel(0, fixture("panels.ui").c_str(), kMainResource);
    DisplayPanel(main_);
    click(BTNLoop);
    // The outer callback raises the depth from 0 to 1. The click on BTNGo leaves before the
    // counter, so 1 is the highest value, and 0 at the end shows that the outer call finished.
    EXPECT_EQ(maxNestedDepth, 1);
    EXPECT_EQ(events(BTNGo), kPressCommit);
    EXPECT_EQ(events(BTNLoop), kPressCommit);
    EXPECT_EQ(nestedDepth, 0);
}

} // namespace
