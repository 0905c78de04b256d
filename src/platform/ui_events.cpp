// A person's actions on the panels, turned into the callbacks bound by name.
#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFocusEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QSpinBox>

#include "platform/internal.h"
#include "platform/ui_panels.h"

namespace platform {
namespace {

// A depth rather than a flag, because a callback can process events and so start another callback.
// With one nested call it goes 0, 1, 2, 1, 0, and dispatching() stays true until the outermost
// callback has returned.
int dispatchDepth = 0;
// Object name by which wireNewWidget finds the filter that wirePanel created.
const char* const kFilterName = "korvantPanelFilter";

// Counts one running callback for as long as the object lives. Copying is disabled because a copy
// would decrement without having incremented.
struct DispatchScope {
    DispatchScope() { ++dispatchDepth; }
    ~DispatchScope() { --dispatchDepth; }
    DispatchScope(const DispatchScope&) = delete;
    DispatchScope& operator=(const DispatchScope&) = delete;
};

// The control a widget belongs to: itself or its nearest ancestor carrying a control id,
// without leaving the panel.
CtrlRecord* controlOf(int panel, QObject* o) {
    // Inner parts such as the line edit of a spin box carry no id, so the walk climbs from them to
    // the control. A missing property leaves ok false and the climb goes on.
    for (QObject* cur = o; cur; cur = cur->parent()) {
        if (!cur->isWidgetType()) return nullptr;
        bool ok = false;
        const int id = cur->property("ctrlId").toInt(&ok);
        if (ok && id > 0) {
            CtrlRecord* rec = ctrlRecord(panel, id);
            // The first id found decides. If the panel's record for that id points to a different
            // widget, the result is null rather than a control further up.
            return rec && rec->widget == cur ? rec : nullptr;
        }
        if (cur->property("korvantPanel").isValid()) return nullptr; // the panel itself
    }
    return nullptr;
}

bool contains(const QWidget* outer, const QWidget* inner) {
    return inner && (outer == inner || outer->isAncestorOf(inner));
}

// Turns raw Qt events of one panel and its descendants into control and panel events. The panel
// widget owns it, so parent() is the panel. Apart from an intercepted close it returns false, so
// the widgets still handle their events, but the program's callback has run before they do.
class PanelEventFilter : public QObject {
  public:
    PanelEventFilter(int panel, QWidget* owner) : QObject(owner), panel_(panel) {
        setObjectName(QLatin1String(kFilterName));
    }

    bool eventFilter(QObject* watched, QEvent* e) override {
        switch (e->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            onPress(watched, static_cast<QMouseEvent*>(e));
            return false;
        case QEvent::MouseButtonRelease:
            pressPending_ = false;
            return false;
        case QEvent::FocusIn:
            onFocusIn(watched, static_cast<QFocusEvent*>(e));
            return false;
        case QEvent::FocusOut:
            onFocusOut(watched, static_cast<QFocusEvent*>(e));
            return false;
        case QEvent::Close:
            // Only the panel's own close is caught, and only when the panel is a window; a child
            // panel's close passes through.
            if (watched == parent() && static_cast<QWidget*>(parent())->isWindow()) {
                // The callback decides whether the window goes (QuitUserInterface,
                // DiscardPanel); closing itself would lose the panel under the program.
                e->ignore();
                firePanelEvent(panel_, EVENT_CLOSE);
                return true;
            }
            return false;
        case QEvent::WindowActivate:
        case QEvent::WindowDeactivate:
            // The filter also sits on the child widgets, so this check limits the report to events
            // delivered to the panel itself.
            if (watched == parent())
                firePanelEvent(panel_, e->type() == QEvent::WindowActivate ? EVENT_GOT_FOCUS
                                                                           : EVENT_LOST_FOCUS);
            return false;
        default:
            return false;
        }
    }

