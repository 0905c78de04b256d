/*
 * Checks the confirmation, progress and file popups as a calling program meets them, through
 * return values, output buffers and the dialogs on screen. Answers come in two ways: queued before
 * the call, so that the popup takes them as it opens, or given while the dialog is up.
 * Confirmation and file calls return only once they are answered, so the second way needs a
 * zero-delay timer armed beforehand, which fires inside the dialog's own event loop. The progress
 * popup returns at once and stays up, so its tests act on it directly and close it themselves.
 */
#include <QDialog>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/ui_popups.h"
#include "ui_fixture.h"

using namespace uitest;

namespace {

class Popups : public UiTest {
  protected:
    // The base fixture is set up first. The file old.cfg in the temporary directory is what lets a
    // test tell an existing file from a new name.
    void SetUp() override {
        UiTest::SetUp();
        dir_ = testpaths::tempDir();
        std::ofstream(dir_ + "/old.cfg") << "x";
    }

    // Directory, default name and title stay fixed, so results can differ only through the filter,
    // the extension rule, the buffer, the button or the answer given.
    int select(const char* filter, int restrictExtension, char* out, std::size_t size,
               int button = VAL_SAVE_BUTTON) {
        return FileSelectPopup(dir_.c_str(), "KORVpara.dat", filter, "Parameter File", button, 0,
                               restrictExtension, 1, 1, out, size);
    }

    std::string dir_;
};

TEST_F(Popups, QueuedAnswersReplaceTheConfirmationDialog) {
    // Answers leave the queue in the order they went in: true gives 1, then false gives 0. Both
    // calls use the same text, so only the queue can make the difference.
    platform::queuePopupAnswer(true);
    platform::queuePopupAnswer(false);
    EXPECT_EQ(ConfirmPopup("ATTENTION!", "Output-File already exists! - Overwrite ?"), 1);
    EXPECT_EQ(ConfirmPopup("ATTENTION!", "Output-File already exists! - Overwrite ?"), 0);
}

TEST_F(Popups, AnOpenConfirmationIsAnsweredWithItsButtons) {
    QString title, text;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // Without a message box the strings stay empty and the comparisons after the call fail,
        // instead of a null pointer being followed.
        if (box) {
            title = box->windowTitle();
            text = box->text();
        }
        EXPECT_TRUE(platform::answerOpenPopup(true));
    });
    EXPECT_EQ(ConfirmPopup("ATTENTION!", "Laser light measureing section must be FREE!"), 1);
    EXPECT_EQ(title, "ATTENTION!");
    EXPECT_EQ(text, "Laser light measureing section must be FREE!");
    EXPECT_FALSE(platform::answerOpenPopup(true)); // nothing open any more
}

// ---- the progress popup ------------------------------------------------------------------

QDialog* openProgress() {
    // Null when no modal widget is up or when it is not a dialog, so callers assert on the result
    // before using it.
    return qobject_cast<QDialog*>(QApplication::activeModalWidget());
}

