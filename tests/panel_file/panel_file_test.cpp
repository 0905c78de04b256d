// The panel file read as XML: it must agree with panel_ids.h and hold the start state the
// procedures expect, whoever edits the layout in Designer.
#include "panel_ids.h"
#include "test_paths.h"

#include <QFile>
#include <QMap>
#include <QRect>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

// Readable failure messages; at global scope so that GoogleTest finds them by argument lookup.
static void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}
// Writes position, then size: a 600 by 400 rectangle at 8,105 appears as "8,105 600x400". show()
// goes through here too, so both kinds of message look alike.
static void PrintTo(const QRect& r, std::ostream* os) {
    *os << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
}

namespace {

// One <property> element. `text` stays empty for rect, palette, font, pixmap and iconset: the
// first two are stored in fields of Widget, the others are skipped.
struct Property {
    QString type; // the value element: string, number, bool, double, enum, set, rect, ...
    QString text;
    bool dynamic = false; // stdset="0"
};

// A node of the widget tree. It owns its children through `kids`, while `parent` is a plain back
// pointer. That pointer stays valid because nodes live on the heap: growing `kids` moves the
// unique_ptrs, not the widgets.
struct Widget {
    QString cls;
    QString name;
    QRect geometry;
    // Tells a widget without a geometry property from one placed at 0,0, since `geometry` starts
    // as an empty rectangle at that point.
    bool hasGeometry = false;
    QMap<QString, Property> props;
    QStringList items;
    QString windowColor; // "#rrggbb" of the active Window role of a palette property
    const Widget* parent = nullptr;
    std::vector<std::unique_ptr<Widget>> kids;

    bool has(const QString& p) const { return props.contains(p); }
    QString text(const QString& p) const { return props.value(p).text; }
    // This and the two readers below use the fallback when the property is absent, not when its
    // text is malformed: anything but "true" is false, and text that is no number becomes 0.
    // Designer leaves out properties that keep their default, so callers usually pass Qt's default
    // as the fallback.
    bool flag(const QString& p, bool fallback) const {
        return has(p) ? text(p) == QLatin1String("true") : fallback;
    }
    int number(const QString& p, int fallback) const { return has(p) ? text(p).toInt() : fallback; }
    double real(const QString& p, double fallback) const {
        return has(p) ? text(p).toDouble() : fallback;
    }
};

struct CustomWidget {
    QString extends;
    QString header;
};

// `root` stays null when the file cannot be opened or holds no top widget. readUiFile sets an
// error in those cases, and the fixture's SetUp stops each test before root() dereferences the
// pointer.
struct UiFile {
    QString rootClass; // the <class> element
    std::unique_ptr<Widget> root;
    QMap<QString, CustomWidget> customWidgets;
};

// ---- reading -----------------------------------------------------------------------------

QString readColor(QXmlStreamReader& r) {
    // Entered with the reader on the color element, left at its end tag. A channel the element
    // does not name stays 0.
    int rgb[3] = {0, 0, 0};
    while (r.readNextStartElement()) {
        const auto n = r.name();
        const int i = n == u"red" ? 0 : n == u"green" ? 1 : n == u"blue" ? 2 : -1;
        // Both branches move the reader to the child's end tag. If a child were left unread, the
        // next readNextStartElement would step into it and the nesting of the calling loops would
        // slip.
        if (i >= 0)
            rgb[i] = r.readElementText().toInt();
        else
            r.skipCurrentElement();
    }
    // Two hex digits per channel in lower case: red 0, green 128, blue 255 gives "#0080ff", the
    // form the header test compares with.
    return QString::asprintf("#%02x%02x%02x", rgb[0], rgb[1], rgb[2]);
}

QString readPaletteWindow(QXmlStreamReader& r) {
    QString found;
    while (r.readNextStartElement()) { // active, inactive, disabled
        // Taken before going deeper, because r.name() changes with each step down. The same goes
        // for the role read from the attributes below.
        const bool active = r.name() == u"active";
        while (r.readNextStartElement()) { // colorrole
            const bool window = r.attributes().value("role") == u"Window";
            while (r.readNextStartElement()) { // brush
                while (r.readNextStartElement()) {
                    if (r.name() == u"color" && active && window)
                        found = readColor(r);
                    else
                        r.skipCurrentElement();
                }
            }
        }
    }
    // Empty when the palette has no active Window colour; if it has several, the last one read
    // wins.
    return found;
}

void readProperty(QXmlStreamReader& r, Widget& w) {
    Property p;
    // The attributes belong to the start tag the reader is on now, so name and stdset have to be
    // read before the loop moves on to the value element.
    const QString name = r.attributes().value("name").toString();
    p.dynamic = r.attributes().value("stdset") == u"0";
    while (r.readNextStartElement()) {
        p.type = r.name().toString();
        if (p.type == u"rect") {
            int v[4] = {0, 0, 0, 0};
            while (r.readNextStartElement()) {
                const auto n = r.name();
                const int i = n == u"x"        ? 0
                              : n == u"y"      ? 1
                              : n == u"width"  ? 2
                              : n == u"height" ? 3
                                               : -1;
                // Unknown children are skipped, known ones read, so that the reader ends on the
                // rect's own end tag in either case.
                if (i >= 0)
                    v[i] = r.readElementText().toInt();
                else
                    r.skipCurrentElement();
            }
            // A rect of another name is read to keep the reader in step, but its numbers are not
            // stored.
            if (name == u"geometry") {
                w.geometry = QRect(v[0], v[1], v[2], v[3]);
                w.hasGeometry = true;
            }
        } else if (p.type == u"palette") {
            w.windowColor = readPaletteWindow(r);
        } else if (p.type == u"font" || p.type == u"pixmap" || p.type == u"iconset") {
            // These may hold child elements, on which readElementText raises a reader error. A
            // property type with children that is not listed here, a size for instance, would end
            // in that error, so it needs its own branch before it is used in the panel file.
            r.skipCurrentElement();
        } else {
            p.text = r.readElementText();
        }
    }
    // Stored even when the value was skipped or kept elsewhere, so has() answers true for a
    // palette or font as well. A repeated name replaces the earlier entry.
    w.props.insert(name, p);
}

// Builds the subtree by recursion, with the reader on the widget's start tag. Children get w.get()
// as their parent; that address still holds after the unique_ptr is returned and moved into the
// parent's list.
std::unique_ptr<Widget> readWidget(QXmlStreamReader& r, const Widget* parent) {
    auto w = std::make_unique<Widget>();
    w->cls = r.attributes().value("class").toString();
    w->name = r.attributes().value("name").toString();
    w->parent = parent;
    while (r.readNextStartElement()) {
        if (r.name() == u"property") {
            readProperty(r, *w);
        } else if (r.name() == u"widget") {
            w->kids.push_back(readWidget(r, w.get()));
        } else if (r.name() == u"item") {
            // A throwaway Widget, so that readProperty can serve for list entries too. An item
            // without a text property gives an empty string, which the choice list test rejects.
            Widget item;
            while (r.readNextStartElement()) {
                if (r.name() == u"property")
                    readProperty(r, item);
                else
                    r.skipCurrentElement();
            }
            w->items << item.text("text");
        } else {
            // Everything else is passed over, layout elements included. Widgets placed inside a
            // <layout> are thus not seen, and a control moved into one would be reported as
            // missing.
            r.skipCurrentElement();
        }
    }
    return w;
}

// Reads the file into a tree and reports trouble through `error`, which is left untouched on
// success. After an XML error the tree may be partly filled, so check `error` before using the
// result.
UiFile readUiFile(const QString& path, QString* error) {
    UiFile ui;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = "cannot open " + path;
        return ui;
    }
    QXmlStreamReader r(&f);
    // With another top element nothing is read, and the check for the root widget at the end
    // reports it.
    if (r.readNextStartElement() && r.name() == u"ui") {
        while (r.readNextStartElement()) {
            if (r.name() == u"class") {
                ui.rootClass = r.readElementText();
            } else if (r.name() == u"widget") {
                ui.root = readWidget(r, nullptr);
            } else if (r.name() == u"customwidgets") {
                while (r.readNextStartElement()) {
                    CustomWidget c;
                    QString cls;
                    while (r.readNextStartElement()) {
                        if (r.name() == u"class")
                            cls = r.readElementText();
                        else if (r.name() == u"extends")
                            c.extends = r.readElementText();
                        else if (r.name() == u"header")
                            c.header = r.readElementText();
                        else
                            r.skipCurrentElement();
                    }
                    // Keyed by class name, which is how the test of custom classes looks up the
                    // class attribute of a widget.
                    ui.customWidgets.insert(cls, c);
                }
            } else {
                r.skipCurrentElement();
            }
        }
    }
    // The XML error goes first, because a missing root widget may be no more than its consequence.
    // It also carries the line number needed to find the spot.
    if (r.hasError())
        *error = QString("%1 at line %2").arg(r.errorString()).arg(r.lineNumber());
    else if (!ui.root)
        *error = "no root widget";
    return ui;
}

