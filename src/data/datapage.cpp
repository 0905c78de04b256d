/*
 * Takes in each live frame of the sensor and turns it into statistics, control limits, rule
 * checks, alarms, piece results and log rows, and shows them on the data page. The state sits in
 * one Page object that the callbacks, the timers and the frame hook share. A frame enters through
 * onLiveFrame, which updates the statistics, judges the value, feeds the piece in progress, writes
 * a log row if a log is open and then asks for a delayed refresh. Drawing is thus kept apart from
 * the frame rate. InitDataPage needs pData to be the loaded panel, and ResetDataState takes the
 * hooks away again before it clears anything.
 */
#include "data/datapage.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <deque>
#include <filesystem>
#include <map>
#include <sys/statvfs.h>
#include <vector>

#include "com232/identify.h"
#include "com232/livedata.h"
#include "com232/param_memory.h"
#include "com232/profile.h"
#include "com232/record.h"
#include "common/events.h"
#include "common/state.h"
#include "data/journal.h"
#include "data/logformat.h"
#include "data/recorder.h"
#include "data/spc.h"
#include "korvant_version.h"
#include "panel_ids.h"
#include "platform/desktop_notify.h"
#include "platform/graph_plot.h"
#include "platform/graph_read.h"
#include "platform/linefile.h"
#include "platform/runtime.h"
#include "platform/settings.h"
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

constexpr int kCurveColor = MakeColor(192, 64, 0);
// Gives 80 equal steps, with a point on each edge of the plotted range.
constexpr int kCurvePoints = 81;
constexpr int kValueColor = MakeColor(48, 112, 192);
constexpr int kCentreColor = MakeColor(0, 128, 0);
constexpr int kControlLimitColor = MakeColor(204, 0, 0);
constexpr int kMarkColor = MakeColor(204, 0, 0);
// The control chart shows at most the newest this many values of the window.
constexpr std::size_t kChartPoints = 2000;
constexpr std::size_t kJournalLinesShown = 16;
constexpr std::size_t kPiecesShown = 7;
// Bounds the memory a long run takes; the totals in Page go on counting after old results have
// been dropped.
constexpr std::size_t kPiecesKept = 200;

enum View { kViewStatistics = 0, kViewControlChart = 1, kViewRules = 2, kViewJournal = 3 };
// Position k holds the check box of rule k + 1. readRuleChoice and restoreChoice both rely on this
// order.
constexpr int kRuleControls[data::kRuleCount] = {DATA_CheckRule1, DATA_CheckRule2, DATA_CheckRule3,
                                                 DATA_CheckRule4, DATA_CheckRule5, DATA_CheckRule6,
                                                 DATA_CheckRule7, DATA_CheckRule8};

// The control ids of one statistics column, so that showPart can fill the window's and the run's
// column with the same code. Both tables below are filled by position: a field added or moved here
// must be added or moved in each of them.
struct Cells {
    int count, mean, meanUm, sd, sdUm, min, minUm, max, maxUm, range, rangeUm, pp, ppk, cp, cpk,
        out;
};
constexpr Cells kWindowCells = {
    DATA_TEXTWinCount, DATA_TEXTWinMean,  DATA_TEXTWinMeanUm,  DATA_TEXTWinSd,
    DATA_TEXTWinSdUm,  DATA_TEXTWinMin,   DATA_TEXTWinMinUm,   DATA_TEXTWinMax,
    DATA_TEXTWinMaxUm, DATA_TEXTWinRange, DATA_TEXTWinRangeUm, DATA_TEXTWinPp,
    DATA_TEXTWinPpk,   DATA_TEXTWinCp,    DATA_TEXTWinCpk,     DATA_TEXTWinOut};
constexpr Cells kRunCells = {
    DATA_TEXTRunCount, DATA_TEXTRunMean,  DATA_TEXTRunMeanUm,  DATA_TEXTRunSd,
    DATA_TEXTRunSdUm,  DATA_TEXTRunMin,   DATA_TEXTRunMinUm,   DATA_TEXTRunMax,
    DATA_TEXTRunMaxUm, DATA_TEXTRunRange, DATA_TEXTRunRangeUm, DATA_TEXTRunPp,
    DATA_TEXTRunPpk,   DATA_TEXTRunCp,    DATA_TEXTRunCpk,     DATA_TEXTRunOut};

// One measurement log, which may span several files. The path, rows, headerLines and day belong to
// the file written now and are renewed at a rotation, while first, start, startUtc and rowsTotal
// run on through the whole log. Whether a log is running is read from file.isOpen(); there is no
// separate flag.
struct Log {
    platform::LineFile file;
    std::string path;     // the file written now
    std::string first;    // the file the log started in; rotated names are made from it
    std::string previous; // the file it continues after a rotation; empty for the first
    double start = 0;
    std::int64_t startUtc = 0;
    std::uint64_t headerLines = 0;
    std::uint64_t rows = 0;      // rows of the file written now
    std::uint64_t rowsTotal = 0; // over every file of the log
    int files = 1;
    int day = -1; // local day of the year of the file's start, for daily rotation
    int flushTimer = 0;
    LogPolicy policy;
};

// A violation marked on the chart: the point that completed it.
struct Mark {
    // Equals Page::frames at the time of the violation, which is also the x position of the point
    // on the control chart.
    std::uint64_t seq;
    double value;
    // Bit mask made with data::RuleBit; one point can complete several rules at once.
    unsigned rules;
};

// The result of one finished piece: when it ended, the summary of its values, and whether every
// frame of it was within tolerance.
struct PieceResult {
    std::int64_t utcMs;
    data::Summary s;
    bool ok;
};

// Everything the page remembers between frames. A field added here also needs its start value set
// again in ResetDataState, which resets the members one by one.
struct Page {
    data::MeasurementStats stats;
    Log log;
    int refreshTimer = 0;
    // So far in the past that scheduleRefresh works out a delay of 0 for the first frame.
    double lastRefresh = -1e300;
    std::map<int, std::string> shown; // texts on the page, to write only what changed
    int view = kViewStatistics;

    // Control chart and rules.
    std::uint64_t frames = 0; // values since start-up or Reset; the chart's x
    bool frozen = false;
    data::ControlLimits frozenLimits;
    std::string frozenAt;
    data::RuleChecker rules;
    std::deque<Mark> marks;

    // Tolerance and the latched alarm.
    int lastIn = -1; // -1 before the first frame
    bool alarmRaised = false;
    std::string alarmText;
    // Alarms raised since the one on display; shown as a suffix, so three further alarms read
    // "+3".
    int alarmsMore = 0;
    bool alarmOnRule = false;
    bool alarmSound = false;

    // Journal.
    data::Journal journal;
    bool journalDirty = true;
    std::string journalFailure;

    // Pieces.
    bool piecesOn = false;
    int pieceFrames = 5;
    // The values of the piece now in front of the sensor. An empty piece means that no object is
    // being followed.
    data::RunStats piece;
    bool pieceAllIn = true;
    std::deque<PieceResult> pieces;
    std::uint64_t piecesTotal = 0, piecesOk = 0;
    bool piecesDirty = true;
};

