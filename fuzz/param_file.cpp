// Parameter files from outside: the tool's reader (Get from File) and the simulator's, which
// seeds the sensor from the same files. Whatever the simulator takes the tool takes with the
// same values; what either reads writes back and reads again unchanged; a failed read
// leaves the tool's array as it was. The input's last byte also picks another array shape,
// so every element type, layout and order of the array files is read too.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "platform/core_arrays.h"
#include "sim/param_file.h"

namespace {

namespace core = platform::core;
using Values = std::array<std::uint32_t, 30>;
constexpr std::uint8_t kMarker = 0xA5;

core::ArrayLayout parameterLayout() {
    core::ArrayLayout layout;
    FUZZ_CHECK(core::makeArrayLayout(30, 1, VAL_GROUPS_TOGETHER, VAL_GROUPS_AS_COLUMNS, &layout));
    return layout;
}

int toolRead(std::string_view text, Values& v) {
    return core::readArrayFileContent(text, v.data(), VAL_UNSIGNED_INTEGER, parameterLayout(),
                                      VAL_ASCII);
}

bool knownCode(int rc) {
    return rc == 0 || rc == ARRAYFILE_ERR_SHORT || rc == ARRAYFILE_ERR_NOT_A_NUMBER ||
           rc == ARRAYFILE_ERR_RANGE;
}

void parameterFile(std::string_view text) {
    Values tool;
    tool.fill(0xA5A5A5A5u);
    const int rc = toolRead(text, tool);
    FUZZ_CHECK(knownCode(rc));
    if (rc != 0)
        FUZZ_CHECK(std::all_of(tool.begin(), tool.end(), [](auto v) { return v == 0xA5A5A5A5u; }));

    sim::ParameterFile simFile;
    std::string error;
    const bool simOk = sim::parseParameterText(std::string(text), "f", simFile, error);
    FUZZ_CHECK(simOk == error.empty());
    if (simOk) {
        FUZZ_CHECK(rc == 0);
        FUZZ_CHECK(std::equal(tool.begin(), tool.end(), simFile.values.begin()));
        // The simulator's own writing reads back in both.
        const std::string again = sim::formatParameterText(simFile);
        sim::ParameterFile back;
        FUZZ_CHECK(sim::parseParameterText(again, "f", back, error));
        FUZZ_CHECK(back.values == simFile.values);
    }
    if (rc == 0) {
        // The tool's Send to File of what it read: the simulator and the tool read it back.
        const std::string written = core::arrayFileContent(
            tool.data(), VAL_UNSIGNED_INTEGER, parameterLayout(), VAL_SEP_NEWLINE, 10, VAL_ASCII);
        Values back{};
        FUZZ_CHECK(toolRead(written, back) == 0 && back == tool);
        sim::ParameterFile seeded;
        FUZZ_CHECK(sim::parseParameterText(written, "f", seeded, error));
        FUZZ_CHECK(std::equal(tool.begin(), tool.end(), seeded.values.begin()));
    }
}

bool sameElement(const unsigned char* a, const unsigned char* b, int type) {
    if (type == VAL_FLOAT) {
        float x, y;
        std::memcpy(&x, a, sizeof x);
        std::memcpy(&y, b, sizeof y);
        if (std::isnan(x)) return std::isnan(y);
    } else if (type == VAL_DOUBLE) {
        double x, y;
        std::memcpy(&x, a, sizeof x);
        std::memcpy(&y, b, sizeof y);
        if (std::isnan(x)) return std::isnan(y);
    }
    return std::memcmp(a, b, core::arrayElementSize(type)) == 0;
}

// Any array shape, read and written back.
void otherShape(std::string_view text, std::uint8_t pick) {
    const int type = pick & 7;
    const int groups = 1 + ((pick >> 3) & 3);
    const int order = (pick >> 5) & 1;
    const int layoutKind = (pick >> 6) & 1;
    const int fileType = pick >> 7 ? VAL_BINARY : VAL_ASCII;
    const int count = groups * (1 + static_cast<int>(text.size() % 7));
    core::ArrayLayout layout;
    FUZZ_CHECK(core::makeArrayLayout(count, groups, order, layoutKind, &layout));
    const std::size_t size = core::arrayElementSize(type);
    FUZZ_CHECK(size > 0);

    std::vector<unsigned char> array(layout.count * size, kMarker);
    const int rc = core::readArrayFileContent(text, array.data(), type, layout, fileType);
    FUZZ_CHECK(knownCode(rc));
    if (rc != 0) {
        FUZZ_CHECK(std::all_of(array.begin(), array.end(), [](auto b) { return b == kMarker; }));
        return;
    }
    for (int separator = VAL_SEP_NEWLINE; separator <= VAL_SEP_SPACE; ++separator) {
        const std::string written =
            core::arrayFileContent(array.data(), type, layout, separator, pick % 13, fileType);
        std::vector<unsigned char> back(array.size(), kMarker);
        FUZZ_CHECK(core::readArrayFileContent(written, back.data(), type, layout, fileType) == 0);
        for (std::size_t i = 0; i < layout.count; ++i)
            FUZZ_CHECK(sameElement(array.data() + i * size, back.data() + i * size, type));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    parameterFile(text);
    if (size > 0) otherShape(text.substr(0, size - 1), data[size - 1]);
    return 0;
}
