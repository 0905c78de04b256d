#include "data/datapage.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <vector>

#include "com232/identify.h"
#include "com232/livedata.h"
#include "com232/profile.h"
#include "com232/record.h"
#include "common/state.h"
#include "data/logformat.h"
#include "data/recorder.h"
#include "panel_ids.h"
#include "platform/graph_read.h"
#include "platform/linefile.h"
#include "platform/runtime.h"
#include "platform/timers.h"
#include "platform/timing.h"
#include "platform/ui.h"

int pData = 0;

namespace {

// Whole log lines reach the disk at least this often (a killed tool loses at most this much),
// and at once when this much is waiting.
constexpr double kLogFlushInterval = 0.25;
constexpr std::size_t kLogFlushBytes = 64 * 1024;
constexpr int kHistogramBins = 40;
constexpr int kBarColor = MakeColor(48, 112, 192);
constexpr int kBarFrame = MakeColor(32, 80, 144);
constexpr int kLimitColor = MakeColor(0, 128, 0);
constexpr int kSetpointColor = MakeColor(0, 0, 0);

struct Cells {
    int count, mean, meanUm, sd, sdUm, min, minUm, max, maxUm, range, rangeUm, cp, cpk, out;
};
constexpr Cells kWindowCells = {DATA_TEXTWinCount, DATA_TEXTWinMean,    DATA_TEXTWinMeanUm,
                                DATA_TEXTWinSd,    DATA_TEXTWinSdUm,    DATA_TEXTWinMin,
                                DATA_TEXTWinMinUm, DATA_TEXTWinMax,     DATA_TEXTWinMaxUm,
                                DATA_TEXTWinRange, DATA_TEXTWinRangeUm, DATA_TEXTWinCp,
                                DATA_TEXTWinCpk,   DATA_TEXTWinOut};
constexpr Cells kRunCells = {DATA_TEXTRunCount, DATA_TEXTRunMean,    DATA_TEXTRunMeanUm,
                             DATA_TEXTRunSd,    DATA_TEXTRunSdUm,    DATA_TEXTRunMin,
                             DATA_TEXTRunMinUm, DATA_TEXTRunMax,     DATA_TEXTRunMaxUm,
                             DATA_TEXTRunRange, DATA_TEXTRunRangeUm, DATA_TEXTRunCp,
                             DATA_TEXTRunCpk,   DATA_TEXTRunOut};

struct Log {
    platform::LineFile file;
    std::string path;
    double start = 0;
    std::int64_t startUtc = 0;
    std::uint64_t headerLines = 0;
    std::uint64_t rows = 0;
    int flushTimer = 0;
};

struct Page {
    data::MeasurementStats stats;
    Log log;
    int refreshTimer = 0;
    double lastRefresh = -1e300;
    std::map<int, std::string> shown; // texts on the page, to write only what changed
};

Page& page() {
    static Page p;
    return p;
}

std::string baseName(const std::string& path) {
    return std::filesystem::path(path).filename().string();
}

void setText(int control, const std::string& text) {
    auto& shown = page().shown;
    const auto it = shown.find(control);
    if (it != shown.end() && it->second == text) return;
    shown[control] = text;
    SetCtrlVal(pData, control, text.c_str());
}

void showPart(const Cells& c, const data::MeasurementStats::Part& p) {
    using data::FormatStat;
    using data::FormatValue;
    setText(c.count, std::to_string(p.value.count));
    setText(c.mean, FormatStat(p.value.mean, 2));
    setText(c.meanUm, FormatStat(p.micrometre.mean, 2));
    setText(c.sd, FormatStat(p.value.sd, 3));
    setText(c.sdUm, FormatStat(p.micrometre.sd, 3));
    setText(c.min, FormatValue(p.value.min));
    setText(c.minUm, FormatValue(p.micrometre.min));
    setText(c.max, FormatValue(p.value.max));
    setText(c.maxUm, FormatValue(p.micrometre.max));
    setText(c.range, FormatValue(p.value.range));
    setText(c.rangeUm, FormatValue(p.micrometre.range));
    setText(c.cp, FormatStat(p.capability.cp, 2));
    setText(c.cpk, FormatStat(p.capability.cpk, 2));
    setText(c.out, data::FormatShare(p.outShare));
}

void drawHistogram() {
    const data::MeasurementStats& stats = page().stats;
    const data::WindowStats& w = stats.windowValues();
    DeleteGraphPlot(pData, DATA_GRAPHHistogram, VAL_ALL_PLOTS, VAL_DELAYED_DRAW);
    const std::size_t n = w.count();
    if (n == 0) return;
    const data::Summary s = w.summary();
    double lo = s.min, hi = s.max;
    if (stats.haveBand()) {
        lo = std::min(lo, stats.lower());
        hi = std::max(hi, stats.upper());
    }
    // Whole-number bins: the sensor's values are whole numbers, each sits in a bar's middle.
    const double width = std::max(1.0, std::ceil((hi - lo + 1) / kHistogramBins));
    const int bins = std::max(1, static_cast<int>(std::ceil((hi - lo + 1) / width)));
    std::vector<std::size_t> counts(static_cast<std::size_t>(bins), 0);
    for (std::size_t i = 0; i < n; ++i) {
        const int b = static_cast<int>(std::floor((w.value(i) - lo) / width));
        ++counts[static_cast<std::size_t>(std::clamp(b, 0, bins - 1))];
    }
    const double top = static_cast<double>(*std::max_element(counts.begin(), counts.end())) * 1.1;
    const double left = lo - 0.5 - width, right = lo - 0.5 + (bins + 1) * width;
    SetAxisScalingMode(pData, DATA_GRAPHHistogram, VAL_XAXIS, VAL_MANUAL, left, right);
    SetAxisScalingMode(pData, DATA_GRAPHHistogram, VAL_LEFT_YAXIS, VAL_MANUAL, 0.0,
                       std::max(1.0, top));
    for (int b = 0; b < bins; ++b) {
        if (counts[static_cast<std::size_t>(b)] == 0) continue;
        const double x0 = lo - 0.5 + b * width;
        PlotRectangle(pData, DATA_GRAPHHistogram, x0, 0.0, x0 + width,
                      static_cast<double>(counts[static_cast<std::size_t>(b)]), kBarFrame,
                      kBarColor);
    }
    if (stats.haveBand()) {
        // The limits as thin bars across the whole height, the setpoint between them.
        const double line = (right - left) / 300.0;
        const double limits[] = {stats.lower(), stats.upper()};
        for (double x : limits)
            PlotRectangle(pData, DATA_GRAPHHistogram, x - line, 0.0, x + line, std::max(1.0, top),
                          kLimitColor, kLimitColor);
        const double sp = (stats.lower() + stats.upper()) / 2;
        PlotRectangle(pData, DATA_GRAPHHistogram, sp - line / 2, 0.0, sp + line / 2,
                      std::max(1.0, top), kSetpointColor, kSetpointColor);
    }
}

void showLogState(const std::string& text) {
    setText(DATA_TEXTLogFile, text);
}

void showButtons() {
    const bool logging = page().log.file.isOpen();
    const bool recording = data::RecordingActive();
    SetCtrlAttribute(pData, DATA_BTNLogStart, ATTR_DIMMED, logging ? 1 : 0);
    SetCtrlAttribute(pData, DATA_BTNLogStop, ATTR_DIMMED, logging ? 0 : 1);
    SetCtrlAttribute(pData, DATA_BTNRecStart, ATTR_DIMMED, recording ? 1 : 0);
    SetCtrlAttribute(pData, DATA_BTNRecStop, ATTR_DIMMED, recording ? 0 : 1);
}

void refresh() {
    Page& p = page();
    p.lastRefresh = Timer();
    showPart(kWindowCells, p.stats.windowPart());
    showPart(kRunCells, p.stats.runPart());
    drawHistogram();
    if (p.log.file.isOpen())
        showLogState("Logging to " + baseName(p.log.path) + ": " + std::to_string(p.log.rows) +
                     " rows");
}

// At most one refresh per interval, and one that follows the last frame of a burst.
void scheduleRefresh() {
    Page& p = page();
    if (TimerActive(p.refreshTimer)) return;
    const double delay = std::max(0.0, p.lastRefresh + kDataRefreshInterval - Timer());
    p.refreshTimer = StartSingleShot(delay, [] {
        page().refreshTimer = 0;
        refresh();
    });
}

// ---- the log ----------------------------------------------------------------------------

std::uint64_t rowsOnDisk(const Log& log) {
    return log.file.lines() > log.headerLines ? log.file.lines() - log.headerLines : 0;
}

void endLog() {
    Log& log = page().log;
    StopTimer(log.flushTimer);
    log.flushTimer = 0;
}

void logRefused(const std::string& reason) {
    Log& log = page().log;
    endLog();
    const std::string kept = std::to_string(rowsOnDisk(log)) + " rows kept";
    ShowStatusText(("Logging stopped: " + log.path + ": " + reason + " (" + kept + ")").c_str());
    showLogState("Log " + baseName(log.path) + " stopped: " + reason + "; " + kept);
    showButtons();
}

void flushLog() {
    Log& log = page().log;
    std::string error;
    if (!log.file.flush(&error)) logRefused(error);
}

std::string number(unsigned v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%u", v);
    return buf;
}

std::string logHeader() {
    std::string h = "# KORVANT-Scope measurement log\n";
    h += data::CommentLine("started", data::FormatUtc(page().log.startUtc));
    h += data::CommentLine("program", std::string(szSoftName.data()) + " " + szSoftVersion.data());
    h += data::CommentLine("firmware", szVersion[0] ? szVersion.data() : "unknown");
    const auto& ports = platform::ComPortList();
    if (com >= 1 && static_cast<std::size_t>(com) <= ports.size())
        h += data::CommentLine("port", std::to_string(com) + " " + ports[com - 1].device);
    char sensor[320];
    std::snprintf(sensor, sizeof sensor,
                  "ccd type %u, resolution class %u, board type %u, virtual pixels %u, "
                  "sub-pixels %u, pixels %u..%u, maximum pixel value %u, firmware version %u, "
                  "ADC full scale %u, edge window %u..%u",
                  ccdtype, ccdresolution, pcbtype, ccdvirtpixel, ccdsubpixel, ccdpixB, ccdpixE,
                  ccdmaxpixel, softversion, ADCMAX, pixB, pixE);
    h += data::CommentLine("sensor", sensor);
    const ParameterSet1& s = parameter.set1;
    const char* names[] = {"laserPower", "videoThreshold", "setting2",       "evalMode",
                           "edgeLeft",   "edgeRight",      "setpoint",       "tolerance",
                           "setting8",   "setting9",       "analogMode",     "setting11",
                           "videoGain",  "hardwareSelect", "thresholdSource"};
    std::string set1;
    for (std::size_t k = 0; k < kSet1Words.size(); ++k) {
        if (k) set1 += ' ';
        set1 += std::string(names[k]) + "=" + number(s.*kSet1Words[k]);
    }
    h += data::CommentLine("parameter set 1", set1);
    const ParameterSet2& s2 = parameter.set2;
    std::string set2 = "carriedWords=";
    for (std::size_t k = 0; k < s2.carriedWords.size(); ++k) {
        if (k) set2 += ' ';
        set2 += number(s2.carriedWords[k]);
    }
    char cal[160];
    std::snprintf(cal, sizeof cal, " calSlope=%u calOffset=%u (slope %.8g, offset %d)", s2.calSlope,
                  s2.calOffset,
                  static_cast<double>(s2.calSlope) / static_cast<double>(CalSlopeScale()),
                  static_cast<int>(static_cast<std::int64_t>(s2.calOffset) - YOFFSET));
    h += data::CommentLine("parameter set 2", set2 + cal);
    h += data::LogColumns();
    return h;
}

void logFrame(const data::Sample& sample) {
    Log& log = page().log;
    data::LogRow r;
    r.seconds = Timer() - log.start;
    r.utcMs = log.startUtc + static_cast<std::int64_t>(std::llround(r.seconds * 1000.0));
    r.value = Mvalue;
    r.micrometre = static_cast<std::int32_t>(umValue);
    r.value2 = Mvalue; // what the Value 2 display shows
    r.leftEdge = Ledge;
    r.rightEdge = Redge;
    r.analog = AnalogOutputValue(parameter.set1.analogMode);
    r.inTolerance = data::InTolerance(sample);
    r.setpoint = parameter.set1.setpoint;
    r.tolerance = parameter.set1.tolerance;
    r.edges = edcnt;
    std::string line;
    data::AppendLogRow(line, r);
    log.file.append(line);
    ++log.rows;
    if (log.file.pending() >= kLogFlushBytes) flushLog();
}

void onLiveFrame() {
    const double sp = parameter.set1.setpoint, tol = parameter.set1.tolerance;
    const data::Sample s{static_cast<double>(Mvalue),
                         static_cast<double>(static_cast<std::int32_t>(umValue)), sp - tol,
                         sp + tol};
    page().stats.add(s);
    if (page().log.file.isOpen()) logFrame(s);
    scheduleRefresh();
}

// A file chosen for writing; an existing one is replaced only when the user agrees.
bool chooseFile(const char* defaultName, const char* filter, const char* title, std::string* path) {
    char chosen[PATH_LEN] = {};
    const int rc = FileSelectPopup(proj_dir.data(), defaultName, filter, title, VAL_SAVE_BUTTON, 0,
                                   1, 1, 1, chosen, sizeof chosen);
    if (rc == VAL_EXISTING_FILE_SELECTED &&
        !ConfirmPopup("ATTENTION!", "The file already exists! - Overwrite ?"))
        return false;
    if (rc != VAL_EXISTING_FILE_SELECTED && rc != VAL_NEW_FILE_SELECTED) return false;
    *path = chosen;
    return true;
}

void showRecordingState(const std::string& text) {
    setText(DATA_TEXTRecFile, text);
}

void recordingRefused(const std::string& reason) {
    const std::string& path = data::RecordingPath();
    ShowStatusText(("Recording stopped: " + path + ": " + reason).c_str());
    showRecordingState("Recording " + baseName(path) + " stopped: " + reason);
    showButtons();
}

} // namespace