// The object is built at the first call, so the functions can be used before a panel exists, for
// example to open the journal or start a log.
Page& page() {
    static Page p;
    return p;
}

std::string baseName(const std::string& path) {
    return std::filesystem::path(path).filename().string();
}

// Writes a text to the control only if it differs from the last one written. The cache is not read
// back from the panel, so a control handled here must not be written by other means, or a later
// text could be taken for unchanged and skipped.
void setText(int control, const std::string& text) {
    auto& shown = page().shown;
    const auto it = shown.find(control);
    if (it != shown.end() && it->second == text) return;
    shown[control] = text;
    SetCtrlVal(pData, control, text.c_str());
}

// Means are given with two decimals and deviations with three, while minimum, maximum and range go
// through FormatValue. Unchanged cells cost just a comparison, since each one goes through
// setText.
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
    setText(c.pp, FormatStat(p.capability.pp, 2));
    setText(c.ppk, FormatStat(p.capability.ppk, 2));
    setText(c.cp, FormatStat(p.capability.cp, 2));
    setText(c.cpk, FormatStat(p.capability.cpk, 2));
    setText(c.out, data::FormatShare(p.outShare));
}

// Draws the window's distribution with the tolerance limits, the setpoint and a normal curve. The
// old plots are deleted before the empty check, so an empty window leaves an empty graph and not
// the last picture.
void drawHistogram() {
    const data::MeasurementStats& stats = page().stats;
    const data::WindowStats& w = stats.windowValues();
    DeleteGraphPlot(pData, DATA_GRAPHHistogram, VAL_ALL_PLOTS, VAL_DELAYED_DRAW);
    const std::size_t n = w.count();
    if (n == 0) return;
    const data::Summary s = w.summary();
    double lo = s.min, hi = s.max;
    // The range is widened to take in both limits, so they stay visible even when all values lie
    // close together.
    if (stats.haveBand()) {
        lo = std::min(lo, stats.lower());
        hi = std::max(hi, stats.upper());
    }
    // Whole-number bins: the sensor's values are whole numbers, each sits in a bar's middle.
    const double width = std::max(1.0, std::ceil((hi - lo + 1) / kHistogramBins));
    // With values and limits from 100 to 150, 51 numbers over 40 bins give 1.275, rounded up to a
    // width of 2. That makes 26 bars, the first one from 99.5 to 101.5 holding 100 and 101.
    const int bins = std::max(1, static_cast<int>(std::ceil((hi - lo + 1) / width)));
    std::vector<std::size_t> counts(static_cast<std::size_t>(bins), 0);
    for (std::size_t i = 0; i < n; ++i) {
        const int b = static_cast<int>(std::floor((w.value(i) - lo) / width));
        // The clamp keeps the index inside the vector should rounding put a value at the very edge
        // one bin too far.
        ++counts[static_cast<std::size_t>(std::clamp(b, 0, bins - 1))];
    }
    // A single value or a constant window has no spread. The curve is then left out, as its
    // formula divides by the deviation.
    const bool curve = s.sd > 0 && std::isfinite(s.sd);
    // The normal curve of the window's mean and overall deviation, scaled to the bars.
    const double scale =
        curve ? static_cast<double>(n) * width / (s.sd * std::sqrt(2.0 * M_PI)) : 0;
    // The curve's peak equals scale, which is 0 without a curve. For 1000 values, width 1 and
    // deviation 2 it is about 199.5, so the axis reaches at least 219 and the peak is not cut off.
    const double top =
        std::max(static_cast<double>(*std::max_element(counts.begin(), counts.end())), scale) * 1.1;
    // Leaves one empty bar width on each side. In the example of 100 to 150 the axis runs from
    // 97.5 to 153.5.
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
        // The setpoint is recovered as the middle of the band, and its bar is half as wide as
        // those of the limits.
        const double sp = (stats.lower() + stats.upper()) / 2;
        PlotRectangle(pData, DATA_GRAPHHistogram, sp - line / 2, 0.0, sp + line / 2,
                      std::max(1.0, top), kSetpointColor, kSetpointColor);
    }
    if (curve) {
        std::vector<double> cx(kCurvePoints), cy(kCurvePoints);
        for (int i = 0; i < kCurvePoints; ++i) {
            const double x = left + (right - left) * i / (kCurvePoints - 1);
            const double z = (x - s.mean) / s.sd;
            cx[static_cast<std::size_t>(i)] = x;
            cy[static_cast<std::size_t>(i)] = scale * std::exp(-0.5 * z * z);
        }
        PlotXYValues(pData, DATA_GRAPHHistogram, cx.data(), cy.data(), kCurvePoints, kCurveColor);
    }
}

// ---- control chart -------------------------------------------------------------------------

data::ControlLimits limitsInForce() {
    const Page& p = page();
    return p.frozen ? p.frozenLimits : data::LimitsOf(p.stats.windowValues().summary());
}

// Draws one horizontal line across the chart. A limit that is not finite is left out, since it has
// no place on the axis.
void flatLine(int control, double x0, double x1, double y, int color) {
    if (!std::isfinite(y)) return;
    const double x[2] = {x0, x1}, v[2] = {y, y};
    PlotXYValues(pData, control, x, v, 2, color);
}

