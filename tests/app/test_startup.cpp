// Start-up state, the panel file, the brand header and the close of the main window.
#include "logic_fixture.h"

#include <QFile>
#include <QJsonArray>

#include "com232/identify.h"
#include "com232/livedata.h"
#include "com232/profile.h"
#include "com232/record.h"
#include "logo/logo.h"
#include "panel_ids.h"
#include "process.h"

namespace {
// A copy of the panel file with other start values for setpoint, tolerance and edges.
std::string panelFileWith(int setpoint, int tolerance, int left, int right) {
    // The original panel file is opened for reading and stays as it is. The changes are made in
    // the text held in memory and written out as a copy.
    QFile f(QString::fromStdString(testpaths::panelFile()));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    QString xml = QString::fromUtf8(f.readAll());
    // Finds the control by its name attribute, then the value property that follows with the known
    // start number, and swaps that number. The from values below must therefore match the panel
    // file. The lambda returns void because the ASSERT macros need that; a failed one leaves just
    // the lambda, and the rest of the function still runs.
    auto replaceValue = [&](const char* name, int from, int to) {
        const int at = xml.indexOf(QStringLiteral("name=\"%1\"").arg(name));
        ASSERT_GE(at, 0) << name;
        const QString old =
            QStringLiteral("<property name=\"value\"><number>%1</number>").arg(from);
        // Searching from the name onwards skips controls earlier in the file that hold the same
        // number.
        const int v = xml.indexOf(old, at);
        ASSERT_GE(v, 0) << name;
        xml.replace(v, old.size(),
                    QStringLiteral("<property name=\"value\"><number>%1</number>").arg(to));
    };
    replaceValue("NEDITSetpoint", 512, setpoint);
    replaceValue("NEDITTolerance", 100, tolerance);
    replaceValue("NEDITEdgeLeft", 1, left);
    replaceValue("NEDITEdgeRight", 1024, right);
    const std::string path = testpaths::tempDir() + "/KORVANTScopeV301.ui";
    testproc::writeFile(path, xml.toStdString());
    return path;
}

// Cursor numbers count from 1 and the JSON array from 0, so cursor 3 is element 2. The result is
// the pair of x and y.
QJsonArray cursor(const QJsonObject& graph, int number) {
    return graph["cursors"].toArray()[number - 1].toArray();
}
} // namespace

// The flag is cleared in the constructor, which GoogleTest runs before SetUp and the test body, so
// it already holds when a test calls startUp().
class StartUpWithoutSensor : public ToolOnSimulatedSensor {
  protected:
    StartUpWithoutSensor() { attachSensor = false; }
};

TEST_F(StartUpWithoutSensor, GlobalsHaveTheirStartValues) {
    startUp();
    EXPECT_EQ(com, 1);
    EXPECT_EQ(target, RAM);
    EXPECT_EQ(stop_flag, 1);
    EXPECT_EQ(rx_flag, 0);
    EXPECT_EQ(calib_flag, 0);
    EXPECT_EQ(act_flag, 0);
    EXPECT_EQ(trk_flag, 0);
    EXPECT_EQ(pixB, 1);
    EXPECT_EQ(pixE, 1024);
    EXPECT_EQ(ccdmaxpixel, 1024);
    EXPECT_EQ(ccdsubpixel, 1024);
    EXPECT_EQ(ccdvirtpixel, 1024);
    EXPECT_EQ(pcbtype, 0);
    EXPECT_EQ(ADCMAX, 1024);
    EXPECT_EQ(YAXISMAX, 1024);
    EXPECT_STREQ(szSoftName.data(), "KORVANT-Scope");
    EXPECT_STREQ(szSoftVersion.data(), "Version 3.01");
    EXPECT_EQ(parameter.syncWord, 0x0055);
    EXPECT_EQ(parameter.command, 1);
    EXPECT_EQ(parameter.argument, 0);
    EXPECT_EQ(parameter.set2.calSlope, 1024u);
    EXPECT_EQ(parameter.set2.calOffset, 30000u);
    for (std::uint16_t w : parameter.set2.carriedWords) EXPECT_EQ(w, 0);
    // Two points pin the spacing of 4 per index: 1 gives 4 and 255 gives 1020.
    EXPECT_EQ(xArray[1], 4.0);
    EXPECT_EQ(xArray[255], 1020.0);
    // Integer arithmetic: 51200 / 100 gives 512, half of the range of 1024.
    EXPECT_EQ(thdArray[0], 1024 * 50 / 100);
    EXPECT_EQ(thdArrayEE[200], thdArray[200]);
    EXPECT_EQ(thdArray0[17], 0);
    // InitVars has to have been shown at some point, but by the end the message about the port has
    // taken its place as the current status.
    EXPECT_TRUE(statusShown("InitVars"));
    EXPECT_EQ(status(), "No serial port found");
}