const data::MeasurementStats& DataStatistics() {
    return page().stats;
}

bool LoggingActive() {
    return page().log.file.isOpen();
}

void InitDataPage() {
    Page& p = page();
    int window = static_cast<int>(data::WindowStats::kDefaultWindow);
    GetCtrlVal(pData, DATA_NEDITWindow, &window);
    p.stats.setWindow(static_cast<std::size_t>(std::max(window, 0)));
    SetLiveFrameHook(onLiveFrame);
    data::SetRecordingStoppedHandler(recordingRefused);
    showLogState("Not logging");
    showRecordingState(data::RecordingActive() ? "Recording to " + baseName(data::RecordingPath())
                                               : std::string("Not recording"));
    showButtons();
    refresh();
}

bool StartLineRecording(const std::string& path, std::string* error) {
    return data::StartRecording(path, error);
}

void CloseDataFiles() {
    std::string error;
    Log& log = page().log;
    if (log.file.isOpen()) {
        endLog();
        if (!log.file.close(&error))
            std::fprintf(stderr, "korvant-scope: the log %s lost its last lines: %s\n",
                         log.path.c_str(), error.c_str());
    }
    if (data::RecordingActive() && !data::StopRecording(&error))
        std::fprintf(stderr, "korvant-scope: the recording %s lost its last lines: %s\n",
                     data::RecordingPath().c_str(), error.c_str());
}

