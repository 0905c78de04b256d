/*
 * Calls the panel functions, SetCtrlVal, GetCtrlVal, SetCtrlAttribute and their relatives, on a
 * shown main panel, and compares their return codes and the values read back with the state of the
 * Qt widgets behind them. The Controls fixture shows the panel before each test and keeps its
 * handle in main_; widget() leads from a handle and a control number to the QWidget. Two tables,
 * integer values and colours, run as parameterized suites and the other tests stand alone. Program
 * directory, data directory and status history live outside the panel, so tests that touch them
 * reset them or count from a mark. The last test counts paint events through an event filter.
 */
#include <QAbstractButton>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QSpinBox>
#include <QTest>
#include <climits>
#include <cstring>

#include "platform/binary_switch.h"
#include "platform/runtime.h"
#include "platform/ui_lists.h"
#include "ui_fixture.h"

using namespace uitest;

namespace {

class Controls : public UiTest {
  protected:
    // GoogleTest calls just the most derived SetUp, so the base's preparation would be skipped
    // without the explicit call; it has to come before the panel is shown.
    void SetUp() override {
        UiTest::SetUp();
        main_ = showMain();
    }
    // Handle of the panel shown for the running test. GoogleTest builds a new fixture object for
    // each test, so the handle is not carried from one test to the next.
    int main_ = 0;
};

// ---- values ------------------------------------------------------------------------------------

struct IntCase {
    // Printed with a failing check, because the generated test names carry the row's index and not
    // its meaning.
    const char* what;
    int control;
    // What the program writes; it differs from the expected value where the control clamps, or
    // reduces a number to on or off.
    int set;
    int expected; // read back as int
};

// Each row is a test of its own with a fresh SetUp, so a row does not depend on the value an
// earlier row left in the same control.
class IntValues : public Controls, public ::testing::WithParamInterface<IntCase> {};

TEST_P(IntValues, ReadBackAsTheControlHoldsThem) {
    const IntCase& c = GetParam();
    EXPECT_EQ(SetCtrlVal(main_, c.control, c.set), 0) << c.what;
    // No row expects INT_MIN, so a getter that returned 0 without writing its result would fail
    // the comparison below.
    int got = INT_MIN;
    EXPECT_EQ(GetCtrlVal(main_, c.control, &got), 0) << c.what;
    EXPECT_EQ(got, c.expected) << c.what;
}

// The rows fix the ranges: NEDITCount turns 5000 into 2000 and -3 into 0, and SLIDELevel raises 5
// to 10, all with return code 0. DROPMode holds three items and counts its values from 1, so the
// value 3 is the item at index 2.
INSTANTIATE_TEST_SUITE_P(
    Table, IntValues,
    ::testing::Values(IntCase{"spin box in range", NEDITCount, 1234, 1234},
                      IntCase{"spin box above its range", NEDITCount, 5000, 2000},
                      IntCase{"spin box below its range", NEDITCount, -3, 0},
                      IntCase{"double spin box rounds for an int reader", NEDITGain, 3, 3},
                      IntCase{"switch on", SWITCHMode, 1, 1},
                      IntCase{"switch: any non-zero is on", SWITCHMode, 7, 1},
                      IntCase{"toggle button down", TOGGBTN_A, 1, 1},
                      IntCase{"check box", CheckStep, 1, 1},
                      IntCase{"radio button off", RBTOne, 0, 0},
                      IntCase{"combo box value is index plus base", DROPMode, 3, 3},
                      IntCase{"slider", SLIDELevel, 400, 400},
                      IntCase{"slider clamps", SLIDELevel, 5, 10},
                      IntCase{"text message shows the number", TEXTNote, 42, 42}));

// Unlike a spin box, a combo box does not clamp. The valid values are 1 to 3, so 0 and 4 lie just
// outside either end, and the earlier selection 2 has to survive both refusals.
TEST_F(Controls, ComboBoxValuesOutsideTheItemsAreRefusedAndChangeNothing) {
    SetCtrlVal(main_, DROPMode, 2);
    EXPECT_EQ(SetCtrlVal(main_, DROPMode, 0), UIE_BAD_VALUE);
    EXPECT_EQ(SetCtrlVal(main_, DROPMode, 4), UIE_BAD_VALUE);
    int v = 0;
    GetCtrlVal(main_, DROPMode, &v);
    EXPECT_EQ(v, 2);
    // A text selects the item that reads the same; "Gamma" is the third item, so the integer
    // reader gets 3 afterwards.
    EXPECT_EQ(SetCtrlVal(main_, DROPMode, "Gamma"), 0);
    GetCtrlVal(main_, DROPMode, &v);
    EXPECT_EQ(v, 3);
    char text[16];
    // The reader's argument type decides what comes back: a char buffer gets the item's text, an
    // int gets its value.
    GetCtrlVal(main_, DROPMode, text, sizeof text);
    EXPECT_STREQ(text, "Gamma");
}

// List item functions take the zero-based index, not the control's value: index 1 here is the item
// that SetCtrlVal would select with 2. The first check reads the QComboBox directly, so setter and
// getter cannot merely agree with each other.
TEST_F(Controls, ListItemsCarryTooltipsOfTheirOwn) {
    EXPECT_EQ(SetListItemTooltip(main_, DROPMode, 1, "Search: Cannot open port"), 0);
    auto* box = qobject_cast<QComboBox*>(widget(main_, DROPMode));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->itemData(1, Qt::ToolTipRole).toString(), "Search: Cannot open port");
    char tip[64] = "untouched";
    EXPECT_EQ(GetListItemTooltip(main_, DROPMode, 1, tip, sizeof tip), 0);
    EXPECT_STREQ(tip, "Search: Cannot open port");
    // Item 0 has no tooltip. The call still succeeds and writes an empty string over the text left
    // from item 1, so a caller does not go on with a stale one.
    EXPECT_EQ(GetListItemTooltip(main_, DROPMode, 0, tip, sizeof tip), 0);
    EXPECT_STREQ(tip, "");
    // Cut to the caller's buffer at a character boundary.
    SetListItemTooltip(main_, DROPMode, 2, "ab\u00e9");
    // The tooltip needs 2 bytes for "ab", 2 for the accented letter and 1 for the terminator, 5 in
    // all. Four bytes would hold half of the letter, so it is dropped whole.
    char small[4];
    EXPECT_EQ(GetListItemTooltip(main_, DROPMode, 2, small, sizeof small), 0);
    EXPECT_STREQ(small, "ab");
    // An empty text removes the tooltip; an item that is not there is refused.
    SetListItemTooltip(main_, DROPMode, 1, "");
    // An invalid QVariant means the role holds no data at all, which is different from a stored
    // empty string.
    EXPECT_FALSE(box->itemData(1, Qt::ToolTipRole).isValid());
    // The items have the indexes 0 to 2, so 3 is the first one past the end.
    EXPECT_EQ(SetListItemTooltip(main_, DROPMode, 3, "x"), -1);
    EXPECT_EQ(SetListItemTooltip(main_, DROPMode, -1, "x"), -1);
    // A spin box has no list, and the call answers with the same -1 as for a missing item.
    EXPECT_EQ(GetListItemTooltip(main_, NEDITCount, 0, tip, sizeof tip), -1);
}

