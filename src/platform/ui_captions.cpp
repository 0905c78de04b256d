/*
 * Finds a control by name across the loaded panels, and reads from its widget the caption and the
 * words shown for a value; a missing control gives an empty text.
 */
#include "platform/ui_captions.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QRegularExpression>

#include "platform/binary_switch.h"
#include "platform/internal.h"
#include "platform/ui_panels.h"

using namespace platform;

// The first panel holding the name wins. Either output pointer may be null, and on failure both
// outputs keep what they had.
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
    // By now "&Start" reads "Start" and "A && B" reads "A & B"; simplified also turns line breaks
    // into single spaces.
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
        // With a valueBase of 1, value 3 is the item at index 2; a value outside the list gives an
        // empty text.
        const int index = value - box->property("valueBase").toInt();
        if (index < 0 || index >= box->count()) return {};
        return box->itemText(index).toStdString();
    }
    return {};
}
