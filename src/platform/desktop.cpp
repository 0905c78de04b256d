/*
 * Gives the main window its shortcuts, corner menu and About box, and sets the application's style
 * and palette. InstallMainWindowCommands turns the MainWindowKeys table into actions that share
 * one path for key and menu: ClickControl looks the control up by name, checks that a person could
 * reach it, and sends it a mouse press and release. The menu copies captions and enabled states
 * from the controls when it opens. The About box combines the program name and version stored at
 * installation with the sensor text kept in core::state(), so installation has to come before the
 * box is shown. ApplyStyle works apart from the panels but needs a QApplication.
 */
#include "platform/desktop.h"
#include "platform/report.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QMenu>
#include <QMessageBox>
#include <QPalette>
#include <QPointer>
#include <QProxyStyle>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOptionButton>
#include <QToolButton>
#include <QToolTip>
#include <QWindow>

#include "platform/core_backend.h"
#include "platform/internal.h"
#include "platform/stretch.h"
#include "platform/ui_panels.h"

namespace platform {
namespace {

// Holds the control's name on a menu action, so refreshMenu can find the control again;
// separators, About and Quit do not carry it.
const char* const kControlProperty = "korvantControl";

struct AboutInfo {
    QString program;
    QString version;
};
AboutInfo about;
// Turns null by itself when the box is deleted on closing, which is how ShowAboutBox knows whether
// one is open.
QPointer<QMessageBox> openAbout;

QWidget* controlNamed(int panel, const std::string& name) {
    const int id = ctrlIdByName(panel, QString::fromStdString(name));
    return id > 0 ? ctrlWidget(panel, id) : nullptr;
}

// Qt counts a widget as invisible or disabled when a parent is, so a button on a hidden child
// panel is not reachable. While a modal window is open, the controls inside it stay reachable and
// those of other windows do not.
bool reachable(const QWidget* w) {
    if (!w->isVisible() || !w->isEnabled()) return false;
    const QWidget* modal = QApplication::activeModalWidget();
    return !modal || modal == w->window();
}

// The caption a menu shows for a control: its own text, without mnemonics of its own.
QString captionOf(const QWidget* w, const char* fallback) {
    const auto* button = qobject_cast<const QAbstractButton*>(w);
    QString text = button ? button->text().trimmed() : QString();
    if (text.isEmpty()) text = QString::fromLatin1(fallback);
    // A menu reads a single '&' as a mnemonic mark, so "R&D" must become "R&&D" to show as
    // written.
    return text.replace(QLatin1Char('&'), QLatin1String("&&"));
}

// A window that has not been shown yet may have no window handle; the widget itself is closed
// then.
void closeAsPerson(QWidget* window) {
    // The window system's close, as the window's close button gives it.
    if (QWindow* handle = window->windowHandle())
        handle->close();
    else
        window->close();
}

// Light text on a dark background and the other way round, so the button reads on any
// header colour.
void fitMenuButtonToBackground(QToolButton* button, const QColor& background) {
    const bool dark = background.lightness() < 140;
    QPalette pal = button->palette();
    const QColor text = dark ? QColor(Qt::white) : QColor(Qt::black);
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        pal.setColor(group, QPalette::ButtonText, text);
        pal.setColor(group, QPalette::WindowText, text);
        pal.setColor(group, QPalette::Button,
                     dark ? background.darker(125) : background.darker(110));
    }
    button->setPalette(pal);
}

// Takes the colour of the innermost widget at the point that paints its own background, climbing
// to the panel when none does. The point is in the panel's coordinates.
QColor backgroundAt(QWidget* panel, QPoint at) {
    for (QWidget* w = panel->childAt(at); w && w != panel; w = w->parentWidget())
        if (w->autoFillBackground()) return w->palette().color(w->backgroundRole());
    return panel->palette().color(panel->backgroundRole());
}

void refreshMenu(QMenu* menu, int panel) {
    for (QAction* a : menu->actions()) {
        const QVariant name = a->property(kControlProperty);
        if (!name.isValid()) continue;
        QWidget* w = controlNamed(panel, name.toString().toStdString());
        // A control that has gone gives a null w: captionOf then falls back to the name, and the
        // entry is dimmed.
        a->setText(captionOf(w, name.toString().toLatin1().constData()));
        a->setEnabled(w && reachable(w));
    }
}

bool isDark(const QPalette& palette) {
    // Reads the Active group whatever state the widget is in, so a disabled toggle gets the same
    // answer as an enabled one.
    return palette.color(QPalette::Active, QPalette::Button).lightness() < 110;
}

// Fusion tells a pressed-in toggle from a raised one by a shade that is lost on a dark
// palette: there the toggle's face takes on some of the highlight colour instead.
class ToggleReadableStyle : public QProxyStyle {
  public:
    using QProxyStyle::QProxyStyle;

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
        if (element == PE_PanelButtonCommand && button && (option->state & State_On) &&
            isDark(option->palette)) {
            QStyleOptionButton tinted(*button);
            const QColor face = option->palette.color(QPalette::Button);
            const QColor mark = option->palette.color(QPalette::Highlight);
            // 55 % face and 45 % highlight. With darkPalette's face (60, 60, 60) and highlight
            // (42, 130, 218) the result is (51, 91, 131).
            const auto mix = [](int a, int b) { return (a * 55 + b * 45) / 100; };
            tinted.palette.setColor(QPalette::Button, QColor(mix(face.red(), mark.red()),
                                                             mix(face.green(), mark.green()),
                                                             mix(face.blue(), mark.blue())));
            QProxyStyle::drawPrimitive(element, &tinted, painter, widget);
            return;
        }
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }
};