// A value that does not fit the reader's type goes to the nearest end of that type instead of
// wrapping: -7.5 reads as 0 in both unsigned types.
TEST_F(Controls, ReadersOfNarrowerTypesSaturate) {
    SetCtrlVal(main_, NEDITGain, -7.5);
    // Both start at 1, so the zeros expected below must have been written by the getter.
    unsigned short us = 1;
    unsigned u = 1;
    EXPECT_EQ(GetCtrlVal(main_, NEDITGain, &us), 0);
    EXPECT_EQ(GetCtrlVal(main_, NEDITGain, &u), 0);
    EXPECT_EQ(us, 0);
    EXPECT_EQ(u, 0u);
    // 65535 is the largest unsigned short, so it has to pass through unchanged; saturation must
    // not begin one value too early.
    SetCtrlVal(main_, NUMShow, 65535);
    EXPECT_EQ(GetCtrlVal(main_, NUMShow, &us), 0);
    EXPECT_EQ(us, 65535);
    SetCtrlVal(main_, NEDITCount, 4294967295u); // clamps to the spin box's range
    GetCtrlVal(main_, NEDITCount, &u);
    // Taken as a signed int, 4294967295 would be -1 and end at 0, the lower end of the range.
    // Reading 2000 shows that it was treated as a large positive number.
    EXPECT_EQ(u, 2000u);
}