  private:
    void onPress(QObject* watched, QMouseEvent* me) {
        if (me->button() != Qt::LeftButton) return;
        CtrlRecord* rec = controlOf(panel_, watched);
        if (!rec) return;
        QWidget* w = rec->widget;
        if (!w->isEnabled() || !w->isVisible()) return;
        // A press a child widget ignores travels on to its parents as a copy with the same
        // time stamp: one person's press, one event.
        auto* from = qobject_cast<QWidget*>(watched);
        // Take a press on a spin box's line edit at time 5000, which fires once. If it travels on
        // to the spin box, the control and time match and the receiver is an ancestor of the line
        // edit, so it is dropped. A new press on the same widget gets through, since a widget is
        // not its own ancestor.
        if (pressPending_ && lastPress_ == w && lastPressTime_ == me->timestamp() && lastTarget_ &&
            from && from->isAncestorOf(lastTarget_))
            return;
        // The press is recorded before the callback runs, because the callback may process events
        // and re-enter this filter.
        pressPending_ = true;
        lastPress_ = w;
        lastTarget_ = from;
        lastPressTime_ = me->timestamp();
        QWidget* panelW = panelWidget(panel_);
        // The position is relative to the panel, not the control, and is passed as row then
        // column: a press 30 right and 12 down gives data1 = 12 and data2 = 30. Without a panel
        // widget both are 0.
        const QPoint at = panelW ? panelW->mapFromGlobal(me->globalPosition().toPoint()) : QPoint();
        fireCtrlEvent(panel_, rec->id, EVENT_LEFT_CLICK, at.y(), at.x());
    }

    static bool ignoredReason(Qt::FocusReason r) {
        // Window switches and popups (a combo box's list) do not move the focus between
        // controls as a person sees it.
        return r == Qt::ActiveWindowFocusReason || r == Qt::PopupFocusReason;
    }

    void onFocusIn(QObject* watched, QFocusEvent* fe) {
        if (ignoredReason(fe->reason())) return;
        CtrlRecord* rec = controlOf(panel_, watched);
        // Focus moving between parts of one control is no news to the program, so only a change of
        // control is reported.
        if (!rec || focused_ == rec->widget) return;
        focused_ = rec->widget;
        fireCtrlEvent(panel_, rec->id, EVENT_GOT_FOCUS);
    }

    void onFocusOut(QObject* watched, QFocusEvent* fe) {
        if (ignoredReason(fe->reason())) return;
        CtrlRecord* rec = controlOf(panel_, watched);
        if (!rec || focused_ != rec->widget) return;
        // Focus that went to another part of the same control is no loss. focused_ then stays set,
        // which also keeps the matching FocusIn silent.
        if (contains(rec->widget, QApplication::focusWidget())) return;
        focused_ = nullptr;
        fireCtrlEvent(panel_, rec->id, EVENT_LOST_FOCUS);
    }