QPalette darkPalette() {
    const QColor window(53, 53, 53), base(35, 35, 35), text(232, 232, 232);
    const QColor dimmedText(128, 128, 128), highlight(42, 130, 218);
    QPalette p(text, window, QColor(80, 80, 80), QColor(25, 25, 25), QColor(45, 45, 45), text,
               QColor(255, 255, 255), base, window);
    p.setColor(QPalette::Button, QColor(60, 60, 60));
    p.setColor(QPalette::Midlight, QColor(70, 70, 70));
    p.setColor(QPalette::Shadow, QColor(15, 15, 15));
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::AlternateBase, QColor(45, 45, 45));
    p.setColor(QPalette::ToolTipBase, QColor(60, 60, 60));
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, QColor(150, 150, 150));
    p.setColor(QPalette::BrightText, QColor(255, 90, 90));
    p.setColor(QPalette::Highlight, highlight);
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, QColor(100, 170, 240));
    p.setColor(QPalette::LinkVisited, QColor(170, 130, 230));
    // setColor without a group, as used above, sets the Disabled colours too, so these overrides
    // have to come last.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, dimmedText);
    p.setColor(QPalette::Disabled, QPalette::Base, window);
    p.setColor(QPalette::Disabled, QPalette::Button, QColor(48, 48, 48));
    p.setColor(QPalette::Disabled, QPalette::Highlight, QColor(80, 80, 80));
    p.setColor(QPalette::Disabled, QPalette::HighlightedText, dimmedText);
    return p;
}

} // namespace

bool ClickControl(int panel, const std::string& controlName) {
    QWidget* w = controlNamed(panel, controlName);
    if (!w || !reachable(w)) return false;
    // The callbacks run by the press may delete the control; the guarded pointer then drops the
    // release, and the click still counts as done.
    QPointer<QWidget> target(w);
    const QPoint at = personClickPoint(w);
    sendPersonMouse(w, QEvent::MouseButtonPress, at);
    if (target) sendPersonMouse(target, QEvent::MouseButtonRelease, at);
    return true;
}

