// The main window grows and shrinks: at the panel file's size everything is where the file
// puts it; larger, the graphs and the strip chart take the room; smaller, down to the
// smallest size its lines allow, nothing overlaps; below that it scrolls, and every control
// can still be reached.
#include "logic_fixture.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QJsonObject>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <cstdio>
#include <map>

#include "panel_ids.h"
#include "platform/internal.h"
#include "platform/settings.h"
#include "platform/stretch.h"
#include "platform/ui_panels.h"

namespace {
QWidget* window() {
    return platform::topLevelPanelWidget();
}
QWidget* canvas() {
    return platform::panelContent(window());
}
QScrollArea* scrollArea() {
    return window()->findChild<QScrollArea*>(QStringLiteral("korvantScroll"));
}
QRect geometryOf(int panel, int control) {
    QWidget* w = platform::ctrlWidget(panel, control);
    return QRect(w->mapTo(canvas(), QPoint(0, 0)), w->size());
}

void resizeTo(QSize size) {
    window()->resize(size);
    QApplication::processEvents();
    QApplication::processEvents();
}

// Each numbered control of the panel shown, as a person reaches it: scrolled to, it is in the
// visible part of the window and a click at its centre lands on it.
std::vector<std::string> unreachable(int panel) {
    std::vector<std::string> out;
    const auto* rec = platform::panelRecord(panel);
    for (const auto& [id, c] : rec->controls) {
        QWidget* w = c.widget;
        // What a person works with; decorations, captions and pictures take no clicks.
        if (!w || !w->isVisible() || c.kind == platform::CtrlKind::Deco ||
            c.kind == platform::CtrlKind::Text || c.kind == platform::CtrlKind::Picture ||
            c.kind == platform::CtrlKind::Group)
            continue;
        // Scrolled to as a whole (ensureWidgetVisible would stop at a box's text cursor).
        const QPoint at = w->mapTo(canvas(), w->rect().center());
        scrollArea()->ensureVisible(at.x(), at.y(), w->width() / 2 + 1, w->height() / 2 + 1);
        QApplication::processEvents();
        QWidget* viewport = scrollArea()->viewport();
        const QRect inView(w->mapTo(viewport, QPoint(0, 0)), w->size());
        const QPoint centre = w->mapTo(window(), w->rect().center());
        QWidget* hit = window()->childAt(centre);
        const bool lands = hit == w || w->isAncestorOf(hit);
        if (!viewport->rect().contains(inView))
            out.push_back(c.name.toStdString() + " is outside the visible part");
        else if (!lands)
            out.push_back(c.name.toStdString() + " is covered by " +
                          (hit ? hit->objectName().toStdString() : std::string("nothing")));
    }
    return out;
}

// The controls laid directly on the canvas that overlap, where they did not in the file.
std::vector<std::string> overlaps() {
    std::vector<std::string> out;
    const auto kids = canvas()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    for (QWidget* a : kids)
        for (QWidget* b : kids) {
            if (a >= b || a->isHidden() || b->isHidden()) continue;
            if (a->objectName() == "unsentFrame" || b->objectName() == "unsentFrame") continue;
            const QRect da = a->property("korvantDesignGeometry").toRect();
            const QRect db = b->property("korvantDesignGeometry").toRect();
            if (da.intersects(db)) continue; // meant to lie on each other (the strip chart)
            if (a->geometry().intersects(b->geometry()))
                out.push_back((a->objectName() + " / " + b->objectName()).toStdString());
        }
    return out;
}

// The geometry of each control of the main panel in the panel file.
std::map<QString, QRect> fileGeometries() {
    QFile f(QString::fromStdString(testpaths::panelFile()));
    f.open(QIODevice::ReadOnly);
    const QString text = QString::fromUtf8(f.readAll());
    std::map<QString, QRect> out;
    static const QRegularExpression re(
        QStringLiteral("<widget class=\"\\w+\" name=\"(\\w+)\">\\s*(?:<property name=\"(?!geometry)"
                       "[^\"]+\"[^\\n]*\\n\\s*)*<property name=\"geometry\">\\s*<rect><x>(\\d+)</x>"
                       "<y>(\\d+)</y><width>(\\d+)</width><height>(\\d+)</height>"));
    for (auto it = re.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        out[m.captured(1)] = QRect(m.captured(2).toInt(), m.captured(3).toInt(),
                                   m.captured(4).toInt(), m.captured(5).toInt());
    }
    return out;
}
} // namespace

class WindowSize : public ToolOnSimulatedSensor {
  protected:
    void SetUp() override {
        ToolOnSimulatedSensor::SetUp();
        startUp();
        window()->show();
        QApplication::processEvents();
    }
};

TEST_F(WindowSize, AtTheFilesSizeEveryControlIsWhereTheFilePutsIt) {
    EXPECT_EQ(window()->size(), QSize(1000, 740));
    EXPECT_NE(window()->minimumSize(), window()->maximumSize());
    const auto file = fileGeometries();
    int checked = 0;
    for (const auto& [id, c] : platform::panelRecord(pHandle)->controls) {
        const auto it = file.find(c.name);
        if (it == file.end() || c.widget->parentWidget() != canvas()) continue;
        EXPECT_EQ(c.widget->geometry(), it->second) << c.name.toStdString();
        ++checked;
    }
    EXPECT_GT(checked, 10);
    EXPECT_FALSE(scrollArea()->horizontalScrollBar()->isVisible());
    EXPECT_FALSE(scrollArea()->verticalScrollBar()->isVisible());
}

