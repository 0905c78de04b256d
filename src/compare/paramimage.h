// Both parameter sets as one image of 30 words, the fields in it by the names of the controls
// that show them, their values in the units the panels show, and the differences between two
// images. Used by the Compare button and by korvant-ctl.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "com232/paramtable.h"

constexpr std::size_t SET_IMAGE_WORDS = PARAM_SET_WORDS;
constexpr std::size_t IMAGE_WORDS = 2 * SET_IMAGE_WORDS;

// Words 0-14: the image of set 1, words 15-29: the image of set 2, each as it travels in a
// frame's data words and as the parameter file holds it.
using ParamImage = std::array<std::uint16_t, IMAGE_WORDS>;
using SetImage = std::array<std::uint16_t, SET_IMAGE_WORDS>;

SetImage SetOf(const ParamImage& image, int setIndex);
void PutSet(ParamImage& image, int setIndex, const SetImage& set);

// The record's two sets (pp is left as it was).
ParamImage ImageOfRecord();
// The two sets of the image into the record (pp is left as it was).
void ImageToRecord(const ParamImage& image);

enum class FieldKind {
    Word,    // a 16-bit word, shown as it is
    Value32, // a 32-bit value, two words low first, shown as it is
    Slope,   // calSlope, two words low first, shown as calSlope / k
    Offset,  // calOffset, two words low first, shown as calOffset - 30000
};

struct ParamField {
    const char* name; // the control that shows it; the record's name for words no panel shows
    std::size_t word; // first word in the image
    FieldKind kind;
    const ParamRow* row; // its row of the parameter table
};

// Every field of both sets, in image order: the rows of the parameter table.
const std::vector<ParamField>& ParamFields();
const ParamField* FindParamField(std::string_view name);

// The field's value as it is stored: one word, or the 32-bit value of two.
std::uint32_t FieldValue(const ParamImage& image, const ParamField& field);
// The words of `field` in `from` go into `into`.
void CopyField(ParamImage& into, const ParamImage& from, const ParamField& field);
// The value in the units the panels show; `slopeScale` is k (CalSlopeScale()).
std::string PanelText(const ParamImage& image, const ParamField& field, std::uint32_t slopeScale);

struct FieldDifference {
    const ParamField* field;
    std::string a; // panel text in the first image
    std::string b; // panel text in the second
};
// The fields whose stored values differ, in image order.
std::vector<FieldDifference> DiffImages(const ParamImage& a, const ParamImage& b,
                                        std::uint32_t slopeScale);

// Reads a parameter file. False with `reason` ("fewer than 30 values", ...) when it cannot be
// read or holds a value a 16-bit word cannot take.
bool ReadImageFile(const char* path, ParamImage& image, std::string& reason);
// Writes the image as Send to File writes both sets. False with `reason` on failure; an
// existing file is then unchanged.
bool WriteImageFile(const char* path, const ParamImage& image, std::string& reason);
// The bytes WriteImageFile writes.
std::string ImageFileText(const ParamImage& image);
