/*
 * Fills and reads combo box controls at run time, addressed by panel and control id. Each function
 * resolves the control through the same cast, so a control of another type gives -1, as do the bad
 * arguments a function checks for; 0 means success. Changes to the item list block the box's
 * signals, so they are not mistaken for a person's choice.
 */
#include "platform/ui_lists.h"

#include <QComboBox>
#include <QSignalBlocker>
#include <algorithm>
#include <cstring>

#include "platform/internal.h"

namespace {
QComboBox* listCtrl(int panel, int control) {
    return qobject_cast<QComboBox*>(platform::ctrlWidget(panel, control));
}
} // namespace

int ClearListCtrl(int panel, int control) {
    QComboBox* box = listCtrl(panel, control);
    if (!box) return -1;
    const QSignalBlocker quiet(box);
    box->clear();
    return 0;
}

int InsertListItem(int panel, int control, int index, const char* label) {
    QComboBox* box = listCtrl(panel, control);
    if (!box) return -1;
    const QSignalBlocker quiet(box);
    // With three items, -1 becomes index 3, the end.
    box->insertItem(index < 0 ? box->count() : index, QString::fromUtf8(label ? label : ""));
    return 0;
}

int GetNumListItems(int panel, int control, int* count) {
    QComboBox* box = listCtrl(panel, control);
    if (!box || !count) return -1;
    *count = box->count();
    return 0;
}

int SetListItemTooltip(int panel, int control, int index, const char* text) {
    QComboBox* box = listCtrl(panel, control);
    if (!box || index < 0 || index >= box->count()) return -1;
    const QString tip = QString::fromUtf8(text ? text : "");
    box->setItemData(index, tip.isEmpty() ? QVariant() : QVariant(tip), Qt::ToolTipRole);
    return 0;
}

int GetListItemTooltip(int panel, int control, int index, char* text, std::size_t size) {
    QComboBox* box = listCtrl(panel, control);
    if (!box || index < 0 || index >= box->count() || !text || size == 0) return -1;
    // With "aé" (61 C3 A9) and size 3, n starts at 2; byte 2 is a continuation byte, so n drops to
    // 1 and only "a" is copied.
    QByteArray tip = box->itemData(index, Qt::ToolTipRole).toString().toUtf8();
    // Cut at a character boundary, never inside one.
    std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(tip.size()), size - 1);
    while (n > 0 && n < static_cast<std::size_t>(tip.size()) && (tip[n] & 0xC0) == 0x80) --n;
    std::memcpy(text, tip.constData(), n);
    text[n] = '\0';
    return 0;
}
