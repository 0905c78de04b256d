/*
 * Collects the parameter sets, the sensor and program settings and the measurement statistics into
 * a list of blocks, which the platform layer writes to a file. WriteCommissioningReport fills a
 * table indexed by memory (0 RAM, 1 EEPROM) and then by set, and build turns it into headings,
 * tables, paragraphs and graphs in reading order. A set that cannot be read at the moment falls
 * back to the words known from the session, and shows as "?" when there are none. The scripted
 * session and the menu both end in the same function.
 */
#include "data/report.h"

#include <array>
#include <cstdio>

#include "com232/frames.h"
#include "com232/identify.h"
#include "com232/link.h"
#include "com232/param_memory.h"
#include "com232/paramtable.h"
#include "com232/profile.h"
#include "com232/protocol.h"
#include "com232/record.h"
#include "com232/rs232.h"
#include "common/state.h"
#include "data/datapage.h"
#include "data/logformat.h"
#include "korvant_version.h"
#include "panel_ids.h"
#include "platform/report.h"
#include "platform/runtime.h"
#include "platform/ui.h"

namespace {

using Words = protocol::Words;

// One set from one memory, as its reply brings it; the frame buffer and the record are left
// alone, so the panels and the next request see nothing of it.
bool readSet(int memory, int setIndex, Words* out) {
    // `out` is written only after a successful read, so a failure leaves the caller's words
    // untouched.
    const auto set = protocol::ReadSet(Link(), memory, setIndex, PPWords());
    if (!set) return false;
    *out = *set.value;
    return true;
}

// `known` says that the words may be shown, `readNow` that they were read for this very report.
// Known without readNow means older words from the session, which build points out in a note.
struct SetWords {
    bool known = false;
    bool readNow = false;
    Words words{};
};

std::string num(unsigned v) {
    return std::to_string(v);
}

std::string fmt(const char* format, double v) {
    // Longer text is cut at 63 characters. The format must take exactly one double.
    char b[64];
    std::snprintf(b, sizeof b, format, v);
    return b;
}

platform::ReportBlock heading(const std::string& t) {
    platform::ReportBlock b;
    b.kind = platform::ReportBlock::Kind::Heading;
    b.text = t;
    return b;
}

platform::ReportBlock paragraph(const std::string& t) {
    platform::ReportBlock b;
    b.kind = platform::ReportBlock::Kind::Paragraph;
    b.text = t;
    return b;
}

// `marked` runs parallel to `rows`, one flag a row in the same order; tables with nothing to mark
// leave it empty.
platform::ReportBlock table(std::vector<std::string> header,
                            std::vector<std::vector<std::string>> rows,
                            std::vector<bool> marked = {}) {
    platform::ReportBlock b;
    b.kind = platform::ReportBlock::Kind::Table;
    b.table.header = std::move(header);
    b.table.rows = std::move(rows);
    b.table.marked = std::move(marked);
    return b;
}

// The block holds only the panel and control numbers, no picture, so the graph must be drawn
// before the report is written.
platform::ReportBlock graph(const std::string& caption, int panel, int control) {
    platform::ReportBlock b;
    b.kind = platform::ReportBlock::Kind::Graph;
    b.text = caption;
    b.panel = panel;
    b.control = control;
    return b;
}

std::string slopeText(std::uint32_t raw) {
    return fmt("%.8g", static_cast<double>(raw) / static_cast<double>(CalSlopeScale()));
}

// Both sides are widened to signed before subtracting; a raw value 5 below YOFFSET gives "-5"
// instead of wrapping round to a huge number.
std::string offsetText(std::uint32_t raw) {
    return std::to_string(static_cast<long long>(raw) - static_cast<long long>(YOFFSET));
}

platform::Report build(const std::array<std::array<SetWords, 2>, 2>& sets) {
    platform::Report r;
    r.title = "KORVANT-Scope commissioning report";
    const std::string firmware = szVersion[0] ? szVersion.data() : "unknown";
    const auto& ports = platform::ComPortList();
    std::string port = "none";
    // `com` counts from 1 and the list from 0, so com 2 shows ports[1]. The test for at least 1
    // comes first because a negative number would turn huge in the cast. Out of range, the text
    // stays "none".
    if (com >= 1 && static_cast<std::size_t>(com) <= ports.size())
        port = std::to_string(com) + " " + ports[static_cast<std::size_t>(com) - 1].device;
    r.blocks.push_back(
        table({"", ""}, {{"Date (UTC)", data::FormatUtc(data::UtcNowMs())},
                         {"Program", std::string(szSoftName.data()) + " " + korvant::kVersion},
                         {"Port", port},
                         {"Firmware", firmware}}));

    r.blocks.push_back(heading("Sensor"));
    // These values are taken from the program's globals as they stand; only the parameter sets are
    // read afresh for the report.
    r.blocks.push_back(
        table({"Hardware field", "Value"}, {{"CCD type", num(ccdtype)},
                                            {"Resolution class", num(ccdresolution)},
                                            {"Board type", num(pcbtype)},
                                            {"Virtual pixels", num(ccdvirtpixel)},
                                            {"Sub-pixels", num(ccdsubpixel)},
                                            {"Pixels", num(ccdpixB) + ".." + num(ccdpixE)},
                                            {"Maximum pixel value", num(ccdmaxpixel)},
                                            {"Firmware version", num(softversion)}}));
    r.blocks.push_back(heading("Profile"));
    r.blocks.push_back(table({"Setting", "Value"}, {{"Edge window", num(pixB) + ".." + num(pixE)},
                                                    {"ADC full scale", num(ADCMAX)}}));

    r.blocks.push_back(heading("Parameter sets"));
    std::string note;
    for (int set = 0; set < 2; ++set) {
        const SetWords& ram = sets[0][static_cast<std::size_t>(set)];
        const SetWords& ee = sets[1][static_cast<std::size_t>(set)];
        std::vector<std::vector<std::string>> rows;
        std::vector<bool> marked;
        // One row a field, as the parameter table names them.
        for (const ParamRow& f : kParamTable) {
            // The table holds the fields of both sets, so each pass picks its own. The skip comes
            // before both push_back calls, which keeps `rows` and `marked` in step.
            if (f.set != set) continue;
            // Computed even for an unknown set, but then neither shown nor compared: the cell gets
            // "?" and the row is not marked, since a difference needs both sides known.
            const std::uint32_t va = ParamValueInWords(f, ram.words.data());
            const std::uint32_t vb = ParamValueInWords(f, ee.words.data());
            const std::string a = ram.known ? std::to_string(va) : "?";
            const std::string b = ee.known ? std::to_string(vb) : "?";
            const bool differs = ram.known && ee.known && va != vb;
            rows.push_back({std::to_string(f.word), f.element >= 0 ? f.name : f.recordName, a, b,
                            differs ? "differs" : ""});
            marked.push_back(differs);
        }
        r.blocks.push_back(paragraph("Parameter set " + std::to_string(set + 1) +
                                     " (rows marked where RAM and EEPROM differ)"));
        r.blocks.push_back(table({"Word", "Field", "RAM", "EEPROM", ""}, rows, marked));
        for (const SetWords* s : {&ram, &ee})
            if (s->known && !s->readNow)
                note = "Some sets are as last read or written in this "
                       "session: the port was busy or did not answer.";
            else if (!s->known)
                note = "Sets shown as ? could not be read.";
    }
    if (!note.empty()) r.blocks.push_back(paragraph(note));

    r.blocks.push_back(heading("Calibration"));
    std::vector<std::vector<std::string>> cal;
    for (int m = 0; m < 2; ++m) {
        // Slope and offset are taken from the second set, index 1, of each memory.
        const SetWords& s = sets[static_cast<std::size_t>(m)][1];
        if (!s.known) {
            // An unknown memory still gets its row: the comparison and the marks below rely on row
            // 0 being RAM and row 1 EEPROM.
            cal.push_back({m ? "EEPROM" : "RAM", "?", "?"});
            continue;
        }
        // Low word first: words[11] = 1 and words[12] = 2 make 0x00020001, or 131073. The cast
        // comes before the shift so that a high word with its top bit set does not run into a sign
        // bit. The offset is put together the same way.
        const std::uint32_t slope = static_cast<std::uint32_t>(s.words[11]) |
                                    (static_cast<std::uint32_t>(s.words[12]) << 16);
        const std::uint32_t offset = static_cast<std::uint32_t>(s.words[13]) |
                                     (static_cast<std::uint32_t>(s.words[14]) << 16);
        cal.push_back({m ? "EEPROM" : "RAM", slopeText(slope) + " (" + num(slope) + ")",
                       offsetText(offset) + " (" + num(offset) + ")"});
    }
    // Compares the finished texts. They include the raw numbers, so a difference too small for the
    // eight digits of slopeText still counts. Testing one column for "?" is enough, as an unknown
    // row has it in both.
    const bool calDiffers = cal.size() == 2 && cal[0][1] != "?" && cal[1][1] != "?" &&
                            (cal[0][1] != cal[1][1] || cal[0][2] != cal[1][2]);
    r.blocks.push_back(table({"Memory", "Slope (raw)", "Offset (raw)"}, cal, {false, calDiffers}));

    r.blocks.push_back(heading("Statistics of the measured value"));
    const auto& stats = DataStatistics();
    const auto w = stats.windowPart(), run = stats.runPart();
    auto rowOf = [](const char* name, double a, double b, int decimals) {
        return std::vector<std::string>{name, data::FormatStat(a, decimals),
                                        data::FormatStat(b, decimals)};
    };
    r.blocks.push_back(table(
        {"", "Window", "Whole run"},
        {{"Count", std::to_string(w.value.count), std::to_string(run.value.count)},
         rowOf("Mean", w.value.mean, run.value.mean, 2),
         rowOf("Std deviation", w.value.sd, run.value.sd, 3),
         {"Minimum", data::FormatValue(w.value.min), data::FormatValue(run.value.min)},
         {"Maximum", data::FormatValue(w.value.max), data::FormatValue(run.value.max)},
         {"Range", data::FormatValue(w.value.range), data::FormatValue(run.value.range)},
         rowOf("Mean moving range", w.value.mrBar, run.value.mrBar, 3),
         rowOf("Pp", w.capability.pp, run.capability.pp, 2),
         rowOf("Ppk", w.capability.ppk, run.capability.ppk, 2),
         rowOf("Cp", w.capability.cp, run.capability.cp, 2),
         rowOf("Cpk", w.capability.cpk, run.capability.cpk, 2),
         {"Out of tolerance", data::FormatShare(w.outShare), data::FormatShare(run.outShare)}}));
    const std::string band = stats.haveBand() ? data::FormatValue(stats.lower()) + " .. " +
                                                    data::FormatValue(stats.upper())
                                              : std::string("none yet");
    const data::ControlLimits l = DataControlLimits();
    // Only words the formulas; the figures arrive ready from DataStatistics and DataControlLimits.
    // A change to a formula there needs its sentence changed here too.
    r.blocks.push_back(
        paragraph("Tolerance band " + band +
                  ". Pp, Ppk from the overall standard deviation; Cp, Cpk "
                  "from sigma = mean moving range / 1.128. Control limits (" +
                  std::string(DataLimitsFrozen() ? "frozen" : "of the window") + "): CL " +
                  data::FormatStat(l.cl, 2) + ", UCL " + data::FormatStat(l.ucl, 2) + ", LCL " +
                  data::FormatStat(l.lcl, 2) + ", MR UCL " + data::FormatStat(l.mrUcl, 2) + "."));

    // Drawn afresh first, because the graph blocks below only refer to the controls and do not
    // hold their contents.
    DrawDataGraphs();
    r.blocks.push_back(graph("Histogram of the window", pData, DATA_GRAPHHistogram));
    r.blocks.push_back(graph("Control chart (individuals)", pData, DATA_GRAPHControlChart));
    r.blocks.push_back(graph("Moving ranges", pData, DATA_GRAPHMovingRange));
    r.blocks.push_back(graph("Last video line", pHandle, PANEL_GRAPHVideo));
    return r;
}

} // namespace

