// Qt-side glue shared by the platform's own files. Not for the modules above.
#pragma once

#include <QEvent>
#include <QIcon>
#include <QJsonObject>
#include <QString>
#include <QWidget>

namespace platform {
namespace core {
extern bool styleChosenByPerson; // set by InitRuntime (runtime.cpp)
}
// The window icon, drawn (app_icon.cpp).
QIcon programIcon();

// ---- panels and controls (panels.cpp) -------------------------------------------------
QWidget* panelWidget(int panel);                  // nullptr when the handle is not loaded
QWidget* ctrlWidget(int panel, int control);      // nullptr when absent
int panelHandleByName(const QString& name);       // a loaded panel by its object name, or -1
int ctrlIdByName(int panel, const QString& name); // or -1
QList<int> panelHandles();                        // in load order
QWidget* topLevelPanelWidget();                   // the first top-level panel (main window)
// Runs the control's bound callback, if any, for an event a person caused.
void fireCtrlEvent(int panel, int control, int event, int data1 = 0, int data2 = 0);
// JSON of one panel for `dump`: {"visible": ..., "controls": {...}}.
QJsonObject panelToJson(int panel);
// The image file to show on a screen of that pixel ratio: "logo@2x.bmp" beside "logo.bmp"
// from a ratio above 1 when that file is there, else `path` itself.
QString highResolutionImage(const QString& path, qreal devicePixelRatio);

// ---- graphs and strip charts (graph_widgets.cpp) ----------------------------------------
// Creates GraphControl, StripChartControl for the panel loader; nullptr for other classes.
QWidget* createChartControl(const QString& className, QWidget* parent);
// The graph-specific part of a control's dump entry (x_range, plots, traces, ...), or an
// empty object for a widget that is no chart.
QJsonObject chartToJson(QWidget* widget);
// Saves a chart as it is shown: a PNG image for a path ending in .png, its data as CSV for
// one ending in .csv. False with the reason when the widget is no chart, the ending is
// another or the file cannot be written (nothing is left half-written).
bool chartExport(QWidget* widget, const QString& path, QString* error);
// Chart attributes that SetCtrlAttribute / GetCtrlAttribute forward (ATTR_NUM_TRACES,
// ATTR_POINTS_PER_SCREEN, ATTR_STRIP_SCROLL_CONTINUOUS, and any the ui does not know). False
// when the widget is no chart, the chart has no such attribute or the value is out of range.
bool chartSetAttribute(QWidget* w, int attribute, int value);
bool chartGetAttribute(QWidget* w, int attribute, int* value);

// ---- scripted sessions (script.cpp) --------------------------------------------------------
// Called by RunUserInterface once the loop runs.
void startSessionScriptIfAny();
bool sessionScriptActive();
// Answers queued by answer-popup / answer-file. Return true and fill the answer when one is
// queued; false when a real dialog must be shown.
bool takeQueuedPopupAnswer(bool* yes);
bool takeQueuedFileAnswer(QString* path, bool* cancelled);
// Records a status text (panels.cpp calls it when the status control changes).
void noteStatusText(const QString& text);
// A person's mouse press or release at `local` on `target`, through the application as the
// window system would deliver it (event filters see it; never taken for a double click).
void sendPersonMouse(QWidget* target, QEvent::Type type, QPoint local);
// Where a person clicks a control: its centre, or for a check box or radio button the
// centre of the box and its text, which may be narrower than the widget.
QPoint personClickPoint(QWidget* w);

// ---- event loop and back ends (eventloop.cpp, serial_*.cpp, timing.cpp) --------------------
// Wakes a ProcessSystemEventsUntil sleeping in the simulated back end when a test or a
// script schedules something.
void wakeEventLoop();

} // namespace platform