// Draws the newest values of the window and, below them, the moving range between neighbours, both
// on the same x axis. Positions come from Page::frames, which therefore has to be counted and
// reset together with the window's statistics.
void drawControlChart() {
    const Page& p = page();
    const data::WindowStats& w = p.stats.windowValues();
    DeleteGraphPlot(pData, DATA_GRAPHControlChart, VAL_ALL_PLOTS, VAL_DELAYED_DRAW);
    DeleteGraphPlot(pData, DATA_GRAPHMovingRange, VAL_ALL_PLOTS, VAL_DELAYED_DRAW);
    const std::size_t n = std::min(w.count(), kChartPoints);
    if (n == 0) return;
    // With 5000 values in the window after 7000 frames, n is 2000, skip is 3000 and first is 5001,
    // so the points carry the numbers 5001 to 7000.
    const std::size_t skip = w.count() - n;
    const std::uint64_t first = p.frames - n + 1; // seq of the oldest value shown
    std::vector<double> x(n), v(n), mx, mr;
    double lo = w.value(skip), hi = lo, mrHi = 0;
    for (std::size_t i = 0; i < n; ++i) {
        x[i] = static_cast<double>(first + i);
        v[i] = w.value(skip + i);
        lo = std::min(lo, v[i]);
        hi = std::max(hi, v[i]);
        // A range needs two values, so this series is one shorter than the other and each range
        // stands at the x of its later value.
        if (i > 0) {
            mx.push_back(x[i]);
            mr.push_back(std::fabs(v[i] - v[i - 1]));
            mrHi = std::max(mrHi, mr.back());
        }
    }
    const data::ControlLimits l = limitsInForce();
    // The limits are included in the axis ranges before scaling, so their lines remain in view
    // when the values keep well inside them.
    if (l.valid()) {
        lo = std::min(lo, l.lcl);
        hi = std::max(hi, l.ucl);
        mrHi = std::max(mrHi, l.mrUcl);
    }
    const double x0 = x.front() - 0.5, x1 = x.back() + 0.5;
    // At least 1, so that a constant series still gets an axis with some height.
    const double pad = std::max(1.0, (hi - lo) * 0.05);
    SetAxisScalingMode(pData, DATA_GRAPHControlChart, VAL_XAXIS, VAL_MANUAL, x0, x1);
    SetAxisScalingMode(pData, DATA_GRAPHControlChart, VAL_LEFT_YAXIS, VAL_MANUAL, lo - pad,
                       hi + pad);
    SetAxisScalingMode(pData, DATA_GRAPHMovingRange, VAL_XAXIS, VAL_MANUAL, x0, x1);
    SetAxisScalingMode(pData, DATA_GRAPHMovingRange, VAL_LEFT_YAXIS, VAL_MANUAL, 0.0,
                       std::max(1.0, mrHi * 1.1));
    PlotXYValues(pData, DATA_GRAPHControlChart, x.data(), v.data(), static_cast<int>(n),
                 kValueColor);
    if (l.valid()) {
        flatLine(DATA_GRAPHControlChart, x0, x1, l.cl, kCentreColor);
        flatLine(DATA_GRAPHControlChart, x0, x1, l.ucl, kControlLimitColor);
        flatLine(DATA_GRAPHControlChart, x0, x1, l.lcl, kControlLimitColor);
    }
    // Each violation as a small square around the point that completed it.
    const double dx = (x1 - x0) / 120.0, dy = (hi - lo + 2 * pad) / 40.0;
    for (const Mark& m : p.marks) {
        // Old marks are removed in judgeFrame when a further rule fires, and the window may hold
        // fewer values than that pruning assumes. Marks to the left of the first point shown can
        // therefore still be in the list.
        if (m.seq < first) continue;
        const double mxv = static_cast<double>(m.seq);
        PlotRectangle(pData, DATA_GRAPHControlChart, mxv - dx, m.value - dy, mxv + dx, m.value + dy,
                      kMarkColor, kMarkColor);
    }
    if (!mr.empty())
        PlotXYValues(pData, DATA_GRAPHMovingRange, mx.data(), mr.data(),
                     static_cast<int>(mr.size()), kValueColor);
    if (l.valid()) {
        flatLine(DATA_GRAPHMovingRange, x0, x1, l.mrBar, kCentreColor);
        flatLine(DATA_GRAPHMovingRange, x0, x1, l.mrUcl, kControlLimitColor);
    }
}

// Shows the limits in force and dims whichever of the freeze and release buttons has nothing to do
// in the present state.
void showLimits() {
    const data::ControlLimits l = limitsInForce();
    setText(DATA_TEXTCL, data::FormatStat(l.cl, 2));
    setText(DATA_TEXTUCL, data::FormatStat(l.ucl, 2));
    setText(DATA_TEXTLCL, data::FormatStat(l.lcl, 2));
    setText(DATA_TEXTMRBar, data::FormatStat(l.mrBar, 2));
    setText(DATA_TEXTMRUCL, data::FormatStat(l.mrUcl, 2));
    const Page& p = page();
    setText(DATA_TEXTLimitsState,
            p.frozen ? "Limits frozen at " + p.frozenAt : std::string("Limits follow the window"));
    SetCtrlAttribute(pData, DATA_BTNFreezeLimits, ATTR_DIMMED, p.frozen ? 1 : 0);
    SetCtrlAttribute(pData, DATA_BTNReleaseLimits, ATTR_DIMMED, p.frozen ? 0 : 1);
}

// ---- journal and alarm ---------------------------------------------------------------------

std::string nowUtc() {
    return data::FormatUtc(data::UtcNowMs());
}

// Names the journal's file and, while writing fails, adds the number of entries not written and
// the last error.
void showJournalFile() {
    const Page& p = page();
    std::string text = p.journal.isOpen() ? "Journal: appended to " + p.journal.path()
                                          : std::string("Journal: on this page only");
    if (!p.journalFailure.empty())
        text += "; " + std::to_string(p.journal.unwritten()) +
                " entries not written: " + p.journalFailure;
    setText(DATA_TEXTJournalFile, text);
}

// Returns the entry's time.
std::int64_t journal(const std::string& kind, const std::string& value, const std::string& detail) {
    // Adds one entry with the current time and marks the journal text for redrawing at the next
    // refresh. The returned time is the entry's own, which lets an alarm on display carry the same
    // second as its journal line.
    Page& p = page();
    data::JournalEntry e{data::UtcNowMs(), kind, value, detail};
    std::string error;
    if (!p.journal.add(e, &error)) {
        // Shown, not swallowed: the status line once per failure kind, the page always.
        if (p.journalFailure != error)
            ShowStatusText(("Journal not written: " + p.journal.path() + ": " + error).c_str());
        p.journalFailure = error;
        // An entry can come before the panel is loaded or after it is gone; pData is 0 then and no
        // control may be written.
        if (pData > 0) showJournalFile();
    } else if (!p.journalFailure.empty() && p.journal.isOpen()) {
        p.journalFailure.clear();
        if (pData > 0) showJournalFile();
    }
    p.journalDirty = true;
    return e.utcMs;
}

// Joins the newest entries, oldest first, one per line. With 20 entries and 16 shown, the loop
// starts at index 4.
void showJournal() {
    Page& p = page();
    if (!p.journalDirty) return;
    p.journalDirty = false;
    const auto& recent = p.journal.recent();
    std::string text;
    const std::size_t from =
        recent.size() > kJournalLinesShown ? recent.size() - kJournalLinesShown : 0;
    for (std::size_t i = from; i < recent.size(); ++i) {
        const auto& e = recent[i];
        // The time of day is enough on the page; the file has the date.
        std::string line = data::FormatUtc(e.utcMs).substr(11, 8) + " " + e.kind;
        if (!e.value.empty()) line += " " + e.value;
        if (!e.detail.empty()) line += " " + e.detail;
        if (!text.empty()) text += '\n';
        text += line;
    }
    setText(DATA_TEXTJournal, text);
}

// Shows or hides the alarm text and its acknowledge button. These are controls of the main panel,
// reached through pHandle, so they appear whether or not the data page is in view.
void showAlarm() {
    const Page& p = page();
    if (pHandle <= 0) return;
    std::string text = p.alarmText;
    if (p.alarmsMore > 0) text += " +" + std::to_string(p.alarmsMore);
    SetCtrlVal(pHandle, PANEL_TEXTAlarm, p.alarmRaised ? text.c_str() : "");
    SetCtrlAttribute(pHandle, PANEL_TEXTAlarm, ATTR_VISIBLE, p.alarmRaised ? 1 : 0);
    SetCtrlAttribute(pHandle, PANEL_BTNAlarmAck, ATTR_VISIBLE, p.alarmRaised ? 1 : 0);
}