// The control has three decimals and stores the rounded number, so 2.3456 is 2.346 for every later
// reader; the precision beyond that is lost when the value is set, not when it is read.
TEST_F(Controls, FloatingValuesKeepTheDecimalsOfTheControl) {
    EXPECT_EQ(SetCtrlVal(main_, NEDITGain, 2.3456), 0);
    double d = 0;
    float f = 0;
    GetCtrlVal(main_, NEDITGain, &d);
    GetCtrlVal(main_, NEDITGain, &f);
    EXPECT_DOUBLE_EQ(d, 2.346);
    EXPECT_FLOAT_EQ(f, 2.346f);
    int i = 0;
    // The int reader rounds the stored 2.346 to 2.
    GetCtrlVal(main_, NEDITGain, &i);
    EXPECT_EQ(i, 2);
    // Clamping to the upper end, 10.0, counts as success: the return code does not tell the caller
    // that the value was changed.
    EXPECT_EQ(SetCtrlVal(main_, NEDITGain, 99.0), 0);
    GetCtrlVal(main_, NEDITGain, &d);
    EXPECT_DOUBLE_EQ(d, 10.0);
    // A fraction written to an integer spin box is rounded, with the half going up: truncation or
    // rounding to even would both give 2 here.
    EXPECT_EQ(SetCtrlVal(main_, NEDITCount, 2.5), 0);
    GetCtrlVal(main_, NEDITCount, &i);
    EXPECT_EQ(i, 3);
}

// A text is shown as it stands in a text control but has to parse as a number for a numeric one;
// text that does not parse is refused and leaves the value alone.
TEST_F(Controls, TextsGoIntoTextControlsAndNumbersAreParsedForNumerics) {
    EXPECT_EQ(SetCtrlVal(main_, TEXTNote, "a <b>bold</b> claim"), 0);
    // A QLabel left on its automatic format would take the tags for rich text and hide them; plain
    // text shows every character the program sent.
    EXPECT_EQ(static_cast<QLabel*>(widget(main_, TEXTNote))->textFormat(), Qt::PlainText);
    char text[64];
    EXPECT_EQ(GetCtrlVal(main_, TEXTNote, text, sizeof text), 0);
    EXPECT_STREQ(text, "a <b>bold</b> claim");
    // Blanks around the number are accepted.
    EXPECT_EQ(SetCtrlVal(main_, NEDITCount, " 77 "), 0);
    int v = 0;
    GetCtrlVal(main_, NEDITCount, &v);
    EXPECT_EQ(v, 77);
    EXPECT_EQ(SetCtrlVal(main_, NEDITCount, "seventy"), UIE_BAD_VALUE);
    GetCtrlVal(main_, NEDITCount, &v);
    EXPECT_EQ(v, 77);
    // Nothing in this test sets NEDITGain, so this is the value it starts with, written with the
    // control's three decimals rather than as "1.5".
    EXPECT_EQ(GetCtrlVal(main_, NEDITGain, text, sizeof text), 0);
    EXPECT_STREQ(text, "1.500");
}

TEST_F(Controls, TextIsCutToTheCallersBufferWithoutSplittingACharacter) {
    // The hex escape ends before z because z is no hex digit; a letter from a to f in its place
    // would be read as part of the escape.
    SetCtrlVal(main_, TEXTNote, "ab\xc3\xa9z"); // a, b, e-acute, z
    char small[4];
    // Filling the buffer first means that the terminator found below was written by the call.
    // Three bytes are left for text: "ab" takes two, and the accented letter needs two more, so
    // the result stops after "ab".
    std::memset(small, 'x', sizeof small);
    EXPECT_EQ(GetCtrlVal(main_, TEXTNote, small, sizeof small), 0);
    EXPECT_STREQ(small, "ab");
    // A one-byte buffer has room for the terminator alone; the call still succeeds and gives an
    // empty string.
    char one[1] = {'x'};
    EXPECT_EQ(GetCtrlVal(main_, TEXTNote, one, sizeof one), 0);
    EXPECT_EQ(one[0], '\0');
}

// The refusals differ by kind: a command button can be read but not set, while a decoration
// refuses both.
TEST_F(Controls, ControlsWithoutAValueRefuseValues) {
    int v = 0;
    EXPECT_EQ(SetCtrlVal(main_, BTNGo, 1), UIE_BAD_VALUE);
    EXPECT_EQ(GetCtrlVal(main_, BTNGo, &v), 0); // a command button is never down
    EXPECT_EQ(v, 0);
    EXPECT_EQ(SetCtrlVal(main_, DECOBand, 1), UIE_BAD_VALUE);
    EXPECT_EQ(GetCtrlVal(main_, DECOBand, &v), UIE_BAD_VALUE);
    EXPECT_EQ(SetCtrlVal(main_, PICTURELogo, "x"), UIE_BAD_VALUE);
    // The casts choose the text overload here and the int overload below; a null pointer is
    // answered with UIE_BAD_VALUE in both directions.
    EXPECT_EQ(SetCtrlVal(main_, TEXTNote, static_cast<const char*>(nullptr)), UIE_BAD_VALUE);
    EXPECT_EQ(GetCtrlVal(main_, NEDITCount, static_cast<int*>(nullptr)), UIE_BAD_VALUE);
}

