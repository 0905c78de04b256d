// Panels from the panel file, the callback registry and the panel records.
#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QUiLoader>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/binary_switch.h"
#include "platform/files.h"
#include "platform/graph_widgets.h"
#include "platform/internal.h"
#include "platform/marks_internal.h"
#include "platform/ui.h"
#include "platform/ui_errors.h"
#include "platform/ui_panels.h"
#include "platform/ui_popups.h"

namespace platform {
namespace {

// Both registries are keyed by "CC_" plus the object name, for example "CC_START" for a control
// named START. This file looks them up while a panel loads and copies the pointer into the record,
// so a callback must be registered before the load that is to use it.
std::map<std::string, CtrlCallbackPtr> ctrlCallbacks;
std::map<std::string, PanelCallbackPtr> panelCallbacks;
std::map<int, PanelRecord> panels;
std::vector<int> loadOrder;

// Dynamic property holding the panel handle, set on the panel widget and on each control recorded
// for it.
const char* const kPanelProperty = "korvantPanel";

class PanelLoader : public QUiLoader {
  public:
    using QUiLoader::QUiLoader;

    // Handles the class names that stand for the program's own widgets and leaves the rest to Qt.
    // The name must be set here for the own widgets, because collectControls() finds their
    // callbacks through it.
    QWidget* createWidget(const QString& className, QWidget* parent, const QString& name) override {
        QWidget* w = nullptr;
        if (className == QLatin1String("BinarySwitch"))
            w = new BinarySwitch(parent);
        else
            w = createChartControl(className, parent);
        if (!w) return QUiLoader::createWidget(className, parent, name);
        w->setObjectName(name);
        return w;
    }
};

// Relative names are taken from the project directory. Should that be unavailable, the name is
// returned as it came, which leaves it relative to the current directory.
QString resolveInProgramDir(const QString& fileName) {
    if (QDir::isAbsolutePath(fileName)) return fileName;
    std::array<char, 4096> dir{};
    if (GetProjectDir(dir.data(), dir.size()) != 0) return fileName;
    return QDir(QString::fromUtf8(dir.data())).filePath(fileName);
}

// What one read of a panel file tells: whether it is a Qt Designer file (well-formed XML
// whose root element is <ui>) and, for each panel of its top-level form, the file without
// the other panels, so that a load builds only the widgets it keeps.
struct PanelFile {
    bool uiFile = false;
    std::map<int, QByteArray> onlyPanel; // by resource id
};

// Reads the bytes twice: first to list the ids, then to write the copies. The passes are tied
// together by position alone, so both must count the same elements, the widgets at depth 3, in the
// same order. A wrong root or malformed XML returns with uiFile still false.
PanelFile scanPanelFile(const QByteArray& bytes) {
    PanelFile out;
    // Pass 1: the resource id of each child widget of the form, in file order (0: no panel).
    std::vector<int> ids;
    {
        QXmlStreamReader xml(bytes);
        int depth = 0;
        bool rootSeen = false;
        while (!xml.atEnd()) {
            xml.readNext();
            if (xml.isStartElement()) {
                if (!rootSeen && xml.name() != QLatin1String("ui")) return out;
                rootSeen = true;
                ++depth;
                // <ui> <widget form> <widget panel> <property name="resourceId"> <number>
                if (depth == 3 && xml.name() == QLatin1String("widget")) ids.push_back(0);
                if (depth == 4 && !ids.empty() && xml.name() == QLatin1String("property") &&
                    xml.attributes().value(QLatin1String("name")) == QLatin1String("resourceId")) {
                    if (xml.readNextStartElement() && xml.name() == QLatin1String("number"))
                        ids.back() = xml.readElementText().trimmed().toInt();
                    xml.skipCurrentElement(); // to the end of the property
                    // For a number value, the calls above have consumed the property's end tag, so
                    // the loop will not see it and its level is taken off here.
                    --depth;
                }
            } else if (xml.isEndElement()) {
                --depth;
            }
        }
        if (!rootSeen || xml.hasError()) return out;
        out.uiFile = true;
    }
    // Pass 2: one copy of the file per panel, without the other panels.
    struct Copy {
        int id;
        QByteArray bytes;
        std::unique_ptr<QXmlStreamWriter> writer;
    };
    std::vector<Copy> copies;
    for (int id : ids) {
        // Children without an id get no copy of their own. Two children with the same id share one
        // copy that holds them both, and LoadPanel() then takes the first.
        if (id == 0 ||
            std::any_of(copies.begin(), copies.end(), [id](const Copy& c) { return c.id == id; }))
            continue;
        copies.push_back({id, {}, nullptr});
    }
    // The writers are made once the vector has its final size: each keeps a pointer to the byte
    // array of its Copy, and a growing vector would move those arrays.
    for (Copy& c : copies) c.writer = std::make_unique<QXmlStreamWriter>(&c.bytes);
    QXmlStreamReader in(bytes);
    int depth = 0;
    std::size_t child = 0;
    int skipFor = -1; // inside the panel with this id, at depth 3 or below
    while (!in.atEnd()) {
        in.readNext();
        // The depth is raised for every start element, but a depth of 3 with a widget name marks
        // the next child of the form, whose id comes from the first pass.
        if (in.isStartElement() && ++depth == 3 && in.name() == QLatin1String("widget") &&
            child < ids.size())
            skipFor = ids[child++];
        // Tokens outside any panel, or inside a child with id 0, go to every copy; those inside a
        // panel go to its own copy. With ids 1, 0 and 2, copy 1 therefore holds the first two
        // children and the form around them, and copy 2 the last two.
        for (Copy& c : copies)
            if (skipFor <= 0 || skipFor == c.id) c.writer->writeCurrentToken(in);
        // Tested after the token is written, so that the end tag of a panel still goes to that
        // panel's copy alone.
        if (in.isEndElement() && depth-- == 3) skipFor = -1;
    }
    if (in.hasError()) return out;
    for (Copy& c : copies) out.onlyPanel.emplace(c.id, std::move(c.bytes));
    return out;
}

// The start-up loads the four panels from the same file: it is read through once.
const PanelFile& panelFileFor(const QByteArray& bytes) {
    // The result is a reference into this cache, which the next call with other bytes overwrites.
    // LoadPanel() hands its bytes to the buffer before it builds any widget and does not look at
    // the result again.
    static QByteArray lastBytes;
    static PanelFile last;
    if (bytes != lastBytes || lastBytes.isEmpty()) {
        last = scanPanelFile(bytes);
        lastBytes = bytes;
    }
    return last;
}

// One loader for every load. Its constructor loads the Qt Designer plugins found on the library
// paths (one of them brings in Qt Quick, some 10 ms); the panel file uses none of them.
PanelLoader& sharedLoader() {
    static PanelLoader* loader = [] {
        const QStringList paths = QCoreApplication::libraryPaths();
        // The path list is empty just while the constructor runs and is then put back, since the
        // rest of the program needs it to find Qt's plugins.
        QCoreApplication::setLibraryPaths({});
        auto* l = new PanelLoader(QCoreApplication::instance());
        QCoreApplication::setLibraryPaths(paths);
        ChartControl::setFileChooser(chooseChartFile);
        return l;
    }();
    return *loader;
}

int resourceIdOf(const QWidget* w) {
    bool ok = false;
    const int id = w->property("resourceId").toInt(&ok);
    return ok ? id : 0;
}

// One above the highest handle in use: panels 1 and 3 give 4. Once 3 is discarded the next load
// gets 2, so the handle of a discarded panel can come back for another one.
int nextHandle() {
    int h = 1;
    for (const auto& [handle, rec] : panels) h = std::max(h, handle + 1);
    return h;
}

// The casts below are unchecked and rely on rec.kind having come from kindOf() for this same
// widget.
void prepareControl(CtrlRecord& rec) {
    QWidget* w = rec.widget;
    switch (rec.kind) {
    case CtrlKind::IntNumeric:
    case CtrlKind::DoubleNumeric: {
        auto* box = static_cast<QAbstractSpinBox*>(w);
        // A change is a value a person has finished entering, not every keystroke.
        box->setKeyboardTracking(false);
        // An entry that is not valid when editing ends moves to the nearest valid value instead of
        // back to the previous one.
        box->setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
        // Opaque: a new value repaints the box alone, not the group box behind it.
        box->setAutoFillBackground(true);
        break;
    }
    case CtrlKind::Radio:
        // The program keeps the target buttons exclusive; a person may switch one off.
        static_cast<QRadioButton*>(w)->setAutoExclusive(false);
        break;
    case CtrlKind::Text:
        // Status texts carry sensor data; never interpret them as markup.
        static_cast<QLabel*>(w)->setTextFormat(Qt::PlainText);
        break;
    default:
        break;
    }
}

// Fills rec.controls from every descendant with a positive ctrlId. Should an id occur twice, the
// first widget found keeps it and the later one is left out. The record's handle must be set
// beforehand, as it is stamped on each control.
void collectControls(PanelRecord& rec) {
    QWidget* panel = rec.widget;
    const auto children = panel->findChildren<QWidget*>();
    for (QWidget* w : children) {
        bool ok = false;
        const int id = w->property("ctrlId").toInt(&ok);
        if (!ok || id <= 0 || rec.controls.count(id)) continue;
        CtrlRecord c;
        c.id = id;
        c.name = w->objectName();
        c.widget = w;
        c.kind = kindOf(w);
        const auto cb = ctrlCallbacks.find("CC_" + c.name.toStdString());
        if (cb != ctrlCallbacks.end()) c.callback = cb->second;
        rec.controls.emplace(id, c);
    }
    // A second pass over the same widgets, because a label may come before the control it is the
    // buddy of, and that control must be recorded before its caption can be attached.
    for (QWidget* w : children) {
        auto* label = qobject_cast<QLabel*>(w);
        if (!label || !label->buddy()) continue;
        for (auto& [id, c] : rec.controls)
            if (c.widget == label->buddy()) c.caption = label;
    }
    for (auto& [id, c] : rec.controls) {
        prepareControl(c);
        c.widget->setProperty(kPanelProperty, rec.handle);
    }
}

// Hides first, since a deferred deletion would leave the widget on screen until the event loop
// gets to it. The deletion is deferred while dispatching, so that calls still running on the
// widget can finish.
void destroyWidget(QWidget* w) {
    if (!w) return;
    w->hide();
    if (dispatching())
        w->deleteLater();
    else
        delete w;
}

} // namespace

// ---- records ------------------------------------------------------------------------------

PanelRecord* panelRecord(int panel) {
    const auto it = panels.find(panel);
    // A record can outlive its widget, for instance when Qt deletes a parent widget; such a panel
    // counts as not loaded. The pointer returned goes into the map and ends with the record.
    if (it == panels.end() || !it->second.widget) return nullptr;
    return &it->second;
}

CtrlRecord* ctrlRecord(int panel, int control) {
    PanelRecord* p = panelRecord(panel);
    if (!p) return nullptr;
    const auto it = p->controls.find(control);
    if (it == p->controls.end() || !it->second.widget) return nullptr;
    return &it->second;
}

// The order of the tests matters. Push buttons, check boxes and radio buttons are all
// QAbstractButton, so that test follows theirs, and a QLabel is also a QFrame, so labels must be
// sorted out before the plain frames.
CtrlKind kindOf(QWidget* w) {
    const QString cls = QString::fromLatin1(w->metaObject()->className());
    // Compares the exact class name, so a class derived from a chart control with its own
    // meta-object would not be taken for a chart.
    if (cls == QLatin1String("GraphControl") || cls == QLatin1String("StripChartControl"))
        return CtrlKind::Chart;
    if (qobject_cast<BinarySwitch*>(w)) return CtrlKind::Switch;
    if (auto* b = qobject_cast<QPushButton*>(w))
        return b->isCheckable() ? CtrlKind::Toggle : CtrlKind::Button;
    if (qobject_cast<QCheckBox*>(w)) return CtrlKind::Check;
    if (qobject_cast<QRadioButton*>(w)) return CtrlKind::Radio;
    if (qobject_cast<QAbstractButton*>(w)) return CtrlKind::Button;
    if (qobject_cast<QDoubleSpinBox*>(w)) return CtrlKind::DoubleNumeric;
    if (qobject_cast<QSpinBox*>(w)) return CtrlKind::IntNumeric;
    if (qobject_cast<QComboBox*>(w)) return CtrlKind::Ring;
    if (qobject_cast<QAbstractSlider*>(w)) return CtrlKind::Slider;
    if (qobject_cast<QLineEdit*>(w)) return CtrlKind::TextEdit;
    if (auto* l = qobject_cast<QLabel*>(w)) {
        // The name or the property identifies a picture that has no image yet; a label that
        // already shows a pixmap needs neither.
        if (w->objectName().startsWith(QLatin1String("PICTURE")) ||
            w->property("picture").toBool() || !l->pixmap().isNull())
            return CtrlKind::Picture;
        return CtrlKind::Text;
    }
    if (qobject_cast<QGroupBox*>(w)) return CtrlKind::Group;
    if (qobject_cast<QFrame*>(w)) return CtrlKind::Deco;
    return CtrlKind::Other;
}

bool isCheckKind(CtrlKind kind) {
    return kind == CtrlKind::Toggle || kind == CtrlKind::Switch || kind == CtrlKind::Check ||
           kind == CtrlKind::Radio;
}

bool isStatusLine(const QWidget* w) {
    return w && w->property("statusLine").toBool();
}

QWidget* panelWidget(int panel) {
    PanelRecord* p = panelRecord(panel);
    return p ? p->widget.data() : nullptr;
}

QWidget* ctrlWidget(int panel, int control) {
    CtrlRecord* c = ctrlRecord(panel, control);
    return c ? c->widget.data() : nullptr;
}

int panelHandleByName(const QString& name) {
    for (int h : loadOrder) {
        const PanelRecord* p = panelRecord(h);
        if (p && p->name == name) return h;
    }
    return -1;
}

int ctrlIdByName(int panel, const QString& name) {
    const PanelRecord* p = panelRecord(panel);
    if (!p) return -1;
    for (const auto& [id, c] : p->controls)
        if (c.widget && c.name == name) return id;
    return -1;
}

QList<int> panelHandles() {
    QList<int> out;
    for (int h : loadOrder)
        if (panelRecord(h)) out.append(h);
    return out;
}

QWidget* topLevelPanelWidget() {
    for (int h : loadOrder) {
        const PanelRecord* p = panelRecord(h);
        if (p && p->parent == 0) return p->widget;
    }
    return nullptr;
}

void discardAllPanels() {
    resetMarks();
    for (auto it = loadOrder.rbegin(); it != loadOrder.rend(); ++it) DiscardPanel(*it);
    loadOrder.clear();
    panels.clear();
}

} // namespace platform