// ---- queries -------------------------------------------------------------------------------

void forEachDescendant(const Widget& w, const std::function<void(const Widget&)>& fn) {
    // Visits a widget before its children, in file order, and leaves out `w` itself; callers that
    // care about the starting widget have to handle it on their own.
    for (const auto& k : w.kids) {
        fn(*k);
        forEachDescendant(*k, fn);
    }
}

// Returns every match instead of the first, so that callers can tell a missing control from a
// duplicated one. The pointers lead into the tree and are good for as long as it lives.
std::vector<const Widget*> descendantsNamed(const Widget& w, const QString& name) {
    std::vector<const Widget*> found;
    forEachDescendant(w, [&](const Widget& d) {
        if (d.name == name) found.push_back(&d);
    });
    return found;
}

// Geometry in the coordinates of `ancestor`.
QRect rectIn(const Widget& w, const Widget& ancestor) {
    // A widget's geometry is relative to its parent, so the corner of each parent below `ancestor`
    // is added. A control at 10,25 in a group at 20,300 lies at 30,325 on the panel. If `ancestor`
    // is not above `w`, the walk runs up to the root and includes the root's own corner.
    QRect r = w.geometry;
    for (const Widget* p = w.parent; p && p != &ancestor; p = p->parent)
        r.translate(p->geometry.topLeft());
    return r;
}

// Qt disables the children of a disabled widget, so one dimmed widget on the way up is enough. A
// missing property counts as enabled, which is Qt's default.
bool effectivelyEnabled(const Widget& w) {
    for (const Widget* p = &w; p; p = p->parent)
        if (!p->flag("enabled", true)) return false;
    return true;
}

// ---- the contract ---------------------------------------------------------------------------

struct PanelRow {
    const char* name;
    int resourceId;
};
// The numbers come from panel_ids.h at compile time, so a number changed in just one of the two
// places makes the tests fail.
const PanelRow kPanels[] = {
    {"PANEL", PANEL}, {"PARA1", PARA1}, {"PARA2", PARA2}, {"CALIB", CALIB}, {"DATA", DATA}};

