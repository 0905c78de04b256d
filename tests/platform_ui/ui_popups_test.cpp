#include <QFileDialog>
#include <QMessageBox>
#include <QTimer>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/ui_popups.h"
#include "ui_fixture.h"

using namespace uitest;

namespace {

class Popups : public UiTest {
  protected:
    void SetUp() override {
        UiTest::SetUp();
        dir_ = testpaths::tempDir();
        std::ofstream(dir_ + "/old.cfg") << "x";
    }

    int select(const char* filter, int restrictExtension, char* out, std::size_t size,
               int button = VAL_SAVE_BUTTON) {
        return FileSelectPopup(dir_.c_str(), "KORVpara.dat", filter, "Parameter File", button, 0,
                               restrictExtension, 1, 1, out, size);
    }

    std::string dir_;
};

TEST_F(Popups, QueuedAnswersReplaceTheConfirmationDialog) {
    platform::queuePopupAnswer(true);
    platform::queuePopupAnswer(false);
    EXPECT_EQ(ConfirmPopup("ATTENTION!", "Output-File already exists! - Overwrite ?"), 1);
    EXPECT_EQ(ConfirmPopup("ATTENTION!", "Output-File already exists! - Overwrite ?"), 0);
}

TEST_F(Popups, AnOpenConfirmationIsAnsweredWithItsButtons) {
    QString title, text;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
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
    char path[512] = "untouched";
    EXPECT_EQ(select("*.cfg", c.restrictExtension, path, sizeof path), c.expected) << c.what;
    if (c.expected == VAL_NO_FILE_SELECTED)
        EXPECT_STREQ(path, "untouched") << c.what;
    else if (c.expected == VAL_DIRECTORY_SELECTED)
        EXPECT_EQ(std::filesystem::path(path), std::filesystem::path(dir_)) << c.what;
    else
        EXPECT_EQ(std::string(path), dir_ + "/" + c.expectedName) << c.what;
}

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