using namespace platform;

// ---- callback registry ----------------------------------------------------------------------

void RegisterCtrlCallback(const char* name, CtrlCallbackPtr fn) {
    if (!name) return;
    // Registering a name again replaces its function, and a null function removes the entry.
    if (fn)
        ctrlCallbacks[name] = fn;
    else
        ctrlCallbacks.erase(name);
}

void RegisterPanelCallback(const char* name, PanelCallbackPtr fn) {
    if (!name) return;
    if (fn)
        panelCallbacks[name] = fn;
    else
        panelCallbacks.erase(name);
}

void ClearCallbackRegistry() {
    // Panels already loaded keep the callbacks that were copied into their records.
    ctrlCallbacks.clear();
    panelCallbacks.clear();
}

// ---- panels ---------------------------------------------------------------------------------

int LoadPanel(int parentPanel, const char* fileName, int resourceId) {
    // Returns a handle from 1 up, or a negative code: -1 when the file cannot be read, -2 when it
    // is no panel file or holds no panel, -3 when it has panels but not the one asked for. Parent
    // 0 makes a window of its own; an unknown parent gives UIE_BAD_PANEL.
    if (!fileName || !*fileName) return -1;
    QWidget* parentWidget = nullptr;
    if (parentPanel != 0) {
        parentWidget = panelWidget(parentPanel);
        if (!parentWidget) return UIE_BAD_PANEL;
    }

    const QFileInfo info(resolveInProgramDir(QString::fromUtf8(fileName)));
    QFile file(info.filePath());
    if (!info.isFile() || !file.open(QIODevice::ReadOnly)) return -1;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) return -1;
    const PanelFile& scanned = panelFileFor(bytes);
    if (!scanned.uiFile) return -2;
    const auto only = scanned.onlyPanel.find(resourceId);

    PanelLoader& loader = sharedLoader();
    // Relative paths inside the panel file, such as those of images, are resolved beside that file
    // and not against the current directory.
    loader.setWorkingDirectory(QDir(info.absolutePath()));
    QBuffer buffer;
    // An id without a copy loads the whole file, so that the loop below can tell a file with other
    // panels (-3) from one with none (-2).
    buffer.setData(only != scanned.onlyPanel.end() ? only->second : bytes);
    buffer.open(QIODevice::ReadOnly);
    std::unique_ptr<QWidget> root(loader.load(&buffer, nullptr));
    if (!root) return -2;

    QWidget* panel = nullptr;
    bool anyPanel = false;
    // Direct children only, the same level at which scanPanelFile() collects its ids.
    for (QWidget* w : root->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        const int id = resourceIdOf(w);
        if (id == 0) continue;
        anyPanel = true;
        if (id == resourceId && !panel) panel = w;
    }
    if (!anyPanel) return -2;
    if (!panel) return -3;

    // Read before the panel changes its parent, which can alter its position. A window uses just
    // the size from it; a child panel also returns to its position.
    const QRect geometry = panel->geometry();
    const int handle = nextHandle();
    PanelRecord& rec = panels[handle];
    rec.handle = handle;
    rec.parent = parentPanel;
    rec.name = panel->objectName();
    rec.widget = panel;
    const auto cb = panelCallbacks.find("CC_" + rec.name.toStdString());
    if (cb != panelCallbacks.end()) rec.callback = cb->second;

    if (parentWidget) {
        panel->setParent(parentWidget);
        // A child panel covers whatever lies beneath it on the parent.
        panel->setAutoFillBackground(true);
        panel->move(geometry.topLeft());
    } else {
        panel->setParent(nullptr, Qt::Window);
        panel->setFixedSize(geometry.size());
    }
    // An explicit hide, because Qt shows a child that was not hidden explicitly together with its
    // parent. The panel stays down until DisplayPanel().
    panel->hide();
    panel->setProperty(kPanelProperty, handle);
    // The panel has left the form by now, so this deletes only the form and what remained in it.
    // Done before the change of parent, it would delete the panel too.
    root.reset();

    collectControls(rec);
    loadOrder.push_back(handle);
    wirePanel(handle, panel);
    for (const auto& [id, c] : rec.controls) wireControl(handle, c);
    // Text that a status line has from the panel file is not announced by a later change, so it is
    // passed on here.
    for (const auto& [id, c] : rec.controls) {
        if (isStatusLine(c.widget)) {
            const QString text = ctrlValueJson(c).toString();
            if (!text.isEmpty()) noteStatusText(text);
        }
    }
    return handle;
}

