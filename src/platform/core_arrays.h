// Array-file content without the file: the text or bytes ArrayToFile writes and the reading
// of what FileToArray finds. Plain C++, so that it can be tested and fuzzed on its own.
#pragma once

#include "files.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace platform::core {

// How the values of an array are laid out in the file.
struct ArrayLayout {
    std::size_t count = 0; // all elements
    std::size_t groups = 1;
    std::size_t perGroup = 0;
    bool multiplexed = false; // the array interleaves the groups
    bool groupsAsRows = false;

    // The array index of the k-th value in the file.
    std::size_t arrayIndex(std::size_t k) const;
    std::size_t valuesPerLine() const { return groupsAsRows ? perGroup : groups; }
};

// Bytes of one element of the type, 0 for an unknown type.
std::size_t arrayElementSize(int dataType);
// False for a negative count, groups that do not divide it, an unknown order or layout.
bool makeArrayLayout(int numElements, int numGroups, int dataOrder, int fileLayout,
                     ArrayLayout* out);

// The file's content as ArrayToFile writes it. The arguments must have been checked.
std::string arrayFileContent(const void* array, int dataType, const ArrayLayout& layout,
                             int columnSeparator, int fieldWidth, int fileType);
// Reads the file's content into `array`: 0, or a negative ArrayFileError (the array is then
// left unchanged). Values beyond the count are not looked at.
int readArrayFileContent(std::string_view content, void* array, int dataType,
                         const ArrayLayout& layout, int fileType);

} // namespace platform::core