std::string ShownChildPanel(int panel) {
    for (int h : panelHandles()) {
        const PanelRecord* p = panelRecord(h);
        // isHidden() asks whether the child itself was hidden, so a child still counts as shown
        // while its parent is not on screen. With several shown, the first in panelHandles() order
        // wins.
        if (p->parent == panel && !p->widget->isHidden()) return p->name.toStdString();
    }
    return std::string();
}

const std::vector<KeyCommand>& MainWindowKeys() {
    static const std::vector<KeyCommand> keys = {
        {"F5", "BTNRun", false},
        {"F6", "BTNVideo", false},
        {"Esc", "BTNStop", false},
        {"Ctrl+G", "BTNGet", true},
        {"Ctrl+S", "BTNSend", false},
        {"Ctrl+1", "TOGGBTN_Para1", true},
        {"Ctrl+2", "TOGGBTN_Para2", false},
        {"Ctrl+3", "TOGGBTN_Calib", false},
        {"Ctrl+4", "TOGGBTN_Data", false},
    };
    return keys;
}

void InstallMainWindowCommands(int panel, const std::string& program, const std::string& version) {
    QWidget* window = panelWidget(panel);
    if (!window || !window->isWindow()) return;
    about = {QString::fromStdString(program), QString::fromStdString(version)};

    // The content area owns the button and the button owns the menu, while the actions belong to
    // the window, so they are deleted along with it.
    QWidget* content = panelContent(window);
    auto* button = new QToolButton(content);
    button->setObjectName(QStringLiteral("korvantMenuButton"));
    button->setText(QObject::tr("Menu"));
    button->setToolTip(QObject::tr("The commands and their keys, About, Quit"));
    button->setPopupMode(QToolButton::InstantPopup);
    button->setAutoRaise(true);
    auto* menu = new QMenu(button);
    button->setMenu(menu);

    const auto addCommand = [&](const QString& text, const QKeySequence& keys, auto&& run) {
        auto* action = new QAction(text, window);
        if (!keys.isEmpty()) {
            action->setShortcut(keys);
            action->setShortcutContext(Qt::WindowShortcut);
        }
        // Holding a key down clicks once instead of repeating.
        action->setAutoRepeat(false);
        QObject::connect(action, &QAction::triggered, window, run);
        // Added to the window too, so that its key works with the menu closed.
        window->addAction(action);
        menu->addAction(action);
        return action;
    };

    for (const KeyCommand& k : MainWindowKeys()) {
        QWidget* control = controlNamed(panel, k.control);
        if (!control) continue;
        if (k.groupStart && !menu->isEmpty()) menu->addSeparator();
        const QKeySequence keys = QKeySequence::fromString(QString::fromLatin1(k.keys));
        // The action keeps the name, not the widget pointer, so the control is looked up afresh at
        // the press and a deleted one is simply not clicked.
        const std::string name = k.control;
        QAction* action = addCommand(captionOf(control, k.control), keys,
                                     [panel, name] { ClickControl(panel, name); });
        action->setProperty(kControlProperty, QString::fromLatin1(k.control));
        const QString hint = QObject::tr("Key: %1").arg(keys.toString(QKeySequence::NativeText));
        const QString tip = control->toolTip();
        // Keeps the hint from being added twice when the commands are installed again on the same
        // panel.
        if (!tip.contains(hint))
            control->setToolTip(tip.isEmpty() ? hint : tip + QLatin1Char('\n') + hint);
    }
    menu->addSeparator();
    // Whether the entry exists is decided here, at installation; which action it runs is looked up
    // again when it is chosen.
    if (ReportMenuAction())
        addCommand(QObject::tr("Commissioning report…"), QKeySequence(),
                   [] { ReportMenuAction()(); });
    addCommand(QObject::tr("About %1…").arg(about.program), QKeySequence(),
               [panel] { ShowAboutBox(panel); });
    addCommand(QObject::tr("Quit"), QKeySequence(QStringLiteral("Ctrl+Q")),
               [window] { closeAsPerson(window); });

    // Dimmed commands show dimmed while the menu is open; their keys check at the press.
    QObject::connect(menu, &QMenu::aboutToShow, menu, [menu, panel] { refreshMenu(menu, panel); });
    // Qt ignores the shortcut of a disabled action, and refreshMenu runs only when the menu opens.
    // Without enabling them again, a command dimmed at that moment would keep a dead key after its
    // control became usable.
    QObject::connect(menu, &QMenu::aboutToHide, menu, [menu] {
        for (QAction* a : menu->actions()) a->setEnabled(true);
    });

    button->adjustSize();
    const QPoint at(content->width() - button->width() - 8, 8);
    // The colour is sampled just inside the button's future corner, mapped to window coordinates
    // as backgroundAt expects. This is done before show(), because childAt() passes over hidden
    // widgets and so finds what lies beneath the button.
    fitMenuButtonToBackground(button,
                              backgroundAt(window, content->mapTo(window, at) + QPoint(2, 2)));
    button->move(at);
    button->raise();
    button->show();
    noteMovedByProgram(button);
}