// Panel and control are reported by separate codes, and the value and attribute functions agree on
// the code for an unknown control.
TEST_F(Controls, UnknownPanelsAndControlsAreReportedAsSuch) {
    int v = 0;
    EXPECT_EQ(SetCtrlVal(99, NEDITCount, 1), UIE_BAD_PANEL);
    EXPECT_EQ(SetCtrlVal(main_, 99, 1), UIE_BAD_CONTROL);
    EXPECT_EQ(GetCtrlVal(main_, 99, &v), UIE_BAD_CONTROL);
    EXPECT_EQ(SetCtrlAttribute(main_, 99, ATTR_DIMMED, 1), UIE_BAD_CONTROL);
}

// Qt widgets emit change signals for values set in code as well as by the user. The program must
// not receive callbacks for its own writes, so each kind of control that holds a value is set
// once, and the spin box also through the text overload.
TEST_F(Controls, SettingValuesFromTheProgramCallsNoCallback) {
    SetCtrlVal(main_, NEDITCount, 9);
    SetCtrlVal(main_, NEDITGain, 2.0);
    SetCtrlVal(main_, SWITCHMode, 1);
    SetCtrlVal(main_, TOGGBTN_A, 1);
    SetCtrlVal(main_, CheckStep, 1);
    SetCtrlVal(main_, RBTOne, 1);
    SetCtrlVal(main_, DROPMode, 2);
    SetCtrlVal(main_, SLIDELevel, 600);
    SetCtrlVal(main_, TEXTNote, "quiet");
    SetCtrlVal(main_, NEDITCount, "10");
    // Runs the event loop before the check, so that a callback arriving by way of a queued event
    // would be seen too.
    QCoreApplication::processEvents();
    EXPECT_TRUE(recorded.empty());
}

TEST_F(Controls, ASwitchShowsTheTextOfItsState) {
    auto* sw = static_cast<BinarySwitch*>(widget(main_, SWITCHMode));
    EXPECT_EQ(sw->text(), "Slow");
    SetCtrlVal(main_, SWITCHMode, 1);
    EXPECT_EQ(sw->text(), "Fast");
    // The switch is on at this point, so a new on text shows at once without a change of value;
    // the off text is kept and appears when the switch goes to 0.
    EXPECT_EQ(SetCtrlAttribute(main_, SWITCHMode, ATTR_ON_TEXT, "HI-CCD-GAIN"), 0);
    EXPECT_EQ(SetCtrlAttribute(main_, SWITCHMode, ATTR_OFF_TEXT, "LO-CCD-GAIN"), 0);
    EXPECT_EQ(sw->text(), "HI-CCD-GAIN");
    SetCtrlVal(main_, SWITCHMode, 0);
    EXPECT_EQ(sw->text(), "LO-CCD-GAIN");
    char text[32];
    EXPECT_EQ(GetCtrlAttribute(main_, SWITCHMode, ATTR_ON_TEXT, text, sizeof text), 0);
    EXPECT_STREQ(text, "HI-CCD-GAIN");
    // A command button has no on and off states to label.
    EXPECT_EQ(SetCtrlAttribute(main_, BTNGo, ATTR_ON_TEXT, "x"), UIE_BAD_ATTRIBUTE);
}

// ---- attributes --------------------------------------------------------------------------------

