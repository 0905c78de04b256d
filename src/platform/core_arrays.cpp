/*
 * Converts an array of numbers to the text or raw bytes of a file and back, working on memory
 * alone. A caller first gets an ArrayLayout from makeArrayLayout; writer and reader then walk the
 * file position k from 0 up to count and ask arrayIndex which element belongs there, so the two
 * directions mirror each other. Text goes through formatValue and parseValue, which pick the C++
 * type from the run-time type code. The content does not record type or grouping, so the reader
 * must be given the same ones as the writer.
 */
#include "core_arrays.h"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <system_error>
#include <vector>

namespace platform::core {

namespace {

template <class T> T load(const void* array, std::size_t index) {
    T v;
    std::memcpy(&v, static_cast<const unsigned char*>(array) + index * sizeof(T), sizeof(T));
    return v;
}

template <class T> void store(void* array, std::size_t index, T v) {
    std::memcpy(static_cast<unsigned char*>(array) + index * sizeof(T), &v, sizeof(T));
}

template <class T> std::string numberText(T v) {
    // The shortest text of a double is well below 64 characters. to_chars writes no terminating
    // zero, so r.ptr marks the end.
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v); // shortest text that reads back
    return std::string(buf, r.ptr);
}

std::string formatValue(const void* array, int type, std::size_t index) {
    switch (type) {
    case VAL_CHAR:
        return numberText<int>(load<std::int8_t>(array, index));
    case VAL_SHORT_INTEGER:
        return numberText<int>(load<std::int16_t>(array, index));
    case VAL_INTEGER:
        return numberText(load<std::int32_t>(array, index));
    case VAL_FLOAT:
        return numberText(load<float>(array, index));
    case VAL_DOUBLE:
        return numberText(load<double>(array, index));
    case VAL_UNSIGNED_SHORT_INTEGER:
        return numberText<unsigned>(load<std::uint16_t>(array, index));
    case VAL_UNSIGNED_CHAR:
        return numberText<unsigned>(load<std::uint8_t>(array, index));
    case VAL_UNSIGNED_INTEGER:
        return numberText(load<std::uint32_t>(array, index));
    default:
        return {};
    }
}

// A '+' may stand before a number's digits; a second sign may not.
bool takePlus(std::string_view& token) {
    if (token.empty() || token.front() != '+') return true;
    token.remove_prefix(1);
    // from_chars takes a '-', so "+-5" would pass as -5 without this test. A lone "+" returns true
    // with nothing left, and from_chars then refuses the empty text.
    return token.empty() || (token.front() != '+' && token.front() != '-');
}

template <class T> int storeInteger(std::string_view token, void* array, std::size_t index) {
    if (!takePlus(token)) return ARRAYFILE_ERR_NOT_A_NUMBER;
    // long long holds the full range of uint32_t, the widest case here, so the value can be
    // compared with T's limits before it is narrowed: for uint8_t, "300" gives ARRAYFILE_ERR_RANGE
    // instead of wrapping to 44.
    long long v = 0;
    const auto r = std::from_chars(token.data(), token.data() + token.size(), v);
    if (r.ec == std::errc::result_out_of_range) return ARRAYFILE_ERR_RANGE;
    // from_chars stops at the first character it cannot use, so "12x" and "3.0" succeed there and
    // are refused by the end check.
    if (r.ec != std::errc() || r.ptr != token.data() + token.size())
        return ARRAYFILE_ERR_NOT_A_NUMBER;
    if (v < static_cast<long long>(std::numeric_limits<T>::min()) ||
        v > static_cast<long long>(std::numeric_limits<T>::max()))
        return ARRAYFILE_ERR_RANGE;
    store<T>(array, index, static_cast<T>(v));
    return 0;
}

// Parses straight into T, so the range is that of T itself: "1e39" fits a double but gives
// ARRAYFILE_ERR_RANGE for a float. The decimal point is '.' whatever the locale.
template <class T> int storeFloating(std::string_view token, void* array, std::size_t index) {
    if (!takePlus(token)) return ARRAYFILE_ERR_NOT_A_NUMBER;
    T v = 0;
    const auto r = std::from_chars(token.data(), token.data() + token.size(), v);
    if (r.ec == std::errc::result_out_of_range) return ARRAYFILE_ERR_RANGE;
    if (r.ec != std::errc() || r.ptr != token.data() + token.size())
        return ARRAYFILE_ERR_NOT_A_NUMBER;
    store<T>(array, index, v);
    return 0;
}

int parseValue(std::string_view token, int type, void* array, std::size_t index) {
    switch (type) {
    case VAL_CHAR:
        return storeInteger<std::int8_t>(token, array, index);
    case VAL_SHORT_INTEGER:
        return storeInteger<std::int16_t>(token, array, index);
    case VAL_INTEGER:
        return storeInteger<std::int32_t>(token, array, index);
    case VAL_FLOAT:
        return storeFloating<float>(token, array, index);
    case VAL_DOUBLE:
        return storeFloating<double>(token, array, index);
    case VAL_UNSIGNED_SHORT_INTEGER:
        return storeInteger<std::uint16_t>(token, array, index);
    case VAL_UNSIGNED_CHAR:
        return storeInteger<std::uint8_t>(token, array, index);
    case VAL_UNSIGNED_INTEGER:
        return storeInteger<std::uint32_t>(token, array, index);
    default:
        return ARRAYFILE_ERR_ARGUMENT;
    }
}

// The comma counts like a blank, so "1,5" is two values; the reader skips runs of separators, so
// "1,,5" is also two.
bool isSeparator(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ',';
}

} // namespace