// `name` is the object name in the panel file, `id` the number its ctrlId property must hold, and
// `panel` one of the names in kPanels.
struct ControlRow {
    const char* panel;
    const char* name;
    int id;
};
// The agreement between header and layout, checked in both directions: a row without its control
// fails, and so does a control with a ctrlId but no row. A new numbered control therefore needs a
// row here. Names must differ across panels too, since controlRow() searches by name alone.
const ControlRow kControls[] = {
    {"PANEL", "DropDCom", PANEL_DropDCom},
    {"PANEL", "BTNGet", PANEL_BTNGet},
    {"PANEL", "BTNSend", PANEL_BTNSend},
    {"PANEL", "BTNCompare", PANEL_BTNCompare},
    {"PANEL", "ButtonTeach", PANEL_ButtonTeach},
    {"PANEL", "ButtonReset", PANEL_ButtonReset},
    {"PANEL", "RBTFile", PANEL_RBTFile},
    {"PANEL", "RBTEeprom", PANEL_RBTEeprom},
    {"PANEL", "CTRLAnalogOutput", PANEL_CTRLAnalogOutput},
    {"PANEL", "NEDITSetpoint", PANEL_NEDITSetpoint},
    {"PANEL", "RBTRam", PANEL_RBTRam},
    {"PANEL", "BTNRun", PANEL_BTNRun},
    {"PANEL", "BTNStop", PANEL_BTNStop},
    {"PANEL", "BTNVideo", PANEL_BTNVideo},
    {"PANEL", "NUMValue", PANEL_NUMValue},
    {"PANEL", "NUMValueMicrometre", PANEL_NUMValueMicrometre},
    {"PANEL", "NUMValue2", PANEL_NUMValue2},
    {"PANEL", "NUMAnalogMin", PANEL_NUMAnalogMin},
    {"PANEL", "NUMAnalogMax", PANEL_NUMAnalogMax},
    {"PANEL", "NUMTolerance", PANEL_NUMTolerance},
    {"PANEL", "NUMLeftEdge", PANEL_NUMLeftEdge},
    {"PANEL", "NUMRightEdge", PANEL_NUMRightEdge},
    {"PANEL", "DECOHeader", PANEL_DECOHeader},
    {"PANEL", "NEDITEdgeRight", PANEL_NEDITEdgeRight},
    {"PANEL", "NEDITEdgeLeft", PANEL_NEDITEdgeLeft},
    {"PANEL", "TEXTStatus", PANEL_TEXTStatus},
    {"PANEL", "GRAPHVideo", PANEL_GRAPHVideo},
    {"PANEL", "GRAPHEdges", PANEL_GRAPHEdges},
    {"PANEL", "PICTURELogo", PANEL_PICTURELogo},
    {"PANEL", "SWITCHStripZoom", PANEL_SWITCHStripZoom},
    {"PANEL", "STRIPRaw", PANEL_STRIPRaw},
    {"PANEL", "TOGGBTN_Calib", PANEL_TOGGBTN_Calib},
    {"PANEL", "TOGGBTN_Para2", PANEL_TOGGBTN_Para2},
    {"PANEL", "TOGGBTN_Para1", PANEL_TOGGBTN_Para1},
    {"PANEL", "TOGGBTN_Data", PANEL_TOGGBTN_Data},
    {"PANEL", "BTNSearch", PANEL_BTNSearch},
    {"PANEL", "TEXTAlarm", PANEL_TEXTAlarm},
    {"PANEL", "BTNAlarmAck", PANEL_BTNAlarmAck},
    {"PANEL", "TEXTUnsent", PANEL_TEXTUnsent},
    {"PARA1", "NEDITTolerance", PARA1_NEDITTolerance},
    {"PARA1", "DROPAnalogMode", PARA1_DROPAnalogMode},
    {"PARA1", "DROPEvalMode", PARA1_DROPEvalMode},
    {"PARA1", "SWITCHSetting11", PARA1_SWITCHSetting11},
    {"PARA1", "SWITCHSetting2", PARA1_SWITCHSetting2},
    {"PARA1", "NEDITSetting8", PARA1_NEDITSetting8},
    {"PARA1", "DROPSetting9", PARA1_DROPSetting9},
    {"PARA1", "DROPhardware", PARA1_DROPhardware},
    {"PARA2", "SWITCHThresholdSource", PARA2_SWITCHThresholdSource},
    {"PARA2", "SWITCHVideoGain", PARA2_SWITCHVideoGain},
    {"PARA2", "CBTNAutoTrackThreshold", PARA2_CBTNAutoTrackThreshold},
    {"PARA2", "CBTNAutoPower", PARA2_CBTNAutoPower},
    {"PARA2", "SLIDEVideoThreshold", PARA2_SLIDEVideoThreshold},
    {"PARA2", "NEDITLaserPower", PARA2_NEDITLaserPower},
    {"PARA2", "CBTNSaveThreshold", PARA2_CBTNSaveThreshold},
    {"PARA2", "CBTNGetThreshold", PARA2_CBTNGetThreshold},
    {"PARA2", "BTNExitAutoTrack", PARA2_BTNExitAutoTrack},
    {"CALIB", "CheckStep1", CALIB_CheckStep1},
    {"CALIB", "NEDITSizeObject1", CALIB_NEDITSizeObject1},
    {"CALIB", "NUMValueObject1", CALIB_NUMValueObject1},
    {"CALIB", "NUMFitOffset", CALIB_NUMFitOffset},
    {"CALIB", "ButtonSaveCalValues", CALIB_ButtonSaveCalValues},
    {"CALIB", "ButtonAcceptObject1", CALIB_ButtonAcceptObject1},
    {"CALIB", "NUMFitSlope", CALIB_NUMFitSlope},
    {"CALIB", "NEDITCalOffset", CALIB_NEDITCalOffset},
    {"CALIB", "CheckStep2", CALIB_CheckStep2},
    {"CALIB", "ButtonAcceptObject2", CALIB_ButtonAcceptObject2},
    {"CALIB", "NEDITCalSlope", CALIB_NEDITCalSlope},
    {"CALIB", "ButtonDoFit", CALIB_ButtonDoFit},
    {"CALIB", "NEDITSizeObject2", CALIB_NEDITSizeObject2},
    {"CALIB", "NUMValueObject2", CALIB_NUMValueObject2},
    {"CALIB", "DiscardCalibration", CALIB_DiscardCalibration},
    {"DATA", "NEDITWindow", DATA_NEDITWindow},
    {"DATA", "BTNStatReset", DATA_BTNStatReset},
    {"DATA", "TEXTWinCount", DATA_TEXTWinCount},
    {"DATA", "TEXTWinMean", DATA_TEXTWinMean},
    {"DATA", "TEXTWinMeanUm", DATA_TEXTWinMeanUm},
    {"DATA", "TEXTWinSd", DATA_TEXTWinSd},
    {"DATA", "TEXTWinSdUm", DATA_TEXTWinSdUm},
    {"DATA", "TEXTWinMin", DATA_TEXTWinMin},
    {"DATA", "TEXTWinMinUm", DATA_TEXTWinMinUm},
    {"DATA", "TEXTWinMax", DATA_TEXTWinMax},
    {"DATA", "TEXTWinMaxUm", DATA_TEXTWinMaxUm},
    {"DATA", "TEXTWinRange", DATA_TEXTWinRange},
    {"DATA", "TEXTWinRangeUm", DATA_TEXTWinRangeUm},
    {"DATA", "TEXTWinCp", DATA_TEXTWinCp},
    {"DATA", "TEXTWinCpk", DATA_TEXTWinCpk},
    {"DATA", "TEXTWinOut", DATA_TEXTWinOut},
    {"DATA", "TEXTRunCount", DATA_TEXTRunCount},
    {"DATA", "TEXTRunMean", DATA_TEXTRunMean},
    {"DATA", "TEXTRunMeanUm", DATA_TEXTRunMeanUm},
    {"DATA", "TEXTRunSd", DATA_TEXTRunSd},
    {"DATA", "TEXTRunSdUm", DATA_TEXTRunSdUm},
    {"DATA", "TEXTRunMin", DATA_TEXTRunMin},
    {"DATA", "TEXTRunMinUm", DATA_TEXTRunMinUm},
    {"DATA", "TEXTRunMax", DATA_TEXTRunMax},
    {"DATA", "TEXTRunMaxUm", DATA_TEXTRunMaxUm},
    {"DATA", "TEXTRunRange", DATA_TEXTRunRange},
    {"DATA", "TEXTRunRangeUm", DATA_TEXTRunRangeUm},
    {"DATA", "TEXTRunCp", DATA_TEXTRunCp},
    {"DATA", "TEXTRunCpk", DATA_TEXTRunCpk},
    {"DATA", "TEXTRunOut", DATA_TEXTRunOut},
    {"DATA", "GRAPHHistogram", DATA_GRAPHHistogram},
    {"DATA", "BTNLogStart", DATA_BTNLogStart},
    {"DATA", "BTNLogStop", DATA_BTNLogStop},
    {"DATA", "TEXTLogFile", DATA_TEXTLogFile},
    {"DATA", "BTNSaveVideoLine", DATA_BTNSaveVideoLine},
    {"DATA", "BTNRecStart", DATA_BTNRecStart},
    {"DATA", "BTNRecStop", DATA_BTNRecStop},
    {"DATA", "TEXTRecFile", DATA_TEXTRecFile},
    {"DATA", "TEXTWinPp", DATA_TEXTWinPp},
    {"DATA", "TEXTWinPpk", DATA_TEXTWinPpk},
    {"DATA", "TEXTRunPp", DATA_TEXTRunPp},
    {"DATA", "TEXTRunPpk", DATA_TEXTRunPpk},
    {"DATA", "DROPDataView", DATA_DROPDataView},
    {"DATA", "GRAPHControlChart", DATA_GRAPHControlChart},
    {"DATA", "GRAPHMovingRange", DATA_GRAPHMovingRange},
    {"DATA", "TEXTCL", DATA_TEXTCL},
    {"DATA", "TEXTUCL", DATA_TEXTUCL},
    {"DATA", "TEXTLCL", DATA_TEXTLCL},
    {"DATA", "TEXTMRBar", DATA_TEXTMRBar},
    {"DATA", "TEXTMRUCL", DATA_TEXTMRUCL},
    {"DATA", "BTNFreezeLimits", DATA_BTNFreezeLimits},
    {"DATA", "BTNReleaseLimits", DATA_BTNReleaseLimits},
    {"DATA", "TEXTLimitsState", DATA_TEXTLimitsState},
    {"DATA", "CheckRule1", DATA_CheckRule1},
    {"DATA", "CheckRule2", DATA_CheckRule2},
    {"DATA", "CheckRule3", DATA_CheckRule3},
    {"DATA", "CheckRule4", DATA_CheckRule4},
    {"DATA", "CheckRule5", DATA_CheckRule5},
    {"DATA", "CheckRule6", DATA_CheckRule6},
    {"DATA", "CheckRule7", DATA_CheckRule7},
    {"DATA", "CheckRule8", DATA_CheckRule8},
    {"DATA", "CheckAlarmOnRule", DATA_CheckAlarmOnRule},
    {"DATA", "CheckAlarmSound", DATA_CheckAlarmSound},
    {"DATA", "TEXTJournal", DATA_TEXTJournal},
    {"DATA", "TEXTJournalFile", DATA_TEXTJournalFile},
    {"DATA", "CheckPieces", DATA_CheckPieces},
    {"DATA", "NEDITPieceFrames", DATA_NEDITPieceFrames},
    {"DATA", "TEXTPieces", DATA_TEXTPieces},
    {"DATA", "CTRLStatistics", DATA_CTRLStatistics},
    {"DATA", "CTRLControlChart", DATA_CTRLControlChart},
    {"DATA", "CTRLRules", DATA_CTRLRules},
    {"DATA", "CTRLJournal", DATA_CTRLJournal},
};