    int panel_;
    bool pressPending_ = false; // a press seen, its release not yet
    // The widget pointers are QPointers because a callback may delete widgets; they then read as
    // null instead of dangling.
    QPointer<QWidget> lastPress_;
    QPointer<QWidget> lastTarget_;
    quint64 lastPressTime_ = 0;
    // Control last reported as having the focus. onFocusOut reports a loss only for this one, so
    // gains and losses stay paired.
    QPointer<QWidget> focused_;
};

// The program sees the new value before the commit. Each call looks the record up again, so if the
// first callback discards the panel, the second call finds nothing and does nothing.
void valueThenCommit(int panel, int control) {
    fireCtrlEvent(panel, control, EVENT_VAL_CHANGED);
    fireCtrlEvent(panel, control, EVENT_COMMIT);
}

} // namespace

bool dispatching() {
    return dispatchDepth > 0;
}

void fireCtrlEvent(int panel, int control, int event, int data1, int data2) {
    const CtrlRecord* rec = ctrlRecord(panel, control);
    if (!rec || !rec->callback) return;
    // The pointer is copied out first because the callback may discard the panel and its records;
    // rec must not be used after the call.
    const CtrlCallbackPtr fn = rec->callback;
    DispatchScope scope;
    fn(panel, control, event, nullptr, data1, data2);
}

void firePanelEvent(int panel, int event, int data1, int data2) {
    const PanelRecord* rec = panelRecord(panel);
    if (!rec || !rec->callback) return;
    const PanelCallbackPtr fn = rec->callback;
    DispatchScope scope;
    fn(panel, event, nullptr, data1, data2);
}

// findChildren is recursive, so inner parts of compound controls are covered too. It sees only
// widgets that exist now; later ones need wireNewWidget.
void wirePanel(int panel, QWidget* panelWidget) {
    auto* filter = new PanelEventFilter(panel, panelWidget);
    panelWidget->installEventFilter(filter);
    for (QWidget* w : panelWidget->findChildren<QWidget*>()) w->installEventFilter(filter);
}

// The lambdas capture the panel and id by value, never the record, which may be gone when a signal
// arrives. With w as context object, each connection ends with the widget.
void wireControl(int panel, const CtrlRecord& rec) {
    QWidget* w = rec.widget;
    const int id = rec.id;
    // Programmatic changes block the widget's signals, so whatever arrives here was done by a
    // person.
    switch (rec.kind) {
    case CtrlKind::Button:
        QObject::connect(static_cast<QAbstractButton*>(w), &QAbstractButton::clicked, w,
                         [panel, id] { fireCtrlEvent(panel, id, EVENT_COMMIT); });
        break;
    case CtrlKind::Toggle:
    case CtrlKind::Switch:
    case CtrlKind::Check:
    case CtrlKind::Radio:
        QObject::connect(static_cast<QAbstractButton*>(w), &QAbstractButton::clicked, w,
                         [panel, id] { valueThenCommit(panel, id); });
        break;
    case CtrlKind::IntNumeric:
        QObject::connect(static_cast<QSpinBox*>(w), &QSpinBox::valueChanged, w,
                         [panel, id] { valueThenCommit(panel, id); });
        break;
    case CtrlKind::DoubleNumeric:
        QObject::connect(static_cast<QDoubleSpinBox*>(w), &QDoubleSpinBox::valueChanged, w,
                         [panel, id] { valueThenCommit(panel, id); });
        break;
    case CtrlKind::Ring:
        // activated comes when a person picks an item, even the one already selected, so choosing
        // the same entry again still commits.
        QObject::connect(static_cast<QComboBox*>(w), &QComboBox::activated, w,
                         [panel, id] { valueThenCommit(panel, id); });
        break;
    case CtrlKind::Slider: {
        auto* slider = static_cast<QAbstractSlider*>(w);
        // Dragging through three values gives three EVENT_VAL_CHANGED and then one EVENT_COMMIT on
        // release, whereas an arrow key gives one of each at once.
        QObject::connect(slider, &QAbstractSlider::valueChanged, w, [panel, id, slider] {
            fireCtrlEvent(panel, id, EVENT_VAL_CHANGED);
            // Keyboard, wheel and page steps end at once; a drag ends on release.
            if (!slider->isSliderDown()) fireCtrlEvent(panel, id, EVENT_COMMIT);
        });
        QObject::connect(slider, &QAbstractSlider::sliderReleased, w,
                         [panel, id] { fireCtrlEvent(panel, id, EVENT_COMMIT); });
        break;
    }
    case CtrlKind::TextEdit: {
        auto* edit = static_cast<QLineEdit*>(w);
        QObject::connect(edit, &QLineEdit::editingFinished, w, [panel, id, edit] {
            // editingFinished comes on Return and again when the focus leaves. Clearing the
            // modified flag before the callbacks makes one edit commit once, even if a callback
            // moves the focus.
            if (!edit->isModified()) return;
            edit->setModified(false);
            valueThenCommit(panel, id);
        });
        break;
    }
    // The remaining kinds have no value signal to connect, yet the event filter still reports
    // clicks and focus for them.
    default:
        break;
    }
}

void wireNewWidget(int panel, QWidget* w) {
    QWidget* owner = panelWidget(panel);
    if (!owner) return;
    // Searching direct children only keeps the filter of a panel nested inside this one from being
    // found, since all filters share one name.
    if (QObject* filter =
            owner->findChild<QObject*>(QLatin1String(kFilterName), Qt::FindDirectChildrenOnly))
        w->installEventFilter(filter);
}

} // namespace platform
