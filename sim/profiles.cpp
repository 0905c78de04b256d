/*
 * Holds the table of sensor descriptions the simulator can play and looks entries up by name. The
 * table is built on first use and is constant from then on, so the pointers and references handed
 * out stay valid for the rest of the run. Each row goes through make, which also derives the
 * firmware text from the row's numbers. The first row doubles as the default.
 */
#include "sim/profiles.h"

namespace sim {
namespace {

// The hundreds plus one give the major number, the rest the minor one: type 1 with version 219 and
// board 0 gives "KORVANT LS-1 V3.19 (simulated)".
std::string firmwareTextFor(std::uint16_t ccdType, std::uint16_t version, std::uint16_t board) {
    // Version number 221 reads "V3.21" in the text, as on the default sensor.
    std::string minor = std::to_string(version % 100);
    // Without the zero, version 205 would read "V3.5" instead of "V3.05".
    if (minor.size() < 2) minor = "0" + minor;
    std::string text = "KORVANT LS-" + std::to_string(ccdType) + " V" +
                       std::to_string(version / 100 + 1) + "." + minor;
    // Board type 0 sends one character a word: 36 characters at most.
    if (board != 0) text += " board " + std::to_string(board) + ", analog output";
    return text + " (simulated)";
}

// The numbers all have the same type, so two swapped arguments compile without a warning; check a
// new row against this order. The first pixel is fixed at 1. The maximum pixel stands last because
// most rows leave it at 1024.
SensorProfile make(std::string name, std::string description, std::uint16_t ccdType,
                   std::uint16_t resolution, std::uint16_t board, std::uint16_t virt,
                   std::uint16_t sub, std::uint16_t last, std::uint16_t version, std::uint16_t adc,
                   std::uint16_t maxPixel = 1024) {
    SensorProfile p;
    p.name = std::move(name);
    p.description = std::move(description);
    p.ccdType = ccdType;
    p.maxPixel = maxPixel;
    p.resolution = resolution;
    p.boardType = board;
    p.virtualPixels = virt;
    p.subPixels = sub;
    p.firstPixel = 1;
    p.lastPixel = last;
    p.firmwareVersion = version;
    p.adcFullScale = adc;
    p.firmwareText = firmwareTextFor(ccdType, version, board);
    return p;
}

std::vector<SensorProfile> buildProfiles() {
    std::vector<SensorProfile> v;
    SensorProfile def =
        make("default", "CCD type 3, board 0, firmware 221", 3, 0, 0, 1024, 1024, 1024, 221, 1024);
    // Equals what make derives from type 3, version 221 and board 0. If those numbers change, this
    // text has to change with them.
    def.firmwareText = "KORVANT LS-3 V3.21 (simulated)";
    // Has to stay the first entry, because defaultProfile returns the front of the table.
    v.push_back(def);
    v.push_back(make("ccd1-old-adc256", "CCD type 1, older firmware 219, ADC 256", 1, 0, 0, 1024,
                     1024, 1024, 219, 256, 256));
    v.push_back(make("ccd1-old-adc1024", "CCD type 1, older firmware 219, ADC 1024", 1, 0, 0, 1024,
                     1024, 1024, 219, 1024));
    // Rows with board type 100 or 101 have eight subpixels to a virtual pixel, here 2048 * 8 =
    // 16384. Rows with board type 0 have one.
    v.push_back(make("ccd1-new-adc256", "CCD type 1, firmware 230, ADC 256, board 100", 1, 0, 100,
                     2048, 16384, 2048, 230, 256, 256));
    v.push_back(make("ccd1-fw220", "CCD type 1, firmware exactly 220, ADC 1024", 1, 0, 0, 2048,
                     2048, 2048, 220, 1024));
    v.push_back(make("ccd2-750", "CCD type 2, resolution class 750", 2, 750, 0, 1280, 1280, 1280,
                     221, 1024));
    v.push_back(make("ccd2-350", "CCD type 2, resolution class 350, firmware 221", 2, 350, 0, 1024,
                     1024, 1024, 221, 1024));
    v.push_back(make("ccd2-250-old", "CCD type 2, resolution class 250, older firmware 210", 2, 250,
                     0, 1024, 1024, 1024, 210, 1024));
    v.push_back(make("ccd2-unlisted",
                     "CCD type 2, resolution class 500, a class the tool has no row for", 2, 500, 0,
                     1024, 1024, 1024, 221, 1024));
    v.push_back(make("ccd3-board100", "CCD type 3 on board type 100", 3, 0, 100, 1024, 8192, 1024,
                     221, 1024));
    v.push_back(make("ccd4", "CCD type 4, 512 pixels", 4, 0, 0, 512, 512, 512, 221, 1024, 512));
    // The last pixel, 256, lies well below the 1024 virtual pixels. Only this row and
    // ccd103-board101 (900 of 1000) differ that way; elsewhere the two are equal.
    v.push_back(make("ccd101", "CCD type 101", 101, 0, 0, 1024, 1024, 256, 221, 1024));
    v.push_back(make("ccd102-fw219", "CCD type 102, older firmware 219", 102, 0, 0, 768, 768, 768,
                     219, 1024));
    v.push_back(make("ccd102-fw220", "CCD type 102, firmware exactly 220", 102, 0, 0, 768, 768, 768,
                     220, 1024));
    v.push_back(
        make("ccd102-fw221", "CCD type 102, firmware 221", 102, 0, 0, 768, 768, 768, 221, 1024));
    v.push_back(make("ccd103-board101",
                     "CCD type 103 on board type 101, 1000 virtual pixels (an unlisted count)", 103,
                     0, 101, 1000, 8000, 900, 221, 1024));
    v.push_back(make("ccd104-old", "CCD type 104, older firmware 219, slope scale 512", 104, 0, 0,
                     1536, 1536, 1536, 219, 1024));
    v.push_back(make("ccd104-new", "CCD type 104, firmware 230, slope scale 512", 104, 0, 0, 1536,
                     1536, 1536, 230, 1024));
    v.push_back(make("ccd7", "CCD type 7, a type the tool does not know", 7, 0, 0, 1024, 1024, 1024,
                     221, 1024));
    return v;
}

} // namespace

// The language runs a local static's initialization once, even when two threads make the first
// call together.
const std::vector<SensorProfile>& sensorProfiles() {
    static const std::vector<SensorProfile> profiles = buildProfiles();
    return profiles;
}

// The match is exact, including case. The result points into the shared table, so the caller must
// not free it.
const SensorProfile* findProfile(std::string_view name) {
    for (const auto& p : sensorProfiles())
        if (p.name == name) return &p;
    return nullptr;
}

const SensorProfile& defaultProfile() {
    return sensorProfiles().front();
}

} // namespace sim