// Latches the first alarm and merely counts those that follow. Its text stays until CC_BTNAlarmAck
// clears it, even if the value has long been back in tolerance.
void raiseAlarm(const std::string& what, std::int64_t utcMs) {
    Page& p = page();
    if (p.alarmRaised) {
        ++p.alarmsMore; // the first stays shown until acknowledged
    } else {
        p.alarmRaised = true;
        p.alarmsMore = 0;
        // The time of day keeps it to two lines; the journal has the date.
        p.alarmText = "ALARM " + data::FormatUtc(utcMs).substr(11, 8) + " UTC: " + what;
    }
    showAlarm();
    // One desktop message per latched alarm. Later alarms are added to the count without a
    // message, so a run of them does not flood the desktop; the bell, if chosen, rings for each
    // one.
    if (!p.alarmsMore) platform::NotifyDesktop("KORVANT-Scope alarm", what);
    if (p.alarmSound) platform::RingBell();
}

// ---- pieces ---------------------------------------------------------------------------------

void showPieces() {
    Page& p = page();
    if (!p.piecesDirty) return;
    p.piecesDirty = false;
    std::string text;
    if (p.piecesTotal > 0)
        text = std::to_string(p.piecesTotal) + " pieces, " + std::to_string(p.piecesOk) + " OK, " +
               std::to_string(p.piecesTotal - p.piecesOk) + " NOK";
    const std::size_t from = p.pieces.size() > kPiecesShown ? p.pieces.size() - kPiecesShown : 0;
    for (std::size_t i = from; i < p.pieces.size(); ++i) {
        const PieceResult& r = p.pieces[i];
        char line[160];
        std::snprintf(line, sizeof line, "%s n=%zu %s %s..%s r=%s %s",
                      data::FormatUtc(r.utcMs).substr(11, 8).c_str(), r.s.count,
                      data::FormatStat(r.s.mean, 2).c_str(), data::FormatValue(r.s.min).c_str(),
                      data::FormatValue(r.s.max).c_str(), data::FormatValue(r.s.range).c_str(),
                      r.ok ? "OK" : "NOK");
        text += '\n';
        text += line;
    }
    setText(DATA_TEXTPieces, text);
}

// Closes the piece in progress. One with fewer than pieceFrames frames is dropped without a
// result: at a setting of 5, a passage of 4 frames changes no total and writes no journal entry.
void endPiece() {
    Page& p = page();
    const data::Summary s = p.piece.summary();
    const bool counts = static_cast<int>(s.count) >= p.pieceFrames;
    if (counts) {
        PieceResult r{data::UtcNowMs(), s, p.pieceAllIn};
        p.pieces.push_back(r);
        while (p.pieces.size() > kPiecesKept) p.pieces.pop_front();
        ++p.piecesTotal;
        if (r.ok) ++p.piecesOk;
        p.piecesDirty = true;
        char detail[200];
        std::snprintf(detail, sizeof detail, "n=%zu mean=%s min=%s max=%s range=%s", s.count,
                      data::FormatStat(s.mean, 2).c_str(), data::FormatValue(s.min).c_str(),
                      data::FormatValue(s.max).c_str(), data::FormatValue(s.range).c_str());
        journal("part", r.ok ? "OK" : "NOK", detail);
    }
    // Done for dropped pieces too; otherwise their values would be counted into the next piece.
    p.piece.clear();
    p.pieceAllIn = true;
}

// Splits the stream of frames into pieces. Frames with an object are collected, and the first
// frame without one ends the piece. While an object stays in view the piece remains open, and
// further empty frames do nothing.
void takePieceFrame(const data::Sample& s, bool objectSeen) {
    Page& p = page();
    if (!p.piecesOn) return;
    if (objectSeen) {
        p.piece.add(s.value);
        // One frame outside the band makes the whole piece NOK, whatever its mean is.
        if (!data::InTolerance(s)) p.pieceAllIn = false;
    } else if (p.piece.summary().count > 0) {
        endPiece();
    }
}

// ---- each frame ----------------------------------------------------------------------------

std::string bandText(const data::Sample& s) {
    return "band " + data::FormatValue(s.lower) + ".." + data::FormatValue(s.upper);
}

// Checks one value against the tolerance band and the control rules. It runs after the value has
// joined the statistics, so limits that follow the window already take this value into account.
void judgeFrame(const data::Sample& s) {
    Page& p = page();
    ++p.frames;
    const bool in = data::InTolerance(s);
    // Acts on a change, not on every bad frame. For the sequence in, out, out, in there is one
    // leave entry with an alarm at the second frame and one enter entry at the fourth. The start
    // value of -1 lets a first frame that is out raise the alarm, while a first frame that is in
    // writes nothing.
    if (!in && p.lastIn != 0) {
        const std::string value = data::FormatValue(s.value);
        const std::int64_t at = journal("tolerance-leave", value, bandText(s));
        raiseAlarm("out of tolerance: " + value + " (" + bandText(s) + ")", at);
    } else if (in && p.lastIn == 0) {
        journal("tolerance-enter", data::FormatValue(s.value), bandText(s));
    }
    p.lastIn = in ? 1 : 0;

    // Held in a variable so that the rule check and the journal text below use the same limits.
    const data::ControlLimits l = limitsInForce();
    const unsigned fired = p.rules.add(s.value, l);
    if (fired) {
        // Formatted only for an event: most frames fire nothing.
        const std::string value = data::FormatValue(s.value);
        p.marks.push_back({p.frames, s.value, fired});
        // At frame 2500 this is 500, which leaves the marks 501 to 2500, as many frames as the
        // chart can show.
        const std::uint64_t oldest = p.frames > kChartPoints ? p.frames - kChartPoints : 0;
        while (!p.marks.empty() && p.marks.front().seq <= oldest) p.marks.pop_front();
        // Each rule completed by this point gets its own journal entry, and its own alarm if rule
        // alarms are switched on.
        for (int rule = 1; rule <= data::kRuleCount; ++rule) {
            if (!(fired & data::RuleBit(rule))) continue;
            char detail[160];
            std::snprintf(detail, sizeof detail, "%s (CL %s, sigma %s)", data::RuleText(rule),
                          data::FormatStat(l.cl, 2).c_str(),
                          data::FormatStat(l.sigma(), 3).c_str());
            const std::int64_t at = journal("rule-" + std::to_string(rule), value, detail);
            if (p.alarmOnRule)
                raiseAlarm("rule " + std::to_string(rule) + ", " + data::RuleText(rule) + ": " +
                               value,
                           at);
        }
    }
}

// Makes the controls of the chosen view visible and hides the others.
void showView() {
    const int v = page().view;
    SetCtrlAttribute(pData, DATA_CTRLStatistics, ATTR_VISIBLE, v == kViewStatistics);
    SetCtrlAttribute(pData, DATA_GRAPHHistogram, ATTR_VISIBLE, v == kViewStatistics);
    SetCtrlAttribute(pData, DATA_CTRLControlChart, ATTR_VISIBLE, v == kViewControlChart);
    SetCtrlAttribute(pData, DATA_CTRLRules, ATTR_VISIBLE, v == kViewRules);
    SetCtrlAttribute(pData, DATA_CTRLJournal, ATTR_VISIBLE, v == kViewJournal);
}

