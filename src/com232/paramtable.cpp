#include "com232/paramtable.h"

#include <cmath>
#include <cstdio>

namespace {
std::uint32_t valueOf(const LimitValue& v, const LimitSizes& sizes) {
    switch (v.source) {
    case LimitSource::VirtPixels:
        return sizes.virtPixels;
    case LimitSource::SubPixels:
        return sizes.subPixels;
    case LimitSource::Fixed:
    case LimitSource::None:
        break;
    }
    return v.value;
}
} // namespace

const ParamRow* FindParamRow(std::string_view name) {
    for (const ParamRow& r : kParamTable)
        if (name == r.name) return &r;
    return nullptr;
}

std::uint32_t ParamValue(const SensorParameters& record, const ParamRow& row) {
    if (row.set1Word) return record.set1.*row.set1Word;
    if (row.set2Value) return record.set2.*row.set2Value;
    return record.set2.carriedWords[static_cast<std::size_t>(row.element)];
}

void SetParamValue(SensorParameters& record, const ParamRow& row, std::uint32_t value) {
    if (row.set1Word)
        record.set1.*row.set1Word = static_cast<std::uint16_t>(value);
    else if (row.set2Value)
        record.set2.*row.set2Value = value;
    else
        record.set2.carriedWords[static_cast<std::size_t>(row.element)] =
            static_cast<std::uint16_t>(value);
}

std::uint32_t ParamValueInWords(const ParamRow& row, const std::uint16_t* setWords) {
    if (row.kind == ParamKind::Word) return setWords[row.word];
    return static_cast<std::uint32_t>(setWords[row.word]) |
           (static_cast<std::uint32_t>(setWords[row.word + 1]) << 16);
}

void PutParamValueInWords(const ParamRow& row, std::uint32_t value, std::uint16_t* setWords) {
    setWords[row.word] = static_cast<std::uint16_t>(value & 0xFFFF);
    if (row.kind == ParamKind::Value32)
        setWords[row.word + 1] = static_cast<std::uint16_t>(value >> 16);
}

void ParamSetToWords(const SensorParameters& record, int setIndex, std::uint16_t* words) {
    const int set = ParamSetOf(setIndex);
    for (const ParamRow& r : kParamTable)
        if (r.set == set) PutParamValueInWords(r, ParamValue(record, r), words);
}

void ParamWordsToSet(SensorParameters& record, int setIndex, const std::uint16_t* words) {
    const int set = ParamSetOf(setIndex);
    for (const ParamRow& r : kParamTable)
        if (r.set == set) SetParamValue(record, r, ParamValueInWords(r, words));
}

std::uint32_t LimitedParamValue(const ParamRow& row, std::uint32_t value, const LimitSizes& sizes) {
    const Limit& l = row.limit;
    if (l.above.source != LimitSource::None && value > valueOf(l.above, sizes))
        value = valueOf(l.aboveBecomes, sizes);
    if (l.below.source != LimitSource::None && value < valueOf(l.below, sizes))
        value = valueOf(l.belowBecomes, sizes);
    return value;
}

void ApplyParamLimits(SensorParameters& record, const LimitSizes& sizes) {
    // Each limit reads only its own field, so the order of the rows is as good as any.
    for (const ParamRow& r : kParamTable)
        SetParamValue(record, r, LimitedParamValue(r, ParamValue(record, r), sizes));
}

void ApplyParamDefaults(SensorParameters& record) {
    for (const ParamRow& r : kParamTable)
        if (r.hasDefault) SetParamValue(record, r, r.defaultValue);
}

std::uint32_t ToSensorForm(double value) {
    // Beyond +-2^62 the int64 conversion would be undefined; no panel value gets there.
    const double t = std::trunc(std::fmax(std::fmin(value, 4.0e18), -4.0e18));
    return static_cast<std::uint32_t>(static_cast<std::int64_t>(t));
}

float CalSlopePanelForm(std::uint32_t calSlope, std::uint32_t scale) {
    return static_cast<float>(static_cast<double>(calSlope) / scale);
}

float CalOffsetPanelForm(std::uint32_t calOffset) {
    return static_cast<float>(static_cast<std::int64_t>(calOffset) -
                              static_cast<std::int64_t>(YOFFSET));
}

float ParamShownValue(const ParamRow& row, std::uint32_t stored, std::uint32_t slopeScale) {
    switch (row.shown) {
    case ShownAs::Slope:
        return CalSlopePanelForm(stored, slopeScale);
    case ShownAs::Offset:
        return CalOffsetPanelForm(stored);
    case ShownAs::Stored:
        break;
    }
    return static_cast<float>(stored);
}

std::uint32_t ParamStoredValue(const ParamRow& row, double shown, std::uint32_t slopeScale) {
    switch (row.shown) {
    case ShownAs::Slope:
        return ToSensorForm(shown * slopeScale);
    case ShownAs::Offset:
        return ToSensorForm(shown + YOFFSET);
    case ShownAs::Stored:
        break;
    }
    return ToSensorForm(shown);
}

std::string ParamSetText(const SensorParameters& record, int setIndex, std::uint32_t slopeScale) {
    const int set = ParamSetOf(setIndex);
    std::string text, shown;
    const char* array = nullptr; // the array whose elements are being listed
    for (const ParamRow& r : kParamTable) {
        if (r.set != set) continue;
        const std::uint32_t v = ParamValue(record, r);
        if (r.element > 0 && array != nullptr && std::string_view(array) == r.recordName) {
            text += ' ';
        } else {
            if (!text.empty()) text += ' ';
            text += r.recordName;
            text += '=';
        }
        text += std::to_string(v);
        array = r.element >= 0 ? r.recordName : nullptr;

        char buf[48] = {};
        if (r.shown == ShownAs::Slope)
            std::snprintf(buf, sizeof buf, "slope %.8g",
                          static_cast<double>(v) / static_cast<double>(slopeScale));
        else if (r.shown == ShownAs::Offset)
            std::snprintf(buf, sizeof buf, "offset %d",
                          static_cast<int>(static_cast<std::int64_t>(v) - YOFFSET));
        if (buf[0] == '\0') continue;
        if (!shown.empty()) shown += ", ";
        shown += buf;
    }
    if (!shown.empty()) text += " (" + shown + ")";
    return text;
}