TEST_F(StartUpWithoutSensor, MainPanelAndPage1AreShownTheOthersHidden) {
    startUp();
    // The result starts at -1, so a query that writes nothing matches neither 0 nor 1 and fails
    // the comparison.
    auto visible = [](int panel) {
        int v = -1;
        GetPanelAttribute(panel, ATTR_PANEL_VISIBLE, &v);
        return v;
    };
    EXPECT_EQ(visible(pHandle), 1);
    EXPECT_EQ(visible(pPara1), 1);
    EXPECT_EQ(visible(pPara2), 0);
    EXPECT_EQ(visible(pCalib), 0);
    // The three child panels share one position, including the two that are hidden.
    for (int child : {pPara1, pPara2, pCalib}) {
        int left = 0, top = 0;
        GetPanelAttribute(child, ATTR_PANEL_LEFT, &left);
        GetPanelAttribute(child, ATTR_PANEL_TOP, &top);
        EXPECT_EQ(left, 8);
        EXPECT_EQ(top, 105);
    }
}

// The four values all differ from the 512, 100, 1 and 1024 in the panel file, so a graph drawn
// from the defaults would fail here.
TEST_F(StartUpWithoutSensor, EdgeGraphFollowsThePanelValuesNotTheDefaults) {
    startUp(panelFileWith(600, 40, 20, 900));
    EXPECT_EQ(parameter.set1.setpoint, 600);
    EXPECT_EQ(parameter.set1.tolerance, 40);
    const QJsonObject edges = chart(pHandle, PANEL_GRAPHEdges);
    // Cursor 1 stands at the setpoint, cursors 2 and 3 at the left and right edge, all at height
    // 1.
    EXPECT_EQ(cursor(edges, 1), (QJsonArray{600.0, 1.0}));
    EXPECT_EQ(cursor(edges, 2), (QJsonArray{20.0, 1.0}));
    EXPECT_EQ(cursor(edges, 3), (QJsonArray{900.0, 1.0}));
    const QJsonArray plots = edges["plots"].toArray();
    // This has to stop the test on failure, because the next line indexes the first plot.
    ASSERT_EQ(plots.size(), 1);
    const QJsonObject rect = plots[0].toObject();
    EXPECT_EQ(rect["kind"].toString(), "rect");
    // The rectangle spans setpoint minus tolerance to setpoint plus tolerance: 600 - 40 = 560 and
    // 600 + 40 = 640.
    EXPECT_EQ(rect["x0"].toDouble(), 560.0);
    EXPECT_EQ(rect["x1"].toDouble(), 640.0);
    EXPECT_EQ(rect["y0"].toDouble(), 0.0);
    EXPECT_EQ(rect["y1"].toDouble(), 0.25);
    EXPECT_EQ(rect["color"].toString(), "#00ff00");
    EXPECT_EQ(rect["fill"].toString(), "#00ff00");
}