int DisplayPanel(int panel) {
    QWidget* w = panelWidget(panel);
    if (!w) return UIE_BAD_PANEL;
    w->show();
    // A child panel goes on top of its siblings; a window is brought up by activating it.
    if (w->isWindow())
        w->activateWindow();
    else
        w->raise();
    return 0;
}

int HidePanel(int panel) {
    QWidget* w = panelWidget(panel);
    if (!w) return UIE_BAD_PANEL;
    w->hide();
    return 0;
}

// Discards the panels loaded into this one first, to any depth, then its record and last its
// widget, so that a lookup made while the widget is being destroyed no longer finds the panel.
int DiscardPanel(int panel) {
    const auto it = panels.find(panel);
    if (it == panels.end()) return UIE_BAD_PANEL;
    std::vector<int> children;
    // The handles are gathered before any is discarded, since each discard erases from the map
    // being walked. The iterator to this panel stays valid, as erasing from a std::map affects
    // only the erased entries.
    for (const auto& [h, rec] : panels)
        if (rec.parent == panel) children.push_back(h);
    for (int h : children) DiscardPanel(h);
    // The widget pointer is kept apart because the record holding it is erased first. It may be
    // null by now, which destroyWidget() accepts.
    QPointer<QWidget> w = it->second.widget;
    panels.erase(it);
    loadOrder.erase(std::remove(loadOrder.begin(), loadOrder.end(), panel), loadOrder.end());
    destroyWidget(w);
    return 0;
}