TEST_F(Popups, AProgressPopupIsModalOverTheMainWindowAndShowsItsStep) {
    const int main = showMain();
    ASSERT_EQ(OpenProgressPopup("Search for the sensor", "starting", 4), 0);
    QDialog* popup = openProgress();
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->windowTitle(), "Search for the sensor");
    EXPECT_EQ(popup->parentWidget(), platform::panelWidget(main));
    // The refused call must leave the first popup as it was: the update after it still succeeds
    // and the bar's maximum stays 4, not 1.
    EXPECT_EQ(OpenProgressPopup("another", "", 1), -1); // one at a time
    EXPECT_EQ(UpdateProgressPopup(2, "Echo check on ttyS1 (3 of 4) ..."), 0);
    auto* bar = popup->findChild<QProgressBar*>();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->maximum(), 4);
    // Bar and label are set independently: the bar stands at the step passed, 2, while the text
    // speaks of 3 of 4.
    EXPECT_EQ(bar->value(), 2);
    EXPECT_NE(popup->findChild<QLabel*>(), nullptr);
    EXPECT_EQ(popup->findChild<QLabel*>()->text(), "Echo check on ttyS1 (3 of 4) ...");
    // A click on the main window, as the window system delivers it, does not reach its
    // controls meanwhile; once the popup is closed it does.
    QWidget* go = widget(main, BTNGo);
    // The click is sent to the window and not to the button widget, because Qt applies the modal
    // block while routing window events. An event handed straight to the widget would skip that
    // check.
    QWindow* window = go->window()->windowHandle();
    ASSERT_NE(window, nullptr);
    const QPoint at = go->mapTo(go->window(), go->rect().center());
    QTest::mouseClick(window, Qt::LeftButton, {}, at);
    QApplication::processEvents();
    EXPECT_TRUE(eventsOf(main, BTNGo).empty());
    EXPECT_EQ(ProgressPopupCancelled(), 0);
    EXPECT_EQ(CloseProgressPopup(), 0);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    // The same click at the same point now gets through, which shows that the empty event list
    // above was due to the popup and not to a missed button.
    QTest::mouseClick(window, Qt::LeftButton, {}, at);
    QApplication::processEvents();
    EXPECT_EQ(eventsOf(main, BTNGo), (std::vector<int>{EVENT_LEFT_CLICK, EVENT_COMMIT}));
    EXPECT_EQ(CloseProgressPopup(), -1);
    EXPECT_EQ(OpenProgressPopup("again", "", 1), 0);
    EXPECT_EQ(CloseProgressPopup(), 0);
}

// One way of ending the wait. The name becomes part of the test's name, so it must be unique and
// made of letters and digits; act receives the popup while it is open.
struct CancelCase {
    const char* name;
    std::function<void(QDialog*)> act;
    bool cancelled;
};

class ProgressCancel : public Popups, public ::testing::WithParamInterface<CancelCase> {};

