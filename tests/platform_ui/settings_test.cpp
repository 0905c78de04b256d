// Remembered settings in a scratch file: values, the window's place, the folders of the
// file dialogs, the port put first. Nothing here touches the user's own settings.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "platform/settings.h"
#include "process.h"
#include "ui_fixture.h"

using namespace uitest;

namespace {

class Settings : public UiTest {
  protected:
    // Each test gets a scratch folder of its own. If the file cannot be taken into use, the failed
    // ASSERT keeps the test's body from running, but TearDown still runs and detaches the
    // settings.
    void SetUp() override {
        UiTest::SetUp();
        dir_ = testpaths::tempDir();
        file_ = dir_ + "/settings.ini";
        ASSERT_TRUE(platform::UseSettingsFile(file_));
    }
    void TearDown() override {
        platform::UseNoSettings();
        UiTest::TearDown();
    }
    // Writes what is set, forgets it, and reads the file afresh, as the next run does.
    void nextRun() {
        // The sync comes first, so that the values are in the file before the settings are
        // dropped. Reopening then shows that a value came from the file and not from memory. A
        // failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_TRUE(platform::SyncSettings());
        platform::UseNoSettings();
        ASSERT_TRUE(platform::UseSettingsFile(file_));
    }
    std::string dir_;
    std::string file_;
};

TEST_F(Settings, ValuesComeBackInTheNextRun) {
    platform::SetSettingValue("port/device", "/dev/ttyUSB0");
    platform::SetSettingValue("window/page", "PARA2");
    platform::SetSettingValue("data/statisticsWindow", 250);
    // In Qt's INI format a bare comma separates the items of a list, so a text with commas has to
    // be written in a way that brings it back as one text.
    platform::SetSettingValue("text/withCommas", "1,2,3");
    nextRun();
    EXPECT_EQ(platform::SettingValue("port/device", ""), "/dev/ttyUSB0");
    EXPECT_EQ(platform::SettingValue("window/page", ""), "PARA2");
    // The defaults given here differ from the stored values, so a value that was lost shows up as
    // its default: 100 instead of 250.
    EXPECT_EQ(platform::SettingValue("data/statisticsWindow", 100), 250);
    EXPECT_EQ(platform::SettingValue("text/withCommas", ""), "1,2,3");
    EXPECT_EQ(platform::SettingValue("never/set", "fallback"), "fallback");
    EXPECT_EQ(platform::SettingValue("window/page", 7), 7); // no number
    platform::RemoveSetting("window/page");
    nextRun();
    EXPECT_EQ(platform::SettingValue("window/page", "gone"), "gone");
}

TEST_F(Settings, AHandEditedListWithoutQuotesReadsAsItsText) {
    // The settings are detached while the file is written by hand and then opened again, so that
    // the new contents are what is read. The list comes back joined by bare commas, without the
    // blanks that followed them in the file.
    platform::UseNoSettings();
    testproc::writeFile(file_, "[window]\ngeometry=10, 20, 30, 40\n");
    ASSERT_TRUE(platform::UseSettingsFile(file_));
    EXPECT_EQ(platform::SettingValue("window/geometry", ""), "10,20,30,40");
}

TEST_F(Settings, WithoutAFileNothingIsRememberedNorWritten) {
    // SetUp has only named the file, and nothing has been synced to it yet. From here on a set
    // value is dropped, reading gives the default, and a sync with nothing to write counts as a
    // success.
    platform::UseNoSettings();
    platform::SetSettingValue("port/device", "/dev/ttyUSB0");
    EXPECT_EQ(platform::SettingValue("port/device", "none"), "none");
    EXPECT_TRUE(platform::SyncSettings());
    EXPECT_TRUE(platform::SettingsFile().empty());
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(file_)));
}

