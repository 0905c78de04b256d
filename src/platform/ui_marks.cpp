/*
 * Keeps two tables keyed by widget: watched controls with the value last noted as the sensor's,
 * and locked controls with the state to give back. A change signal, a value set by the program or
 * a newly noted sensor value leads to refresh, which compares, draws or hides the frame and
 * reports a changed count. One event filter serves both tables, moving frames and dropping the
 * entries of destroyed widgets. A control must be watched before a sensor value can be noted for
 * it.
 */
#include "platform/ui_marks.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QPointer>
#include <QSpinBox>
#include <map>
#include <optional>

#include "platform/internal.h"
#include "platform/marks_internal.h"
#include "platform/ui_errors.h"
#include "platform/ui_panels.h"

namespace platform {
namespace {

// The frame drawn around a control with an edit not yet sent: on the control's parent, just
// outside it, letting every click through.
class UnsentFrame : public QWidget {
  public:
    // A sibling of the control, not its child, since a child would be clipped to the control's own
    // area.
    explicit UnsentFrame(QWidget* control) : QWidget(control->parentWidget()), control_(control) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        setObjectName(QStringLiteral("unsentFrame"));
        follow();
    }
    void follow() {
        if (!control_) return;
        // Three pixels on each side: a control at (10, 10) of 80 x 20 gets a frame at (7, 7) of 86
        // x 26.
        setGeometry(control_->geometry().adjusted(-3, -3, 3, 3));
        // Visibility relative to the parent is right even while the panel itself is not yet shown.
        setVisible(control_->isVisibleTo(parentWidget()));
        raise();
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(0xf0, 0x8c, 0x00), 2));
        p.setBrush(Qt::NoBrush);
        // Inset by half the pen's width and more, so the stroke is not cut at the widget's edge.
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 3, 3);
    }

  private:
    QPointer<QWidget> control_;
};

// The frame is made at the first unsent edit and then reused. Its Qt parent owns it and may delete
// it first, hence the QPointer.
struct Watched {
    std::optional<QJsonValue> sensor; // the value last noted as the sensor's
    QPointer<UnsentFrame> frame;
    bool unsent = false;
};

// What UnlockCtrl gives back: the tooltip from before the lock and the dimmed state last asked
// for.
struct Locked {
    QString ownTip;
    bool wantDimmed = false;
};

std::map<QWidget*, Watched>& watched() {
    static std::map<QWidget*, Watched> w;
    return w;
}
std::map<QWidget*, Locked>& locked() {
    static std::map<QWidget*, Locked> l;
    return l;
}
void (*countCallback)(int) = nullptr;
int lastCount = 0;

// Keeps the frame on its control as it moves, resizes, shows and hides.
class FrameFollower : public QObject {
  public:
    bool eventFilter(QObject* o, QEvent* e) override {
        switch (e->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide: {
            // A control that is only locked has this filter too, so the lookup may find nothing.
            const auto it = watched().find(static_cast<QWidget*>(o));
            if (it != watched().end() && it->second.frame) it->second.frame->follow();
            break;
        }
        // Without this, a new widget allocated at the same address would inherit the old marks.
        case QEvent::Destroy:
            watched().erase(static_cast<QWidget*>(o));
            locked().erase(static_cast<QWidget*>(o));
            break;
        default:
            break;
        }
        return false;
    }
};
FrameFollower& follower() {
    static FrameFollower* f = new FrameFollower;
    return *f;
}

const CtrlRecord* recordOf(QWidget* w) {
    if (!w) return nullptr;
    const int panel = w->property("korvantPanel").toInt();
    const PanelRecord* p = panelRecord(panel);
    if (!p) return nullptr;
    for (const auto& [id, c] : p->controls)
        if (c.widget == w) return &c;
    return nullptr;
}

void reportCount() {
    const int n = CountUnsentEdits();
    if (n == lastCount) return;
    // Stored before the call, so a callback that changes marks itself is compared with the new
    // count.
    lastCount = n;
    if (countCallback) countCallback(n);
}

void refresh(QWidget* w) {
    const auto it = watched().find(w);
    const CtrlRecord* rec = recordOf(w);
    if (it == watched().end() || !rec) return;
    Watched& s = it->second;
    // Compared by value, not by whether an edit happened: with 5 noted, typing 7 marks the control
    // and typing 5 again clears it.
    s.unsent = s.sensor && ctrlValueJson(*rec) != *s.sensor;
    if (s.unsent && !s.frame) s.frame = new UnsentFrame(w);
    if (s.frame) {
        // follow may show the frame, so hiding it has to come afterwards.
        s.frame->follow();
        if (!s.unsent) s.frame->hide();
    }
    reportCount();
}

QWidget* widgetOf(int panel, int control) {
    const CtrlRecord* rec = ctrlRecord(panel, control);
    return rec ? rec->widget.data() : nullptr;
}

} // namespace

bool isUnsentEdit(const QWidget* w, bool* isWatched) {
    const auto it = watched().find(const_cast<QWidget*>(w));
    if (isWatched) *isWatched = it != watched().end();
    return it != watched().end() && it->second.unsent;
}

// True means the control is locked and the request was only stored, for UnlockCtrl to apply; the
// caller must then leave the widget disabled.
bool lockWanted(QWidget* w, bool dimmed) {
    const auto it = locked().find(w);
    if (it == locked().end()) return false;
    it->second.wantDimmed = dimmed;
    return true;
}

