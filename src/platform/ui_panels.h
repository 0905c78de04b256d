// Panel and control records shared by the platform's user-interface files.
#pragma once

#include <QJsonValue>
#include <QLabel>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <map>

#include "platform/ui.h"

namespace platform {

enum class CtrlKind {
    Button,        // plain push button: commit only, value 0
    Toggle,        // checkable push button, 1 = down
    Switch,        // BinarySwitch, 1 = on
    Check,         // QCheckBox
    Radio,         // QRadioButton
    IntNumeric,    // QSpinBox
    DoubleNumeric, // QDoubleSpinBox
    Ring,          // QComboBox, value = index + valueBase
    Slider,        // QAbstractSlider
    TextEdit,      // QLineEdit
    Text,          // QLabel showing text
    Picture,       // QLabel showing a bitmap (PICTURE...)
    Group,         // QGroupBox
    Deco,          // QFrame decoration
    Chart,         // GraphControl, StripChartControl
    Other,
};

struct CtrlRecord {
    int id = 0;
    QString name;
    QPointer<QWidget> widget;
    CtrlKind kind = CtrlKind::Other;
    CtrlCallbackPtr callback = nullptr;
    QPointer<QLabel> caption; // a QLabel whose buddy is this control, if any
    bool autoSize = false;    // NewCtrl text messages follow their text
};

struct PanelRecord {
    int handle = 0;
    int parent = 0;
    QString name;
    QPointer<QWidget> widget;
    PanelCallbackPtr callback = nullptr;
    std::map<int, CtrlRecord> controls;
    int nextNewCtrl = 1000;
};

PanelRecord* panelRecord(int panel);
CtrlRecord* ctrlRecord(int panel, int control);
CtrlKind kindOf(QWidget* w);
bool isCheckKind(CtrlKind kind);
bool isStatusLine(const QWidget* w);

// Signals and event filter that turn a person's actions into callbacks (ui_events.cpp).
void wirePanel(int panel, QWidget* panelWidget);
void wireControl(int panel, const CtrlRecord& rec);
// Events on a widget added after loading (NewCtrl).
void wireNewWidget(int panel, QWidget* w);
void firePanelEvent(int panel, int event, int data1 = 0, int data2 = 0);
// True while a callback runs: widgets must then be deleted later, not at once.
bool dispatching();

// The control's value as the dump and `get` show it: a number, a text, or null.
QJsonValue ctrlValueJson(const CtrlRecord& rec);

// Test support: discards every panel and clears the load-order list.
void discardAllPanels();

} // namespace platform