TEST_F(Controls, DimmingAndHidingFollowTheControlAndItsCaption) {
    QWidget* box = widget(main_, NEDITCount);
    // The caption is a widget of its own beside the spin box, found by object name. Qt would not
    // dim or hide it along with the box, so it is checked separately.
    QWidget* caption = platform::panelWidget(main_)->findChild<QWidget*>("lblCount");
    EXPECT_EQ(SetCtrlAttribute(main_, NEDITCount, ATTR_DIMMED, 1), 0);
    EXPECT_FALSE(box->isEnabled());
    EXPECT_FALSE(caption->isEnabled());
    // Starts at -1, which is neither state, so the getter has to write the 1.
    int v = -1;
    GetCtrlAttribute(main_, NEDITCount, ATTR_DIMMED, &v);
    EXPECT_EQ(v, 1);
    SetCtrlAttribute(main_, NEDITCount, ATTR_DIMMED, 0);
    EXPECT_TRUE(box->isEnabled());

    EXPECT_EQ(SetCtrlAttribute(main_, NEDITCount, ATTR_VISIBLE, 0), 0);
    EXPECT_FALSE(box->isVisible());
    EXPECT_FALSE(caption->isVisible());
    GetCtrlAttribute(main_, NEDITCount, ATTR_VISIBLE, &v);
    EXPECT_EQ(v, 0);
    SetCtrlAttribute(main_, NEDITCount, ATTR_VISIBLE, 1);
    // QWidget::isVisible is true only while the parents are shown as well, so this relies on SetUp
    // having shown the panel.
    EXPECT_TRUE(box->isVisible());
}

// For a child of a hidden window Qt's isVisible is false. The attributes have to report the
// control's own setting instead, or a program reading them while the panel is hidden would take
// all its controls for hidden.
TEST_F(Controls, DimmedStateOfAControlIsItsOwnWhileThePanelIsHidden) {
    HidePanel(main_);
    int v = -1;
    GetCtrlAttribute(main_, BTNDimmed, ATTR_DIMMED, &v);
    EXPECT_EQ(v, 1); // dimmed in the panel file
    GetCtrlAttribute(main_, BTNGo, ATTR_VISIBLE, &v);
    EXPECT_EQ(v, 1);
}

struct ColorCase {
    const char* what;
    int control;
    int attribute;
    // Packed as 0xRRGGBB: 0x0080FF is red 0x00, green 0x80 and blue 0xFF.
    int color;
};

class Colors : public Controls, public ::testing::WithParamInterface<ColorCase> {};

TEST_P(Colors, AreSetAndReadAsRgb) {
    const ColorCase& c = GetParam();
    EXPECT_EQ(SetCtrlAttribute(main_, c.control, c.attribute, c.color), 0) << c.what;
    // -1 is no packed colour, so a getter that wrote nothing would be noticed.
    int got = -1;
    EXPECT_EQ(GetCtrlAttribute(main_, c.control, c.attribute, &got), 0) << c.what;
    EXPECT_EQ(got, c.color) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Table, Colors,
    ::testing::Values(ColorCase{"decoration colour", DECOBand, ATTR_FRAME_COLOR, 0x0080FF},
                      ColorCase{"text colour", TEXTNote, ATTR_TEXT_COLOR, VAL_GRAY},
                      ColorCase{"text background", TEXTNote, ATTR_TEXT_BGCOLOR, 0x0080FF},
                      ColorCase{"button text colour", BTNGo, ATTR_TEXT_COLOR, VAL_RED}));

// The table above would also pass if setter and getter both swapped red and blue. The rendered
// pixel settles the order of the channels, and 0x0080FF is not the same when reversed.
TEST_F(Controls, TheDecorationColourPaintsItsBackground) {
    SetCtrlAttribute(main_, DECOBand, ATTR_FRAME_COLOR, 0x0080FF);
    QWidget* deco = widget(main_, DECOBand);
    // The centre is taken from the image's own size because a grab is scaled by the device pixel
    // ratio; the middle also stays clear of any border.
    const QImage shot = deco->grab().toImage();
    EXPECT_EQ(shot.pixelColor(shot.width() / 2, shot.height() / 2), QColor(0x00, 0x80, 0xFF));
}

// An unknown family counts as success and gives the application's font, so a program asking for a
// font the machine lacks goes on running with readable text.
TEST_F(Controls, FontsFallBackToTheApplicationFontForUnknownFamilies) {
    EXPECT_EQ(SetCtrlAttribute(main_, TEXTNote, ATTR_TEXT_FONT, "NIApp"), 0);
    EXPECT_EQ(widget(main_, TEXTNote)->font().family(), QApplication::font().family());
    EXPECT_EQ(SetCtrlAttribute(main_, TEXTNote, ATTR_TEXT_FONT, "No Such Family 123"), 0);
    EXPECT_EQ(widget(main_, TEXTNote)->font().family(), QApplication::font().family());
    EXPECT_EQ(SetCtrlAttribute(main_, TEXTNote, ATTR_TEXT_POINT_SIZE, 18), 0);
    int size = 0;
    GetCtrlAttribute(main_, TEXTNote, ATTR_TEXT_POINT_SIZE, &size);
    EXPECT_EQ(size, 18);
    // A font needs a positive size, so 0 is refused.
    EXPECT_EQ(SetCtrlAttribute(main_, TEXTNote, ATTR_TEXT_POINT_SIZE, 0), UIE_BAD_VALUE);
}

