// Operator mode: every write to the sensor or to a parameter file is locked until the
// engineer's password unlocks it; a lock changes no panel value.
#include "logic_fixture.h"

#include <QAbstractButton>
#include <QMenu>
#include <QToolButton>
#include <filesystem>

#include "KORVANTScopeV301/operator.h"
#include "panel_ids.h"
#include "platform/internal.h"
#include "platform/password.h"
#include "platform/settings.h"
#include "platform/ui_marks.h"
#include "platform/ui_script.h"

namespace {
// The panel is a pointer to the handle variable, not a handle: the table is built before a test
// has run startUp, so each use reads the handle as it stands then.
struct WritePath {
    int* panel;
    int control;
    const char* status;
};
// The Send row must stay first, since two tests press kPaths[0] to mean Send. The texts are
// compared whole, so a reworded refusal has to be changed here too.
const WritePath kPaths[] = {
    {&pHandle, PANEL_BTNSend,
     "Operator mode: Send (to the sensor's RAM or EEPROM, or to a file) is locked (Menu: Unlock "
     "engineer functions)"},
    {&pHandle, PANEL_ButtonTeach,
     "Operator mode: Teach is locked (Menu: Unlock engineer functions)"},
    {&pCalib, CALIB_ButtonSaveCalValues,
     "Operator mode: Storing the calibration is locked (Menu: Unlock engineer functions)"},
    {&pPara2, PARA2_CBTNAutoPower,
     "Operator mode: The automatic laser power is locked (Menu: Unlock engineer functions)"},
    {&pPara2, PARA2_CBTNAutoTrackThreshold,
     "Operator mode: The threshold auto-tracking is locked (Menu: Unlock engineer functions)"},
    {&pPara2, PARA2_CBTNSaveThreshold,
     "Operator mode: Storing the threshold curve is locked (Menu: Unlock engineer functions)"},
};

std::string tooltip(int panel, int control) {
    return platform::ctrlWidget(panel, control)->toolTip().toStdString();
}
} // namespace

// Each test starts with the tool running, locked, and with the hash of "right one" in a settings
// file of its own in the temporary directory.
class OperatorMode : public ToolOnSimulatedSensor {
  protected:
    void SetUp() override {
        ToolOnSimulatedSensor::SetUp();
        settings = testpaths::tempDir() + "/operator.ini";
        ASSERT_TRUE(platform::UseSettingsFile(settings));
        // Few iterations: the check is the same, only quicker.
        platform::SetSettingValue(kPasswordSetting, platform::HashPassword("right one", 1000));
        // Comes after the password is stored and before startUp, so that the start itself already
        // runs in operator mode.
        SetOperatorMode(true);
        startUp();
        // The start talks to the sensor. With its log emptied here, an empty requests() later
        // means that the press under test sent nothing.
        sensor().clearLog();
        markStatus();
    }
    void TearDown() override {
        // Let go here, so that a test run later in the same process does not work on this file and
        // its password.
        platform::UseNoSettings();
        ToolOnSimulatedSensor::TearDown();
    }
    // Fires the commit event straight at the control even while it is dimmed, so the tests reach
    // the refusal behind the dimming and not just the dimming.
    static void press(const WritePath& p) {
        platform::fireCtrlEvent(*p.panel, p.control, EVENT_COMMIT);
    }
    std::string settings;
};

TEST_F(OperatorMode, EveryWritePathIsDimmedSaysWhyAndRefusesWithItsText) {
    for (const WritePath& p : kPaths) {
        SCOPED_TRACE(p.status);
        EXPECT_EQ(dimmed(*p.panel, p.control), 1);
        EXPECT_NE(tooltip(*p.panel, p.control).find("locked in operator mode"), std::string::npos);
        platform::queuePopupAnswer(true); // a confirmation it might ask for is answered yes
        press(p);
        platform::resetSessionState();
        EXPECT_EQ(status(), p.status);
        EXPECT_TRUE(requests().empty()) << "the sensor was written to";
    }
}

