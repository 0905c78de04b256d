/*
 * Sets the values now in the panels against those of the selected target and shows the fields that
 * differ. The callback takes the panel image first, then TargetImage fills a second image from the
 * sensor or a file, DiffImages pairs the two by field, and RowOf turns each difference into a
 * table row. The panel image also goes out as the data words of the sensor request, so it must
 * exist before the target is read.
 */
#include "compare/compare.h"

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "com232/livedata.h"
#include "com232/record.h"
#include "com232/rs232.h"
#include "common/state.h"
#include "compare/paramimage.h"
#include "compare/sensorsets.h"
#include "gui/panelvalues.h"
#include "platform/ui.h"
#include "platform/ui_captions.h"

namespace {

// What Send would send: the panels read as GetPanelValues reads them, with the record and the
// static threshold curve put back afterwards.
ParamImage PanelImage() {
    const SensorParameters savedRecord = parameter;
    const Curve savedThreshold = thdArray;
    GetPanelValues();
    // The image has to be taken here, since ImageOfRecord reads the global record that the next
    // line puts back.
    const ParamImage image = ImageOfRecord();
    parameter = savedRecord;
    thdArray = savedThreshold;
    return image;
}

// The target's image, or false when there is none to compare with (the status line then
// says why, unless the file dialog was cancelled).
bool TargetImage(int storage, const ParamImage& panels, ParamImage& image, std::string& name) {
    if (storage != DATFILE) {
        name = StorageName(storage);
        ShowStatusText(("Reading " + name + " to compare ...").c_str());
        std::string fail;
        if (!ReadSensorSets(Link(), storage, panels, image, fail)) {
            ShowStatusText(fail.c_str());
            return false;
        }
        return true;
    }
    std::array<char, PATH_LEN> path{};
    const int chosen =
        FileSelectPopup(proj_dir.data(), "KORVpara.dat", "*.dat;*.cfg", "KORVANT-Parameter-File",
                        VAL_LOAD_BUTTON, 0, 1, 1, 1, path.data(), path.size());
    if (chosen == VAL_DIRECTORY_SELECTED) {
        ShowStatusText("Parameter file not read: a folder, not a file");
        return false;
    }
    // A name the dialog reports as new still goes on to ReadImageFile, so that a file that cannot
    // be read gets its reason in the status line; any other result ends quietly.
    if (chosen != VAL_EXISTING_FILE_SELECTED && chosen != VAL_NEW_FILE_SELECTED) return false;
    std::string reason;
    if (!ReadImageFile(path.data(), image, reason)) {
        ShowStatusText(("Parameter file not read: " + reason).c_str());
        return false;
    }
    name = std::filesystem::path(path.data()).filename().string();
    return true;
}

// A field as the panels show it: the caption of its control (the name it has in code as the
// tooltip), and a ring's or switch's value as its item or state text.
struct FieldRow {
    std::string caption;
    std::string tip;
    std::string a;
    std::string b;
};

FieldRow RowOf(const FieldDifference& d, const ParamImage& a, const ParamImage& b) {
    // The row starts with the control's name and the plain numbers, so a word no panel shows still
    // gets a full row.
    FieldRow row{d.field->name, d.field->name, d.a, d.b};
    int panel = 0;
    int control = 0;
    if (!FindCtrlNamed(d.field->name, &panel, &control)) return row;
    const std::string caption = CtrlCaption(panel, control);
    if (!caption.empty()) row.caption = caption;
    // Only single words are looked up as a ring item or switch state; 32-bit, slope and offset
    // fields keep the texts from DiffImages.
    if (d.field->kind != FieldKind::Word) return row;
    const auto shown = [&](const ParamImage& image, const std::string& number) {
        const std::string text =
            CtrlValueText(panel, control, static_cast<int>(FieldValue(image, *d.field)));
        return text.empty() ? number : text;
    };
    row.a = shown(a, d.a);
    row.b = shown(b, d.b);
    return row;
}

std::string Capitalised(std::string text) {
    // Lifts an ASCII small letter only: "sensor RAM" becomes "Sensor RAM", an empty text stays
    // empty.
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z')
        text[0] = static_cast<char>(text[0] - 32);
    return text;
}

} // namespace

int CC_BTNCompare(int panel, int control, int event, void*, int, int) {
    if (event != EVENT_COMMIT) return 0;
    if (QueueWhileLoopRuns(CC_BTNCompare, panel, control, event)) return 0;
    // target is copied once, so the read, the name and the table header go by the same storage
    // even if the global changes while the dialog is open.
    const int storage = target;
    const ParamImage panels = PanelImage();
    ParamImage other{};
    std::string name;
    if (!TargetImage(storage, panels, other, name)) return 0;

    const std::vector<FieldDifference> diffs = DiffImages(panels, other, CalSlopeScale());
    std::string summary;
    if (diffs.empty())
        summary = "The panels and " + name + " agree";
    else
        summary = std::to_string(diffs.size()) +
                  (diffs.size() == 1 ? " field differs" : " fields differ") +
                  " between the panels and " + name;
    ShowStatusText(summary.c_str());

    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> tips;
    for (const FieldDifference& d : diffs) {
        const FieldRow row = RowOf(d, panels, other);
        rows.push_back({row.caption, row.a, row.b});
        tips.push_back(row.tip);
    }
    const std::string header = storage == DATFILE ? "File" : Capitalised(name);
    TablePopup("Compare", (summary + ".").c_str(), {"Field", "Panels", header}, rows, tips);
    return 0;
}

void RegisterCompareCallbacks() {
    RegisterCtrlCallback("CC_BTNCompare", CC_BTNCompare);
}