// Left, top, width and height are set one by one, and each call has to leave the other three
// alone. Together they give the rectangle 300, 10, 70, 30, measured from the panel's corner.
TEST_F(Controls, PositionsAndSizesAreInPanelCoordinates) {
    EXPECT_EQ(SetCtrlAttribute(main_, PICTURELogo, ATTR_LEFT, 300), 0);
    EXPECT_EQ(SetCtrlAttribute(main_, PICTURELogo, ATTR_TOP, 10), 0);
    EXPECT_EQ(SetCtrlAttribute(main_, PICTURELogo, ATTR_WIDTH, 70), 0);
    EXPECT_EQ(SetCtrlAttribute(main_, PICTURELogo, ATTR_HEIGHT, 30), 0);
    EXPECT_EQ(widget(main_, PICTURELogo)->geometry(), QRect(300, 10, 70, 30));
    int v = 0;
    GetCtrlAttribute(main_, PICTURELogo, ATTR_LEFT, &v);
    EXPECT_EQ(v, 300);
    GetCtrlAttribute(main_, PICTURELogo, ATTR_HEIGHT, &v);
    EXPECT_EQ(v, 30);
}

// For a button the label is its own text, for NEDITCount it is the caption beside the box;
// NEDITGain refuses the attribute.
TEST_F(Controls, LabelsAreTheCaptionsAPersonReads) {
    char text[32];
    EXPECT_EQ(GetCtrlAttribute(main_, BTNGo, ATTR_LABEL_TEXT, text, sizeof text), 0);
    EXPECT_STREQ(text, "Go");
    EXPECT_EQ(SetCtrlAttribute(main_, NEDITCount, ATTR_LABEL_TEXT, "Items"), 0);
    EXPECT_EQ(GetCtrlAttribute(main_, NEDITCount, ATTR_LABEL_TEXT, text, sizeof text), 0);
    EXPECT_STREQ(text, "Items");
    EXPECT_EQ(SetCtrlAttribute(main_, NEDITGain, ATTR_LABEL_TEXT, "x"), UIE_BAD_ATTRIBUTE);
}

// An attribute that belongs to another kind of control and the number 9999 get the same code, so a
// caller cannot tell the two cases apart.
TEST_F(Controls, ChartAttributesOnOtherControlsAreRefused) {
    EXPECT_EQ(SetCtrlAttribute(main_, NEDITCount, ATTR_NUM_TRACES, 2), UIE_BAD_ATTRIBUTE);
    EXPECT_EQ(SetCtrlAttribute(main_, NEDITCount, 9999, 2), UIE_BAD_ATTRIBUTE);
}

// ---- new controls, pictures, the status line ---------------------------------------------------

TEST_F(Controls, NewTextMessagesNumberFromOneThousandAndFitTheirText) {
    // The position is given as top, then left: 10, 15 becomes the Qt point x 15, y 10 checked
    // below.
    const int a = NewCtrl(main_, CTRL_TEXT_MSG, "", 10, 15);
    const int b = NewCtrl(main_, CTRL_TEXT_MSG, "", 25, 15);
    EXPECT_EQ(a, 1000);
    EXPECT_EQ(b, 1001);
    QWidget* w = widget(main_, a);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->pos(), QPoint(15, 10));
    EXPECT_TRUE(w->isVisible());
    SetCtrlVal(main_, a, "Orbelin GmbH and a rather long line");
    // The width is remembered before the shorter text goes in, because the control is resized with
    // each new text and must shrink as well as grow.
    const int wide = w->width();
    SetCtrlVal(main_, a, "short");
    EXPECT_LT(w->width(), wide);
    // A larger font has to refit the control too, not just a new text.
    SetCtrlAttribute(main_, a, ATTR_TEXT_POINT_SIZE, 30);
    EXPECT_GT(w->height(), 30);
    EXPECT_EQ(NewCtrl(99, CTRL_TEXT_MSG, "", 0, 0), UIE_BAD_PANEL);
    EXPECT_EQ(NewCtrl(main_, 77, "", 0, 0), UIE_BAD_VALUE);
}

// Only the sign of the error is fixed here. The picture is empty at the start, and a failed load
// must leave it so.
TEST_F(Controls, AMissingBitmapChangesNothing) {
    auto* picture = static_cast<QLabel*>(widget(main_, PICTURELogo));
    EXPECT_LT(DisplayImageFile(main_, PICTURELogo, "no-such-logo.bmp"), 0);
    EXPECT_TRUE(picture->pixmap().isNull());
}

