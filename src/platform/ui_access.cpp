/*
 * Adds commands to a window's menu and renames them later. The menu is looked up through its tool
 * button on each call, and an added action carries its id as a property, so no table of commands
 * is kept here.
 */
#include "platform/ui_access.h"

#include <QAction>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cstring>

#include "platform/internal.h"
#include "platform/ui_errors.h"
#include "platform/ui_popups.h"

namespace {
QMenu* menuOf(int panel) {
    QWidget* window = platform::panelWidget(panel);
    if (!window) return nullptr;
    auto* button = window->findChild<QToolButton*>(QStringLiteral("korvantMenuButton"));
    return button ? button->menu() : nullptr;
}

QAction* commandOf(QMenu* menu, int command) {
    // An action without the property reads as 0, which is why ids start at 1.
    for (QAction* a : menu->actions())
        if (a->property("korvantCommand").toInt() == command) return a;
    return nullptr;
}
} // namespace

int AddMenuCommand(int panel, const char* text, void (*run)()) {
    QMenu* menu = menuOf(panel);
    if (!menu) return UIE_BAD_PANEL;
    int id = 1;
    while (commandOf(menu, id)) ++id;
    // Above About, the last group.
    const QList<QAction*> actions = menu->actions();
    // With the actions A, separator, About, the new one lands between A and the separator; in a
    // menu without separators this stays null and insertAction appends.
    QAction* before = nullptr;
    for (auto it = actions.rbegin(); it != actions.rend(); ++it)
        if ((*it)->isSeparator()) {
            before = *it;
            break;
        }
    auto* action = new QAction(QString::fromUtf8(text ? text : ""), menu);
    action->setProperty("korvantCommand", id);
    // The menu as context ends the connection when the menu is destroyed.
    QObject::connect(action, &QAction::triggered, menu, [run] {
        if (run) run();
    });
    menu->insertAction(before, action);
    return id;
}

int SetMenuCommandText(int panel, int command, const char* text) {
    QMenu* menu = menuOf(panel);
    if (!menu) return UIE_BAD_PANEL;
    QAction* a = commandOf(menu, command);
    if (!a) return UIE_BAD_VALUE;
    a->setText(QString::fromUtf8(text ? text : ""));
    return 0;
}