// Gives the first row with this name, or null. Callers test for null: one asserts on it, the other
// throws.
const ControlRow* controlRow(const QString& name) {
    for (const auto& c : kControls)
        if (name == QLatin1String(c.name)) return &c;
    return nullptr;
}

// Parses the panel file once and shares the tree among the tests, which read it through const
// references and do not change it.
class PanelFile : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        QString error;
        // An exception while finding or reading the file is kept as error text, so that it reaches
        // the reader as an ordinary failure message in SetUp.
        try {
            ui_ = std::make_unique<UiFile>(
                readUiFile(QString::fromStdString(testpaths::panelFile()), &error));
        } catch (const std::exception& e) {
            error = e.what();
        }
        error_ = error;
    }
    // Frees the whole tree; Widget pointers and references taken from it end here.
    static void TearDownTestSuite() { ui_.reset(); }

    // A failure here keeps the test body from running, so the bodies can use root() without asking
    // whether the file was read.
    void SetUp() override { ASSERT_TRUE(error_.isEmpty()) << error_.toStdString(); }

    static const Widget& root() { return *ui_->root; }
    // Looks at the direct children of the root alone, so a control that happened to carry a
    // panel's name would not be taken for the panel.
    static const Widget* findPanel(const QString& name) {
        for (const auto& k : ui_->root->kids)
            if (k->name == name) return k.get();
        return nullptr;
    }
    // These two fail the test (by throwing) when the panel or control is absent.
    static const Widget& panel(const QString& name) {
        const Widget* p = findPanel(name);
        if (!p) throw std::runtime_error("no panel " + name.toStdString());
        return *p;
    }
    // Demands exactly one match. A duplicate throws just like a missing control, as picking one of
    // them could check the wrong widget.
    static const Widget& control(const char* panelName, const char* name) {
        auto found = descendantsNamed(panel(panelName), name);
        if (found.size() != 1)
            throw std::runtime_error(std::string("not exactly one ") + panelName + "." + name);
        return *found.front();
    }
    // Finds the panel through kControls, so this short form works for listed controls only; an
    // unlisted name throws even when the widget exists.
    static const Widget& control(const char* name) {
        const ControlRow* row = controlRow(name);
        if (!row) throw std::runtime_error(std::string("no table row for ") + name);
        return control(row->panel, name);
    }

    static std::unique_ptr<UiFile> ui_;
    static QString error_;
};
std::unique_ptr<UiFile> PanelFile::ui_;
QString PanelFile::error_;

// Turns a rectangle into text for messages built with <<. GoogleTest calls PrintTo for the values
// it compares, but not for what a test streams in.
std::string show(const QRect& r) {
    std::ostringstream os;
    PrintTo(r, &os);
    return os.str();
}

// ---- panels ------------------------------------------------------------------------------

TEST_F(PanelFile, RootWidgetHoldsExactlyTheFivePanelsWithTheirResourceIds) {
    EXPECT_EQ(ui_->rootClass, "KORVANTScopeV301");
    EXPECT_EQ(root().cls, "QWidget");
    EXPECT_EQ(root().name, "KORVANTScopeV301");
    // The equal count together with each row being found below leaves no room for an extra or a
    // doubled panel.
    ASSERT_EQ(root().kids.size(), std::size(kPanels));
    for (const auto& row : kPanels) {
        SCOPED_TRACE(row.name);
        const Widget* p = findPanel(row.name);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->cls, "QWidget");
        // value() gives a default Property when the name is missing, so an absent resourceId fails
        // these three checks instead of crashing.
        EXPECT_TRUE(p->props.value("resourceId").dynamic);
        EXPECT_EQ(p->props.value("resourceId").type, "number");
        EXPECT_EQ(p->number("resourceId", -1), row.resourceId);
        EXPECT_FALSE(p->text("windowTitle").isEmpty());
        EXPECT_TRUE(p->hasGeometry);
    }
    EXPECT_EQ(panel("PANEL").text("windowTitle"), "KORVANT-Scope");
}

TEST_F(PanelFile, ChildPanelsShareOneSizeThatFitsInsideTheMainPanelAtLeft8Top105) {
    // Moved to 0,0 because the place of the child panels is meant inside the main panel, although
    // in the file they are siblings of it and not its children.
    const QRect main(QPoint(0, 0), panel("PANEL").geometry.size());
    const QSize size = panel("PARA1").geometry.size();
    EXPECT_GT(size.width(), 0);
    EXPECT_GT(size.height(), 0);
    for (const char* name : {"PARA1", "PARA2", "CALIB", "DATA"}) {
        SCOPED_TRACE(name);
        const QRect g = panel(name).geometry;
        EXPECT_EQ(g.size(), size);
        EXPECT_EQ(g.topLeft(), QPoint(8, 105));
        EXPECT_TRUE(main.contains(QRect(QPoint(8, 105), g.size()))) << show(g);
    }
}

// ---- control numbers -------------------------------------------------------------------------