// Splits k into a group and an item, then joins them in the array's own order. With 6 elements in
// 2 groups (perGroup 3) and k = 3, groups as columns give group 1, item 1: index 4 with the groups
// together, 3 when multiplexed. Groups as rows give group 1, item 0: index 3 or 1. k must be below
// count, which also rules out a division by a perGroup of 0.
std::size_t ArrayLayout::arrayIndex(std::size_t k) const {
    std::size_t group, item;
    if (groupsAsRows) {
        group = k / perGroup;
        item = k % perGroup;
    } else {
        group = k % groups;
        item = k / groups;
    }
    return multiplexed ? item * groups + group : group * perGroup + item;
}

std::size_t arrayElementSize(int type) {
    switch (type) {
    case VAL_CHAR:
    case VAL_UNSIGNED_CHAR:
        return 1;
    case VAL_SHORT_INTEGER:
    case VAL_UNSIGNED_SHORT_INTEGER:
        return 2;
    case VAL_INTEGER:
    case VAL_UNSIGNED_INTEGER:
        return 4;
    case VAL_FLOAT:
        return sizeof(float);
    case VAL_DOUBLE:
        return sizeof(double);
    default:
        return 0;
    }
}

bool makeArrayLayout(int numElements, int numGroups, int dataOrder, int fileLayout,
                     ArrayLayout* out) {
    // numGroups is tested before the remainder, which would otherwise divide by zero. 0 elements
    // pass, with perGroup 0; on false, *out is left as it was.
    if (numElements < 0 || numGroups < 1 || numElements % numGroups != 0) return false;
    if (dataOrder != VAL_GROUPS_TOGETHER && dataOrder != VAL_DATA_MULTIPLEXED) return false;
    if (fileLayout != VAL_GROUPS_AS_COLUMNS && fileLayout != VAL_GROUPS_AS_ROWS) return false;
    out->count = static_cast<std::size_t>(numElements);
    out->groups = static_cast<std::size_t>(numGroups);
    out->perGroup = out->count / out->groups;
    out->multiplexed = dataOrder == VAL_DATA_MULTIPLEXED;
    out->groupsAsRows = fileLayout == VAL_GROUPS_AS_ROWS;
    return true;
}

std::string arrayFileContent(const void* array, int dataType, const ArrayLayout& layout,
                             int columnSeparator, int fieldWidth, int fileType) {
    std::string content;
    if (fileType == VAL_ASCII) {
        static constexpr char separators[] = {'\n', '\t', ',', ' '};
        // columnSeparator is the index into this table, so it must be 0 to 3.
        const char separator = separators[columnSeparator];
        const std::size_t perLine = layout.valuesPerLine();
        for (std::size_t k = 0; k < layout.count; ++k) {
            const std::string text = formatValue(array, dataType, layout.arrayIndex(k));
            const std::size_t width = static_cast<std::size_t>(fieldWidth);
            // Pads on the left and cuts nothing: "3.5" at width 6 gets three blanks, a longer text
            // stays whole.
            if (text.size() < width) content.append(width - text.size(), ' ');
            content += text;
            // The last value of a line gets a newline in place of the separator. count is a
            // multiple of perLine, so non-empty text ends in a newline.
            content += (k + 1) % perLine == 0 ? '\n' : separator;
        }
    } else {
        const std::size_t size = arrayElementSize(dataType);
        const auto* bytes = static_cast<const char*>(array);
        for (std::size_t k = 0; k < layout.count; ++k)
            content.append(bytes + layout.arrayIndex(k) * size, size);
    }
    return content;
}

int readArrayFileContent(std::string_view content, void* array, int dataType,
                         const ArrayLayout& layout, int fileType) {
    const std::size_t size = arrayElementSize(dataType);
    if (size == 0) return ARRAYFILE_ERR_ARGUMENT;
    // Everything is read into a copy first: on any failure the caller's array is untouched.
    std::vector<unsigned char> values(layout.count * size);
    if (fileType == VAL_ASCII) {
        // Editors on other systems start a text file with a UTF-8 byte-order mark.
        std::size_t pos = content.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
        for (std::size_t k = 0; k < layout.count; ++k) {
            while (pos < content.size() && isSeparator(content[pos])) ++pos;
            if (pos == content.size()) return ARRAYFILE_ERR_SHORT;
            const std::size_t start = pos;
            while (pos < content.size() && !isSeparator(content[pos])) ++pos;
            const int rc = parseValue(content.substr(start, pos - start), dataType, values.data(),
                                      layout.arrayIndex(k));
            if (rc < 0) return rc;
        }
    } else {
        if (content.size() < layout.count * size) return ARRAYFILE_ERR_SHORT;
        for (std::size_t k = 0; k < layout.count; ++k)
            std::memcpy(values.data() + layout.arrayIndex(k) * size, content.data() + k * size,
                        size);
    }
    // With no elements, values.data() may be null, which memcpy must not be given even for zero
    // bytes.
    if (!values.empty()) std::memcpy(array, values.data(), values.size());
    return 0;
}

} // namespace platform::core