TEST_F(StartUpWithoutSensor, ToleranceLargerThanTheSetpointGivesANegativeLeftBound) {
    startUp(panelFileWith(50, 100, 1, 1024));
    const QJsonObject rect = chart(pHandle, PANEL_GRAPHEdges)["plots"].toArray()[0].toObject();
    // 50 - 100 gives -50, which is kept and not raised to zero. The right bound is 50 + 100 = 150.
    EXPECT_EQ(rect["x0"].toDouble(), -50.0);
    EXPECT_EQ(rect["x1"].toDouble(), 150.0);
}

// StartUp is called directly, since its return value is what the test checks. The three files fail
// at different stages: one does not exist, one is not well-formed XML, and one parses but gives
// CALIB another number.
TEST_F(StartUpWithoutSensor, MissingOrBrokenPanelFileEndsStartUpWithMinusOne) {
    const std::string dir = testpaths::tempDir();
    EXPECT_EQ(StartUp(dir + "/absent.ui"), -1);
    const std::string broken = dir + "/broken.ui";
    // The text ends inside the widget tag, so an XML parser cannot finish it.
    testproc::writeFile(broken, "<ui version=\"4.0\"><widget class=\"QWidget\"");
    EXPECT_EQ(StartUp(broken), -1);
    const std::string noCalib = dir + "/nocalib.ui";
    std::string xml = testproc::readFile(testpaths::panelFile());
    // The inner search finds CALIB, the outer one the first number 1 after it. If the name is
    // absent, the outer search starts at npos and returns npos too, so the one assertion below
    // covers both.
    const auto at = xml.find("<number>1</number>", xml.find("name=\"CALIB\""));
    ASSERT_NE(at, std::string::npos);
    // 18 is the length of the searched text, tags included.
    xml.replace(at, 18, "<number>77</number>");
    testproc::writeFile(noCalib, xml);
    EXPECT_EQ(StartUp(noCalib), -1);
}

class BrandHeader : public StartUpWithoutSensor {
  protected:
    struct TextLine {
        std::string text;
        int left, top, size;
    };
    // Collects the text controls by probing the ids 1000 to 1099 and skipping those for which
    // GetCtrlVal returns a negative result. The lines come out in ascending id order, and the
    // tests index them in that order.
    std::vector<TextLine> textLines() {
        std::vector<TextLine> out;
        for (int id = 1000; id < 1100; ++id) {
            char buf[128] = {};
            if (GetCtrlVal(pHandle, id, buf, sizeof buf) < 0) continue;
            TextLine t{buf, 0, 0, 0};
            GetCtrlAttribute(pHandle, id, ATTR_LEFT, &t.left);
            GetCtrlAttribute(pHandle, id, ATTR_TOP, &t.top);
            GetCtrlAttribute(pHandle, id, ATTR_TEXT_POINT_SIZE, &t.size);
            out.push_back(t);
        }
        return out;
    }
};