TEST_P(ProgressCancel, MarksThePopupCancelledAndLeavesItToTheActionToClose) {
    showMain();
    ASSERT_EQ(OpenProgressPopup("Search for the sensor", "", 3), 0);
    QDialog* popup = openProgress();
    ASSERT_NE(popup, nullptr);
    GetParam().act(popup);
    EXPECT_EQ(ProgressPopupCancelled(), GetParam().cancelled ? 1 : 0);
    // Escape or a window close would normally hide a QDialog. Here they may only set the flag,
    // since the running action still owns the popup; closing it also brings the flag back to 0.
    EXPECT_TRUE(popup->isVisible());
    EXPECT_EQ(CloseProgressPopup(), 0);
    EXPECT_EQ(ProgressPopupCancelled(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, ProgressCancel,
    ::testing::Values(
        CancelCase{"CancelButtonClicked",
                   [](QDialog* p) {
                       // The button is looked up by object name, so the popup has to keep calling
                       // it "cancel".
                       QTest::mouseClick(p->findChild<QPushButton*>("cancel"), Qt::LeftButton);
                   },
                   true},
        CancelCase{"EscapePressed", [](QDialog* p) { QTest::keyClick(p, Qt::Key_Escape); }, true},
        CancelCase{"WindowClosed", [](QDialog* p) { p->close(); }, true},
        CancelCase{"ScriptAnswersNo",
                   [](QDialog*) { EXPECT_TRUE(platform::answerOpenPopup(false)); }, true},
        CancelCase{"ScriptAnswersYes",
                   [](QDialog*) { EXPECT_TRUE(platform::answerOpenPopup(true)); }, false}),
    [](const auto& tc) { return std::string(tc.param.name); });

TEST_F(Popups, AnAnswerQueuedBeforeTheProgressPopupOpensIsTakenAsItOpens) {
    platform::queuePopupAnswer(false);
    platform::queuePopupAnswer(true);
    ASSERT_EQ(OpenProgressPopup("Search for the sensor", "", 3), 0);
    // Opening consumed the queued false, which counts as a cancel. Had it taken no answer, the
    // confirmation below would get that false and return 0.
    EXPECT_EQ(ProgressPopupCancelled(), 1);
    CloseProgressPopup();
    // The second answer was left for the next popup.
    EXPECT_EQ(ConfirmPopup("ATTENTION!", "Overwrite ?"), 1);
}

// expectedName is compared only when a file is selected; the cancelled and directory rows don't
// use it.
struct FileCase {
    const char* what;
    const char* answer; // relative to the dialog's directory
    bool cancel;
    int restrictExtension;
    int expected;
    const char* expectedName;
};

class FileAnswers : public Popups, public ::testing::WithParamInterface<FileCase> {};

TEST_P(FileAnswers, GiveTheResultAndPath) {
    const FileCase& c = GetParam();
    platform::queueFileAnswer(c.answer, c.cancel);
    // The marker text shows whether the buffer was written: a cancelled selection has to leave it
    // alone.
    char path[512] = "untouched";
    EXPECT_EQ(select("*.cfg", c.restrictExtension, path, sizeof path), c.expected) << c.what;
    if (c.expected == VAL_NO_FILE_SELECTED)
        EXPECT_STREQ(path, "untouched") << c.what;
    else if (c.expected == VAL_DIRECTORY_SELECTED)
        EXPECT_EQ(std::filesystem::path(path), std::filesystem::path(dir_)) << c.what;
    else
        EXPECT_EQ(std::string(path), dir_ + "/" + c.expectedName) << c.what;
}

// The filter's extension is added only where a name has none: "old" becomes old.cfg, which exists,
// while KORVpara.dat keeps its own ending despite the *.cfg filter.
INSTANTIATE_TEST_SUITE_P(
    Table, FileAnswers,
    ::testing::Values(
        FileCase{"an existing file", "old.cfg", false, 1, VAL_EXISTING_FILE_SELECTED, "old.cfg"},
        FileCase{"a new name", "new.cfg", false, 1, VAL_NEW_FILE_SELECTED, "new.cfg"},
        FileCase{"a name without extension gets the filter's", "old", false, 1,
                 VAL_EXISTING_FILE_SELECTED, "old.cfg"},
        FileCase{"another extension stays", "KORVpara.dat", false, 1, VAL_NEW_FILE_SELECTED,
                 "KORVpara.dat"},
        FileCase{"no extension added when not restricted", "plain", false, 0, VAL_NEW_FILE_SELECTED,
                 "plain"},
        FileCase{"cancelled", "", true, 1, VAL_NO_FILE_SELECTED, ""},
        FileCase{"a directory is said to be one", ".", false, 0, VAL_DIRECTORY_SELECTED, "."}));

TEST_F(Popups, APathLongerThanTheBufferIsTreatedAsCancelled) {
    platform::queueFileAnswer("a-name-that-does-not-fit.cfg", false);
    char path[8];
    // All eight bytes are filled, with no terminator, so the comparison below passes the length
    // explicitly and would notice even a single zero written at the start.
    std::memset(path, 'x', sizeof path);
    EXPECT_EQ(select("*.cfg", 1, path, sizeof path), VAL_NO_FILE_SELECTED);
    EXPECT_EQ(std::string(path, sizeof path), std::string(sizeof path, 'x'));
}

TEST_F(Popups, AnOpenFileDialogShowsTheFilterAndDefaultNameAndTakesTheAnswer) {
    QStringList filters;
    QString selected;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        filters = dialog->nameFilters();
        // value(0) yields an empty string when nothing is selected, so a missing default name
        // shows up as a failed comparison.
        selected = QFileInfo(dialog->selectedFiles().value(0)).fileName();
        EXPECT_TRUE(platform::answerOpenFileDialog("fresh", false));
    });
    char path[512];
    EXPECT_EQ(select("*.cfg", 1, path, sizeof path), VAL_NEW_FILE_SELECTED);
    EXPECT_EQ(std::string(path), dir_ + "/fresh.cfg");
    EXPECT_EQ(filters, QStringList{"*.cfg"});
    EXPECT_EQ(selected, "KORVpara.dat");
}

TEST_F(Popups, AnOpenFileDialogCanBeCancelled) {
    QTimer::singleShot(0, [] { EXPECT_TRUE(platform::answerOpenFileDialog("", true)); });
    char path[512] = "untouched";
    EXPECT_EQ(select("*.dat", 1, path, sizeof path, VAL_LOAD_BUTTON), VAL_NO_FILE_SELECTED);
    EXPECT_STREQ(path, "untouched");
}

} // namespace
