/*
 * Brings the tool up, runs its user interface and takes it down again. StartUp loads the panels
 * first, because InitVars, the port selector and the connect sequence work on them, and shows the
 * window only after the connect sequence has run. RunAndShutDown then blocks until the interface
 * quits, saves page and window place, and discards the panels. The page and the port's device name
 * are kept in the settings between sessions.
 */
#include "KORVANTScopeV301/startup.h"
#include "KORVANTScopeV301/unattended.h"

#include <cctype>
#include <cstdio>
#include <filesystem>

#include "KORVANTScopeV301/callbacks.h"
#include "KORVANTScopeV301/connect.h"
#include "KORVANTScopeV301/operator.h"
#include "KORVANTScopeV301/reconnect.h"
#include "KORVANTScopeV301/search.h"
#include "com232/identify.h"
#include "com232/livedata.h"
#include "com232/profile.h"
#include "com232/record.h"
#include "com232/rs232.h"
#include "common/state.h"
#include "compare/compare.h"
#include "data/datapage.h"
#include "data/report.h"
#include "gui/loops.h"
#include "gui/panelvalues.h"
#include "gui/paramfiles.h"
#include "gui/unsent.h"
#include "korvant_version.h"
#include "logo/logo.h"
#include "panel_ids.h"
#include "platform/com.h"
#include "platform/desktop.h"
#include "platform/files.h"
#include "platform/runtime.h"
#include "platform/settings.h"
#include "platform/timing.h"
#include "platform/ui.h"
#include "popup/calib.h"

namespace {
const char* const kPageSetting = "window/page";
const char* const kPortSetting = "port/device";
} // namespace

// Needs the panels loaded, since it reads their values and draws into the edge graph. The defaults
// go into the record before GetPanelValues runs.
void InitVars() {
    parameter.syncWord = 0x0055;
    parameter.command = 1;
    parameter.argument = 0;
    ApplyParamDefaults(parameter);

    com = 1;
    target = RAM;
    rx_flag = 0;
    dynpow = 0;
    stop_flag = 1;
    calib_flag = 0;
    trk_flag = 0;
    act_flag = 0;
    SetStartIdentity();

    SetStatusBuffer("InitVars");
    ShowStatus();
    std::snprintf(szSoftVersion.data(), szSoftVersion.size(), "%s", "Version 3.01");
    std::snprintf(szSoftName.data(), szSoftName.size(), "%s", "KORVANT-Scope");
    ShowLogo(2);
    GetPanelValues();

    // Read after GetPanelValues, so the cursors and the tolerance band show the record as the
    // panels left it.
    const ParameterSet1& p = parameter.set1;
    DeleteGraphPlot(pHandle, PANEL_GRAPHEdges, VAL_ALL_PLOTS, VAL_DELAYED_DRAW);
    SetGraphCursor(pHandle, PANEL_GRAPHEdges, 1, p.setpoint, 1.0);
    SetGraphCursor(pHandle, PANEL_GRAPHEdges, 2, p.edgeLeft, 1.0);
    SetGraphCursor(pHandle, PANEL_GRAPHEdges, 3, p.edgeRight, 1.0);
    // Signed, because the band may begin below zero: setpoint 100 with tolerance 150 gives -50 to
    // 250.
    const int left = static_cast<int>(p.setpoint) - static_cast<int>(p.tolerance);
    const int right = static_cast<int>(p.setpoint) + static_cast<int>(p.tolerance);
    PlotRectangle(pHandle, PANEL_GRAPHEdges, left, 0.0, right, 0.25, VAL_GREEN, VAL_GREEN);

    // Neighbouring curve points lie 4 apart on the x axis: index 0, 1, 2 gives 0, 4, 8.
    for (std::size_t i = 0; i < CURVE_LEN; ++i) xArray[i] = 4.0 * static_cast<double>(i);
    FillStaticThreshold(p.videoThreshold);
    thdArray0.fill(0);
    // Copied last, so that thdArrayEE starts out equal to thdArray as it stands after
    // FillStaticThreshold.
    thdArrayEE = thdArray;
}

// The stop flag comes before the pause and the closing of the link, so a running loop is told to
// end while the line is still open. QuitUserInterface makes RunUserInterface return, and the rest
// of the shutdown happens in RunAndShutDown.
int CC_PANEL(int /*panel*/, int event, void*, int, int) {
    if (event != EVENT_CLOSE) return 0;
    stop_flag = 1;
    Delay(0.2);
    Link().close();
    QuitUserInterface(0);
    return 0;
}

void RestoreShownPage() {
    const std::string page = platform::SettingValue(kPageSetting, std::string());
    // Nothing is clicked when no page was saved or the saved one is already shown.
    if (page.empty() || page == platform::ShownChildPanel(pHandle)) return;
    // The page's toggle, clicked as a person would: TOGGBTN_Para2 shows PARA2.
    std::string toggle = "TOGGBTN_";
    // CALIB becomes Calib and so TOGGBTN_Calib. The casts keep a negative char from the settings
    // out of toupper and tolower, where it would be undefined.
    for (std::size_t i = 0; i < page.size(); ++i)
        toggle += static_cast<char>(i == 0 ? std::toupper(static_cast<unsigned char>(page[i]))
                                           : std::tolower(static_cast<unsigned char>(page[i])));
    platform::ClickControl(pHandle, toggle);
}

void RememberShownPage() {
    const std::string page = platform::ShownChildPanel(pHandle);
    // With no page shown, the one saved before stays.
    if (!page.empty()) platform::SetSettingValue(kPageSetting, page);
}

