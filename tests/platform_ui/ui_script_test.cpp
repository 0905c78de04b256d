// Scripted sessions, played by the driver program in a child process so that its exit code
// and output can be checked.
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <fstream>
#include <gtest/gtest.h>
#include <string>

#include "test_paths.h"

// Readable failures for lists of output lines.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace {

// The code stays -1 for a child that crashed, so it can't be mistaken for one of the driver's own
// exit codes.
struct Outcome {
    int code = -1;
    QString out;
    QString err;
};

class Script : public ::testing::Test {
  protected:
    // Each test gets its own directory for script and results; old.cfg is the file that already
    // exists in the file popup test.
    void SetUp() override {
        dir_ = QString::fromStdString(testpaths::tempDir());
        std::ofstream((dir_ + "/old.cfg").toStdString()) << "x";
    }

    // Writes the script to a file, runs the driver on it to the end and collects exit code and
    // output. With sim set, the driver gets --sim and its waits run on simulated time.
    Outcome play(const QString& script, bool sim = false) {
        const QString path = dir_ + "/session.txt";
        QFile f(path);
        // Opened without text translation, so the line endings in the script reach the file
        // unchanged. EXPECT is used because ASSERT can't be used in a function that returns a
        // value.
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(script.toUtf8());
        // Closed before the child starts, so that the whole script is on disk when the driver
        // reads it.
        f.close();
        QStringList args;
        if (sim) args << "--sim";
        args << QString::fromStdString(testpaths::sourceDir() +
                                       "/tests/platform_ui/fixtures/panels.ui")
             << path;
        QProcess p;
        p.setWorkingDirectory(dir_);
        p.start(QStringLiteral(KORVANT_UI_DRIVER), args);
        // A guard against a hung child, not a measurement.
        EXPECT_TRUE(p.waitForFinished(120000));
        Outcome r;
        r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = QString::fromUtf8(p.readAllStandardOutput());
        r.err = QString::fromUtf8(p.readAllStandardError());
        return r;
    }

    // The lines of `out` that start with `prefix`, in order.
    static QStringList linesStarting(const QString& out, const QString& prefix) {
        // Lines are kept whole, trailing blanks included: "file 0 " with its empty path is
        // compared that way. The prefix is case-sensitive.
        QStringList found;
        for (const QString& l : out.split('\n'))
            if (l.startsWith(prefix)) found << l;
        return found;
    }

    QString dir_;
};

TEST_F(Script, AClickIsAPressAndACommitAndWaitStatusSeesATextReplacedAtOnce) {
    // BTNGo sets "Going" and then "Gone" within one handler, so no script line can run between
    // them. The wait succeeds because it also counts texts shown since the previous line began,
    // while get reads the final text.
    const Outcome r = play("click MAIN.BTNGo\n"
                           "wait-status 10 Going\n"
                           "get MAIN.TEXTStatus\n"
                           "close\n");
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(linesStarting(r.out, "event BTNGo"),
              (QStringList{"event BTNGo LEFT_CLICK", "event BTNGo COMMIT"}));
    EXPECT_TRUE(r.out.contains("MAIN.TEXTStatus=Gone\n"));
    // The two lines must be adjacent: the close event ends the user interface loop, which then
    // returns 0.
    EXPECT_TRUE(r.out.contains("closing\nended 0\n"));
}

