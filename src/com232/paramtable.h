// The parameter fields, one row each: where a field lives in the record and in its set's
// image, the control that shows it and how, its start value and the limit applied before it
// is shown. The record copies, the panel transfer, Compare, korvant-ctl and the measurement
// log's header all walk this table, so a new field is a new row. Plain C++.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>

#include "com232/paramsets.h"
#include "panel_ids.h"

// Words of one set's image, as a frame carries them and the parameter file holds them.
constexpr std::size_t PARAM_SET_WORDS = 15;

enum class ParamKind : std::uint8_t {
    Word,    // one 16-bit word
    Value32, // an unsigned 32-bit value in two words, low word first
};

// How the control shows the stored value.
enum class ShownAs : std::uint8_t {
    Stored, // as it is
    Slope,  // value / k, k the slope scale (512 for CCD type 104, else 1024)
    Offset, // value - 30000, signed
};

// A bound or replacement of a limit: a number, or a size of the connected sensor.
enum class LimitSource : std::uint8_t { None, Fixed, VirtPixels, SubPixels };
struct LimitValue {
    LimitSource source = LimitSource::None;
    std::uint32_t value = 0;
    constexpr LimitValue() = default;
    constexpr LimitValue(std::uint32_t v) : source(LimitSource::Fixed), value(v) {}
    constexpr explicit LimitValue(LimitSource s) : source(s) {}
};
inline constexpr LimitValue kVirtPixels{LimitSource::VirtPixels}; // ccdvirtpixel
inline constexpr LimitValue kSubPixels{LimitSource::SubPixels};   // ccdsubpixel

// The connected sensor's sizes a limit may name; both 1024 before a sensor has answered.
struct LimitSizes {
    std::uint32_t virtPixels = 1024;
    std::uint32_t subPixels = 1024;
};

// A value above `above` becomes `aboveBecomes`; then a value below `below` becomes
// `belowBecomes`. The comparisons are unsigned.
struct Limit {
    LimitValue above, aboveBecomes, below, belowBecomes;
    constexpr Limit Below(LimitValue bound, LimitValue becomes) const {
        Limit l = *this;
        l.below = bound;
        l.belowBecomes = becomes;
        return l;
    }
};
constexpr Limit Above(LimitValue bound, LimitValue becomes) {
    Limit l;
    l.above = bound;
    l.aboveBecomes = becomes;
    return l;
}
inline constexpr Limit kNoLimit{};

struct ParamRow {
    const char* name = nullptr;       // the control that shows it; for words no control shows,
                                      // the record's name with the index ("carriedWord3")
    const char* recordName = nullptr; // the record's field ("carriedWords" for all elements)
    int element = -1;                 // index in an array field, else -1
    int set = 0;                      // 0: set 1, 1: set 2
    std::size_t word = 0;             // first word in the set's image
    ParamKind kind = ParamKind::Word;
    int panel = 0;   // resource id of the panel that shows it (PANEL, PARA1, ...), 0 for none
    int control = 0; // its control there
    ShownAs shown = ShownAs::Stored;
    bool hasDefault = false; // a start-up value; the others start at 0
    std::uint32_t defaultValue = 0;
    Limit limit = {};
    // Where the record keeps it: a word of set 1, a 32-bit value of set 2, or else
    // set2.carriedWords[element].
    std::uint16_t ParameterSet1::*set1Word = nullptr;
    std::uint32_t ParameterSet2::*set2Value = nullptr;
};