void ResetDataState() {
    SetLiveFrameHook(nullptr);
    Page& p = page();
    StopTimer(p.refreshTimer);
    endLog();
    std::string ignored;
    p.log.file.close(&ignored);
    p.log.path.clear();
    p.log.start = 0;
    p.log.startUtc = 0;
    p.log.headerLines = p.log.rows = 0;
    p.stats = data::MeasurementStats();
    p.refreshTimer = 0;
    p.lastRefresh = -1e300;
    p.shown.clear();
    data::ResetRecordingState();
    pData = 0;
}

int CC_NEDITWindow(int, int, int event, void*, int, int) {
    if (event != EVENT_COMMIT) return 0;
    int n = 0;
    GetCtrlVal(pData, DATA_NEDITWindow, &n);
    const std::size_t inForce = page().stats.setWindow(static_cast<std::size_t>(std::max(n, 0)));
    if (static_cast<int>(inForce) != n)
        SetCtrlVal(pData, DATA_NEDITWindow, static_cast<int>(inForce));
    refresh();
    return 0;
}

int CC_BTNStatReset(int, int, int event, void*, int, int) {
    if (event != EVENT_COMMIT) return 0;
    page().stats.reset();
    refresh();
    ShowStatusText("Statistics reset");
    return 0;
}

