/*
 * Moves parameter values between the global record, the 30-word image and the parameter file, and
 * compares two images field by field. A field's row in the parameter table says which set it is in
 * and how its value is stored and shown, so the functions here mainly work out where that set's 15
 * words begin.
 */
#include "compare/paramimage.h"

#include <charconv>

#include "com232/record.h"
#include "gui/paramfiles.h"

namespace {
constexpr std::uint32_t kWordMax = 0xFFFF;

// to_chars gives the shortest text that reads back as the same float and writes no terminator, so
// r.ptr marks the end; 32 bytes hold any float in that form.
std::string floatText(float value) {
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, r.ptr);
}
} // namespace

SetImage SetOf(const ParamImage& image, int setIndex) {
    SetImage set{};
    // Index 0 takes words 0-14, any other index words 15-29.
    const std::size_t base = setIndex == 0 ? 0 : SET_IMAGE_WORDS;
    for (std::size_t k = 0; k < SET_IMAGE_WORDS; ++k) set[k] = image[base + k];
    return set;
}

void PutSet(ParamImage& image, int setIndex, const SetImage& set) {
    const std::size_t base = setIndex == 0 ? 0 : SET_IMAGE_WORDS;
    for (std::size_t k = 0; k < SET_IMAGE_WORDS; ++k) image[base + k] = set[k];
}

ParamImage ImageOfRecord() {
    ParamImage image{};
    for (int set = 0; set < 2; ++set)
        ParamSetToWords(parameter, set, image.data() + set * SET_IMAGE_WORDS);
    return image;
}

void ImageToRecord(const ParamImage& image) {
    for (int set = 0; set < 2; ++set)
        ParamWordsToSet(parameter, set, image.data() + set * SET_IMAGE_WORDS);
}

std::uint32_t FieldValue(const ParamImage& image, const ParamField& field) {
    const ParamRow& r = *field.row;
    return ParamValueInWords(r, image.data() + static_cast<std::size_t>(r.set) * SET_IMAGE_WORDS);
}

void CopyField(ParamImage& into, const ParamImage& from, const ParamField& field) {
    const ParamRow& r = *field.row;
    const std::size_t base = static_cast<std::size_t>(r.set) * SET_IMAGE_WORDS;
    // The value moves as a whole, so both words of a 32-bit field change together.
    PutParamValueInWords(r, ParamValueInWords(r, from.data() + base), into.data() + base);
}

std::string PanelText(const ParamImage& image, const ParamField& field, std::uint32_t slopeScale) {
    const std::uint32_t value = FieldValue(image, field);
    if (field.row->shown == ShownAs::Stored) return std::to_string(value);
    return floatText(ParamShownValue(*field.row, value, slopeScale));
}

std::vector<FieldDifference> DiffImages(const ParamImage& a, const ParamImage& b,
                                        std::uint32_t slopeScale) {
    std::vector<FieldDifference> out;
    // Stored values decide, not texts, so two values that print alike still count as a difference.
    for (const ParamField& f : ParamFields())
        if (FieldValue(a, f) != FieldValue(b, f))
            out.push_back({&f, PanelText(a, f, slopeScale), PanelText(b, f, slopeScale)});
    return out;
}

bool ReadImageFile(const char* path, ParamImage& image, std::string& reason) {
    ParaFileValues values{};
    const int rc = ReadParaValues(path, values);
    if (rc != 0) {
        reason = ParaFileReadReason(rc);
        return false;
    }
    // Get from File keeps the low 16 bits; a value that does not fit is not passed on here.
    for (std::uint32_t v : values) {
        // 65536 would turn into 0 when cut to 16 bits. All values are checked before the first is
        // copied, so a refused file leaves the image as it was.
        if (v > kWordMax) {
            reason = "a value above 65535";
            return false;
        }
    }
    for (std::size_t i = 0; i < IMAGE_WORDS; ++i) image[i] = static_cast<std::uint16_t>(values[i]);
    return true;
}

namespace {
ParaFileValues fileValues(const ParamImage& image) {
    ParaFileValues values{};
    for (std::size_t i = 0; i < IMAGE_WORDS; ++i) values[i] = image[i];
    return values;
}
} // namespace

std::string ImageFileText(const ParamImage& image) {
    return ParaValuesText(fileValues(image));
}

bool WriteImageFile(const char* path, const ParamImage& image, std::string& reason) {
    const int rc = WriteParaValues(path, fileValues(image));
    if (rc == 0) return true;
    reason = ParaFileWriteReason(rc);
    return false;
}