// The kinds of row, for the table below.
namespace paramrow {
constexpr std::int64_t kNoDefault = -1;

constexpr ParamRow Set1(std::uint16_t ParameterSet1::*member, const char* recordName,
                        std::size_t word, int panel, int control, const char* controlName,
                        std::int64_t defaultValue, Limit limit) {
    ParamRow r;
    r.name = controlName;
    r.recordName = recordName;
    r.word = word;
    r.panel = panel;
    r.control = control;
    r.hasDefault = defaultValue >= 0;
    r.defaultValue = static_cast<std::uint32_t>(r.hasDefault ? defaultValue : 0);
    r.limit = limit;
    r.set1Word = member;
    return r;
}

constexpr ParamRow Carried(int element, const char* name) {
    ParamRow r;
    r.name = name;
    r.recordName = "carriedWords";
    r.element = element;
    r.set = 1;
    r.word = static_cast<std::size_t>(element);
    return r;
}

constexpr ParamRow Set2Value(std::uint32_t ParameterSet2::*member, const char* recordName,
                             std::size_t word, int panel, int control, const char* controlName,
                             ShownAs shown, std::uint32_t defaultValue, Limit limit) {
    ParamRow r;
    r.name = controlName;
    r.recordName = recordName;
    r.set = 1;
    r.word = word;
    r.kind = ParamKind::Value32;
    r.panel = panel;
    r.control = control;
    r.shown = shown;
    r.hasDefault = true;
    r.defaultValue = defaultValue;
    r.limit = limit;
    r.set2Value = member;
    return r;
}
} // namespace paramrow

// In image order: set 1, then set 2, each by word.
inline constexpr std::array kParamTable{
    // clang-format off
    // Set1(member, record name, word, panel, control, control name, start value, limit)
    paramrow::Set1(&ParameterSet1::laserPower, "laserPower",         0, PARA2, PARA2_NEDITLaserPower,       "NEDITLaserPower",       500,  Above(1000, 500)),
    paramrow::Set1(&ParameterSet1::videoThreshold, "videoThreshold", 1, PARA2, PARA2_SLIDEVideoThreshold,   "SLIDEVideoThreshold",   512,  Above(950, 950).Below(10, 10)),
    paramrow::Set1(&ParameterSet1::setting2, "setting2",             2, PARA1, PARA1_SWITCHSetting2,        "SWITCHSetting2",        1,    Above(1, 1)),
    paramrow::Set1(&ParameterSet1::evalMode, "evalMode",             3, PARA1, PARA1_DROPEvalMode,          "DROPEvalMode",          1,    Above(3, 0)),
    paramrow::Set1(&ParameterSet1::edgeLeft, "edgeLeft",             4, PANEL, PANEL_NEDITEdgeLeft,         "NEDITEdgeLeft",         1,    Above(kSubPixels, 1).Below(1, 1)),
    paramrow::Set1(&ParameterSet1::edgeRight, "edgeRight",           5, PANEL, PANEL_NEDITEdgeRight,        "NEDITEdgeRight",        1024, Above(kSubPixels, kSubPixels).Below(1, kSubPixels)),
    paramrow::Set1(&ParameterSet1::setpoint, "setpoint",             6, PANEL, PANEL_NEDITSetpoint,         "NEDITSetpoint",         512,  kNoLimit),
    paramrow::Set1(&ParameterSet1::tolerance, "tolerance",           7, PARA1, PARA1_NEDITTolerance,        "NEDITTolerance",        100,  Above(kVirtPixels, kVirtPixels).Below(1, 1)),
    paramrow::Set1(&ParameterSet1::setting8, "setting8",             8, PARA1, PARA1_NEDITSetting8,         "NEDITSetting8",         paramrow::kNoDefault, Above(1024, 1024)),
    paramrow::Set1(&ParameterSet1::setting9, "setting9",             9, PARA1, PARA1_DROPSetting9,          "DROPSetting9",          paramrow::kNoDefault, Above(2, 0)),
    paramrow::Set1(&ParameterSet1::analogMode, "analogMode",        10, PARA1, PARA1_DROPAnalogMode,        "DROPAnalogMode",        0,    Above(7, 0)),
    paramrow::Set1(&ParameterSet1::setting11, "setting11",          11, PARA1, PARA1_SWITCHSetting11,       "SWITCHSetting11",       0,    Above(1, 0)),
    paramrow::Set1(&ParameterSet1::videoGain, "videoGain",          12, PARA2, PARA2_SWITCHVideoGain,       "SWITCHVideoGain",       paramrow::kNoDefault, kNoLimit),
    paramrow::Set1(&ParameterSet1::hardwareSelect, "hardwareSelect", 13, PARA1, PARA1_DROPhardware,         "DROPhardware",          1,    Above(3, 3)),
    paramrow::Set1(&ParameterSet1::thresholdSource, "thresholdSource", 14, PARA2, PARA2_SWITCHThresholdSource, "SWITCHThresholdSource", paramrow::kNoDefault, Above(1, 1)),
    // Set 2's carried words: no control shows them, the tool only carries them.
    paramrow::Carried(0, "carriedWord0"),
    paramrow::Carried(1, "carriedWord1"),
    paramrow::Carried(2, "carriedWord2"),
    paramrow::Carried(3, "carriedWord3"),
    paramrow::Carried(4, "carriedWord4"),
    paramrow::Carried(5, "carriedWord5"),
    paramrow::Carried(6, "carriedWord6"),
    paramrow::Carried(7, "carriedWord7"),
    paramrow::Carried(8, "carriedWord8"),
    paramrow::Carried(9, "carriedWord9"),
    paramrow::Carried(10, "carriedWord10"),
    // Set2Value(member, record name, word, panel, control, control name, form, start value, limit)
    paramrow::Set2Value(&ParameterSet2::calSlope, "calSlope",       11, CALIB, CALIB_NEDITCalSlope,  "NEDITCalSlope",  ShownAs::Slope,  SLOPEx1024, Above(65534, SLOPEx1024)),
    paramrow::Set2Value(&ParameterSet2::calOffset, "calOffset",     13, CALIB, CALIB_NEDITCalOffset, "NEDITCalOffset", ShownAs::Offset, YOFFSET,    Above(60000, YOFFSET)),
    // clang-format on
};