void showLogState(const std::string& text) {
    setText(DATA_TEXTLogFile, text);
}

// Derives the button states from the log and the recorder themselves, so it has to be called after
// each start, stop or failure of either.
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
    // Taken before the drawing, so the time spent drawing counts towards the interval and does not
    // lengthen it.
    p.lastRefresh = Timer();
    showPart(kWindowCells, p.stats.windowPart());
    showPart(kRunCells, p.stats.runPart());
    drawHistogram();
    showLimits();
    // The control chart costs most; it is drawn while it is shown.
    if (p.view == kViewControlChart) drawControlChart();
    showJournal();
    showPieces();
    if (p.log.file.isOpen())
        showLogState("Logging to " + baseName(p.log.path) + ": " + std::to_string(p.log.rows) +
                     " rows");
}

// At most one refresh per interval, and one that follows the last frame of a burst.
void scheduleRefresh() {
    Page& p = page();
    // A refresh already waiting will also show this frame's values, since it reads the page when
    // it fires. With 0.1 s of the interval left, frames arriving in that time share a single
    // redraw.
    if (TimerActive(p.refreshTimer)) return;
    const double delay = std::max(0.0, p.lastRefresh + kDataRefreshInterval - Timer());
    p.refreshTimer = StartSingleShot(delay, [] {
        // Cleared before refreshing, as this single-shot timer has now fired and its id must not
        // be taken for a waiting one.
        page().refreshTimer = 0;
        refresh();
    });
}

// ---- the log ----------------------------------------------------------------------------

// Free bytes for an unprivileged writer on the file system of `path`; -1 when unknown.
long long freeBytes(const std::string& path) {
    struct statvfs v {};
    std::filesystem::path dir = std::filesystem::path(path).parent_path();
    // A bare file name has an empty parent path, which statvfs would reject; it means the current
    // directory.
    if (dir.empty()) dir = ".";
    if (statvfs(dir.c_str(), &v) != 0) return -1;
    // Nothing can be written there at all: the open says why, better than a space figure.
    if (v.f_flag & ST_RDONLY) return -1;
    return static_cast<long long>(v.f_bavail) * static_cast<long long>(v.f_frsize);
}

// Uses a larger unit only when the size divides evenly, so no digit is lost: 1048576 becomes "1M"
// and 1572864 becomes "1536K", but 1500 stays "1500".
std::string sizeText(std::uint64_t bytes) {
    const char* units[] = {"", "K", "M", "G"};
    int u = 0;
    while (u < 3 && bytes >= 1024 && bytes % 1024 == 0) {
        bytes /= 1024;
        ++u;
    }
    return std::to_string(bytes) + units[u];
}

bool lowOnSpace(const Log& log, std::string* why) {
    const long long free = freeBytes(log.path);
    // An unknown amount of free space does not stop the log; a real shortage then shows up as a
    // write error. The sign is tested first, because -1 turned unsigned would be a huge number.
    if (free < 0 || static_cast<unsigned long long>(free) >= log.policy.minFree) return false;
    *why = "less than " + sizeText(log.policy.minFree) + " free on its disk";
    return true;
}

std::uint64_t rowsOnDisk(const Log& log) {
    // Works from the file's own line count, since log.rows rises as soon as a row is appended and
    // still waits to be flushed. The comparison keeps the unsigned subtraction from wrapping when
    // the count does not exceed the header.
    return log.file.lines() > log.headerLines ? log.file.lines() - log.headerLines : 0;
}

// Stops the periodic flush and leaves the file alone. Callers that close a log do this first, so
// the timer cannot fire on a closed file.
void endLog() {
    Log& log = page().log;
    StopTimer(log.flushTimer);
    log.flushTimer = 0;
}

// The common end of a log that could not go on: it stops the timer, gives the reason and the rows
// kept in the status line, on the page and in the journal, and sets the buttons anew.
void logRefused(const std::string& reason) {
    Log& log = page().log;
    endLog();
    const std::string kept = std::to_string(rowsOnDisk(log)) + " rows kept";
    ShowStatusText(("Logging stopped: " + log.path + ": " + reason + " (" + kept + ")").c_str());
    showLogState("Log " + baseName(log.path) + " stopped: " + reason + "; " + kept);
    journal("log-stopped", std::to_string(rowsOnDisk(log)), log.path + ": " + reason);
    showButtons();
}

// Called by the timer and, when much is waiting, by logFrame. Either way a failure ends the log
// here, so a caller has to expect the log to be closed afterwards.
void flushLog() {
    Log& log = page().log;
    std::string error;
    if (!log.file.flush(&error)) {
        logRefused(error);
        return;
    }
    // Stopped in time, with every row so far whole, before the disk is full.
    std::string why;
    if (lowOnSpace(log, &why)) {
        log.file.close(&error);
        logRefused(why);
    }
}

// Builds the comment lines that describe the program, the sensor and both parameter sets, followed
// by the column titles. It reads startUtc and previous from the log, so both must be set before
// the file is opened.
std::string logHeader() {
    std::string h = "# KORVANT-Scope measurement log\n";
    h += data::CommentLine("started", data::FormatUtc(page().log.startUtc));
    if (!page().log.previous.empty()) h += data::CommentLine("continues", page().log.previous);
    h += data::CommentLine("program", std::string(szSoftName.data()) + " " + korvant::kVersion);
    h += data::CommentLine("firmware", szVersion[0] ? szVersion.data() : "unknown");
    const auto& ports = platform::ComPortList();
    // com counts from 1 while the list counts from 0. A number outside the list leaves the port
    // line out.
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
    h += data::CommentLine("parameter set 1", ParamSetText(parameter, 0, CalSlopeScale()));
    h += data::CommentLine("parameter set 2", ParamSetText(parameter, 1, CalSlopeScale()));
    h += data::LogColumns();
    return h;
}

int localDay(std::int64_t utcMs) {
    const std::time_t t = static_cast<std::time_t>(utcMs / 1000);
    std::tm tm{};
    localtime_r(&t, &tm);
    // Joins year and day into one number, so the same day of two years differs: 3 January 2027
    // gives 2027002.
    return (tm.tm_year + 1900) * 1000 + tm.tm_yday;
}

// STEM-YYYYmmddTHHMMSS.mmmZ.EXT beside the first file, a name not taken yet.
std::string rotatedName(const std::string& first, std::int64_t utcMs) {
    const std::filesystem::path p(first);
    // If a name is taken, the next millisecond is tried. From "log.csv" the time in the example
    // below makes "log-20270103T184512.123Z.csv", and "log-20270103T184512.124Z.csv" if that one
    // exists.
    for (std::int64_t ms = utcMs;; ++ms) {
        std::string stamp = data::FormatUtc(ms); // 2027-01-03T18:45:12.123Z
        std::string compact;
        for (char c : stamp)
            if (c != '-' && c != ':') compact += c;
        std::filesystem::path name =
            p.parent_path() / (p.stem().string() + "-" + compact + p.extension().string());
        std::error_code ec;
        if (!std::filesystem::exists(name, ec)) return name.string();
    }
}