TEST_F(BrandHeader, StartUpDrawsVariant2) {
    startUp();
    int colour = 0, left = 0, top = 0;
    GetCtrlAttribute(pHandle, PANEL_DECOHeader, ATTR_FRAME_COLOR, &colour);
    GetCtrlAttribute(pHandle, PANEL_PICTURELogo, ATTR_LEFT, &left);
    GetCtrlAttribute(pHandle, PANEL_PICTURELogo, ATTR_TOP, &top);
    EXPECT_EQ(colour, 0x0080FF);
    EXPECT_EQ(left, 300);
    EXPECT_EQ(top, 10);
    const auto lines = textLines();
    // Guards the indexing below. Of the three address lines at the left, 15 units apart from top
    // 10 to top 40, the second and third are checked for position alone.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0].text, "Orbelin GmbH");
    EXPECT_EQ((std::vector<int>{lines[0].left, lines[0].top, lines[0].size}),
              (std::vector<int>{15, 10, 11}));
    EXPECT_EQ((std::vector<int>{lines[1].left, lines[1].top}), (std::vector<int>{15, 25}));
    EXPECT_EQ((std::vector<int>{lines[2].left, lines[2].top}), (std::vector<int>{15, 40}));
    EXPECT_EQ(lines[3].text, "KORVANT-Scope");
    EXPECT_EQ((std::vector<int>{lines[3].left, lines[3].top, lines[3].size}),
              (std::vector<int>{300, 35, 18}));
    EXPECT_EQ(lines[4].text, "Version 3.01");
    EXPECT_EQ((std::vector<int>{lines[4].left, lines[4].top, lines[4].size}),
              (std::vector<int>{450, 40, 11}));
    int textColour = 0, background = 0;
    // Id 1003 is the fourth line, lines[3], as long as the ids from 1000 upwards have no gaps. Its
    // background equals the frame colour of the header, so the text blends into the bar.
    GetCtrlAttribute(pHandle, 1003, ATTR_TEXT_COLOR, &textColour);
    GetCtrlAttribute(pHandle, 1003, ATTR_TEXT_BGCOLOR, &background);
    EXPECT_EQ(textColour, 0xFFFFFF);
    EXPECT_EQ(background, 0x0080FF);
}

TEST_F(BrandHeader, VariantsWithoutATableRowChangeNothing) {
    startUp();
    const auto before = textLines().size();
    // A marker colour that differs from the one start-up sets. If ShowLogo repainted the header
    // for one of these variants, the marker would be lost.
    SetCtrlAttribute(pHandle, PANEL_DECOHeader, ATTR_FRAME_COLOR, 0x123456);
    for (int variant : {5, 7, -1}) ShowLogo(variant);
    EXPECT_EQ(textLines().size(), before);
    int colour = 0;
    GetCtrlAttribute(pHandle, PANEL_DECOHeader, ATTR_FRAME_COLOR, &colour);
    EXPECT_EQ(colour, 0x123456);
}

TEST_F(BrandHeader, Variant0HidesTheLogoAndDrawsTwoGreyLines) {
    startUp();
    const auto before = textLines().size();
    // Start-up has already drawn its own lines and ShowLogo adds to them. The two new ones are
    // therefore expected at the indexes before and before + 1, which relies on later lines getting
    // higher ids.
    ShowLogo(0);
    int visible = 1;
    GetCtrlAttribute(pHandle, PANEL_PICTURELogo, ATTR_VISIBLE, &visible);
    EXPECT_EQ(visible, 0);
    const auto lines = textLines();
    ASSERT_EQ(lines.size(), before + 2);
    EXPECT_EQ(lines[before].left, 20);
    EXPECT_EQ(lines[before + 1].left, 170);
}

// Keeps the simulated sensor attached, because the test needs a port that is open before the close
// event.
class Shutdown : public ToolOnSimulatedSensor {};

TEST_F(Shutdown, ClosingTheMainWindowStopsWaitsAndClosesThePort) {
    startUp();
    // Start-up leaves this flag at 1, so it is cleared first; otherwise the change made by the
    // close event could not be seen.
    stop_flag = 0;
    const auto delaysBefore = platform::SimDelays().size();
    // An event other than the close must leave the flag alone.
    EXPECT_EQ(CC_PANEL(pHandle, EVENT_GOT_FOCUS, nullptr, 0, 0), 0);
    EXPECT_EQ(stop_flag, 0);
    EXPECT_EQ(CC_PANEL(pHandle, EVENT_CLOSE, nullptr, 0, 0), 0);
    EXPECT_EQ(stop_flag, 1);
    // Exactly one pause may be added, and it must exist before back() is read. The pause is
    // simulated, so its 0.2 seconds can be compared exactly.
    ASSERT_EQ(platform::SimDelays().size(), delaysBefore + 1);
    EXPECT_EQ(platform::SimDelays().back().seconds, 0.2);
    EXPECT_FALSE(device.isOpen());
}
