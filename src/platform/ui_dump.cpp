// The JSON picture of a panel for scripted sessions' `dump`.
#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QJsonArray>
#include <QJsonObject>
#include <optional>

#include "platform/binary_switch.h"
#include "platform/internal.h"
#include "platform/marks_internal.h"
#include "platform/ui_panels.h"

namespace platform {
namespace {

// The caption a person reads for the control: a button's own text, a group box's title, or
// the QLabel whose buddy the control is.
std::optional<QString> captionOf(const CtrlRecord& rec) {
    // These four kinds are QAbstractButton widgets, so the cast needs no check. The text is given
    // raw, mnemonic ampersands included, unlike in CtrlCaption.
    switch (rec.kind) {
    case CtrlKind::Button:
    case CtrlKind::Toggle:
    case CtrlKind::Check:
    case CtrlKind::Radio:
        return static_cast<QAbstractButton*>(rec.widget.data())->text();
    default:
        break;
    }
    if (auto* group = qobject_cast<QGroupBox*>(rec.widget.data())) return group->title();
    if (rec.caption) return rec.caption->text();
    // No caption at all, as opposed to an empty one: ctrlToJson then leaves out the label key.
    return std::nullopt;
}

QJsonObject ctrlToJson(const CtrlRecord& rec, const QWidget* panel) {
    QWidget* w = rec.widget;
    QJsonObject o;
    o.insert(QStringLiteral("value"), ctrlValueJson(rec));
    // Asked relative to the panel, so a control shows its own state in the dump even while the
    // panel itself is hidden or disabled.
    o.insert(QStringLiteral("dimmed"), !w->isEnabledTo(panel));
    o.insert(QStringLiteral("visible"), w->isVisibleTo(panel));
    if (const auto caption = captionOf(rec)) o.insert(QStringLiteral("label"), *caption);
    // The unsent key appears only for watched controls, so a missing key means something other
    // than false.
    bool watched = false;
    const bool unsent = isUnsentEdit(w, &watched);
    if (watched) o.insert(QStringLiteral("unsent"), unsent);
    if (auto* sw = qobject_cast<BinarySwitch*>(w)) {
        o.insert(QStringLiteral("on_text"), sw->onText());
        o.insert(QStringLiteral("off_text"), sw->offText());
    }
    if (auto* box = qobject_cast<QComboBox*>(w)) {
        QJsonArray items;
        for (int i = 0; i < box->count(); ++i) items.append(box->itemText(i));
        o.insert(QStringLiteral("items"), items);
    }
    if (rec.kind == CtrlKind::Chart) {
        // Chart entries go beside the general keys, and one of the same name would replace it.
        const QJsonObject chart = chartToJson(w);
        for (auto it = chart.begin(); it != chart.end(); ++it) o.insert(it.key(), it.value());
    }
    return o;
}

} // namespace

QJsonObject panelToJson(int panel) {
    const PanelRecord* p = panelRecord(panel);
    if (!p) return {};
    // Keyed by name, not by id; a record whose widget has been destroyed is passed over.
    QJsonObject controls;
    for (const auto& [id, rec] : p->controls)
        if (rec.widget) controls.insert(rec.name, ctrlToJson(rec, p->widget));
    QJsonObject o;
    // Only the panel's own hidden flag counts: a child panel shown inside a hidden parent still
    // reads as visible.
    o.insert(QStringLiteral("visible"), !p->widget->isHidden());
    o.insert(QStringLiteral("controls"), controls);
    return o;
}

} // namespace platform
