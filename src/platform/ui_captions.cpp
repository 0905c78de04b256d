#include "platform/ui_captions.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QHelpEvent>
#include <QRegularExpression>
#include <QToolTip>

#include "platform/binary_switch.h"
#include "platform/internal.h"
#include "platform/ui_panels.h"

using namespace platform;

bool FindCtrlNamed(const char* name, int* panel, int* control) {
    const QString wanted = QString::fromUtf8(name ? name : "");
    for (int h : panelHandles()) {
        const int id = ctrlIdByName(h, wanted);
        if (id < 0) continue;
        if (panel) *panel = h;
        if (control) *control = id;
        return true;
    }
    return false;
}

std::string CtrlCaption(int panel, int control) {
    const CtrlRecord* rec = ctrlRecord(panel, control);
    if (!rec || !rec->widget) return {};
    QWidget* w = rec->widget;
    QString text = w->accessibleName();
    if (text.isEmpty()) {
        if (rec->caption)
            text = rec->caption->text();
        else if (auto* group = qobject_cast<QGroupBox*>(w))
            text = group->title();
        else if (rec->kind == CtrlKind::Button || rec->kind == CtrlKind::Toggle ||
                 rec->kind == CtrlKind::Check || rec->kind == CtrlKind::Radio)
            text = static_cast<QAbstractButton*>(w)->text();
    }
    // A mnemonic's ampersand is not read.
    text.remove(QRegularExpression(QStringLiteral("&(?!&)")));
    return text.simplified().toStdString();
}

std::string CtrlValueText(int panel, int control, int value) {
    const CtrlRecord* rec = ctrlRecord(panel, control);
    if (!rec || !rec->widget) return {};
    if (auto* sw = qobject_cast<BinarySwitch*>(rec->widget.data())) {
        if (value == 0) return sw->offText().toStdString();
        if (value == 1) return sw->onText().toStdString();
        return {};
    }
    if (auto* box = qobject_cast<QComboBox*>(rec->widget.data())) {
        const int index = value - box->property("valueBase").toInt();
        if (index < 0 || index >= box->count()) return {};
        return box->itemText(index).toStdString();
    }
    return {};
}

namespace platform {

QString entryTooltip(const QWidget* w) {
    const auto* box = qobject_cast<const QComboBox*>(w);
    if (!box || !box->property("entryTooltip").toBool() || box->currentIndex() < 0) return {};
    QString text = box->currentText();
    const QString itemTip = box->itemData(box->currentIndex(), Qt::ToolTipRole).toString();
    if (!itemTip.isEmpty()) text += QLatin1Char('\n') + itemTip;
    return text;
}

namespace {
// The whole entry as the tooltip of a selector too narrow to show it.
class EntryTooltip : public QObject {
  public:
    using QObject::QObject;
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() != QEvent::ToolTip) return false;
        auto* w = static_cast<QWidget*>(o);
        const QString text = entryTooltip(w);
        if (text.isEmpty()) return false;
        QToolTip::showText(static_cast<QHelpEvent*>(e)->globalPos(), text, w);
        return true;
    }
};
} // namespace

void installEntryTooltip(QWidget* w) {
    if (!qobject_cast<QComboBox*>(w) || !w->property("entryTooltip").toBool()) return;
    w->installEventFilter(new EntryTooltip(w));
}

} // namespace platform
