// The field list on its own: korvant-ctl's command line checks names against it without
// linking the panels and files the rest of the image code needs.
#include "compare/paramimage.h"

namespace {
FieldKind kindOf(const ParamRow& r) {
    switch (r.shown) {
    case ShownAs::Slope:
        return FieldKind::Slope;
    case ShownAs::Offset:
        return FieldKind::Offset;
    case ShownAs::Stored:
        break;
    }
    return r.kind == ParamKind::Word ? FieldKind::Word : FieldKind::Value32;
}

std::vector<ParamField> buildFields() {
    std::vector<ParamField> fields;
    for (const ParamRow& r : kParamTable)
        fields.push_back({r.name, ParamImageWord(r), kindOf(r), &r});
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
