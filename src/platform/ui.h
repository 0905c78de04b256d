// User-interface services: panels from the panel file, controls, graphs, strip charts,
// popups and the event loop. Plain C++: the modules above include no Qt header.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// ---- events ---------------------------------------------------------------------------
enum EventKind {
    EVENT_NONE = 0,
    EVENT_COMMIT = 1,
    EVENT_VAL_CHANGED = 2,
    EVENT_LEFT_CLICK = 3, // left mouse button pressed on the control
    EVENT_GOT_FOCUS = 4,
    EVENT_LOST_FOCUS = 5,
    EVENT_CLOSE = 6, // panel close requested (the user closes the window)
};

using CtrlCallbackPtr = int (*)(int panel, int control, int event, void* callbackData,
                                int eventData1, int eventData2);
using PanelCallbackPtr = int (*)(int panel, int event, void* callbackData, int eventData1,
                                 int eventData2);

// Callbacks are bound by name when a panel is loaded: a control named N gets the callback
// registered as "CC_N", a panel named P the panel callback "CC_P". Register before loading.
void RegisterCtrlCallback(const char* name, CtrlCallbackPtr fn);
void RegisterPanelCallback(const char* name, PanelCallbackPtr fn);
void ClearCallbackRegistry();

// ---- run-time start ---------------------------------------------------------------------
// Creates the application object. Returns 1 on success, 0 when the user interface cannot be
// started (no display and no offscreen platform, for instance). argc/argv must outlive it.
int InitRuntime(int& argc, char** argv);
void CloseRuntime();
// Whether the arguments (or QT_STYLE_OVERRIDE) name a Qt style, which InitRuntime then keeps
// in place of Fusion and ApplyStyle keeps too.
bool ToolkitStyleGiven(int argc, const char* const* argv);

// ---- panels -----------------------------------------------------------------------------
// Loads the panel whose resource id is resourceId from a panel file. parent 0: a top-level
// window; otherwise a child panel placed inside the parent panel. Returns a positive handle,
// or a negative code: -1 file missing or unreadable, -2 not a panel file, -3 no such panel.
int LoadPanel(int parentPanel, const char* fileName, int resourceId);
int DisplayPanel(int panel);
int HidePanel(int panel);
int DiscardPanel(int panel);

enum PanelAttribute {
    ATTR_PANEL_LEFT = 1,
    ATTR_PANEL_TOP = 2,
    ATTR_PANEL_WIDTH = 3,
    ATTR_PANEL_HEIGHT = 4,
    ATTR_PANEL_VISIBLE = 5, // read only; use DisplayPanel / HidePanel
};
int SetPanelAttribute(int panel, int attribute, int value);
int GetPanelAttribute(int panel, int attribute, int* value);

// ---- controls -----------------------------------------------------------------------------
// Values in the caller's type; the platform converts to and from the control's own type.
// Setting a value from the program calls no callback. Return 0 on success, negative when
// the panel or control does not exist.
int SetCtrlVal(int panel, int control, int value);
int SetCtrlVal(int panel, int control, unsigned value);
int SetCtrlVal(int panel, int control, double value);
int SetCtrlVal(int panel, int control, const char* value);
int GetCtrlVal(int panel, int control, int* value);
int GetCtrlVal(int panel, int control, unsigned short* value);
int GetCtrlVal(int panel, int control, unsigned* value);
int GetCtrlVal(int panel, int control, float* value);
int GetCtrlVal(int panel, int control, double* value);
int GetCtrlVal(int panel, int control, char* value, std::size_t size);

enum CtrlAttribute {
    ATTR_DIMMED = 100,
    ATTR_VISIBLE = 101,
    ATTR_ON_TEXT = 102,   // binary switch, text
    ATTR_OFF_TEXT = 103,  // binary switch, text
    ATTR_TEXT_FONT = 104, // text: font family; "NIApp" or an unknown family gives the app font
    ATTR_TEXT_POINT_SIZE = 105,
    ATTR_TEXT_COLOR = 106,
    ATTR_TEXT_BGCOLOR = 107,
    ATTR_FRAME_COLOR = 108, // decoration colour
    ATTR_LEFT = 109,
    ATTR_TOP = 110,
    ATTR_WIDTH = 111,
    ATTR_HEIGHT = 112,
    ATTR_LABEL_TEXT = 113,               // text
    ATTR_NUM_TRACES = 120,               // strip chart
    ATTR_POINTS_PER_SCREEN = 121,        // strip chart
    ATTR_TRACE_COLOR = 122,              // strip chart trace, with SetTraceAttribute
    ATTR_STRIP_SCROLL_CONTINUOUS = 1088, // strip chart: 1 scrolls point by point
};
int SetCtrlAttribute(int panel, int control, int attribute, int value);
int SetCtrlAttribute(int panel, int control, int attribute, const char* value);
int GetCtrlAttribute(int panel, int control, int attribute, int* value);
// Text attributes (on/off texts, font family, label); the text is cut to fit `size`.
int GetCtrlAttribute(int panel, int control, int attribute, char* value, std::size_t size);
int SetTraceAttribute(int panel, int control, int trace, int attribute, int value);