TEST_F(Script, SetEntersValuesAsAPersonWouldAndGetPrintsThem) {
    // Covers each kind of control that can be set. DROPMode accepts an item's label as well as its
    // value: "Gamma" reads back as 3, and a later 2 reads back as 2.
    const Outcome r = play("set MAIN.NEDITCount 42\n"
                           "set MAIN.NEDITGain -2.25\n"
                           "set MAIN.SWITCHMode 1\n"
                           "set MAIN.SWITCHMode 1\n"
                           "set MAIN.CheckStep 1\n"
                           "set MAIN.RBTOne 1\n"
                           "set MAIN.TOGGBTN_A 1\n"
                           "set MAIN.DROPMode Gamma\n"
                           "set MAIN.SLIDELevel 300\n"
                           "set SUB.NEDITValue 99\n"
                           "get MAIN.NEDITCount\n"
                           "get MAIN.NEDITGain\n"
                           "get MAIN.SWITCHMode\n"
                           "get MAIN.CheckStep\n"
                           "get MAIN.RBTOne\n"
                           "get MAIN.TOGGBTN_A\n"
                           "get MAIN.DROPMode\n"
                           "get MAIN.SLIDELevel\n"
                           "get SUB.NEDITValue\n"
                           "set MAIN.DROPMode 2\n"
                           "get MAIN.DROPMode\n"
                           "set MAIN.NEDITCount 5000\n"
                           "get MAIN.NEDITCount\n"
                           "close\n");
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    // The output is regrouped, all MAIN lines before the SUB ones, so NEDITValue comes last here
    // although the script asks for it before the final two MAIN values. The 5000 reads back as
    // 2000, the top of the range.
    EXPECT_EQ(linesStarting(r.out, "MAIN.").join(' ') + " " +
                  linesStarting(r.out, "SUB.").join(' '),
              "MAIN.NEDITCount=42 MAIN.NEDITGain=-2.25 MAIN.SWITCHMode=1 MAIN.CheckStep=1 "
              "MAIN.RBTOne=1 MAIN.TOGGBTN_A=1 MAIN.DROPMode=3 MAIN.SLIDELevel=300 "
              "MAIN.DROPMode=2 MAIN.NEDITCount=2000 SUB.NEDITValue=99");
    // A number beyond the range is brought into it, as a well-made numeric does.
    EXPECT_EQ(linesStarting(r.out, "event NEDITCount"),
              (QStringList{"event NEDITCount VAL_CHANGED", "event NEDITCount COMMIT",
                           "event NEDITCount VAL_CHANGED", "event NEDITCount COMMIT"}));
    // Set to the state it already has: no second click.
    EXPECT_EQ(linesStarting(r.out, "event SWITCHMode"),
              (QStringList{"event SWITCHMode LEFT_CLICK", "event SWITCHMode VAL_CHANGED",
                           "event SWITCHMode COMMIT"}));
    EXPECT_EQ(linesStarting(r.out, "event DROPMode"),
              (QStringList{"event DROPMode VAL_CHANGED", "event DROPMode COMMIT",
                           "event DROPMode VAL_CHANGED", "event DROPMode COMMIT"}));
    // The jump to 300 is one change and one commit, not a series of steps.
    EXPECT_EQ(linesStarting(r.out, "event SLIDELevel"),
              (QStringList{"event SLIDELevel VAL_CHANGED", "event SLIDELevel COMMIT"}));
    // The driver logs the sub panel's events without a control name, so setting NEDITValue shows
    // up as plain SUB lines.
    EXPECT_EQ(linesStarting(r.out, "event SUB"),
              (QStringList{"event SUB VAL_CHANGED", "event SUB COMMIT"}));
}

TEST_F(Script, TheScriptGoesOnInsideANestedLoopThatAClickStarted) {
    // The handler of BTNLoop doesn't return until BTNStop is pressed, so the lines in between can
    // run only if the script is driven from the events that the nested loop processes. Were it to
    // wait for the click to return, the session would hang.
    const Outcome r = play("click MAIN.BTNLoop\n"
                           "wait-status 10 Looping\n"
                           "set MAIN.NEDITCount 7\n"
                           "get MAIN.TEXTStatus\n"
                           "click MAIN.BTNStop\n"
                           "wait-status 10 Loop ended\n"
                           "close\n");
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("MAIN.TEXTStatus=Looping\n"));
    const qsizetype set = r.out.indexOf("event NEDITCount COMMIT");
    const qsizetype stop = r.out.indexOf("event BTNStop LEFT_CLICK");
    // Checked first because indexOf gives -1 for a missing line, and any stop position would then
    // pass the comparison below.
    EXPECT_GE(set, 0);
    EXPECT_GT(stop, set);
}

TEST_F(Script, PopupAnswersAreQueuedOrAnswerTheOpenDialog) {
    // The first answer is given before the click and waits in the queue. The second comes after
    // the click, when the dialog is already open, so the script has to go on while ConfirmPopup
    // blocks.
    const Outcome r = play("answer-popup yes\n"
                           "click MAIN.BTNAsk\n"
                           "wait-status 10 Answer yes\n"
                           "click MAIN.BTNAsk\n"
                           "answer-popup no\n"
                           "wait-status 10 Answer no\n"
                           "close\n");
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
}

TEST_F(Script, FileAnswersGiveNewExistingOrCancelled) {
    // Four selections: a new name queued, a cancel queued, an existing file given after the dialog
    // has opened, and a relative name queued. The status wait after each one makes sure it has
    // finished before the next begins.
    const Outcome r = play("answer-file " + dir_ + "/fresh\n" +
                           "click MAIN.BTNFile\n"
                           "wait-status 10 File chosen\n"
                           "answer-file cancel\n"
                           "click MAIN.BTNFile\n"
                           "wait-status 10 File none\n"
                           "click MAIN.BTNFile\n"
                           "answer-file " +
                           dir_ + "/old.cfg\n" +
                           "wait-status 10 File chosen\n"
                           "answer-file named-here\n"
                           "click MAIN.BTNFile\n"
                           "wait-status 10 File chosen\n"
                           "close\n");
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    // A relative answer is a name typed into the dialog, which opens in the program directory.
    const QString programDir = QFileInfo(QStringLiteral(KORVANT_UI_DRIVER)).absolutePath();
    // The numbers are the popup's results: 2 for a new file, 0 for none, 1 for an existing one.
    // "fresh" and "named-here" have no ending and get .cfg from the driver's filter.
    EXPECT_EQ(
        linesStarting(r.out, "file "),
        (QStringList{"file 2 " + dir_ + "/fresh.cfg", "file 0 ", "file 1 " + dir_ + "/old.cfg",
                     "file 2 " + programDir + "/named-here.cfg"}));
}