std::string AboutText() {
    const std::string sensor = SensorFirmwareText();
    const QString text =
        QObject::tr("%1 %2\n"
                    "Sets up and watches one KORVANT laser measuring head on a serial port.\n\n"
                    "Licence: GPL-3.0-or-later. This program is free software: you can "
                    "redistribute it and/or modify it under the terms of the GNU General Public "
                    "License, version 3 or any later version. It comes with no warranty.\n\n"
                    "Connected sensor: %3\n"
                    "Qt %4")
            .arg(about.program, about.version,
                 sensor.empty() ? QObject::tr("none (no firmware text read)")
                                : QString::fromStdString(sensor),
                 QString::fromLatin1(qVersion()));
    return text.toStdString();
}

// A second call refreshes the text of the open box, since the sensor may have changed, and brings
// it to the front. While the box is open it is the modal window, so ClickControl refuses the main
// panel's controls.
void ShowAboutBox(int panel) {
    QWidget* w = panelWidget(panel);
    if (!w) return;
    if (openAbout) {
        openAbout->setText(QString::fromStdString(AboutText()));
        openAbout->raise();
        openAbout->activateWindow();
        return;
    }
    auto* box = new QMessageBox(QMessageBox::NoIcon, QObject::tr("About %1").arg(about.program),
                                QString::fromStdString(AboutText()), QMessageBox::Ok, w->window());
    box->setObjectName(QStringLiteral("korvantAboutBox"));
    // Sensor texts are shown as they came, never as markup.
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    openAbout = box;
    // Not exec(): a loop running below goes on while the box is open.
    box->open();
}

// Replaces whatever was noted before, for another port too. A null text is stored as empty, which
// AboutText shows as no sensor.
void NoteSensorFirmwareText(int port, const char* text) {
    core::State& s = core::state();
    s.sensorPort = port;
    s.sensorText = QString::fromUtf8(text ? text : "").trimmed().toStdString();
}

std::string SensorFirmwareText() {
    return core::state().sensorText;
}

bool ApplyStyle(const std::string& name) {
    if (name != "system" && name != "light" && name != "dark") return false;
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return false;
    // A style chosen by the person is kept, and only the palette below is applied. Otherwise the
    // proxy takes ownership of the Fusion style and the application that of the proxy.
    if (!core::styleChosenByPerson)
        if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion")))
            QApplication::setStyle(new ToggleReadableStyle(fusion));
    if (name == "system") return true;
    const QPalette palette =
        name == "dark" ? darkPalette() : QApplication::style()->standardPalette();
    QApplication::setPalette(palette);
    // Tool tips keep a palette of their own.
    QToolTip::setPalette(palette);
    return true;
}

const std::vector<std::string>& StyleNames() {
    // ApplyStyle tests for these names itself, so a new one must be added in both places.
    static const std::vector<std::string> names = {"system", "light", "dark"};
    return names;
}

} // namespace platform