// Colours are 0xRRGGBB.
constexpr int MakeColor(int r, int g, int b) {
    return (r << 16) | (g << 8) | b;
}
constexpr int VAL_WHITE = 0xFFFFFF;
constexpr int VAL_BLACK = 0x000000;
constexpr int VAL_RED = 0xFF0000;
constexpr int VAL_GREEN = 0x00FF00;
constexpr int VAL_DK_GREEN = 0x008000;
constexpr int VAL_GRAY = 0x808080;

enum NewCtrlKind { CTRL_TEXT_MSG = 1 };
// Creates a control on a panel at (top, left); returns its control id (>= 1000) or negative.
int NewCtrl(int panel, int kind, const char* label, int top, int left);
int DisplayImageFile(int panel, int control, const char* fileName);

// ---- graphs -------------------------------------------------------------------------------
enum PlotRedraw { VAL_DELAYED_DRAW = 0, VAL_IMMEDIATE_DRAW = 1 };
enum GraphAxis { VAL_XAXIS = 0, VAL_LEFT_YAXIS = 1 };
enum AxisScaling { VAL_MANUAL = 0, VAL_AUTOSCALE = 1 };
constexpr int VAL_ALL_PLOTS = -1;

// Returns a plot handle (> 0) or a negative code.
int PlotXY(int panel, int control, const double* x, const unsigned short* y, int count,
           int plotStyle, int pointStyle, int lineStyle, int pointFrequency, int color);
int PlotRectangle(int panel, int control, double x0, double y0, double x1, double y1,
                  int frameColor, int fillColor);
int SetGraphCursor(int panel, int control, int cursor, double x, double y);
int GetGraphCursor(int panel, int control, int cursor, double* x, double* y);
int DeleteGraphPlot(int panel, int control, int plotHandle, int redraw);
int SetAxisScalingMode(int panel, int control, int axis, int scaling, double min, double max);
// Appends count values, interleaved by trace (trace 1, 2, ... n, trace 1, ...), starting at
// values[start] and skipping `skip` values after each one.
int PlotStripChart(int panel, int control, const double* values, int count, int start, int skip);

// ---- popups -------------------------------------------------------------------------------
// Non-zero for yes.
int ConfirmPopup(const char* title, const char* message);
// A small dialog with a message above a read-only table (`header` names its columns; no
// table when `rows` is empty) and a Close button; returns once it is closed. An answer of a
// scripted session (answer-popup, either one) closes it. `rowTips[r]`, where given, is the
// tooltip of row r's first cell. The dialog can be resized; the table scrolls.
int TablePopup(const char* title, const char* message, const std::vector<std::string>& header,
               const std::vector<std::vector<std::string>>& rows,
               const std::vector<std::string>& rowTips = {});
enum FileSelectResult {
    VAL_NO_FILE_SELECTED = 0,
    VAL_EXISTING_FILE_SELECTED = 1,
    VAL_NEW_FILE_SELECTED = 2,
    VAL_DIRECTORY_SELECTED = 3 // a folder was chosen where a file was asked for; path holds it
};
enum FileSelectButton {
    VAL_SAVE_BUTTON = 0,
    VAL_SELECT_BUTTON = 1,
    VAL_OK_BUTTON = 2,
    VAL_LOAD_BUTTON = 3
};
int FileSelectPopup(const char* directory, const char* defaultName, const char* filter,
                    const char* title, int buttonKind, int restrictDirectory, int restrictExtension,
                    int allowCancel, int allowMakeDirectory, char* path, std::size_t pathSize);

// A small modal progress popup with a bar of `steps` steps and a Cancel button, for a long
// action that runs inside its callback (events are processed in its waits). One at a time:
// OpenProgressPopup returns 0, or -1 while another is open. A scripted session answers it
// with `answer-popup no` (Cancel); an answer queued before it opens is taken as it opens.
int OpenProgressPopup(const char* title, const char* text, int steps);
int UpdateProgressPopup(int step, const char* text);
// 1 once Cancel was pressed (or Escape, or the popup's close button), 0 otherwise.
int ProgressPopupCancelled();
int CloseProgressPopup();

// ---- event loop ---------------------------------------------------------------------------
// Dispatches events until QuitUserInterface; returns the value given to it. When a script
// was set (SetSessionScript), it starts playing once the loop runs.
int RunUserInterface();
int QuitUserInterface(int value);
// ProcessSystemEvents, ProcessSystemEventsUntil.
#include "platform/events.h"