TEST_F(Script, DumpWritesEveryPanelAndTheStatus) {
    // The count is changed before the dump, so the 17 found below can come only from the live
    // control and not from the panel file.
    const Outcome r = play("set MAIN.NEDITCount 17\n"
                           "dump " +
                           dir_ +
                           "/state.json\n"
                           "close\n");
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    QFile f(dir_ + "/state.json");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QJsonParseError error;
    const QJsonObject root = QJsonDocument::fromJson(f.readAll(), &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError);
    // QJsonObject returns its keys sorted, capitals before small letters, so this order says
    // nothing about the order in the file.
    EXPECT_EQ(root.keys(), (QStringList{"MAIN", "SUB", "status"}));
    EXPECT_EQ(root["status"], QJsonValue("Ready"));
    EXPECT_TRUE(root["MAIN"]["visible"].toBool());
    EXPECT_TRUE(root["SUB"]["visible"].toBool());
    const QJsonObject count = root["MAIN"]["controls"]["NEDITCount"].toObject();
    // Comparing with QJsonValue checks the type too: a value written as the string "17" would
    // fail.
    EXPECT_EQ(count["value"], QJsonValue(17));
    EXPECT_EQ(count["dimmed"], QJsonValue(false));
    EXPECT_EQ(count["visible"], QJsonValue(true));
    // Never set by the script, so this is the value the panel starts with.
    EXPECT_EQ(root["SUB"]["controls"]["NEDITValue"]["value"], QJsonValue(7));
}

TEST_F(Script, WindowsLineEndingsAndAByteOrderMarkAreRead) {
    // A carriage return left on a line would become part of the control name or of the command.
    // The expected 5 is the count's starting value.
    const Outcome r = play("\xEF\xBB\xBFget MAIN.NEDITCount\r\n# done\r\nclose\r\n");
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("MAIN.NEDITCount=5\n"));
}

TEST_F(Script, ScreenshotWritesTheMainWindowAsPng) {
    const Outcome r = play("screenshot " + dir_ + "/main.png\nclose\n");
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    QImage shot;
    ASSERT_TRUE(shot.load(dir_ + "/main.png", "PNG"));
    // The size of the main window in pixels, so a shot of the smaller graph or of the sub panel
    // would not pass unnoticed.
    EXPECT_EQ(shot.size(), QSize(500, 400));
}

TEST_F(Script, ExportWritesAGraphAsPngOrItsDataAsCsvByTheFileEnding) {
    // The capital letters in plot.CSV are deliberate: the ending chooses the format whatever its
    // case.
    const Outcome r = play("export MAIN.GRAPHPlot " + dir_ + "/plot.png\n" +
                           "export MAIN.GRAPHPlot " + dir_ + "/plot.CSV\nclose\n");
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    QImage image;
    ASSERT_TRUE(image.load(dir_ + "/plot.png", "PNG"));
    EXPECT_EQ(image.size(), QSize(230, 180));
    QFile csv(dir_ + "/plot.CSV");
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    EXPECT_EQ(csv.readAll(), QByteArray("plot,kind,x,y\n")) << "an empty graph: the header alone";
}

TEST_F(Script, AClickOnADimmedControlReachesNothing) {
    // A dimmed control is no script error: the click is reported on stderr, no event is raised,
    // and the session runs on to a normal close with code 0.
    const Outcome r = play("click MAIN.BTNDimmed\nclose\n");
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_FALSE(r.out.contains("event BTNDimmed"));
    EXPECT_TRUE(r.err.contains("BTNDimmed is dimmed"));
}

struct BadLine {
    const char* line;
};

class ScriptBadLines : public Script, public ::testing::WithParamInterface<BadLine> {};

TEST_P(ScriptBadLines, StopTheSessionWithExitCodeTwoNamingTheLine) {
    const QString bad = QString::fromUtf8(GetParam().line);
    const Outcome r = play("# a comment\n\nget MAIN.NEDITCount\n" + bad + "\nclose\n");
    EXPECT_EQ(r.code, 2);
    EXPECT_TRUE(r.err.contains("line 4")) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(bad)) << r.err.toStdString();
    EXPECT_FALSE(r.out.contains("closing"));
}