TEST_F(PanelFile, EveryNumberedControlSitsOnceOnItsPanelWithItsNumber) {
    for (const auto& row : kControls) {
        SCOPED_TRACE(std::string(row.panel) + "." + row.name);
        const Widget* p = findPanel(row.panel);
        ASSERT_NE(p, nullptr);
        auto onPanel = descendantsNamed(*p, row.name);
        // An ASSERT, since front() below needs an element.
        ASSERT_EQ(onPanel.size(), 1u);
        // Searches the whole tree on top of the panel, so the same name on a second panel is
        // caught here.
        EXPECT_EQ(descendantsNamed(root(), row.name).size(), 1u) << "name used on another panel";
        const Property id = onPanel.front()->props.value("ctrlId");
        EXPECT_TRUE(id.dynamic);
        EXPECT_EQ(id.type, "number");
        EXPECT_EQ(id.text.toInt(), row.id);
    }
}

TEST_F(PanelFile, ControlNumbersAreUniquePerPanelAndOnlyTheKnownControlsCarryOne) {
    for (const auto& prow : kPanels) {
        SCOPED_TRACE(prow.name);
        // Starts empty for each panel: the same number may be used again on another panel.
        QMap<int, QString> seen;
        forEachDescendant(panel(prow.name), [&](const Widget& w) {
            if (!w.has("ctrlId")) return;
            const int id = w.number("ctrlId", -1);
            EXPECT_FALSE(seen.contains(id)) << id << " used by " << seen.value(id).toStdString()
                                            << " and " << w.name.toStdString();
            seen.insert(id, w.name);
            const ControlRow* row = controlRow(w.name);
            // Inside the lambda ASSERT returns from the lambda and not from the test, so the walk
            // goes on and reports further unknown controls. It also guards the use of `row` below.
            ASSERT_NE(row, nullptr)
                << "numbered control unknown to panel_ids.h: " << w.name.toStdString();
            EXPECT_STREQ(row->panel, prow.name) << w.name.toStdString();
        });
    }
}

TEST_F(PanelFile, ObjectNamesAreUniqueInTheWholeFile) {
    // Begins with the root's name because forEachDescendant does not visit the root.
    QSet<QString> names{root().name};
    forEachDescendant(root(), [&](const Widget& w) {
        EXPECT_FALSE(w.name.isEmpty()) << "a " << w.cls.toStdString() << " without a name";
        EXPECT_FALSE(names.contains(w.name)) << w.name.toStdString();
        names.insert(w.name);
    });
}

// ---- widget kinds -----------------------------------------------------------------------------

TEST_F(PanelFile, EachControlHasTheWidgetClassItsNamePrefixCalls) {
    struct Kind {
        const char* prefix;
        QStringList classes;
    };
    // The prefixes are compared with regard to case, hence separate rows for DROP and Drop or BTN
    // and Button. The first match wins, so a longer prefix would have to stand before a shorter
    // one that it begins with.
    const Kind kinds[] = {
        {"TOGGBTN_", {"QPushButton"}},
        {"CBTN", {"QPushButton"}},
        {"BTN", {"QPushButton"}},
        {"Button", {"QPushButton"}},
        {"NEDIT", {"QSpinBox", "QDoubleSpinBox"}},
        {"NUM", {"QSpinBox", "QDoubleSpinBox"}},
        {"DROP", {"QComboBox"}},
        {"Drop", {"QComboBox"}},
        {"SWITCH", {"BinarySwitch"}},
        {"RBT", {"QRadioButton"}},
        {"Check", {"QCheckBox"}},
        {"SLIDE", {"QSlider"}},
        {"TEXT", {"QLabel"}},
        {"DECO", {"QFrame"}},
        {"PICTURE", {"QLabel"}},
        {"CTRL", {"QGroupBox"}},
        {"GRAPH", {"GraphControl"}},
        {"STRIP", {"StripChartControl"}},
        {"Discard", {"QPushButton"}},
    };
    for (const auto& row : kControls) {
        SCOPED_TRACE(row.name);
        const QString name = row.name;
        const Kind* kind = nullptr;
        for (const auto& k : kinds)
            if (name.startsWith(QLatin1String(k.prefix))) {
                kind = &k;
                break;
            }
        ASSERT_NE(kind, nullptr) << "no kind for this prefix";
        const Widget& w = control(row.panel, row.name);
        EXPECT_TRUE(kind->classes.contains(w.cls)) << w.cls.toStdString();

        // A display field: the user must not type into it, and arrow buttons would suggest that
        // the value can be changed.
        if (name.startsWith("NUM")) {
            EXPECT_TRUE(w.flag("readOnly", false));
            EXPECT_EQ(w.text("buttonSymbols"), "QAbstractSpinBox::NoButtons");
        }
        if (name.startsWith("NEDIT")) {
            EXPECT_FALSE(w.flag("readOnly", false));
        }
        // The fallback is false, so the file has to say checkable itself; a toggle without the
        // property fails.
        if (name.startsWith("TOGGBTN_") || name.startsWith("SWITCH")) {
            EXPECT_TRUE(w.flag("checkable", false));
        }
        // The prefix has to stand at the start, so the TOGGBTN_ names, which contain BTN further
        // in, do not fall under this rule.
        if (name.startsWith("BTN") || name.startsWith("CBTN") || name.startsWith("Button") ||
            name.startsWith("Discard")) {
            EXPECT_FALSE(w.flag("checkable", false));
        }
        if (name.startsWith("SWITCH")) {
            EXPECT_FALSE(w.text("onText").isEmpty());
            EXPECT_FALSE(w.text("offText").isEmpty());
        }
        // The program keeps one target on; Qt's own exclusivity would fight it.
        if (name.startsWith("RBT")) {
            // The fallback is true because that is Qt's default for radio buttons: the file must
            // switch it off explicitly.
            EXPECT_FALSE(w.flag("autoExclusive", true));
        }
        if (name.startsWith("SLIDE")) {
            EXPECT_EQ(w.text("orientation"), "Qt::Horizontal");
        }
    }
    EXPECT_TRUE(control("TEXTStatus").flag("statusLine", false));
    EXPECT_TRUE(control("TEXTStatus").props.value("statusLine").dynamic);
    EXPECT_EQ(control("CTRLAnalogOutput").text("title"), "Analog output");
}

TEST_F(PanelFile, CustomClassesAreDeclaredWithTheirBaseClassAndHeader) {
    struct Row {
        const char* cls;
        const char* extends;
        const char* header;
    };
    const Row rows[] = {{"BinarySwitch", "QPushButton", "binary_switch.h"},
                        {"GraphControl", "QWidget", "graph_widgets.h"},
                        {"StripChartControl", "QWidget", "graph_widgets.h"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.cls);
        ASSERT_TRUE(ui_->customWidgets.contains(row.cls));
        EXPECT_EQ(ui_->customWidgets.value(row.cls).extends, row.extends);
        EXPECT_EQ(ui_->customWidgets.value(row.cls).header, row.header);
    }
    // Every class in use is either Qt's own or declared.
    forEachDescendant(root(), [&](const Widget& w) {
        // Goes by the first letter alone, so a custom class has to avoid a leading Q for this
        // check to cover it.
        EXPECT_TRUE(w.cls.startsWith('Q') || ui_->customWidgets.contains(w.cls))
            << w.cls.toStdString();
    });
}

// ---- start state ------------------------------------------------------------------------------

