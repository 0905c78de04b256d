// Seeding the sensor from a parameter file in the tool's format.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "sim/param_file.h"
#include "sim/sensor_model.h"
#include "test_paths.h"

using namespace sim;

namespace {

// Turns thirty decimal lines into the model's two 15-word parameter sets and checks that bad text
// changes nothing. writeFile puts text on disk for seedFromFile, which takes a path, while the
// round-trip and line-end tests call the parser in memory. thirtyValues builds the one valid text,
// and most malformed cases are cut or edited from it, so its layout matters to them.
std::string writeFile(const std::string& name, const std::string& content) {
    std::string path = testpaths::tempDir() + "/" + name;
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the model opens it.
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

std::string thirtyValues() {
    std::string text;
    for (int i = 1; i <= 30; ++i) {
        std::uint32_t v = static_cast<std::uint32_t>(i * 10);
        if (i == 27) v = 70000; // calSlope low word as 32-bit: only the low 16 bits count
        if (i == 28) v = 1;     // calSlope high word
        if (i == 29) v = 29500; // calOffset low word
        if (i == 30) v = 0;
        std::string s = std::to_string(v);
        // Pads each value to 10 characters, so a line is 11 bytes with its newline. The
        // subtraction can't wrap, since the largest 32-bit value has 10 digits.
        text += std::string(10 - s.size(), ' ') + s + "\n";
    }
    return text;
}

TEST(ParameterFile, SeedsBothSetsInRamAndEepromWithTheLow16Bits) {
    SensorModel model;
    std::string error;
    ASSERT_TRUE(model.seedFromFile(writeFile("KORVpara.dat", thirtyValues()), error)) << error;
    for (int set = 0; set < 2; ++set) {
        EXPECT_EQ(model.ram(set), model.eeprom(set));
    }
    EXPECT_EQ(model.ram(0)[0], 10);
    EXPECT_EQ(model.ram(0)[14], 150);
    EXPECT_EQ(model.ram(1)[0], 160);
    // Value 27 lands at index 27 - 16 = 11 of the second set, cut to 70000 - 65536 = 4464.
    EXPECT_EQ(model.ram(1)[11], 70000 & 0xFFFF);
    EXPECT_EQ(model.ram(1)[12], 1);
    // The high word 1 and the low word 4464 join to 65536 + 4464 = 70000.
    EXPECT_EQ(model.calSlope(), (1u << 16) | (70000u & 0xFFFF));
    EXPECT_EQ(model.calOffset(), 29500u);
}

TEST(ParameterFile, WrittenAsTheToolDoesReadsBackToTheSameValues) {
    ParameterFile file;
    for (std::size_t i = 0; i < file.values.size(); ++i)
        file.values[i] = static_cast<std::uint32_t>(i * 1000);
    // The largest 32-bit value must survive the round trip: the cut to 16 bits belongs to seeding
    // the model, not to the file format.
    file.values[0] = 4294967295u;
    ParameterFile back;
    std::string error;
    ASSERT_TRUE(parseParameterText(formatParameterText(file), "mem", back, error)) << error;
    EXPECT_EQ(back.values, file.values);
}

// The name serves as both test name and file name, so it must be unique and alphanumeric; the
// message is matched as a substring.
struct Malformed {
    const char* name;
    std::string content;
    const char* message;
};

class MalformedFile : public ::testing::TestWithParam<Malformed> {};

TEST_P(MalformedFile, IsRefusedWithAClearMessageAndNothingApplied) {
    const Malformed& m = GetParam();
    SensorModel model;
    const Words15 set1 = model.ram(0), set2 = model.ram(1);
    std::string path = writeFile(std::string(m.name) + ".dat", m.content);
    std::string error;
    EXPECT_FALSE(model.seedFromFile(path, error));
    EXPECT_NE(error.find(m.message), std::string::npos) << error;
    EXPECT_NE(error.find(path), std::string::npos) << error;
    EXPECT_EQ(model.ram(0), set1);
    EXPECT_EQ(model.ram(1), set2);
    // Compared with the RAM snapshot, because a fresh model holds the same first set in both
    // memories.
    EXPECT_EQ(model.eeprom(0), set1);
}

// Lines count from 1 and must exist in the text; the newline that ends the replaced line stays.
std::string replaceLine(std::string text, int line, const std::string& with) {
    std::size_t pos = 0;
    for (int i = 1; i < line; ++i) pos = text.find('\n', pos) + 1;
    std::size_t end = text.find('\n', pos);
    return text.replace(pos, end - pos, with);
}

// The short case keeps 29 * 11 = 319 bytes, exactly 29 whole lines. The too large value is one
// above 4294967295.
INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedFile,
    ::testing::Values(
        Malformed{"empty", "", "only 0 of 30 values"},
        Malformed{"short", thirtyValues().substr(0, 29 * 11), "only 29 of 30 values"},
        Malformed{"word", replaceLine(thirtyValues(), 17, "  twelve"), "line 17"},
        Malformed{"negative", replaceLine(thirtyValues(), 3, "-5"), "not an unsigned decimal"},
        Malformed{"toolarge", replaceLine(thirtyValues(), 30, "4294967296"), "32 bits"},
        Malformed{"trailing", replaceLine(thirtyValues(), 5, "12 13"), "line 5"},
        Malformed{"extra", thirtyValues() + "7\n", "more than 30 values"}),
    [](const auto& tp) { return std::string(tp.param.name); });

TEST(ParameterFile, MissingFileIsRefusedNamingIt) {
    SensorModel model;
    std::string error;
    EXPECT_FALSE(model.seedFromFile("/nonexistent/dir/KORVpara.dat", error));
    EXPECT_NE(error.find("/nonexistent/dir/KORVpara.dat: cannot open"), std::string::npos);
}

TEST(ParameterFile, AcceptsBlankLinesAndWindowsLineEnds) {
    std::string text = "\n";
    for (int i = 1; i <= 30; ++i) text += "  " + std::to_string(i) + "\r\n";
    ParameterFile f;
    std::string error;
    ASSERT_TRUE(parseParameterText(text, "crlf", f, error)) << error;
    // The last slot holding 30 shows that the blank first line took no slot and the carriage
    // returns did not spoil the numbers.
    EXPECT_EQ(f.values[29], 30u);
}

} // namespace
