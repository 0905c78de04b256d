// The field table on its own: korvant-ctl's command line checks names against it without
// linking the panels and files the rest of the image code needs.
#include "compare/paramimage.h"

namespace {
std::vector<ParamField> buildFields() {
    // Set 1 in word order (kSet1Words), each under the control of the panel table.
    static constexpr const char* kSet1Names[SET_IMAGE_WORDS] = {
        "NEDITLaserPower", "SLIDEVideoThreshold", "SWITCHSetting2",        "DROPEvalMode",
        "NEDITEdgeLeft",   "NEDITEdgeRight",      "NEDITSetpoint",         "NEDITTolerance",
        "NEDITSetting8",   "DROPSetting9",        "DROPAnalogMode",        "SWITCHSetting11",
        "SWITCHVideoGain", "DROPhardware",        "SWITCHThresholdSource",
    };
    // Set 2's carried words have no control; they keep the record's name.
    static constexpr const char* kCarriedNames[11] = {
        "carriedWord0", "carriedWord1", "carriedWord2",  "carriedWord3",
        "carriedWord4", "carriedWord5", "carriedWord6",  "carriedWord7",
        "carriedWord8", "carriedWord9", "carriedWord10",
    };
    std::vector<ParamField> fields;
    for (std::size_t k = 0; k < SET_IMAGE_WORDS; ++k)
        fields.push_back({kSet1Names[k], k, FieldKind::Word});
    for (std::size_t k = 0; k < std::size(kCarriedNames); ++k)
        fields.push_back({kCarriedNames[k], SET_IMAGE_WORDS + k, FieldKind::Word});
    fields.push_back({"NEDITCalSlope", SET_IMAGE_WORDS + 11, FieldKind::Slope});
    fields.push_back({"NEDITCalOffset", SET_IMAGE_WORDS + 13, FieldKind::Offset});
    return fields;
}
} // namespace

const std::vector<ParamField>& ParamFields() {
    static const std::vector<ParamField> fields = buildFields();
    return fields;
}

const ParamField* FindParamField(std::string_view name) {
    for (const ParamField& f : ParamFields())
        if (name == f.name) return &f;
    return nullptr;
}