void noteValueSet(QWidget* w) {
    if (watched().count(w)) refresh(w);
}

// Signal connections and event filters stay on the widgets, but find no entry any more and do
// nothing. The callback is dropped without a last call.
void resetMarks() {
    for (auto& [w, s] : watched())
        if (s.frame) delete s.frame.data();
    watched().clear();
    locked().clear();
    countCallback = nullptr;
    lastCount = 0;
}

} // namespace platform

using namespace platform;

int WatchUnsentEdits(int panel, int control) {
    QWidget* w = widgetOf(panel, control);
    if (!w) return UIE_BAD_CONTROL;
    // A second call must not connect the signals again.
    if (watched().count(w)) return 0;
    watched()[w];
    w->installEventFilter(&follower());
    // The widget is also the connections' context, so the captured pointer is not used after its
    // destruction. A widget of none of the types below is watched without a signal.
    const auto changed = [w] { refresh(w); };
    if (auto* spin = qobject_cast<QSpinBox*>(w))
        QObject::connect(spin, &QSpinBox::valueChanged, w, changed);
    else if (auto* dbl = qobject_cast<QDoubleSpinBox*>(w))
        QObject::connect(dbl, &QDoubleSpinBox::valueChanged, w, changed);
    else if (auto* box = qobject_cast<QComboBox*>(w))
        QObject::connect(box, &QComboBox::currentIndexChanged, w, changed);
    else if (auto* slider = qobject_cast<QAbstractSlider*>(w))
        QObject::connect(slider, &QAbstractSlider::valueChanged, w, changed);
    else if (auto* button = qobject_cast<QAbstractButton*>(w))
        QObject::connect(button, &QAbstractButton::toggled, w, changed);
    return 0;
}

std::string CtrlValueSnapshot(int panel, int control) {
    const CtrlRecord* rec = ctrlRecord(panel, control);
    if (!rec || !rec->widget) return {};
    // A JSON document holds an object or an array, not a bare value, hence the wrapper: 5 becomes
    // {"v":5}.
    QJsonObject o;
    o.insert(QStringLiteral("v"), ctrlValueJson(*rec));
    return QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString();
}

int NoteSensorValue(int panel, int control) {
    return NoteSensorValue(panel, control, CtrlValueSnapshot(panel, control));
}

// An earlier snapshot keeps later edits marked: if 5 was captured for sending and the person typed
// 7 meanwhile, noting the snapshot leaves 7 unsent. An existing control that is not watched also
// gives UIE_BAD_CONTROL.
int NoteSensorValue(int panel, int control, const std::string& snapshot) {
    QWidget* w = widgetOf(panel, control);
    if (!w) return UIE_BAD_CONTROL;
    const auto it = watched().find(w);
    if (it == watched().end()) return UIE_BAD_CONTROL;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(snapshot));
    if (!doc.isObject()) return UIE_BAD_VALUE;
    it->second.sensor = doc.object().value(QStringLiteral("v"));
    refresh(w);
    return 0;
}

int IsUnsentEdit(int panel, int control) {
    QWidget* w = widgetOf(panel, control);
    if (!w) return UIE_BAD_CONTROL;
    return isUnsentEdit(w, nullptr) ? 1 : 0;
}

int CountUnsentEdits() {
    int n = 0;
    for (const auto& [w, s] : watched()) n += s.unsent ? 1 : 0;
    return n;
}

// Registering does not report the present count; the first call comes with the next change.
void SetUnsentCountCallback(void (*callback)(int count)) {
    countCallback = callback;
}

int LockCtrl(int panel, int control, const char* reason) {
    const CtrlRecord* rec = ctrlRecord(panel, control);
    if (!rec || !rec->widget) return UIE_BAD_CONTROL;
    QWidget* w = rec->widget;
    // Locking again only replaces the reason. Saving the state a second time would take the first
    // reason for the control's own tooltip.
    auto [it, fresh] = locked().try_emplace(w);
    if (fresh) {
        it->second.ownTip = w->toolTip();
        it->second.wantDimmed = !w->isEnabled();
        w->installEventFilter(&follower());
    }
    w->setEnabled(false);
    if (rec->caption) rec->caption->setEnabled(false);
    w->setToolTip(QString::fromUtf8(reason ? reason : ""));
    return 0;
}

int UnlockCtrl(int panel, int control) {
    const CtrlRecord* rec = ctrlRecord(panel, control);
    if (!rec || !rec->widget) return UIE_BAD_CONTROL;
    QWidget* w = rec->widget;
    const auto it = locked().find(w);
    if (it == locked().end()) return 0;
    // Copied because erasing the entry destroys it.
    const Locked l = it->second;
    locked().erase(it);
    // If the program asked for dimming during the lock, lockWanted stored it and the control stays
    // disabled here.
    w->setEnabled(!l.wantDimmed);
    if (rec->caption) rec->caption->setEnabled(!l.wantDimmed);
    w->setToolTip(l.ownTip);
    return 0;
}

int IsCtrlLocked(int panel, int control) {
    QWidget* w = widgetOf(panel, control);
    if (!w) return UIE_BAD_CONTROL;
    return locked().count(w) ? 1 : 0;
}