TEST_F(Settings, TheUsersOwnLiveInTheDesktopsConfigurationFolder) {
    const char* old = std::getenv("XDG_CONFIG_HOME");
    // The value is copied before setenv, which may invalidate the pointer from getenv; afterwards
    // old is only tested for null. That test keeps a variable that was not set apart from one that
    // was empty. The checks between are EXPECTs, so a failure does not skip the restoring.
    const std::string kept = old ? old : "";
    setenv("XDG_CONFIG_HOME", (dir_ + "/config").c_str(), 1);
    EXPECT_TRUE(platform::UseUserSettings());
    EXPECT_EQ(platform::SettingsFile(), dir_ + "/config/korvant-scope/korvant-scope.ini");
    if (old)
        setenv("XDG_CONFIG_HOME", kept.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
}

TEST_F(Settings, AFileInAFolderNotThereYetIsCreated) {
    const std::string deep = dir_ + "/not/yet/settings.ini";
    ASSERT_TRUE(platform::UseSettingsFile(deep));
    platform::SetSettingValue("port/device", "/dev/ttyS1");
    ASSERT_TRUE(platform::SyncSettings());
    // The part of the key before the slash becomes the INI group, so "port/device" is found in the
    // file as a line that starts with "device=".
    EXPECT_NE(testproc::readFile(deep).find("device=/dev/ttyS1"), std::string::npos);
}

// Qt would write its own reading over a file it cannot parse; such a file stays as it is.
TEST_F(Settings, AFileThatIsNoSettingsFileIsLeftAloneAndSaysWhy) {
    platform::UseNoSettings();
    const std::string junk = "garbage\n[[[\n=\x01 not a settings file\n";
    testproc::writeFile(file_, junk);
    std::string why;
    EXPECT_FALSE(platform::UseSettingsFile(file_, &why));
    EXPECT_NE(why.find("settings.ini is no settings file"), std::string::npos) << why;
    // After the refusal no file is in use, so this value goes nowhere and the sync has nothing to
    // write. The file must still hold the same bytes.
    platform::SetSettingValue("port/device", "/dev/ttyUSB0");
    EXPECT_TRUE(platform::SyncSettings());
    EXPECT_EQ(testproc::readFile(file_), junk);

    // A folder in place of a file is refused as well, but with the other message.
    EXPECT_FALSE(platform::UseSettingsFile(dir_, &why));
    EXPECT_NE(why.find("cannot be read or written"), std::string::npos) << why;
}

TEST_F(Settings, AFileThatCannotBeWrittenIsReported) {
    // A plain file stands where the path needs a folder, so the settings file cannot be created
    // whatever rights the user has. Opening still succeeds; the failure is reported by the sync,
    // when there is something to write.
    testproc::writeFile(dir_ + "/plain", "x");
    ASSERT_TRUE(platform::UseSettingsFile(dir_ + "/plain/settings.ini"));
    platform::SetSettingValue("port/device", "/dev/ttyUSB0");
    std::string why;
    EXPECT_FALSE(platform::SyncSettings(&why));
    EXPECT_NE(why.find("cannot be read or written"), std::string::npos) << why;
}

TEST_F(Settings, TheWindowsPlaceComesBackWhereAScreenIs) {
    const int main = showMain();
    QWidget* w = platform::panelWidget(main);
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const QPoint place = screen.topLeft() + QPoint(37, 23);
    w->move(place);
    platform::RememberWindowPlace(main);
    nextRun();
    // The window is moved away from the remembered place first, so a restore that did nothing
    // would fail the check.
    w->move(screen.topLeft());
    platform::RestoreWindowPlace(main);
    EXPECT_EQ(w->pos(), place);

    // Kept places that no screen shows now, or that are no place at all, change nothing.
    for (const char* kept : {"90000,90000,500,400", "12,x,500,400", "12,13", ""}) {
        // The four texts are a place far off the screens, one with a part that is no number, one
        // with two numbers instead of four, and an empty one. The window stands at a known place
        // before each restore, so a move would show.
        platform::SetSettingValue("window/geometry", kept);
        w->move(place);
        platform::RestoreWindowPlace(main);
        EXPECT_EQ(w->pos(), place) << kept;
    }
}

TEST_F(Settings, FileDialogsStartInTheFolderLastUsed) {
    const std::string a = dir_ + "/a", b = dir_ + "/b";
    // Both folders have to exist, because a remembered folder that is gone is passed over.
    std::filesystem::create_directories(a);
    std::filesystem::create_directories(b);
    const std::string start = dir_;
    EXPECT_EQ(platform::RememberedDialogFolder("Save", start), start);

    char path[512] = "";
    // The answer is queued before the popup is called, which takes it as if a person had chosen
    // it. A full path is used as it is; a bare name is completed with the folder the dialog starts
    // in.
    auto choose = [&](const char* title, const std::string& answer) {
        platform::queueFileAnswer(QString::fromStdString(answer), false);
        FileSelectPopup(start.c_str(), "KORVpara.dat", "*.cfg", title, VAL_SAVE_BUTTON, 0, 1, 1, 1,
                        path, sizeof path);
        return std::string(path);
    };
    EXPECT_EQ(choose("Save parameters", a + "/one.cfg"), a + "/one.cfg");
    // The same dialog, and a dialog not used before, start where the last one ended; a
    // name typed counts from there.
    EXPECT_EQ(choose("Save parameters", "two.cfg"), a + "/two.cfg");
    EXPECT_EQ(choose("Load parameters", "three.cfg"), a + "/three.cfg");
    EXPECT_EQ(choose("Load parameters", b + "/four.cfg"), b + "/four.cfg");
    nextRun();
    // Each title keeps its own folder across runs: "Save parameters" ended in a, "Load parameters"
    // in b. A title not used before gets the folder used last by any dialog, which is b.
    EXPECT_EQ(platform::RememberedDialogFolder("Save parameters", start), a);
    EXPECT_EQ(platform::RememberedDialogFolder("Load parameters", start), b);
    EXPECT_EQ(platform::RememberedDialogFolder("Another", start), b);

    // A folder that is gone is passed over.
    std::filesystem::remove_all(b);
    // b was both this dialog's own folder and the one used last, so nothing remembered is left and
    // the start folder is returned. The other dialog's folder a still exists and stays in use.
    EXPECT_EQ(platform::RememberedDialogFolder("Load parameters", start), start);
    EXPECT_EQ(platform::RememberedDialogFolder("Save parameters", start), a);

    // A dialog kept to its directory does not wander.
    platform::queueFileAnswer(QStringLiteral("kept.cfg"), false);
    // The 1 after VAL_SAVE_BUTTON, where choose passes 0, keeps the dialog to its directory. The
    // bare name is therefore completed with start, although this title remembers a.
    FileSelectPopup(start.c_str(), "KORVpara.dat", "*.cfg", "Save parameters", VAL_SAVE_BUTTON, 1,
                    1, 1, 1, path, sizeof path);
    EXPECT_EQ(std::string(path), start + "/kept.cfg");
}

struct PortCase {
    const char* what;
    std::vector<std::string> ports;
    const char* remembered;
    std::vector<std::string> expected;
};

// These cases only reorder a list, so they run without the window fixture.
class PortOrder : public ::testing::TestWithParam<PortCase> {};

TEST_P(PortOrder, TheRememberedDeviceBecomesPort1WhenItIsThere) {
    const PortCase& c = GetParam();
    std::vector<platform::ComPortEntry> ports;
    // The description is made from the device name, so an entry whose two fields were parted while
    // the list was reordered is noticed.
    for (const auto& d : c.ports) ports.push_back({d, "desc " + d});
    std::vector<std::string> got;
    for (const auto& e : platform::PortRememberedFirst(ports, c.remembered)) {
        EXPECT_EQ(e.description, "desc " + e.device);
        got.push_back(e.device);
    }
    EXPECT_EQ(got, c.expected) << c.what;
}

// In the first case /dev/ttyUSB1 moves from third place to the front and the other two keep their
// order. A remembered device that is absent adds no entry, and in the last case the port keeps the
// name it was found under, not the remembered spelling.
INSTANTIATE_TEST_SUITE_P(
    Table, PortOrder,
    ::testing::Values(
        PortCase{"in the middle",
                 {"/dev/ttyS0", "/dev/ttyUSB0", "/dev/ttyUSB1"},
                 "/dev/ttyUSB1",
                 {"/dev/ttyUSB1", "/dev/ttyS0", "/dev/ttyUSB0"}},
        PortCase{"first already",
                 {"/dev/ttyUSB0", "/dev/ttyS0"},
                 "/dev/ttyUSB0",
                 {"/dev/ttyUSB0", "/dev/ttyS0"}},
        PortCase{
            "gone", {"/dev/ttyS0", "/dev/ttyS1"}, "/dev/ttyUSB9", {"/dev/ttyS0", "/dev/ttyS1"}},
        PortCase{"none remembered", {"/dev/ttyS0", "/dev/ttyS1"}, "", {"/dev/ttyS0", "/dev/ttyS1"}},
        PortCase{"no ports", {}, "/dev/ttyUSB0", {}},
        PortCase{"another name for it", {"/dev/ttyUSB0"}, "/dev/ttyusb0", {"/dev/ttyUSB0"}}));

TEST(PseudoTerminals, AreToldFromRealPorts) {
    // O_NOCTTY keeps the terminal from becoming the controlling one of the test process. The
    // master stays open until the checks are done, because the slave's device node lasts only as
    // long as the pair does.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    // ptsname may return a static buffer, so the name is copied at once.
    const std::string pts = ptsname(master);
    const std::string link = testpaths::tempDir() + "/ttyFAKE0";
    // The link is named like a serial port, so the answer has to come from what it points to and
    // not from its name.
    std::filesystem::create_symlink(pts, link);
    EXPECT_TRUE(platform::IsPseudoTerminal(pts));
    EXPECT_TRUE(platform::IsPseudoTerminal(link));
    for (const char* real : {"/dev/ttyUSB0", "/dev/ttyS0", "COM3", ""})
        EXPECT_FALSE(platform::IsPseudoTerminal(real)) << real;
    close(master);
}

TEST(HighResolutionImages, AreTakenFromBesideTheBitmapWhenTheScreenHasThePixels) {
    const QString dir = QString::fromStdString(testpaths::tempDir());
    const QString plain = dir + "/logo.bmp", other = dir + "/other.bmp";
    // Only logo.bmp gets a companion with @2x in its name. A pixel ratio of 1.0 keeps the plain
    // file, 1.5 and 2.0 both take the companion, and other.bmp is returned unchanged at 2.0
    // because it has none.
    for (const QString& f : {plain, dir + "/logo@2x.bmp", other})
        QImage(4, 4, QImage::Format_RGB32).save(f, "BMP");
    EXPECT_EQ(platform::highResolutionImage(plain, 1.0), plain);
    EXPECT_EQ(platform::highResolutionImage(plain, 1.5), dir + "/logo@2x.bmp");
    EXPECT_EQ(platform::highResolutionImage(plain, 2.0), dir + "/logo@2x.bmp");
    EXPECT_EQ(platform::highResolutionImage(other, 2.0), other);
}

} // namespace