TEST_F(Controls, ABitmapFromTheProgramDirectoryIsShown) {
    const std::string dir = testpaths::tempDir();
    QImage image(12, 8, QImage::Format_RGB32);
    image.fill(Qt::blue);
    ASSERT_TRUE(image.save(QString::fromStdString(dir + "/logo.bmp"), "BMP"));
    std::FILE* junk = std::fopen((dir + "/junk.bmp").c_str(), "w");
    std::fputs("not a bitmap", junk);
    std::fclose(junk);
    platform::SetProgramDirectory(dir);
    EXPECT_EQ(DisplayImageFile(main_, PICTURELogo, "logo.bmp"), 0);
    // A file that exists but holds no picture has its own code. The size checked at the end, 12 by
    // 8, shows that this failed load did not remove the picture shown before.
    EXPECT_EQ(DisplayImageFile(main_, PICTURELogo, "junk.bmp"), UIE_FILE_FORMAT);
    // The directory is not part of the panel and would outlast it, so it is cleared by hand for
    // the tests that follow.
    platform::SetProgramDirectory("");
    auto* picture = static_cast<QLabel*>(widget(main_, PICTURELogo));
    EXPECT_EQ(picture->pixmap().size(), QSize(12, 8));
}

// logo.bmp lies in the data directory alone, so the same call fails first and succeeds once that
// directory is named.
TEST_F(Controls, ABitmapNotBesideTheProgramIsTakenFromTheDataDirectory) {
    const std::string program = testpaths::tempDir();
    const std::string data = testpaths::tempDir();
    QImage image(6, 4, QImage::Format_RGB32);
    image.fill(Qt::white);
    ASSERT_TRUE(image.save(QString::fromStdString(data + "/logo.bmp"), "BMP"));
    image = image.scaled(3, 2);
    ASSERT_TRUE(image.save(QString::fromStdString(program + "/near.bmp"), "BMP"));
    ASSERT_TRUE(image.save(QString::fromStdString(data + "/near.bmp"), "BMP"));
    platform::SetProgramDirectory(program);
    auto* picture = static_cast<QLabel*>(widget(main_, PICTURELogo));
    EXPECT_LT(DisplayImageFile(main_, PICTURELogo, "logo.bmp"), 0); // no data directory yet
    platform::SetDataDirectory(data);
    EXPECT_EQ(DisplayImageFile(main_, PICTURELogo, "logo.bmp"), 0);
    EXPECT_EQ(picture->pixmap().size(), QSize(6, 4));
    EXPECT_EQ(DisplayImageFile(main_, PICTURELogo, "near.bmp"), 0); // beside the program first
    EXPECT_EQ(picture->pixmap().size(), QSize(3, 2));
    EXPECT_LT(DisplayImageFile(main_, PICTURELogo, "none.bmp"), 0);
    platform::SetDataDirectory("");
    platform::SetProgramDirectory("");
}

// The history may hold texts from before this test, so the checks count from its end.
TEST_F(Controls, EveryTextOfTheStatusLineEntersTheHistory) {
    // The text the panel file gives counts as shown.
    auto h = platform::StatusHistorySince(0);
    ASSERT_FALSE(h.empty());
    EXPECT_EQ(h.back(), "Ready");
    SetCtrlVal(main_, TEXTStatus, "Init COM-Port ...");
    SetCtrlVal(main_, TEXTStatus, "Timeout RS232-Line!");
    // Written last on purpose: if texts of other controls entered the history, this one would be
    // at its end.
    SetCtrlVal(main_, TEXTNote, "not the status line");
    h = platform::StatusHistorySince(0);
    // Also keeps the unsigned h.size() - 2 below from wrapping round.
    ASSERT_GE(h.size(), 3u);
    EXPECT_EQ(h[h.size() - 2], "Init COM-Port ...");
    EXPECT_EQ(h.back(), "Timeout RS232-Line!");
    EXPECT_EQ(platform::CurrentStatusText(), "Timeout RS232-Line!");
}