TEST_F(PanelFile, ExactlyTheAnalogOutputLaterCalibrationStepsAndIdleStopButtonsStartDimmed) {
    // Effective state: a dimmed group dims what it holds.
    const QSet<QString> dimmed{"DROPAnalogMode", "CTRLAnalogOutput",    "NUMAnalogMax",
                               "NUMAnalogMin",   "ButtonAcceptObject1", "ButtonAcceptObject2",
                               "ButtonDoFit",    "ButtonSaveCalValues", "BTNLogStop",
                               "BTNRecStop"};
    // Each control is compared with the set in both directions: one that is dimmed without being
    // listed fails just like a listed one that is enabled.
    for (const auto& row : kControls) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(effectivelyEnabled(control(row.panel, row.name)), !dimmed.contains(row.name));
    }
    // The check above would pass on the strength of the dimmed group alone. Here the controls' own
    // flags are read, so they stay dimmed even after the group is enabled.
    for (const char* name : {"NUMAnalogMax", "NUMAnalogMin"}) {
        const Widget* group = control(name).parent;
        EXPECT_EQ(group->name, "CTRLAnalogOutput") << name;
        EXPECT_FALSE(control(name).flag("enabled", true)) << name << " dimmed in its own right";
    }
}

// One expected start value. A double serves all three kinds of property: 0 or 1 for checked, a
// whole number for currentIndex, the number itself for value.
struct Initial {
    const char* name;
    const char* property; // value, currentIndex, checked
    double value;
};

TEST_F(PanelFile, ControlsStartAtTheRecordDefaults) {
    const Initial rows[] = {
        {"NEDITLaserPower", "value", 500},
        // 50 % of the ADC full scale: the record's 512 would put the static threshold
        // five times above the top of the video graph.
        {"SLIDEVideoThreshold", "value", 50},
        {"SWITCHSetting2", "checked", 1},
        {"DROPEvalMode", "currentIndex", 1},
        {"NEDITEdgeLeft", "value", 1},
        {"NEDITEdgeRight", "value", 1024},
        {"NEDITSetpoint", "value", 512},
        {"NEDITTolerance", "value", 100},
        {"DROPAnalogMode", "currentIndex", 0},
        {"SWITCHSetting11", "checked", 0},
        {"DROPhardware", "currentIndex", 1},
        {"NEDITSetting8", "value", 0},
        {"DROPSetting9", "currentIndex", 0},
        {"SWITCHVideoGain", "checked", 0},
        {"SWITCHThresholdSource", "checked", 0},
        {"NEDITCalSlope", "value", 1.0},
        {"NEDITCalOffset", "value", 0.0},
        {"NEDITSizeObject1", "value", 7960},
        {"NEDITSizeObject2", "value", 21960},
        {"SWITCHStripZoom", "checked", 0},
        {"RBTRam", "checked", 1},
        {"RBTEeprom", "checked", 0},
        {"RBTFile", "checked", 0},
        {"TOGGBTN_Para1", "checked", 1},
        {"TOGGBTN_Para2", "checked", 0},
        {"TOGGBTN_Calib", "checked", 0},
        {"TOGGBTN_Data", "checked", 0},
        {"NEDITWindow", "value", 1000},
        {"CheckStep1", "checked", 0},
        {"CheckStep2", "checked", 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const Widget& w = control(row.name);
        if (QLatin1String(row.property) == QLatin1String("checked")) {
            EXPECT_EQ(w.flag("checked", false), row.value != 0);
        } else if (QLatin1String(row.property) == QLatin1String("currentIndex")) {
            const int index = w.number("currentIndex", 0);
            // The table holds the value a choice stands for, which is the index plus valueBase.
            // DROPEvalMode has base 0, so index 1 means 1, the "Right edge" entry; with a base of
            // 1, index 0 would mean 1.
            EXPECT_EQ(index + w.number("valueBase", 0), static_cast<int>(row.value));
            // Also fails for an empty list, where index 0 points at nothing.
            EXPECT_LT(index, w.items.size());
        } else {
            const double v = w.real("value", 0);
            EXPECT_DOUBLE_EQ(v, row.value);
            // Qt would clamp a value outside the range without a word.
            EXPECT_LE(w.real("minimum", 0), v);
            // 99 is Qt's default maximum for spin boxes and sliders. A start value such as 500
            // thus fails unless the file raises the maximum.
            EXPECT_GE(w.real("maximum", 99), v);
        }
    }
}

// The range a control must at least cover. It may be wider in the file, so these are bounds and
// not the exact limits.
struct Range {
    const char* name;
    double atMost;  // the minimum must not be above this
    double atLeast; // the maximum must not be below this
    int decimals;   // at least; -1: an integer control
};

TEST_F(PanelFile, NumericRangesHoldEveryValueTheProgramWritesWithoutClipping) {
    const Range rows[] = {
        {"NEDITLaserPower", 0, 65535, -1},
        {"NEDITEdgeLeft", 0, 65535, -1},
        {"NEDITEdgeRight", 0, 65535, -1},
        {"NEDITSetpoint", 0, 65535, -1},
        {"NEDITTolerance", 0, 65535, -1},
        {"NEDITSetting8", 0, 65535, -1},
        {"NEDITSizeObject1", 0, 65535, -1},
        {"NEDITSizeObject2", 0, 65535, -1},
        {"NUMValue", 0, 65535, -1},
        {"NUMValue2", 0, 65535, -1},
        {"NUMLeftEdge", 0, 65535, -1},
        {"NUMRightEdge", 0, 65535, -1},
        {"NUMTolerance", 0, 65535, -1},
        {"NUMAnalogMax", 0, 65535, -1},
        {"NUMAnalogMin", 0, 65535, -1},
        {"NUMValueObject1", 0, 65535, -1},
        {"NUMValueObject2", 0, 65535, -1},
        {"SLIDEVideoThreshold", 10, 950, -1},
        {"NEDITWindow", 10, 100000, -1},
        {"NUMValueMicrometre", -2147483648.0, 2147483647.0, 0},
        {"NEDITCalSlope", -1000000, 1000000, 8}, // 34052 / 1024 = 33.25390625
        {"NEDITCalOffset", -1000000, 1000000, 3},
        {"NUMFitSlope", -1000000, 1000000, 6},
        {"NUMFitOffset", -1000000, 1000000, 6},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const Widget& w = control(row.name);
        // Qt's defaults when the file says nothing: 0 .. 99, two decimals.
        EXPECT_LE(w.real("minimum", 0), row.atMost);
        EXPECT_GE(w.real("maximum", 99), row.atLeast);
        // -1 demands an integer widget. From 0 upwards the control must be a QDoubleSpinBox with
        // no fewer decimals than given, so 0 still means a QDoubleSpinBox, one that shows whole
        // numbers.
        if (row.decimals < 0) {
            EXPECT_NE(w.cls, "QDoubleSpinBox");
        } else {
            EXPECT_EQ(w.cls, "QDoubleSpinBox");
            // QDoubleSpinBox rounds its value to the decimals it shows: with the default of two,
            // 33.25390625 would be held as 33.25 and the rest lost.
            EXPECT_GE(w.number("decimals", 2), row.decimals);
        }
    }
    // A 32-bit value shows as a whole number.
    EXPECT_EQ(control("NUMValueMicrometre").number("decimals", 2), 0);
}

TEST_F(PanelFile, ChoiceListsHoldEveryLegalValue) {
    struct Row {
        const char* name;
        int items;
        int valueBase;
    };
    // The number of items is exact, and so is the base. DropDCom must be empty in the file,
    // because entries left there would mix with the ports found at run time.
    const Row rows[] = {{"DROPEvalMode", 4, 0},
                        {"DROPAnalogMode", 8, 0},
                        {"DROPSetting9", 3, 0},
                        {"DROPhardware", 4, 0},
                        {"DropDCom", 0, 1}}; // the ports are listed at run time
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const Widget& w = control(row.name);
        EXPECT_EQ(w.items.size(), row.items);
        for (const QString& item : w.items) EXPECT_FALSE(item.isEmpty());
        EXPECT_EQ(w.number("valueBase", 0), row.valueBase);
        // The property may be left out, which counts as base 0. If it is present, it must be
        // marked dynamic.
        if (w.has("valueBase")) {
            EXPECT_TRUE(w.props.value("valueBase").dynamic);
        }
    }
    // The order is part of the check: the position in the list gives the value, so swapping two
    // entries would change what each choice means.
    EXPECT_EQ(control("DROPEvalMode").items,
              QStringList({"Left edge", "Right edge", "Width", "Centre"}));
}