int CC_BTNLogStart(int, int, int event, void*, int, int) {
    if (event != EVENT_COMMIT || LoggingActive()) return 0;
    std::string path;
    if (!chooseFile("korvant-log.csv", "*.csv", "Measurement log", &path)) return 0;
    Log& log = page().log;
    std::string error;
    if (!log.file.open(path, &error)) {
        ShowStatusText(("Log not started: " + path + ": " + error).c_str());
        return 0;
    }
    log.path = path;
    log.start = Timer();
    log.startUtc = data::UtcNowMs();
    log.rows = 0;
    log.file.append(logHeader());
    if (!log.file.flush(&error)) {
        ShowStatusText(("Log not started: " + path + ": " + error).c_str());
        showLogState("Log " + baseName(path) + " not started: " + error);
        return 0;
    }
    log.headerLines = log.file.lines();
    log.flushTimer = StartTimer(kLogFlushInterval, flushLog);
    ShowStatusText(("Logging to " + path).c_str());
    showLogState("Logging to " + baseName(path) + ": 0 rows");
    showButtons();
    return 0;
}

int CC_BTNLogStop(int, int, int event, void*, int, int) {
    if (event != EVENT_COMMIT || !LoggingActive()) return 0;
    Log& log = page().log;
    endLog();
    std::string error;
    if (!log.file.close(&error)) {
        logRefused(error);
        return 0;
    }
    const std::string rows = std::to_string(rowsOnDisk(log)) + " rows";
    ShowStatusText(("Log closed: " + log.path + ", " + rows).c_str());
    showLogState("Log " + baseName(log.path) + " closed: " + rows);
    showButtons();
    return 0;
}