namespace paramrow {
constexpr std::size_t WordsOf(const ParamRow& r) {
    return r.kind == ParamKind::Word ? 1 : 2;
}

// The table and the record agree: rows in image order, every word of both sets taken by one
// row, every member of the record named once, names unique, the controls' rows complete.
constexpr bool TableIsSound() {
    std::array<int, 2 * PARAM_SET_WORDS> owners{};
    std::array<int, std::tuple_size_v<decltype(ParameterSet2::carriedWords)>> carried{};
    for (std::size_t i = 0; i < kParamTable.size(); ++i) {
        const ParamRow& r = kParamTable[i];
        if (r.set != 0 && r.set != 1) return false;
        if (r.word + WordsOf(r) > PARAM_SET_WORDS) return false;
        for (std::size_t w = 0; w < WordsOf(r); ++w) ++owners[r.set * PARAM_SET_WORDS + r.word + w];
        if (i > 0) {
            const ParamRow& p = kParamTable[i - 1];
            if (p.set > r.set || (p.set == r.set && p.word >= r.word)) return false;
        }
        const bool inSet1 = r.set1Word != nullptr, inSet2 = r.set2Value != nullptr;
        if (r.set == 0 && (!inSet1 || r.kind != ParamKind::Word || r.element >= 0)) return false;
        if (r.set == 1 && inSet1) return false;
        if (inSet2 && (r.kind != ParamKind::Value32 || r.element >= 0)) return false;
        if (r.set == 1 && !inSet2) {
            if (r.kind != ParamKind::Word || r.element < 0) return false;
            if (static_cast<std::size_t>(r.element) >= carried.size()) return false;
            ++carried[static_cast<std::size_t>(r.element)];
        }
        if ((r.panel == 0) != (r.control == 0)) return false;
        if (r.panel == 0 && r.shown != ShownAs::Stored) return false;
        for (std::size_t j = 0; j < i; ++j) {
            const ParamRow& q = kParamTable[j];
            if (std::string_view(q.name) == r.name) return false;
            if (inSet1 && q.set1Word == r.set1Word) return false;
            if (inSet2 && q.set2Value == r.set2Value) return false;
        }
    }
    for (int n : owners)
        if (n != 1) return false;
    for (int n : carried)
        if (n != 1) return false;
    return true;
}
static_assert(TableIsSound(), "the parameter table and the record disagree");
// Set 1 is fifteen words and nothing else, so naming each member once names them all.
static_assert(sizeof(ParameterSet1) == PARAM_SET_WORDS * sizeof(std::uint16_t));

constexpr std::array<std::uint16_t ParameterSet1::*, PARAM_SET_WORDS> Set1Words() {
    std::array<std::uint16_t ParameterSet1::*, PARAM_SET_WORDS> words{};
    for (const ParamRow& r : kParamTable)
        if (r.set == 0) words[r.word] = r.set1Word;
    return words;
}
} // namespace paramrow