// A tool that runs for days without a script keeps no history; with one, only the newest.
TEST_F(Controls, TheStatusHistoryIsKeptOnlyWhenAskedForAndStaysBounded) {
    platform::RecordStatusHistory(false);
    // The mark counts the texts recorded so far, not those still held, so it goes on growing after
    // old ones are dropped.
    const std::size_t mark = platform::StatusHistoryMark();
    SetCtrlVal(main_, TEXTStatus, "unrecorded");
    // With recording off the mark stands still, while the current text still follows the control.
    EXPECT_EQ(platform::StatusHistoryMark(), mark);
    EXPECT_EQ(platform::CurrentStatusText(), "unrecorded");

    platform::RecordStatusHistory(true);
    for (int i = 0; i < 10000; ++i)
        SetCtrlVal(main_, TEXTStatus, ("text " + std::to_string(i)).c_str());
    EXPECT_EQ(platform::StatusHistoryMark(), mark + 10000);
    const auto all = platform::StatusHistorySince(0);
    // Of the 10000 texts just shown at most 1024 are held; the mark has moved by the full 10000
    // all the same.
    EXPECT_LE(all.size(), 1024u);
    EXPECT_EQ(all.back(), "text 9999");
    // A mark stays valid after older texts are gone. The loop numbers its texts 0 to 9999, so
    // skipping 9998 of them leaves the last two.
    const auto last = platform::StatusHistorySince(mark + 9998);
    ASSERT_EQ(last.size(), 2u);
    EXPECT_EQ(last[0], "text 9998");
}

} // namespace

TEST_F(Controls, TheStatusHistoryKeepsTheRecentTextsWithinABound) {
    // As a long video scan shows a text for every block it reads.
    for (int i = 0; i < 20000; ++i)
        SetCtrlVal(main_, TEXTStatus,
                   ("Waiting for Data[64] Block " + std::to_string(i % 4)).c_str());
    const auto h = platform::StatusHistorySince(0);
    // The upper bound limits memory; the lower one below keeps the trimming from throwing away too
    // much at once.
    EXPECT_LE(h.size(), 2048u);
    ASSERT_GE(h.size(), 1024u) << "the recent ones stay";
    // The last round has i = 19999, and 19999 % 4 is 3; the round before gives 2.
    EXPECT_EQ(h.back(), "Waiting for Data[64] Block 3");
    EXPECT_EQ(h[h.size() - 2], "Waiting for Data[64] Block 2");
}

// ---- repaints ----------------------------------------------------------------------------------

namespace {
// Counts the paint events of one widget.
struct Paints : QObject {
    // The filter sees an event before the widget does. Qt drops a filter object from the widget
    // when it is destroyed, so a local Paints needs no removal.
    explicit Paints(QWidget* w) { w->installEventFilter(this); }
    int count = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++count;
        // False passes the event on to the widget; true would swallow the paint that is being
        // counted.
        return false;
    }
};

// Delivers what is posted, until nothing is left: a repaint asked for is painted by then (Qt
// posts it as an event), so what has not been painted afterwards was never asked for.
void deliverPosted() {
    // Several rounds, because handling one posted event can post another, as when an update leads
    // to a paint.
    for (int i = 0; i < 8; ++i) QCoreApplication::sendPostedEvents();
}
} // namespace

TEST_F(Controls, ANewNumericValueRepaintsTheBoxAloneAndTheSameValueNothing) {
    QWidget* panel = platform::panelWidget(main_);
    QWidget* numeric = widget(main_, NUMShow);
    // The first exposure paints by itself; it has to be over before the counting starts.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel));
    deliverPosted();
    Paints behind(panel);
    Paints box(numeric);
    // A trial run: an update asked for must be counted exactly once. Without this proof the zero
    // counts expected below would say nothing.
    numeric->update();
    deliverPosted();
    ASSERT_EQ(box.count, 1) << "a repaint asked for is painted once what is posted is in";
    box.count = 0;
    behind.count = 0;
    ASSERT_EQ(SetCtrlVal(main_, NUMShow, 4321), 0);
    // Waits for the box's own repaint; the delivery after it brings in any repaint of the panel
    // still queued, so that the count for the panel is final.
    ASSERT_TRUE(QTest::qWaitFor([&] { return box.count > 0; }, 5000));
    deliverPosted();
    EXPECT_EQ(behind.count, 0) << "the box is opaque: the panel behind it is not repainted";
    box.count = 0;
    // Setting the number already shown succeeds but must not cause a paint, which matters for a
    // program that writes the same readings again and again.
    ASSERT_EQ(SetCtrlVal(main_, NUMShow, 4321), 0);
    deliverPosted();
    EXPECT_EQ(box.count, 0) << "the value it shows already";
    int v = 0;
    GetCtrlVal(main_, NUMShow, &v);
    EXPECT_EQ(v, 4321);
}