int CC_BTNSaveVideoLine(int, int, int event, void*, int, int) {
    if (event != EVENT_COMMIT) return 0;
    std::string path;
    if (!chooseFile("korvant-video.csv", "*.csv", "Save video line", &path)) return 0;
    // The curves as the video graph shows them; before its first drawing, the line and the
    // threshold curve the switch selects.
    std::vector<double> x(xArray.begin(), xArray.end()), video(adcbuf.begin(), adcbuf.end());
    const Curve& chosen = parameter.set1.thresholdSource == 0 ? thdArray : thdArrayEE;
    std::vector<double> threshold(chosen.begin(), chosen.end());
    std::vector<double> tx;
    if (GetGraphXYPlotCount(pHandle, PANEL_GRAPHVideo) >= 2 &&
        GetGraphXYPlot(pHandle, PANEL_GRAPHVideo, 0, &x, &video) == 0)
        GetGraphXYPlot(pHandle, PANEL_GRAPHVideo, 1, &tx, &threshold);
    std::string text = "# KORVANT-Scope video line\n";
    text += data::CommentLine("saved", data::FormatUtc(data::UtcNowMs()));
    text += data::CommentLine("firmware", szVersion[0] ? szVersion.data() : "unknown");
    text += "index,position,video,threshold\n";
    const std::size_t n = std::min({x.size(), video.size(), threshold.size()});
    for (std::size_t i = 0; i < n; ++i) {
        char row[96];
        std::snprintf(row, sizeof row, "%zu,%g,%.0f,%.0f\n", i, x[i], video[i], threshold[i]);
        text += row;
    }
    std::string error;
    if (platform::WriteWholeFile(path, text, &error))
        ShowStatusText(("Video line saved: " + path).c_str());
    else
        ShowStatusText(("Video line not saved: " + path + ": " + error).c_str());
    return 0;
}

int CC_BTNRecStart(int, int, int event, void*, int, int) {
    if (event != EVENT_COMMIT || data::RecordingActive()) return 0;
    std::string path;
    if (!chooseFile("korvant-recording.txt", "*.txt", "Record the serial line", &path)) return 0;
    std::string error;
    if (!data::StartRecording(path, &error)) {
        ShowStatusText(("Recording not started: " + path + ": " + error).c_str());
        return 0;
    }
    ShowStatusText(("Recording the line to " + path).c_str());
    showRecordingState("Recording to " + baseName(path));
    showButtons();
    return 0;
}

int CC_BTNRecStop(int, int, int event, void*, int, int) {
    if (event != EVENT_COMMIT || !data::RecordingActive()) return 0;
    std::string error;
    const std::string path = data::RecordingPath();
    if (!data::StopRecording(&error)) {
        recordingRefused(error);
        return 0;
    }
    ShowStatusText(("Recording closed: " + path).c_str());
    showRecordingState("Recording " + baseName(path) + " closed");
    showButtons();
    return 0;
}

void RegisterDataCallbacks() {
    RegisterCtrlCallback("CC_NEDITWindow", CC_NEDITWindow);
    RegisterCtrlCallback("CC_BTNStatReset", CC_BTNStatReset);
    RegisterCtrlCallback("CC_BTNLogStart", CC_BTNLogStart);
    RegisterCtrlCallback("CC_BTNLogStop", CC_BTNLogStop);
    RegisterCtrlCallback("CC_BTNSaveVideoLine", CC_BTNSaveVideoLine);
    RegisterCtrlCallback("CC_BTNRecStart", CC_BTNRecStart);
    RegisterCtrlCallback("CC_BTNRecStop", CC_BTNRecStop);
}