// Set 1 in word order: word k of the set is parameter.set1.*kSet1Words[k].
inline constexpr auto kSet1Words = paramrow::Set1Words();

const ParamRow* FindParamRow(std::string_view name);

// Set index 0 selects set 1, any other value set 2.
constexpr int ParamSetOf(int setIndex) {
    return setIndex == 0 ? 0 : 1;
}
// The row's first word in the image of both sets (set 1 words 0-14, set 2 words 15-29).
constexpr std::size_t ParamImageWord(const ParamRow& r) {
    return static_cast<std::size_t>(r.set) * PARAM_SET_WORDS + r.word;
}

// The field's value in the record: the word, or the 32-bit value.
std::uint32_t ParamValue(const SensorParameters& record, const ParamRow& row);
// A 16-bit field takes the low 16 bits.
void SetParamValue(SensorParameters& record, const ParamRow& row, std::uint32_t value);

// The field's value in a set's image (words 0-14), and the reverse.
std::uint32_t ParamValueInWords(const ParamRow& row, const std::uint16_t* setWords);
void PutParamValueInWords(const ParamRow& row, std::uint32_t value, std::uint16_t* setWords);

// The selected set of the record as its 15 image words, and the reverse; the other set and
// the header are left alone.
void ParamSetToWords(const SensorParameters& record, int setIndex, std::uint16_t* words);
void ParamWordsToSet(SensorParameters& record, int setIndex, const std::uint16_t* words);

// The value after the row's limit.
std::uint32_t LimitedParamValue(const ParamRow& row, std::uint32_t value, const LimitSizes& sizes);
// Every field within its limit.
void ApplyParamLimits(SensorParameters& record, const LimitSizes& sizes);
// The start-up value into every field that has one; the others keep theirs.
void ApplyParamDefaults(SensorParameters& record);

// Panel value to sensor form: truncated toward zero, taken modulo 2^32.
std::uint32_t ToSensorForm(double value);
// Panel form of the calibration coefficients: slope / scale and offset - 30000 (signed), in
// single precision as the panel holds them.
float CalSlopePanelForm(std::uint32_t calSlope, std::uint32_t scale);
float CalOffsetPanelForm(std::uint32_t calOffset);
// The stored value as the row's control shows it, and the value a control's entry stores;
// `slopeScale` is k.
float ParamShownValue(const ParamRow& row, std::uint32_t stored, std::uint32_t slopeScale);
std::uint32_t ParamStoredValue(const ParamRow& row, double shown, std::uint32_t slopeScale);

// The set as the measurement log's header gives it: "name=value" by the record's names, an
// array's elements after one name, then the shown forms of values a control shows
// differently: "carriedWords=0 0 ... calSlope=1024 calOffset=30000 (slope 1, offset 0)".
std::string ParamSetText(const SensorParameters& record, int setIndex, std::uint32_t slopeScale);
