#include "platform/ui_lists.h"

#include <QComboBox>
#include <QSignalBlocker>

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
    box->insertItem(index < 0 ? box->count() : index, QString::fromUtf8(label ? label : ""));
    return 0;
}

int GetNumListItems(int panel, int control, int* count) {
    QComboBox* box = listCtrl(panel, control);
    if (!box || !count) return -1;
    *count = box->count();
    return 0;
}