TEST_F(PanelFile, CaptionsNameTheActionsAndSwitchStates) {
    struct Row {
        const char* name;
        const char* property;
        const char* text;
    };
    const Row rows[] = {
        {"BTNRun", "text", "Run"},
        {"BTNStop", "text", "Stop"},
        {"BTNVideo", "text", "Video"},
        {"BTNSend", "text", "Send"},
        {"BTNGet", "text", "Get"},
        {"BTNCompare", "text", "Compare"},
        {"BTNSearch", "text", "Search"},
        {"ButtonTeach", "text", "Teach"},
        {"RBTRam", "text", "Sensor RAM"},
        {"RBTEeprom", "text", "Sensor EEPROM"},
        {"RBTFile", "text", "File"},
        {"TOGGBTN_Para1", "text", "Parameters 1"},
        {"TOGGBTN_Para2", "text", "Parameters 2"},
        {"TOGGBTN_Calib", "text", "Calibration"},
        {"TOGGBTN_Data", "text", "Data"},
        {"BTNStatReset", "text", "Reset"},
        {"BTNLogStart", "text", "Start log"},
        {"BTNLogStop", "text", "Stop log"},
        {"BTNSaveVideoLine", "text", "Save video line"},
        {"BTNRecStart", "text", "Record"},
        {"BTNRecStop", "text", "Stop"},
        {"SWITCHVideoGain", "onText", "HI-CCD-GAIN"},
        {"SWITCHVideoGain", "offText", "LO-CCD-GAIN"},
        {"SWITCHThresholdSource", "onText", "Sensor curve"},
        {"SWITCHThresholdSource", "offText", "Static curve"},
        {"SWITCHStripZoom", "onText", "Zoom"},
        {"SWITCHStripZoom", "offText", "Full"},
        {"DiscardCalibration", "text", "Stop calibration"},
    };
    // Captions are compared as a whole. A keyboard mnemonic such as "&Run" would already fail.
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.name) + "." + row.property);
        EXPECT_EQ(control(row.name).text(row.property), row.text);
    }
}

TEST_F(PanelFile, EveryButtonSaysInItsToolTipWhatItSends) {
    const QStringList buttons{"QPushButton", "QRadioButton", "QCheckBox", "BinarySwitch"};
    int seen = 0;
    forEachDescendant(root(), [&](const Widget& w) {
        // Matches the class name as written, so a new button class has to be added to the list
        // above before its tool tips are checked.
        if (!buttons.contains(w.cls)) return;
        ++seen;
        const QString tip = w.text("toolTip");
        // Either form is accepted: a command with its number anywhere in the text, or the plain
        // statement that nothing is sent. A button without a tool tip gives empty text and fails.
        EXPECT_TRUE(tip.contains(QRegularExpression("command \\d+")) ||
                    tip.contains("Sends nothing"))
            << w.name.toStdString() << ": \"" << tip.toStdString() << "\"";
    });
    // Keeps the test from passing empty should the class names no longer match a widget.
    EXPECT_GT(seen, 0);
    // The codes named are those of the command table.
    struct Row {
        const char* name;
        QStringList codes;
    };
    // Each listed phrase must occur in the tool tip, in no set order; further text around it is
    // allowed. Where an argument is given, it belongs to the phrase, as buttons that share command
    // 12 or 13 differ in nothing else.
    const Row rows[] = {
        {"BTNSend", {"command 1", "command 3"}},
        {"BTNGet", {"command 2", "command 4"}},
        {"BTNRun", {"command 8"}},
        {"BTNVideo", {"command 8", "command 9"}},
        {"ButtonTeach", {"command 6", "command 2"}},
        {"ButtonReset", {"command 11"}},
        {"ButtonSaveCalValues", {"command 12, argument 2"}},
        {"DiscardCalibration", {"command 12, argument 0"}},
        {"CheckStep1", {"command 12, argument 1"}},
        {"CBTNAutoPower", {"command 13, argument 1"}},
        {"CBTNAutoTrackThreshold", {"command 13, argument 2"}},
        {"BTNExitAutoTrack", {"command 13, argument 0"}},
        {"CBTNSaveThreshold", {"command 13, argument 3"}},
        {"CBTNGetThreshold", {"command 9, source 1"}},
    };
    for (const Row& row : rows)
        for (const QString& code : row.codes)
            EXPECT_TRUE(control(row.name).text("toolTip").contains(code))
                << row.name << ": " << code.toStdString();
}

// ---- graphs -------------------------------------------------------------------------------------

TEST_F(PanelFile, VideoGraphAndStripChartShareOnePlaceWithTheVideoGraphShown) {
    const Widget& video = control("GRAPHVideo");
    const Widget& strip = control("STRIPRaw");
    // Geometry is relative to the parent, so equal rectangles mean the same place only when both
    // have the same parent.
    EXPECT_EQ(video.parent, strip.parent);
    EXPECT_EQ(video.geometry, strip.geometry);
    // The fallback is Qt's default, visible. The video graph may leave the property out, while the
    // strip chart has to say false.
    EXPECT_TRUE(video.flag("visible", true));
    EXPECT_FALSE(strip.flag("visible", true));

    // The fallbacks here differ from the expected values, 0 against 1 or -1 against 0, so a
    // property missing from the file fails instead of passing by chance.
    EXPECT_DOUBLE_EQ(video.real("xMin", 0), 1);
    EXPECT_DOUBLE_EQ(video.real("xMax", 0), 1024);
    EXPECT_DOUBLE_EQ(video.real("yMin", -1), 0);
    EXPECT_DOUBLE_EQ(video.real("yMax", 0), 1024);
    EXPECT_EQ(strip.number("numTraces", 0), 5);
    EXPECT_EQ(strip.number("pointsPerScreen", 0), 101);
    EXPECT_DOUBLE_EQ(strip.real("yMin", -1), 0);
    EXPECT_DOUBLE_EQ(strip.real("yMax", 0), 1024);
}