// Opens the log's file with its header; false with the reason, nothing left open.
bool openLogFile(Log& log, const std::string& path, std::string* error) {
    if (!log.file.open(path, error)) return false;
    log.path = path;
    log.rows = 0;
    log.day = localDay(data::UtcNowMs());
    log.file.append(logHeader());
    // The header is written out at once, so an unwritable file is noticed before the first row. It
    // also lets the line count taken next stand for the header alone.
    if (!log.file.flush(error)) return false;
    log.headerLines = log.file.lines();
    return true;
}

// Goes on in a new file: every row so far is in the old one, the next goes to the new.
bool rotateLog(std::int64_t utcMs) {
    Log& log = page().log;
    std::string error;
    const std::string old = log.path;
    // The old file is closed before anything of the log is changed, so an error here is still
    // reported under the old file's name.
    if (!log.file.close(&error)) {
        logRefused(error);
        return false;
    }
    const std::string next = rotatedName(log.first, utcMs);
    // Set before openLogFile, because the new header names the file it continues.
    log.previous = std::filesystem::path(old).filename().string();
    if (!openLogFile(log, next, &error)) {
        // openLogFile may have failed before it stored the path; the message has to name the new
        // file, not the complete old one.
        log.path = next;
        logRefused(error);
        return false;
    }
    ++log.files;
    journal("log-file", std::to_string(log.rowsTotal), "continued in " + next + " after " + old);
    return true;
}

void logFrame(const data::Sample& sample) {
    Log& log = page().log;
    data::LogRow r;
    r.seconds = Timer() - log.start;
    // Derived from the elapsed time and not from a second clock reading, so both time columns of a
    // row agree: 1.2346 s after the start becomes the start time plus 1235 ms.
    r.utcMs = log.startUtc + static_cast<std::int64_t>(std::llround(r.seconds * 1000.0));
    r.value = Mvalue;
    // Converted to a signed number in the same way as in onLiveFrame, so the log and the
    // statistics hold the same value.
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
    // Counts the bytes written, those still waiting and this line. At a limit of 1000 with 700
    // written and 250 waiting, a line of 50 still fits and one of 60 starts a new file. Asking for
    // at least one row keeps a limit smaller than the header from rotating again and again without
    // storing anything.
    const bool bySize =
        log.policy.rotateBytes > 0 && log.rows > 0 &&
        log.file.written() + log.file.pending() + line.size() > log.policy.rotateBytes;
    const bool byDay = log.policy.daily && localDay(r.utcMs) != log.day;
    // Comes before the append, so the row that crosses the limit or the day opens the new file. If
    // the rotation fails the log has ended and this row is not stored.
    if ((bySize || byDay) && !rotateLog(r.utcMs)) return;
    log.file.append(line);
    ++log.rows;
    ++log.rowsTotal;
    if (log.file.pending() >= kLogFlushBytes) flushLog();
}

// The entry point for each live frame. The band is worked out from the current parameters every
// time, so a changed setpoint counts from the next frame on: setpoint 500 with tolerance 20 gives
// 480 to 520.
void onLiveFrame() {
    const double sp = parameter.set1.setpoint, tol = parameter.set1.tolerance;
    const data::Sample s{static_cast<double>(Mvalue),
                         static_cast<double>(static_cast<std::int32_t>(umValue)), sp - tol,
                         sp + tol};
    // Must come before judgeFrame, which reads the window for its limits.
    page().stats.add(s);
    judgeFrame(s);
    // At least one edge counts as an object in view.
    takePieceFrame(s, edcnt >= 1);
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
    if (rc == VAL_DIRECTORY_SELECTED)
        ShowStatusText((std::string(title) + ": " + chosen + ": it is a folder").c_str());
    // Covers a cancelled dialog and a chosen folder; the caller's path is then left as it was.
    if (rc != VAL_EXISTING_FILE_SELECTED && rc != VAL_NEW_FILE_SELECTED) return false;
    *path = chosen;
    return true;
}

void showRecordingState(const std::string& text) {
    setText(DATA_TEXTRecFile, text);
}

// Serves as the recorder's handler for a recording that stops by itself and is also called when
// closing one fails, so both cases look the same to the user.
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

bool OpenJournal(const std::string& path, std::string* error) {
    Page& p = page();
    if (!p.journal.open(path, error)) return false;
    p.journalFailure.clear();
    if (pData > 0) showJournalFile();
    return true;
}

const data::Journal& DataJournal() {
    return page().journal;
}

data::ControlLimits DataControlLimits() {
    return limitsInForce();
}

bool DataLimitsFrozen() {
    return page().frozen;
}

void DrawDataGraphs() {
    drawHistogram();
    drawControlChart();
}

bool AlarmRaised() {
    return page().alarmRaised;
}

namespace {
// Takes all choices of the page from the controls into Page. Because it reads every control, it
// serves a change of any one of them as well as the restored settings.
void readRuleChoice() {
    Page& p = page();
    unsigned mask = 0;
    for (int k = 0; k < data::kRuleCount; ++k) {
        int on = 0;
        GetCtrlVal(pData, kRuleControls[k], &on);
        // With the boxes of rules 1 and 3 checked, the mask is RuleBit(1) combined with
        // RuleBit(3).
        if (on) mask |= data::RuleBit(k + 1);
    }
    p.rules.setRules(mask);
    int v = 0;
    GetCtrlVal(pData, DATA_CheckAlarmOnRule, &v);
    p.alarmOnRule = v != 0;
    GetCtrlVal(pData, DATA_CheckAlarmSound, &v);
    p.alarmSound = v != 0;
    GetCtrlVal(pData, DATA_CheckPieces, &v);
    const bool piecesOn = v != 0;
    // Switching pieces off discards the unfinished one. Otherwise its old values would be joined
    // to the first piece after switching on again.
    if (p.piecesOn && !piecesOn) {
        p.piece.clear();
        p.pieceAllIn = true;
    }
    p.piecesOn = piecesOn;
    GetCtrlVal(pData, DATA_NEDITPieceFrames, &v);
    p.pieceFrames = std::max(1, v);
}

void rememberChoice() {
    const Page& p = page();
    platform::SetSettingValue("data/rules", static_cast<int>(p.rules.rules()));
    platform::SetSettingValue("data/alarmOnRule", p.alarmOnRule ? 1 : 0);
    platform::SetSettingValue("data/alarmSound", p.alarmSound ? 1 : 0);
    platform::SetSettingValue("data/pieces", p.piecesOn ? 1 : 0);
    platform::SetSettingValue("data/pieceFrames", p.pieceFrames);
}

// Puts the stored choices into the controls and then reads them back through readRuleChoice, so
// page and controls cannot disagree. Without stored settings rule 1 is on, and alarms on rules,
// sound and pieces are off.
void restoreChoice() {
    const int rules = platform::SettingValue("data/rules", static_cast<int>(data::RuleBit(1)));
    for (int k = 0; k < data::kRuleCount; ++k)
        SetCtrlVal(pData, kRuleControls[k],
                   (rules & static_cast<int>(data::RuleBit(k + 1))) ? 1 : 0);
    SetCtrlVal(pData, DATA_CheckAlarmOnRule, platform::SettingValue("data/alarmOnRule", 0) ? 1 : 0);
    SetCtrlVal(pData, DATA_CheckAlarmSound, platform::SettingValue("data/alarmSound", 0) ? 1 : 0);
    SetCtrlVal(pData, DATA_CheckPieces, platform::SettingValue("data/pieces", 0) ? 1 : 0);
    const int frames = platform::SettingValue("data/pieceFrames", 5);
    // A stored number can be out of range, so it is limited before it reaches the control.
    SetCtrlVal(pData, DATA_NEDITPieceFrames, std::clamp(frames, 1, 100000));
    readRuleChoice();
}
} // namespace