// Not only syntax is covered. Some lines read well but can't be carried out: a control that takes
// no value, a switch set to 2, an export of a button, or a file in a directory that doesn't exist.
INSTANTIATE_TEST_SUITE_P(
    Table, ScriptBadLines,
    ::testing::Values(BadLine{"frobnicate MAIN.BTNGo"}, BadLine{"click MAIN.NOPE"},
                      BadLine{"click ELSEWHERE.BTNGo"}, BadLine{"click BTNGo"},
                      BadLine{"wait soon"}, BadLine{"wait -1"}, BadLine{"wait-status 5"},
                      BadLine{"set MAIN.NEDITCount"}, BadLine{"set MAIN.NEDITCount many"},
                      BadLine{"set MAIN.SWITCHMode 2"}, BadLine{"set MAIN.DROPMode Delta"},
                      BadLine{"set MAIN.TEXTNote hello"}, BadLine{"set MAIN.NUMShow 3"},
                      BadLine{"get MAIN.DECOBand"}, BadLine{"answer-popup maybe"}, BadLine{"dump"},
                      BadLine{"dump /nonexistent-dir/x.json"}, BadLine{"close now"}, BadLine{"key"},
                      BadLine{"key F99"}, BadLine{"key Ctrl+"}, BadLine{"key Ctrl+G x"},
                      BadLine{"export MAIN.GRAPHPlot"}, BadLine{"export MAIN.GRAPHPlot plot.txt"},
                      BadLine{"export MAIN.GRAPHPlot plot"}, BadLine{"export MAIN.BTNGo go.png"},
                      BadLine{"export MAIN.NOPE plot.png"},
                      BadLine{"export MAIN.GRAPHPlot /nonexistent-dir/plot.csv"}));

// Keys go where a person's would: to the focused control, and to a dialog while one is open.
TEST_F(Script, KeysReachTheFocusedControlAndAnOpenDialog) {
    // Setting the count leaves it focused, so the arrow keys step it: 42, then 43 after the first
    // key line, then 45, since "Up, Up" is two strokes. In the confirmation Return means yes and
    // Esc means no.
    const Outcome r = play("set MAIN.NEDITCount 42\n"
                           "key Up\n"
                           "key Up, Up\n"
                           "get MAIN.NEDITCount\n"
                           "click MAIN.BTNAsk\n"
                           "key Return\n"
                           "wait-status 10 Answer yes\n"
                           "click MAIN.BTNAsk\n"
                           "key Esc\n"
                           "wait-status 10 Answer no\n"
                           "close\n");
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("MAIN.NEDITCount=45\n")) << r.out.toStdString();
}

TEST_F(Script, AMissingScriptFileEndsWithExitCodeTwo) {
    // Started by hand because play() would create the script file. The panel file is valid, so
    // code 2 comes from the script and not from the driver's startup checks.
    QProcess p;
    p.start(
        QStringLiteral(KORVANT_UI_DRIVER),
        {QString::fromStdString(testpaths::sourceDir() + "/tests/platform_ui/fixtures/panels.ui"),
         dir_ + "/absent.txt"});
    ASSERT_TRUE(p.waitForFinished(120000));
    EXPECT_EQ(p.exitCode(), 2);
    EXPECT_TRUE(QString::fromUtf8(p.readAllStandardError()).contains("absent.txt"));
}

TEST_F(Script, AWaitStatusThatRunsOutEndsWithExitCodeThreeAndTheTextsShown) {
    // The simulated clock lets the 30 seconds pass without a real wait. Code 3 keeps a text that
    // never came apart from a bad line, which gives 2, and the message lists the texts seen, in
    // order.
    const Outcome r = play("click MAIN.BTNGo\n"
                           "wait-status 30 Never shown\n"
                           "close\n",
                           true);
    EXPECT_EQ(r.code, 3);
    EXPECT_TRUE(r.err.contains("line 2")) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("Never shown")) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("\"Going\", \"Gone\"")) << r.err.toStdString();
}

TEST_F(Script, AWaitStatusLooksOnlySinceThePreviousLine) {
    // "Going" was shown before the previous line began, so it no longer counts.
    const Outcome r = play("click MAIN.BTNGo\n"
                           "wait-status 30 Gone\n"
                           "wait-status 30 Going\n",
                           true);
    EXPECT_EQ(r.code, 3);
    EXPECT_TRUE(r.err.contains("line 3")) << r.err.toStdString();
}

TEST_F(Script, WaitRunsOnTheSimulatedClock) {
    // An hour of real waiting would run into the two-minute guard in play(), so this passes only
    // if the wait uses simulated time.
    const Outcome r = play("wait 3600\nget MAIN.NEDITCount\nclose\n", true);
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("MAIN.NEDITCount=5\n"));
}

} // namespace