TEST_F(PanelFile, EdgeGraphHasThreeCursorsInDistinctColoursOverTheWholeLine) {
    const Widget& edges = control("GRAPHEdges");
    EXPECT_DOUBLE_EQ(edges.real("xMin", 0), 1);
    EXPECT_DOUBLE_EQ(edges.real("xMax", 0), 1024);
    EXPECT_DOUBLE_EQ(edges.real("yMin", -1), 0);
    EXPECT_DOUBLE_EQ(edges.real("yMax", 0), 1);
    // Fixes the number of cursors, and the colour list below must have an entry for each of the
    // three.
    EXPECT_EQ(edges.number("cursorCount", 0), 3);
    const QStringList colours = edges.text("cursorColors").split(',');
    ASSERT_EQ(colours.size(), 3);
    for (const QString& c : colours)
        EXPECT_TRUE(QRegularExpression("^#[0-9a-fA-F]{6}$").match(c).hasMatch()) << c.toStdString();
    // A set drops equal entries, so a size of 3 means three different colours. The texts are
    // compared, so "#FF0000" and "#ff0000" would count as two.
    EXPECT_EQ(QSet<QString>(colours.begin(), colours.end()).size(), 3);
    EXPECT_GT(edges.geometry.width(), 3 * edges.geometry.height()) << "wide and short";
}

// ---- layout -------------------------------------------------------------------------------------

TEST_F(PanelFile, HeaderBandIsBlueAcrossTheTopWithTheLogoAtLeft300Top10) {
    const Widget& header = control("DECOHeader");
    EXPECT_EQ(header.geometry.topLeft(), QPoint(0, 0));
    EXPECT_EQ(header.geometry.width(), panel("PANEL").geometry.width());
    // bottom() is top plus height minus 1, the last row that belongs to the band. 104 therefore
    // lets it touch the child panels, which start at row 105, without overlapping them.
    EXPECT_LE(header.geometry.bottom(), 104) << "ends above the child panels";
    // Without it Qt would not paint the palette's Window colour, and the blue checked next would
    // be in the file but not on the screen.
    EXPECT_TRUE(header.flag("autoFillBackground", false));
    EXPECT_EQ(header.windowColor, "#0080ff");
    EXPECT_EQ(control("PICTURELogo").geometry.topLeft(), QPoint(300, 10));
    // The logo is a child of the panel and not of the band it lies on, so its 300,10 is measured
    // from the panel's corner.
    EXPECT_EQ(control("PICTURELogo").parent, &panel("PANEL"));
}

TEST_F(PanelFile, MainPanelKeepsTheHeaderAndTheChildPanelPlaceFree) {
    const Widget& mainPanel = panel("PANEL");
    const QRect header = control("DECOHeader").geometry;
    // Built from the size of PARA1; another test makes sure that the four child panels share this
    // size and position.
    const QRect childPlace(QPoint(8, 105), panel("PARA1").geometry.size());
    forEachDescendant(mainPanel, [&](const Widget& w) {
        // Brought into the panel's coordinates, since a control inside a group has a geometry
        // relative to that group.
        const QRect r = rectIn(w, mainPanel);
        // The band and its logo are exempt from this check alone; the place of the child panels
        // must stay free of them as well.
        if (w.name != "DECOHeader" && w.name != "PICTURELogo") {
            EXPECT_FALSE(r.intersects(header)) << w.name.toStdString() << " " << show(r);
        }
        EXPECT_FALSE(r.intersects(childPlace)) << w.name.toStdString() << " " << show(r);
    });
}

TEST_F(PanelFile, StatusLineRunsSunkenAcrossTheBottomOfTheMainPanel) {
    const Widget& mainPanel = panel("PANEL");
    const Widget& status = control("TEXTStatus");
    const QRect r = rectIn(status, mainPanel);
    EXPECT_EQ(status.text("frameShadow"), "QFrame::Sunken");
    EXPECT_LE(r.left(), 8);
    // right() is the last column inside the rectangle. On a panel of width W, a line from 8 with
    // width W - 16 ends at W - 9, so the margin is at most 8 pixels on either side.
    EXPECT_GE(r.right(), mainPanel.geometry.width() - 9);
    EXPECT_LE(r.bottom(), mainPanel.geometry.height() - 1);
    forEachDescendant(mainPanel, [&](const Widget& w) {
        // The line itself is told apart by address. Each other widget must end above its top row,
        // so nothing may stand beside it either.
        if (&w != &status) {
            EXPECT_LT(rectIn(w, mainPanel).bottom(), r.top()) << w.name.toStdString();
        }
    });
}

TEST_F(PanelFile, EveryWidgetLiesInsideItsParentAndSiblingsDoNotOverlap) {
    // Places shared on purpose: the two charts, the logo on the header band, and the views
    // of the data page's upper part, one shown at a time.
    const QStringList dataViews{"CTRLStatistics", "GRAPHHistogram", "CTRLControlChart", "CTRLRules",
                                "CTRLJournal"};
    // Says whether two siblings may cover each other. The order of the names does not matter,
    // which the caller needs because it meets each pair from both sides.
    auto shared = [&](const QString& a, const QString& b) {
        if (dataViews.contains(a) && dataViews.contains(b)) return true;
        auto pair = [&](const char* x, const char* y) {
            return (a == QLatin1String(x) && b == QLatin1String(y)) ||
                   (a == QLatin1String(y) && b == QLatin1String(x));
        };
        return pair("GRAPHVideo", "STRIPRaw") || pair("DECOHeader", "PICTURELogo");
    };
    for (const auto& prow : kPanels) {
        // Starts below each panel, so the panels are not compared with one another: the child
        // panels share one place by design and would fail here.
        forEachDescendant(panel(prow.name), [&](const Widget& w) {
            SCOPED_TRACE(w.name.toStdString());
            // Ends the check of this one widget; the walk carries on with the others. Without a
            // geometry the comparisons below would say nothing useful.
            ASSERT_TRUE(w.hasGeometry);
            EXPECT_GT(w.geometry.width(), 0);
            EXPECT_GT(w.geometry.height(), 0);
            // The parent's area seen from inside starts at 0,0, because the child's geometry does
            // not include the parent's own position.
            const QRect inside(QPoint(0, 0), w.parent->geometry.size());
            EXPECT_TRUE(inside.contains(w.geometry)) << show(w.geometry) << " in " << show(inside);
            for (const auto& sib : w.parent->kids) {
                // Leaves out the widget itself, which would overlap with itself, and the pairs
                // allowed to share a place. Other overlaps are reported twice, once from each of
                // the two widgets.
                if (sib.get() == &w || shared(w.name, sib->name)) continue;
                EXPECT_FALSE(w.geometry.intersects(sib->geometry))
                    << "overlaps " << sib->name.toStdString();
            }
        });
    }
}

} // namespace