TEST_F(OperatorMode, SendToAFileIsRefusedTooAndWritesNoFile) {
    // Setting the value does not by itself tell the tool of the change, so the event a user's
    // click would cause is fired by hand on the next line.
    SetCtrlVal(pHandle, PANEL_RBTFile, 1);
    platform::fireCtrlEvent(pHandle, PANEL_RBTFile, EVENT_VAL_CHANGED);
    const std::string path = testpaths::tempDir() + "/sets.dat";
    // With a file name waiting, a Send that got past the lock could go through to writing
    // sets.dat; its absence is then a result of the lock and not of an unanswered question.
    platform::queueFileAnswer(QString::fromStdString(path), false);
    press(kPaths[0]);
    EXPECT_EQ(status(), kPaths[0].status);
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(OperatorMode, AModuleUndimmingALockedControlLeavesItLocked) {
    // While locked, the request to undim is remembered but not shown: the control still reads 1.
    // Unlocking then brings out the remembered 0.
    SetCtrlAttribute(pHandle, PANEL_BTNSend, ATTR_DIMMED, 0);
    EXPECT_EQ(dimmed(pHandle, PANEL_BTNSend), 1);
    ASSERT_TRUE(UnlockWithPassword("right one"));
    EXPECT_EQ(dimmed(pHandle, PANEL_BTNSend), 0); // what the module asked for last
}

TEST_F(OperatorMode, AWrongPasswordIsRefusedWithATextAndTheRightOneUnlocks) {
    // The near misses lack the end, add a blank or differ in case, so the comparison may neither
    // trim nor fold. The lock is checked again after each of them.
    for (const char* wrong : {"", "right", "right one ", "RIGHT ONE"}) {
        SCOPED_TRACE(wrong);
        EXPECT_FALSE(UnlockWithPassword(wrong));
        EXPECT_EQ(status(), "Wrong engineer password: the engineer functions stay locked");
        EXPECT_TRUE(WritesLocked());
        EXPECT_EQ(dimmed(pHandle, PANEL_BTNSend), 1);
    }
    // Failed attempts right before do not stop the right password from being taken.
    EXPECT_TRUE(UnlockWithPassword("right one"));
    EXPECT_EQ(status(), "Engineer functions unlocked for this session");
    for (const WritePath& p : kPaths) {
        SCOPED_TRACE(p.status);
        // The calibration's store stays dimmed until a fit, as without the lock.
        EXPECT_EQ(dimmed(*p.panel, p.control), p.panel == &pCalib ? 1 : 0);
        EXPECT_EQ(tooltip(*p.panel, p.control).find("locked in operator mode"), std::string::npos);
    }
    // Each has its own tooltip again.
    EXPECT_EQ(tooltip(pPara2, PARA2_CBTNAutoPower).rfind("After a confirmation, starts", 0), 0u);
    // Unlocked, Send sends.
    press(kPaths[0]);
    // Counterpart of the refusal tests: the same press now does leave requests in the log, so an
    // empty log there is meaningful.
    EXPECT_FALSE(requests().empty());
    // Locking again needs no password and no new start, and takes effect on the controls at once.
    LockWrites();
    EXPECT_TRUE(WritesLocked());
    EXPECT_EQ(dimmed(pHandle, PANEL_BTNSend), 1);
}

TEST_F(OperatorMode, WithoutAStoredPasswordNothingUnlocks) {
    // With no hash stored there is nothing to compare with; this case has its own status text,
    // apart from the one for a wrong password, and must end locked as well.
    platform::RemoveSetting(kPasswordSetting);
    EXPECT_FALSE(UnlockWithPassword(""));
    EXPECT_EQ(status(), "No engineer password is set (korvant-scope --set-engineer-password): "
                        "the engineer functions stay locked");
    EXPECT_TRUE(WritesLocked());
}

TEST_F(OperatorMode, ALockOrAnUnlockNeverLosesAnEdit) {
    SetCtrlVal(pPara2, PARA2_NEDITLaserPower, 777);
    // Checked first, since the test proves nothing unless 777 counts as an edit not yet sent.
    ASSERT_EQ(IsUnsentEdit(pPara2, PARA2_NEDITLaserPower), 1);
    ASSERT_TRUE(UnlockWithPassword("right one"));
    // Both changes of state run before the value is read. If either refilled the panel from the
    // record, the 777 or its unsent mark would be gone.
    LockWrites();
    int v = 0;
    GetCtrlVal(pPara2, PARA2_NEDITLaserPower, &v);
    EXPECT_EQ(v, 777);
    EXPECT_EQ(IsUnsentEdit(pPara2, PARA2_NEDITLaserPower), 1);
}

TEST_F(OperatorMode, TheMenuOffersToUnlockAndThenToLock) {
    auto* button = platform::topLevelPanelWidget()->findChild<QToolButton*>("korvantMenuButton");
    ASSERT_NE(button, nullptr);
    // Collects the entries anew at each call, because the wording changes with the lock while the
    // button stays the same.
    const auto texts = [button] {
        QStringList out;
        for (QAction* a : button->menu()->actions()) out << a->text();
        return out;
    };
    EXPECT_TRUE(texts().contains("Unlock engineer functions…"));
    ASSERT_TRUE(UnlockWithPassword("right one"));
    EXPECT_TRUE(texts().contains("Lock (operator mode)"));
}

// Not in operator mode, nothing is locked and the menu has no such entry.
TEST(OperatorModeOff, NothingIsLockedWithoutIt) {
    // Set explicitly, as the mode is a state of the whole process and the fixture above turns it
    // on.
    SetOperatorMode(false);
    EXPECT_FALSE(WritesLocked());
    // With nothing to unlock, the call reports success whatever was typed, so callers need not ask
    // for the mode first.
    EXPECT_TRUE(UnlockWithPassword("anything"));
}

// PBKDF2-HMAC-SHA256 against the known vectors (RFC 7914 and the widely used set).
TEST(EngineerPassword, TheKeyDerivationGivesTheKnownVectors) {
    // Two and 4096 iterations test the chaining of rounds. A SHA-256 block gives 32 bytes, so the
    // case of length 64 also needs a second block joined to the first.
    const struct {
        const char* password;
        const char* salt;
        int iterations;
        int length;
        const char* hex;
    } cases[] = {
        {"password", "salt", 1, 32,
         "120fb6cffcf8b32c43e7225256c4f837a86548c92ccc35480805987cb70be17b"},
        {"password", "salt", 2, 32,
         "ae4d0c95af6b46d32d0adff928f06dd02a303f8ef3c251dfd6e2d85a95474c43"},
        {"password", "salt", 4096, 32,
         "c5e478d59288c841aa530db6845c4c8d962893a001ce4e11a4963873aa98134a"},
        {"passwd", "salt", 1, 64,
         "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
         "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.iterations);
        const std::string key = platform::Pbkdf2Sha256(c.password, c.salt, c.iterations, c.length);
        // The key is raw bytes and may hold zeros; it is converted with its length kept and
        // compared as hex, which also makes a failure readable.
        EXPECT_EQ(QByteArray::fromStdString(key).toHex().toStdString(), c.hex);
    }
}

TEST(EngineerPassword, AHashIsSaltedAndChecksOnlyTheRightPassword) {
    const std::string a = platform::HashPassword("s3cret", 1000);
    const std::string b = platform::HashPassword("s3cret", 1000);
    EXPECT_NE(a, b); // a fresh salt each time
    EXPECT_EQ(a.find("s3cret"), std::string::npos);
    // Scheme and iteration count lead the stored text, so a hash carries with it what is needed to
    // check it.
    EXPECT_EQ(a.rfind("pbkdf2-sha256$1000$", 0), 0u);
    // Both hashes accept the password although they differ, which works only if the check takes
    // the salt from the stored text.
    EXPECT_TRUE(platform::PasswordMatches("s3cret", a));
    EXPECT_TRUE(platform::PasswordMatches("s3cret", b));
    EXPECT_FALSE(platform::PasswordMatches("s3cret ", a));
    // Stored texts that are damaged or of another form, such as the bare password, a key cut by
    // four characters or another scheme, must give a plain false, so that a spoiled setting keeps
    // the lock.
    for (const std::string& broken :
         {std::string(), std::string("s3cret"), a.substr(0, a.size() - 4),
          std::string("pbkdf2-sha256$0$") + a.substr(a.find('$', 19) + 1),
          std::string("md5$1000$a$b")}) {
        SCOPED_TRACE(broken);
        EXPECT_FALSE(platform::PasswordMatches("s3cret", broken));
    }
}