int SetPanelAttribute(int panel, int attribute, int value) {
    QWidget* w = panelWidget(panel);
    if (!w) return UIE_BAD_PANEL;
    switch (attribute) {
    case ATTR_PANEL_LEFT:
        w->move(value, w->y());
        return 0;
    case ATTR_PANEL_TOP:
        w->move(w->x(), value);
        return 0;
    case ATTR_PANEL_WIDTH:
    case ATTR_PANEL_HEIGHT: {
        // Only sizes must not be negative; a position may be, for a panel partly beyond the left
        // or top edge.
        if (value < 0) return UIE_BAD_VALUE;
        QSize size = w->size();
        if (attribute == ATTR_PANEL_WIDTH)
            size.setWidth(value);
        else
            size.setHeight(value);
        // LoadPanel() fixed the size of a window, and a plain resize would stay within those
        // limits, so the fixed size itself is moved.
        if (w->isWindow())
            w->setFixedSize(size);
        else
            w->resize(size);
        return 0;
    }
    default:
        return UIE_BAD_ATTRIBUTE;
    }
}

int GetPanelAttribute(int panel, int attribute, int* value) {
    QWidget* w = panelWidget(panel);
    if (!w) return UIE_BAD_PANEL;
    if (!value) return UIE_BAD_VALUE;
    switch (attribute) {
    case ATTR_PANEL_LEFT:
        *value = w->x();
        return 0;
    case ATTR_PANEL_TOP:
        *value = w->y();
        return 0;
    case ATTR_PANEL_WIDTH:
        *value = w->width();
        return 0;
    case ATTR_PANEL_HEIGHT:
        *value = w->height();
        return 0;
    // Tells whether the panel itself was hidden, not whether it can be seen: a displayed child
    // panel on a hidden parent still gives 1.
    case ATTR_PANEL_VISIBLE:
        *value = w->isHidden() ? 0 : 1;
        return 0;
    default:
        return UIE_BAD_ATTRIBUTE;
    }
}