// Connects the page to the frame, event and recorder hooks and brings its controls into line with
// the state. The panel must be loaded and pData set. A log or recording may be running already,
// which is why the buttons are derived from the actual state.
void InitDataPage() {
    Page& p = page();
    int window = static_cast<int>(data::WindowStats::kDefaultWindow);
    GetCtrlVal(pData, DATA_NEDITWindow, &window);
    // A negative entry would become a huge number as an unsigned size, so it is raised to 0 first.
    p.stats.setWindow(static_cast<std::size_t>(std::max(window, 0)));
    SetLiveFrameHook(onLiveFrame);
    SetEventSink([](const std::string& kind, const std::string& value, const std::string& detail) {
        journal(kind, value, detail);
    });
    data::SetRecordingStoppedHandler(recordingRefused);
    restoreChoice();
    int view = 0;
    GetCtrlVal(pData, DATA_DROPDataView, &view);
    p.view = std::clamp(view, 0, 3);
    showView();
    showJournalFile();
    showAlarm();
    showLogState("Not logging");
    showRecordingState(data::RecordingActive() ? "Recording to " + baseName(data::RecordingPath())
                                               : std::string("Not recording"));
    showButtons();
    refresh();
}

bool StartLineRecording(const std::string& path, std::string* error) {
    return data::StartRecording(path, error);
}

// Closes what is still open at the end of the program. Errors go to stderr and no control is
// written, so it does not need the panels any more.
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

// Puts the page back to its state at start-up. The hooks go first, so that no frame or event can
// reach a half-cleared page.
void ResetDataState() {
    SetLiveFrameHook(nullptr);
    SetEventSink(nullptr);
    ForgetParameterMemory();
    ResetEventCounts();
    Page& p = page();
    p.journal.close();
    p.journal.clearRecent();
    // A refresh left waiting would write to a panel that is no longer there.
    StopTimer(p.refreshTimer);
    endLog();
    std::string ignored;
    p.log.file.close(&ignored);
    p.log.path.clear();
    p.log.start = 0;
    p.log.startUtc = 0;
    p.log.headerLines = p.log.rows = p.log.rowsTotal = 0;
    p.log.first.clear();
    p.log.previous.clear();
    p.log.files = 1;
    p.log.policy = LogPolicy();
    p.stats = data::MeasurementStats();
    p.view = kViewStatistics;
    p.frames = 0;
    p.frozen = false;
    p.frozenLimits = {};
    p.frozenAt.clear();
    p.rules = data::RuleChecker();
    p.marks.clear();
    p.lastIn = -1;
    p.alarmRaised = false;
    p.alarmText.clear();
    p.alarmsMore = 0;
    p.alarmOnRule = p.alarmSound = false;
    p.journalDirty = true;
    p.journalFailure.clear();
    p.piecesOn = false;
    p.pieceFrames = 5;
    p.piece.clear();
    p.pieceAllIn = true;
    p.pieces.clear();
    p.piecesTotal = p.piecesOk = 0;
    p.piecesDirty = true;
    p.refreshTimer = 0;
    p.lastRefresh = -1e300;
    // Forgets what the old panel showed. With the cache kept, setText would skip equal texts and
    // leave the controls of a new panel unwritten.
    p.shown.clear();
    data::ResetRecordingState();
    pData = 0;
}

int CC_NEDITWindow(int, int, int event, void*, int, int) {
    if (event != EVENT_COMMIT) return 0;
    int n = 0;
    GetCtrlVal(pData, DATA_NEDITWindow, &n);
    const std::size_t inForce = page().stats.setWindow(static_cast<std::size_t>(std::max(n, 0)));
    // The window size may have been limited by setWindow; the control is then corrected to show
    // the size in force.
    if (static_cast<int>(inForce) != n)
        SetCtrlVal(pData, DATA_NEDITWindow, static_cast<int>(inForce));
    refresh();
    return 0;
}

// Restarts the statistics, the chart's numbering and the rule history together, since a chart
// position counts frames of the current statistics. Piece totals, a latched alarm and a running
// log are not touched.
int CC_BTNStatReset(int, int, int event, void*, int, int) {
    if (event != EVENT_COMMIT) return 0;
    Page& p = page();
    p.stats.reset();
    // The chart starts afresh with the statistics; frozen limits stay until released.
    p.frames = 0;
    p.rules.reset();
    p.marks.clear();
    refresh();
    ShowStatusText("Statistics reset");
    return 0;
}

void SetLogPolicy(const LogPolicy& policy) {
    // logFrame and flushLog read the policy at each use, so a change also applies to a log that is
    // already running.
    page().log.policy = policy;
}

// Starts a log in the chosen file, or beside it when keepExisting is set and the file already has
// content. An empty regular file is used as it is. If it returns false, the reason is in error and
// no flush timer has been started.
bool StartMeasurementLog(const std::string& chosen, std::string* error, bool keepExisting) {
    Log& log = page().log;
    if (log.file.isOpen()) {
        *error = "a log is running already";
        return false;
    }
    // Unattended, an earlier log is never replaced: this one takes a name of its own.
    std::string path = chosen;
    std::error_code ec;
    if (keepExisting && std::filesystem::exists(chosen, ec) &&
        !(std::filesystem::is_regular_file(chosen, ec) &&
          std::filesystem::file_size(chosen, ec) == 0))
        path = rotatedName(chosen, data::UtcNowMs());
    // Keeps the chosen name even if path has become a stamped one, so that later rotated names
    // carry one time stamp and not two.
    log.first = chosen;
    log.previous.clear();
    log.files = 1;
    log.rowsTotal = 0;
    // Needed before the space check, which looks at the file system of log.path.
    log.path = path;
    std::string why;
    if (lowOnSpace(log, &why)) {
        *error = why;
        return false;
    }
    // Both clocks are read before the file is opened, because the header prints the start time and
    // every row is timed from it.
    log.start = Timer();
    log.startUtc = data::UtcNowMs();
    if (!openLogFile(log, path, error)) {
        std::string ignored;
        log.file.close(&ignored);
        return false;
    }
    // Started once the header is on disk, so a log that failed to open has no timer to stop.
    log.flushTimer = StartTimer(kLogFlushInterval, flushLog);
    ShowStatusText(("Logging to " + path).c_str());
    showLogState("Logging to " + baseName(path) + ": 0 rows");
    showButtons();
    return true;
}

