// A small program on the fixture panels that plays a session script, so that tests can see
// its exit code and output: ui_script_driver [--sim] PANELFILE SCRIPT
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/runtime.h"
#include "platform/timing.h"
#include "platform/ui.h"

namespace {

// Set once both callbacks are registered; they compare against it to tell the main panel from the
// sub panel.
int mainPanel = 0;
// Shared by two nested runs of onCtrl: the outer one loops on it, the inner one, started by
// BTNStop, sets it.
bool loopStop = false;

const char* eventName(int event) {
    switch (event) {
    case EVENT_COMMIT:
        return "COMMIT";
    case EVENT_VAL_CHANGED:
        return "VAL_CHANGED";
    case EVENT_LEFT_CLICK:
        return "LEFT_CLICK";
    case EVENT_GOT_FOCUS:
        return "GOT_FOCUS";
    case EVENT_LOST_FOCUS:
        return "LOST_FOCUS";
    case EVENT_CLOSE:
        return "CLOSE";
    default:
        return "OTHER";
    }
}

// The position in the table is the control's number, so the order must match the panel file and
// the bound 22 must match the number of entries.
const char* ctrlName(int control) {
    static const char* const names[] = {
        "",           "",           "BTNGo",     "TOGGBTN_A",   "SWITCHMode", "CheckStep",
        "RBTOne",     "NEDITCount", "NEDITGain", "NUMShow",     "DROPMode",   "SLIDELevel",
        "TEXTStatus", "TEXTNote",   "DECOBand",  "PICTURELogo", "BTNLoop",    "BTNStop",
        "BTNAsk",     "BTNFile",    "GRAPHPlot", "BTNDimmed"};
    return control >= 0 && control < 22 ? names[control] : "?";
}

void status(const char* text) {
    SetCtrlVal(mainPanel, 12, text);
}

// Focus events are left out, so the log holds only what the tests compare. Each line is flushed
// because stdout is buffered in blocks when it goes to a pipe.
int logEvent(int panel, int control, int event) {
    if (event == EVENT_GOT_FOCUS || event == EVENT_LOST_FOCUS) return 0;
    std::printf("event %s %s\n", panel == mainPanel ? ctrlName(control) : "SUB", eventName(event));
    std::fflush(stdout);
    return 0;
}

// The event is logged before it is handled, so lines from events handled inside a nested loop or
// popup follow the one that started it. Sub panel events are logged and nothing more.
int onCtrl(int panel, int control, int event, void*, int, int) {
    logEvent(panel, control, event);
    if (panel != mainPanel) return 0;
    if (control == 2 && event == EVENT_COMMIT) {
        // A text replaced a moment later.
        status("Going");
        status("Gone");
    } else if (control == 16 && event == EVENT_COMMIT) {
        // Cleared first, as an earlier run leaves it true. The loop then handles events in slices
        // of 0.01 s while this call stays on the stack.
        loopStop = false;
        status("Looping");
        while (!loopStop) ProcessSystemEventsUntil(Timer() + 0.01);
        status("Loop ended");
    } else if (control == 17 && event == EVENT_LEFT_CLICK) {
        // Reacts to the press, not to the commit that follows it.
        loopStop = true;
    } else if (control == 18 && event == EVENT_COMMIT) {
        status(ConfirmPopup("Question", "Sure?") ? "Answer yes" : "Answer no");
    } else if (control == 19 && event == EVENT_COMMIT) {
        // Starts empty, so a cancelled selection prints "file 0 " with nothing after the number.
        char path[512] = "";
        const int r = FileSelectPopup("", "KORVpara.dat", "*.cfg", "File", VAL_SAVE_BUTTON, 0, 1, 1,
                                      1, path, sizeof path);
        std::printf("file %d %s\n", r, path);
        std::fflush(stdout);
        status(r == 0 ? "File none" : "File chosen");
    }
    return 0;
}

int onPanel(int panel, int event, void*, int, int) {
    if (event == EVENT_CLOSE && panel == mainPanel) {
        std::printf("closing\n");
        std::fflush(stdout);
        QuitUserInterface(0);
    }
    return 0;
}

} // namespace

// Startup failures return 64, 65 or 66; after that the exit code is whatever the user interface
// loop ended with.
int main(int argc, char** argv) {
    int first = 1;
    bool sim = false;
    if (argc > 1 && std::strcmp(argv[1], "--sim") == 0) {
        sim = true;
        first = 2;
    }
    // Program name plus two arguments: 3 in all, or 4 with --sim.
    if (argc != first + 2) {
        std::fprintf(stderr, "usage: ui_script_driver [--sim] PANELFILE SCRIPT\n");
        return 64;
    }
    const std::string panelFile = argv[first];
    const std::string script = argv[first + 1];
    if (!InitRuntime(argc, argv)) return 65;
    if (sim) platform::UseSimulatedBackend();

    // One handler serves all these names and tells the controls apart by panel and number.
    for (const char* name :
         {"CC_BTNGo", "CC_TOGGBTN_A", "CC_SWITCHMode", "CC_CheckStep", "CC_RBTOne", "CC_NEDITCount",
          "CC_NEDITGain", "CC_DROPMode", "CC_SLIDELevel", "CC_BTNLoop", "CC_BTNStop", "CC_BTNAsk",
          "CC_BTNFile", "CC_BTNDimmed", "CC_BTNSub", "CC_NEDITValue"})
        RegisterCtrlCallback(name, onCtrl);
    RegisterPanelCallback("CC_MAIN", onPanel);

    mainPanel = LoadPanel(0, panelFile.c_str(), 1);
    const int sub = LoadPanel(mainPanel, panelFile.c_str(), 2);
    if (mainPanel <= 0 || sub <= 0) return 66;
    DisplayPanel(mainPanel);
    DisplayPanel(sub);
    // Has to be set before the next call, which doesn't return until the session ends.
    platform::SetSessionScript(script);
    const int rc = RunUserInterface();
    std::printf("ended %d\n", rc);
    std::fflush(stdout);
    DiscardPanel(mainPanel);
    CloseRuntime();
    return rc;
}