void RememberPortInUse(bool firstPortNamed) {
    const auto& ports = platform::ComPortList();
    if (com < 1 || static_cast<std::size_t>(com) > ports.size()) return;
    // Port 1 that start-up took by itself is no choice: the port remembered before, gone
    // for now, stays remembered.
    if (com == 1 && !firstPortNamed) return;
    // The device name is saved, not the number, which is just a place in the current list.
    // Pseudo-terminals are not saved.
    const std::string& device = ports[static_cast<std::size_t>(com) - 1].device;
    if (device.empty() || platform::IsPseudoTerminal(device)) return;
    platform::SetSettingValue(kPortSetting, device);
}

// Empty when no port was ever saved.
std::string RememberedPort() {
    return platform::SettingValue(kPortSetting, std::string());
}

// Looks beside the program first, then in the installed layout: from /opt/k/bin that is
// /opt/k/share/korvant-scope. If neither has the file, the first path is returned, and loading it
// makes StartUp fail with -1.
std::string FindPanelFile() {
    char dir[PATH_LEN] = {};
    GetProjectDir(dir, sizeof dir);
    const std::filesystem::path here = std::filesystem::path(dir) / PANEL_FILE;
    if (std::filesystem::exists(here)) return here.string();
    const std::filesystem::path installed =
        std::filesystem::path(dir) / ".." / "share" / "korvant-scope" / PANEL_FILE;
    if (std::filesystem::exists(installed)) return installed.lexically_normal().string();
    return here.string();
}

int StartUp(const std::string& panelFile) {
    // The bitmaps live with the panel file, beside the program or in the data directory.
    platform::SetDataDirectory(std::filesystem::path(panelFile).parent_path().string());
    // Registered before the panels are loaded, so the callback names are known by then.
    RegisterCallbacks();
    const char* file = panelFile.c_str();
    // The main panel must come first, as its handle is the parent of the other four. A failure
    // ends start-up before any port is opened.
    if ((pHandle = LoadPanel(0, file, PANEL)) < 0) return -1;
    if ((pPara1 = LoadPanel(pHandle, file, PARA1)) < 0) return -1;
    if ((pPara2 = LoadPanel(pHandle, file, PARA2)) < 0) return -1;
    if ((pCalib = LoadPanel(pHandle, file, CALIB)) < 0) return -1;
    if ((pData = LoadPanel(pHandle, file, DATA)) < 0) return -1;
    GetProjectDir(proj_dir.data(), proj_dir.size());
    platform::StartupMark("panels loaded");

    InitVars();
    WatchParameterEdits();
    InitDataPage();
    InstallCommissioningReport();
    FillPortSelector();
    // Must precede InstallReconnect, which keeps the handler it finds and calls it on a loss. Both
    // are in place before InitRS232 opens the port.
    InstallPortLostHandler();
    platform::StartupMark("connect sequence");
    InstallReconnect();
    InitRS232(com);
    platform::StartupMark("connect sequence done");

    for (int child : {pPara1, pPara2, pCalib, pData}) {
        SetPanelAttribute(child, ATTR_PANEL_LEFT, 8);
        SetPanelAttribute(child, ATTR_PANEL_TOP, 105);
    }
    platform::RestoreWindowPlace(pHandle);
    DisplayPanel(pHandle);
    // PARA1 is the page shown by default; RestoreShownPage replaces it below if another was saved.
    DisplayPanel(pPara1);
    // The About box names the build's version; the brand header keeps its own text.
    platform::InstallMainWindowCommands(pHandle, szSoftName.data(), korvant::kVersion);
    // Comes after InstallMainWindowCommands because it adds its entries to that menu.
    InstallOperatorMode();
    RestoreShownPage();
    platform::StartupMark("shown");
    return 0;
}

int RunAndShutDown() {
    RunUserInterface();
    // Page and window place are read from the live panels, so both must be saved before the panels
    // are discarded.
    RememberShownPage();
    platform::RememberWindowPlace(pHandle);
    // Covers an end of the interface that did not pass through CC_PANEL.
    Link().close();
    CloseDataFiles();
    DiscardPanel(pPara1);
    DiscardPanel(pPara2);
    DiscardPanel(pCalib);
    DiscardPanel(pData);
    DiscardPanel(pHandle);
    return 0;
}

void RegisterCallbacks() {
    RegisterPanelCallback("CC_PANEL", CC_PANEL);
    RegisterCtrlCallback("CC_DropDCom", CC_DropDCom);
    RegisterCtrlCallback("CC_BTNSearch", CC_BTNSearch);
    RegisterCtrlCallback("CC_BTNRun", CC_BTNRun);
    RegisterCtrlCallback("CC_BTNStop", CC_BTNStop);
    RegisterCtrlCallback("CC_BTNVideo", CC_BTNVideo);
    RegisterTransferCallbacks();
    RegisterSetupCallbacks();
    RegisterCalibrationCallbacks();
    RegisterAutoTrackCallbacks();
    RegisterDataCallbacks();
    RegisterCompareCallbacks();
}

// Not to be called during a search: ResetReconnectState sets the pause count to 0, and the living
// ReconnectPause would then take it to -1, so the next pause would reach only 0 and hold nothing
// back.
void ResetAllState() {
    ResetRunState();
    ResetRecordState();
    ResetRs232State();
    ResetIdentifyState();
    ResetProfileState();
    ResetLiveState();
    ResetParamFileState();
    ResetCalibrationState();
    ResetDataState();
    ResetSearchState();
    ResetReconnectState();
    ResetUnattendedState();
    SetOperatorMode(false);
}