int CC_BTNLogStart(int, int, int event, void*, int, int) {
    if (event != EVENT_COMMIT || LoggingActive()) return 0;
    std::string path;
    if (!chooseFile("korvant-log.csv", "*.csv", "Measurement log", &path)) return 0;
    std::string error;
    if (!StartMeasurementLog(path, &error)) {
        ShowStatusText(("Log not started: " + path + ": " + error).c_str());
        showLogState("Log " + baseName(path) + " not started: " + error);
        // Recorded in the journal as a log that stopped with 0 rows, so the failed start leaves a
        // trace there as well.
        journal("log-stopped", "0", path + ": " + error);
    }
    return 0;
}

int CC_BTNLogStop(int, int, int event, void*, int, int) {
    if (event != EVENT_COMMIT || !LoggingActive()) return 0;
    Log& log = page().log;
    // The timer is stopped before the file is closed; the rows are counted after closing, when the
    // waiting ones have been written.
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
    // Plot 0 supplies the positions and the video line, plot 1 the threshold. Unless two plots
    // exist, the copies taken from the globals above are saved. The x values of plot 1 are read
    // into tx and not used.
    if (GetGraphXYPlotCount(pHandle, PANEL_GRAPHVideo) >= 2 &&
        GetGraphXYPlot(pHandle, PANEL_GRAPHVideo, 0, &x, &video) == 0)
        GetGraphXYPlot(pHandle, PANEL_GRAPHVideo, 1, &tx, &threshold);
    std::string text = "# KORVANT-Scope video line\n";
    text += data::CommentLine("saved", data::FormatUtc(data::UtcNowMs()));
    text += data::CommentLine("firmware", szVersion[0] ? szVersion.data() : "unknown");
    text += "index,position,video,threshold\n";
    // The curves can differ in length; stopping at the shortest keeps every index within all
    // three.
    const std::size_t n = std::min({x.size(), video.size(), threshold.size()});
    for (std::size_t i = 0; i < n; ++i) {
        char row[96];
        // Position 1.5 with video 812 and threshold 400 at index 3 gives "3,1.5,812,400".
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

// Does nothing if a recording is running, so one started elsewhere, as through StartLineRecording,
// is not disturbed by the button.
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

int CC_DROPDataView(int, int, int event, void*, int, int) {
    // Reacts to a changed value as well as to a commit, so the view follows the selection at once.
    if (event != EVENT_COMMIT && event != EVENT_VAL_CHANGED) return 0;
    int view = 0;
    GetCtrlVal(pData, DATA_DROPDataView, &view);
    page().view = std::clamp(view, 0, 3);
    showView();
    // Needed because the control chart is not drawn while hidden; without it the chart would show
    // an old state until the next frame.
    refresh();
    return 0;
}

int CC_BTNFreezeLimits(int, int, int event, void*, int, int) {
    if (event != EVENT_COMMIT) return 0;
    Page& p = page();
    // Computed from the window and not through limitsInForce, which would hand back the old limits
    // if some were frozen already.
    const data::ControlLimits l = data::LimitsOf(p.stats.windowValues().summary());
    // Limits without spread cannot judge anything, so the earlier state is kept and the user is
    // told why.
    if (!l.valid()) {
        ShowStatusText("Limits not frozen: the window has no spread yet");
        return 0;
    }
    p.frozen = true;
    p.frozenLimits = l;
    p.frozenAt = nowUtc();
    ShowStatusText(("Control limits frozen: CL " + data::FormatStat(l.cl, 2) + ", UCL " +
                    data::FormatStat(l.ucl, 2) + ", LCL " + data::FormatStat(l.lcl, 2))
                       .c_str());
    refresh();
    return 0;
}

// Returns to limits that follow the window. Marks already on the chart stay, although they were
// judged by the frozen limits.
int CC_BTNReleaseLimits(int, int, int event, void*, int, int) {
    if (event != EVENT_COMMIT) return 0;
    Page& p = page();
    if (!p.frozen) return 0;
    p.frozen = false;
    p.frozenLimits = {};
    p.frozenAt.clear();
    ShowStatusText("Control limits follow the window");
    refresh();
    return 0;
}

int CC_DataChoice(int, int, int event, void*, int, int) {
    if (event != EVENT_COMMIT) return 0;
    // The page is brought up to date first, since rememberChoice stores the values held in Page
    // and not those of the controls.
    readRuleChoice();
    rememberChoice();
    return 0;
}

int CC_BTNAlarmAck(int, int, int event, void*, int, int) {
    if (event != EVENT_COMMIT) return 0;
    Page& p = page();
    if (!p.alarmRaised) return 0;
    // Copied before the latch is cleared, because the journal entry is to name the alarm that was
    // acknowledged.
    std::string what = p.alarmText;
    if (p.alarmsMore > 0) what += " (+" + std::to_string(p.alarmsMore) + " more)";
    // Releases the latch but leaves lastIn alone. If the value is still out of tolerance, no new
    // tolerance alarm follows until it has come back in and left again.
    p.alarmRaised = false;
    p.alarmsMore = 0;
    p.alarmText.clear();
    journal("alarm-ack", "", what);
    showAlarm();
    ShowStatusText("Alarm acknowledged");
    // The journal entry merely marked its text as changed; without this it would not appear while
    // no frames arrive.
    scheduleRefresh();
    return 0;
}

// Binds the handlers to the callback names. The rule boxes, alarm options and piece settings share
// CC_DataChoice, which reads all of them anyway.
void RegisterDataCallbacks() {
    RegisterCtrlCallback("CC_DROPDataView", CC_DROPDataView);
    RegisterCtrlCallback("CC_BTNFreezeLimits", CC_BTNFreezeLimits);
    RegisterCtrlCallback("CC_BTNReleaseLimits", CC_BTNReleaseLimits);
    for (const char* name :
         {"CC_CheckRule1", "CC_CheckRule2", "CC_CheckRule3", "CC_CheckRule4", "CC_CheckRule5",
          "CC_CheckRule6", "CC_CheckRule7", "CC_CheckRule8", "CC_CheckAlarmOnRule",
          "CC_CheckAlarmSound", "CC_CheckPieces", "CC_NEDITPieceFrames"})
        RegisterCtrlCallback(name, CC_DataChoice);
    RegisterCtrlCallback("CC_BTNAlarmAck", CC_BTNAlarmAck);
    RegisterCtrlCallback("CC_NEDITWindow", CC_NEDITWindow);
    RegisterCtrlCallback("CC_BTNStatReset", CC_BTNStatReset);
    RegisterCtrlCallback("CC_BTNLogStart", CC_BTNLogStart);
    RegisterCtrlCallback("CC_BTNLogStop", CC_BTNLogStop);
    RegisterCtrlCallback("CC_BTNSaveVideoLine", CC_BTNSaveVideoLine);
    RegisterCtrlCallback("CC_BTNRecStart", CC_BTNRecStart);
    RegisterCtrlCallback("CC_BTNRecStop", CC_BTNRecStop);
}