// Works without a connection too, from the words known so far. `error` must point to a string, as
// the failure message reads it. The outcome also goes to the status line, so callers need not show
// it again.
bool WriteCommissioningReport(const std::string& path, std::string* error) {
    std::array<std::array<SetWords, 2>, 2> sets{};
    // A running loop uses the same link, and requests sent from here would get in between its own.
    // The state is taken once for all four reads; if the link fails midway, readSet returns false
    // and the remaining sets fall back one by one.
    const bool portFree = Link().isOpen() && !Link().lost() && !Link().loopRunning();
    for (int m = 0; m < 2; ++m)
        for (int set = 0; set < 2; ++set) {
            SetWords& s = sets[static_cast<std::size_t>(m)][static_cast<std::size_t>(set)];
            const int memory = m ? EEPROM : RAM;
            if (portFree && readSet(memory, set, &s.words)) {
                s.known = s.readNow = true;
                NoteParameterRead(memory, set, s.words.data());
            } else {
                // readNow stays false here, which is what brings the note about older values into
                // the report.
                s.known = KnownParameterWords(memory, set, s.words.data());
            }
        }
    if (!platform::WriteReport(path, build(sets), error)) {
        ShowStatusText(("Report not written: " + path + ": " + *error).c_str());
        return false;
    }
    ShowStatusText(("Report written: " + path).c_str());
    return true;
}

void InstallCommissioningReport() {
    platform::SetReportWriter(WriteCommissioningReport);
    platform::SetReportMenuAction([] {
        char chosen[PATH_LEN] = {};
        const int rc = FileSelectPopup(proj_dir.data(), "korvant-report.pdf", "*.pdf;*.html",
                                       "Commissioning report", VAL_SAVE_BUTTON, 0, 0, 1, 1, chosen,
                                       sizeof chosen);
        // Only an existing file needs the question, and declining it leaves the file alone. A new
        // name passes straight on, while any other result, such as a cancelled dialog, ends here
        // with nothing written.
        if (rc == VAL_EXISTING_FILE_SELECTED &&
            !ConfirmPopup("ATTENTION!", "The file already exists! - Overwrite ?"))
            return;
        if (rc != VAL_EXISTING_FILE_SELECTED && rc != VAL_NEW_FILE_SELECTED) return;
        // Needed only as the place for the reason; WriteCommissioningReport has already shown it
        // in the status line.
        std::string error;
        WriteCommissioningReport(chosen, &error);
    });
}