TEST_F(WindowSize, LargerTheGraphsAndTheStripChartTakeTheRoom) {
    const QRect edges0 = geometryOf(pHandle, PANEL_GRAPHEdges);
    const QRect video0 = geometryOf(pHandle, PANEL_GRAPHVideo);
    const QRect strip0 = geometryOf(pHandle, PANEL_STRIPRaw);
    const QRect status0 = geometryOf(pHandle, PANEL_TEXTStatus);
    const QRect page0 = geometryOf(pHandle, PANEL_TOGGBTN_Data);
    const QRect send0 = geometryOf(pHandle, PANEL_BTNSend);
    resizeTo({1600, 1040});
    const int dx = 600, dy = 300;
    EXPECT_EQ(geometryOf(pHandle, PANEL_GRAPHEdges).size(), edges0.size() + QSize(dx, dy / 3));
    EXPECT_EQ(geometryOf(pHandle, PANEL_GRAPHVideo).size(), video0.size() + QSize(dx, 2 * dy / 3));
    EXPECT_EQ(geometryOf(pHandle, PANEL_STRIPRaw).size(), strip0.size() + QSize(dx, 2 * dy / 3));
    // The status line stays at the bottom across the whole width.
    EXPECT_EQ(geometryOf(pHandle, PANEL_TEXTStatus),
              QRect(status0.topLeft() + QPoint(0, dy), status0.size() + QSize(dx, 0)));
    // The graphs end where the status line's margin begins, as in the file.
    EXPECT_EQ(1040 - geometryOf(pHandle, PANEL_GRAPHVideo).bottom(), 740 - video0.bottom());
    // The page buttons keep their size and move right; Send stays where it was.
    EXPECT_EQ(geometryOf(pHandle, PANEL_TOGGBTN_Data), page0.translated(dx, 0));
    EXPECT_EQ(geometryOf(pHandle, PANEL_BTNSend), send0);
    EXPECT_TRUE(overlaps().empty()) << overlaps().front();
    EXPECT_TRUE(unreachable(pHandle).empty()) << unreachable(pHandle).front();
}

TEST_F(WindowSize, TheSmallestSizeWithoutScrollingFitsASmallScreenAndNothingOverlaps) {
    const QSize smallest = canvas()->minimumSize();
    RecordProperty("smallest",
                   std::to_string(smallest.width()) + "x" + std::to_string(smallest.height()));
    std::printf("smallest size without scrolling: %dx%d\n", smallest.width(), smallest.height());
    // A 1366 x 768 screen less a panel bar and a title bar, and a 2560 x 1440 one at scale 2.
    EXPECT_LE(smallest.width(), 1280);
    EXPECT_LE(smallest.height(), 700);
    EXPECT_LT(smallest.height(), 740);
    resizeTo(smallest);
    EXPECT_FALSE(scrollArea()->horizontalScrollBar()->isVisible());
    EXPECT_FALSE(scrollArea()->verticalScrollBar()->isVisible());
    for (int page :
         {PANEL_TOGGBTN_Para1, PANEL_TOGGBTN_Para2, PANEL_TOGGBTN_Calib, PANEL_TOGGBTN_Data}) {
        SCOPED_TRACE(page);
        platform::fireCtrlEvent(pHandle, page, EVENT_COMMIT);
        QApplication::processEvents();
        EXPECT_TRUE(overlaps().empty()) << overlaps().front();
        for (int panel : {pHandle, pPara1, pPara2, pCalib}) {
            if (!platform::panelWidget(panel)->isVisible()) continue;
            const auto missed = unreachable(panel);
            EXPECT_TRUE(missed.empty()) << missed.front();
        }
    }
}

TEST_F(WindowSize, BelowTheSmallestSizeItScrollsAndEveryControlCanBeReached) {
    resizeTo({640, 420});
    EXPECT_TRUE(scrollArea()->horizontalScrollBar()->isVisible());
    EXPECT_TRUE(scrollArea()->verticalScrollBar()->isVisible());
    EXPECT_EQ(canvas()->size(), canvas()->minimumSize());
    EXPECT_TRUE(overlaps().empty()) << overlaps().front();
    const auto missed = unreachable(pHandle);
    for (const auto& m : missed) ADD_FAILURE() << m;
    const auto page = unreachable(pPara1);
    EXPECT_TRUE(page.empty()) << page.front();
}

TEST_F(WindowSize, TheSizeIsRememberedForTheNextStart) {
    const std::string file = testpaths::tempDir() + "/size.ini";
    ASSERT_TRUE(platform::UseSettingsFile(file));
    resizeTo({1280, 900});
    platform::RememberWindowPlace(pHandle);
    resizeTo({1000, 740});
    platform::RestoreWindowPlace(pHandle);
    EXPECT_EQ(window()->size(), QSize(1280, 900));
    platform::UseNoSettings();
}

TEST_F(WindowSize, ThePortSelectorShowsItsWholeEntryAsItsTooltip) {
    auto* box = qobject_cast<QComboBox*>(platform::ctrlWidget(pHandle, PANEL_DropDCom));
    ASSERT_NE(box, nullptr);
    const QString entry = box->currentText();
    EXPECT_GT(box->fontMetrics().horizontalAdvance(entry), box->width() - 30)
        << "the entry fits; the test shows nothing";
    const QJsonObject dumped =
        platform::panelToJson(pHandle)["controls"].toObject()["DropDCom"].toObject();
    EXPECT_EQ(dumped["tooltip"].toString(), entry);
}
