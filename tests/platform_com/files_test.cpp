// Array files (the parameter file), the program directory and file removal.
#include "test_paths.h"

#include "platform/files.h"
#include "platform/runtime.h"

#include <gtest/gtest.h>

#include <array>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Values = std::array<std::uint32_t, 30>;

// The parameter file's own arguments.
int writeParameterFile(const std::string& path, const Values& v) {
    // A width of 10 fits the longest 32-bit value, 4294967295, exactly. The result is 0 on success
    // and negative on failure.
    return ArrayToFile(path.c_str(), v.data(), VAL_UNSIGNED_INTEGER, 30, 1, VAL_GROUPS_TOGETHER,
                       VAL_GROUPS_AS_COLUMNS, VAL_SEP_NEWLINE, 10, VAL_ASCII, VAL_TRUNCATE);
}
// Type, count and grouping must match those in writeParameterFile. Width and separator are not
// passed, so the reader has to find the value boundaries itself.
int readParameterFile(const std::string& path, Values& v) {
    return FileToArray(path.c_str(), v.data(), VAL_UNSIGNED_INTEGER, 30, 1, VAL_GROUPS_TOGETHER,
                       VAL_GROUPS_AS_COLUMNS, VAL_ASCII);
}

// Binary mode keeps each byte as it is on disk. A file that cannot be opened gives an empty
// string, not an error.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The stream is a temporary, so it is flushed and closed at the end of the statement and the file
// is complete when the caller reads it.
void spit(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// The values all differ, so a swapped or shifted element shows up. Index 1 holds 1 * 2184 + 7 =
// 2191; the overwritten entries add zero, the largest 32-bit value and the largest 16-bit value.
Values sampleValues() {
    Values v{};
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<std::uint32_t>(i * 2184 + 7);
    v[0] = 0;
    v[27] = 4294967295u;
    v[29] = 65535;
    return v;
}

// A fill value that sampleValues never produces. An array that still equals marker() was not
// written to, and a single stored element breaks the equality.
Values marker() {
    Values v;
    v.fill(0xDEADBEEF);
    return v;
}

TEST(ArrayFiles, TheParameterFileReadsBackIntoTheSameThirtyValues) {
    const std::string path = testpaths::tempDir() + "/KORVpara.dat";
    const Values written = sampleValues();
    ASSERT_EQ(writeParameterFile(path, written), 0);
    Values read = marker();
    ASSERT_EQ(readParameterFile(path, read), 0);
    EXPECT_EQ(read, written);
}

TEST(ArrayFiles, TheParameterFileHasOneRightAlignedValuePerLine) {
    const std::string path = testpaths::tempDir() + "/KORVpara.dat";
    ASSERT_EQ(writeParameterFile(path, sampleValues()), 0);
    const std::string text = slurp(path);
    std::vector<std::string> lines;
    std::stringstream s(text);
    for (std::string line; std::getline(s, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 30u);
    // getline yields thirty lines whether or not the last one ends in a newline, so the final
    // newline is checked on the raw text.
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(lines[0], "         0");
    EXPECT_EQ(lines[1], "      2191");
    EXPECT_EQ(lines[27], "4294967295");
    for (const auto& line : lines) EXPECT_EQ(line.size(), 10u) << line;
}

TEST(ArrayFiles, AFileWrittenByHandInTheSharedFormatIsRead) {
    const std::string path = testpaths::tempDir() + "/hand.dat";
    std::string text;
    // Indents by 0 to 3 blanks in turn and pads to no width: i = 5 gives one blank and "5000". The
    // reader must therefore not depend on ten-character fields.
    for (int i = 0; i < 30; ++i)
        text += std::string(static_cast<std::size_t>(i % 4), ' ') + std::to_string(i * 1000) + "\n";
    spit(path, text);
    Values read = marker();
    ASSERT_EQ(readParameterFile(path, read), 0);
    for (std::size_t i = 0; i < read.size(); ++i) EXPECT_EQ(read[i], i * 1000);
}

struct BadFile {
    const char* name;
    const char* content; // null: no file at all
    int expected;
};

class ArrayFileFailures : public ::testing::TestWithParam<BadFile> {};

// In the cases built from 29 good lines and a bad one, the fault comes only in the thirtieth
// value. A reader that stored values as it went would leave ones in place of the markers, so all
// input has to be checked before the first store.
TEST_P(ArrayFileFailures, AFailedReadLeavesTheArrayUnchanged) {
    const BadFile& c = GetParam();
    const std::string path = testpaths::tempDir() + "/bad.dat";
    if (c.content) spit(path, c.content);
    Values read = marker();
    EXPECT_EQ(readParameterFile(path, read), c.expected);
    EXPECT_EQ(read, marker());
}

// Each line is a 1 padded to ten characters. last is appended as given, so it has to bring its own
// newline; lines(29, x) makes a file of thirty lines.
std::string lines(int count, const char* last = nullptr) {
    std::string s;
    for (int i = 0; i < count; ++i) s += "         1\n";
    if (last) s += last;
    return s;
}

// These strings live at namespace scope because BadFile keeps only pointers into them, which must
// stay valid until the tests have run.
const std::string kShort = lines(29);
const std::string kGarbage = lines(29, "      12a\n");
const std::string kTooLarge = lines(29, "4294967296\n");
const std::string kNegative = lines(29, "-1\n");
const std::string kFraction = lines(29, "1.5\n");
// A byte-order mark counts only where an editor puts it: before the first value.
const std::string kMarkInside = lines(29, "\xEF\xBB\xBF"
                                          "1\n");

// Text that is not entirely a whole number is NOT_A_NUMBER, even where its start could be read, as
// in 12a or 1.5. A well-formed number that an unsigned 32-bit element cannot hold is RANGE:
// 4294967296 is one too many, -1 is below zero.
INSTANTIATE_TEST_SUITE_P(
    Cases, ArrayFileFailures,
    ::testing::Values(BadFile{"Missing", nullptr, ARRAYFILE_ERR_OPEN},
                      BadFile{"Empty", "", ARRAYFILE_ERR_SHORT},
                      BadFile{"Short", kShort.c_str(), ARRAYFILE_ERR_SHORT},
                      BadFile{"Garbage", kGarbage.c_str(), ARRAYFILE_ERR_NOT_A_NUMBER},
                      BadFile{"Fraction", kFraction.c_str(), ARRAYFILE_ERR_NOT_A_NUMBER},
                      BadFile{"TooLarge", kTooLarge.c_str(), ARRAYFILE_ERR_RANGE},
                      BadFile{"Negative", kNegative.c_str(), ARRAYFILE_ERR_RANGE},
                      BadFile{"ByteOrderMarkInside", kMarkInside.c_str(),
                              ARRAYFILE_ERR_NOT_A_NUMBER}),
    [](const auto& tc) { return std::string(tc.param.name); });

TEST(ArrayFiles, AWriteThatFailsLeavesTheOldFileWholeAndNoTemporaryFileBehind) {
    const std::string dir = testpaths::tempDir();
    const std::string path = dir + "/KORVpara.dat";
    Values old{};
    old.fill(1);
    ASSERT_EQ(writeParameterFile(path, old), 0);
    const std::string before = slurp(path);

    // The operating system refuses files above 64 bytes for the moment.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default SIGXFSZ ends the process. While it is ignored, the write that crosses the limit
    // returns an error instead, which is the path under test.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft one
    // again without privileges.
    small.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // Thirty lines of 11 bytes need 330 bytes, so the limit of 64 is hit partway through the
    // write.
    const int rc = writeParameterFile(path, sampleValues());
    // The limit and the signal setting hold for the whole process, so both are restored before any
    // check can fail and leave the test.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_LT(rc, 0);
    EXPECT_EQ(slurp(path), before);
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"KORVpara.dat"});
}

TEST(ArrayFiles, AWriteIntoAMissingDirectoryFailsAndCreatesNothing) {
    const std::string dir = testpaths::tempDir();
    EXPECT_EQ(writeParameterFile(dir + "/no/such/dir/KORVpara.dat", sampleValues()),
              ARRAYFILE_ERR_OPEN);
    EXPECT_TRUE(fs::is_empty(dir));
}

TEST(ArrayFiles, AppendModeAddsToTheEndOfTheFile) {
    const std::string path = testpaths::tempDir() + "/log.dat";
    const std::int32_t first[] = {-5, 6};
    const std::int32_t second[] = {7, -8};
    // The first append also creates the file. Width 0 means no padding, so each number takes only
    // its own characters.
    ASSERT_EQ(ArrayToFile(path.c_str(), first, VAL_INTEGER, 2, 1, 0, 0, VAL_SEP_NEWLINE, 0,
                          VAL_ASCII, VAL_APPEND),
              0);
    ASSERT_EQ(ArrayToFile(path.c_str(), second, VAL_INTEGER, 2, 1, 0, 0, VAL_SEP_NEWLINE, 0,
                          VAL_ASCII, VAL_APPEND),
              0);
    EXPECT_EQ(slurp(path), "-5\n6\n7\n-8\n");
}

TEST(ArrayFiles, TruncateModeReplacesTheFile) {
    const std::string path = testpaths::tempDir() + "/p.dat";
    spit(path, "old content that is longer than the new one\n");
    const std::uint16_t v[] = {1, 2};
    ASSERT_EQ(ArrayToFile(path.c_str(), v, VAL_UNSIGNED_SHORT_INTEGER, 2, 1, 0, 0, VAL_SEP_NEWLINE,
                          3, VAL_ASCII, VAL_TRUNCATE),
              0);
    EXPECT_EQ(slurp(path), "  1\n  2\n");
}

TEST(ArrayFiles, GroupsAreWrittenAsColumnsOrRowsWithTheChosenSeparator) {
    const std::string path = testpaths::tempDir() + "/g.dat";
    const std::int16_t together[] = {1, 2, 3, 10, 20, 30}; // group 0, then group 1
    // Six values in two groups are three per group. As columns, row k holds elements k and k + 3,
    // so the first row is 1 and 10.
    ASSERT_EQ(ArrayToFile(path.c_str(), together, VAL_SHORT_INTEGER, 6, 2, VAL_GROUPS_TOGETHER,
                          VAL_GROUPS_AS_COLUMNS, VAL_SEP_COMMA, 0, VAL_ASCII, VAL_TRUNCATE),
              0);
    EXPECT_EQ(slurp(path), "1,10\n2,20\n3,30\n");
    ASSERT_EQ(ArrayToFile(path.c_str(), together, VAL_SHORT_INTEGER, 6, 2, VAL_GROUPS_TOGETHER,
                          VAL_GROUPS_AS_ROWS, VAL_SEP_TAB, 0, VAL_ASCII, VAL_TRUNCATE),
              0);
    EXPECT_EQ(slurp(path), "1\t2\t3\n10\t20\t30\n");
    std::int16_t multiplexed[6] = {};
    // Reads the tab-separated rows just written, but stores them interleaved: element k of group g
    // goes to index 2 * k + g. The 20, element 1 of group 1, lands at index 3.
    ASSERT_EQ(FileToArray(path.c_str(), multiplexed, VAL_SHORT_INTEGER, 6, 2, VAL_DATA_MULTIPLEXED,
                          VAL_GROUPS_AS_ROWS, VAL_ASCII),
              0);
    const std::int16_t expected[] = {1, 10, 2, 20, 3, 30};
    EXPECT_TRUE(std::equal(std::begin(expected), std::end(expected), multiplexed));
}

TEST(ArrayFiles, DoublesAndFloatsReadBackExactlyInTextAndBinary) {
    const std::string dir = testpaths::tempDir();
    // 0.1 and 1/3 have no exact binary form, so the text needs enough digits to give back the same
    // bits. 5e-324 is the smallest positive double, which careless parsing turns into 0.
    const double d[] = {0.1, -1.0 / 3.0, 1e300, 5e-324, 0.0};
    const float f[] = {0.1f, -1.0f / 3.0f, 3.4e38f};
    for (int type : {VAL_ASCII, VAL_BINARY}) {
        const std::string pd = dir + "/d" + std::to_string(type);
        const std::string pf = dir + "/f" + std::to_string(type);
        ASSERT_EQ(ArrayToFile(pd.c_str(), d, VAL_DOUBLE, 5, 1, 0, 0, 0, 0, type, 0), 0);
        ASSERT_EQ(ArrayToFile(pf.c_str(), f, VAL_FLOAT, 3, 1, 0, 0, 0, 0, type, 0), 0);
        double rd[5] = {};
        float rf[3] = {};
        ASSERT_EQ(FileToArray(pd.c_str(), rd, VAL_DOUBLE, 5, 1, 0, 0, type), 0);
        ASSERT_EQ(FileToArray(pf.c_str(), rf, VAL_FLOAT, 3, 1, 0, 0, type), 0);
        for (int i = 0; i < 5; ++i) EXPECT_EQ(rd[i], d[i]) << type << " " << i;
        for (int i = 0; i < 3; ++i) EXPECT_EQ(rf[i], f[i]) << type << " " << i;
    }
}

TEST(ArrayFiles, ASignStandsOnceBeforeTheDigits) {
    struct Case {
        const char* text;
        int expected;
        double value; // read when expected is 0
    };
    const Case cases[] = {{"+5", 0, 5},
                          {"-5", 0, -5},
                          {"+-5", ARRAYFILE_ERR_NOT_A_NUMBER, 0},
                          {"++5", ARRAYFILE_ERR_NOT_A_NUMBER, 0},
                          {"-+5", ARRAYFILE_ERR_NOT_A_NUMBER, 0},
                          {"+", ARRAYFILE_ERR_NOT_A_NUMBER, 0},
                          {"+-0.5", ARRAYFILE_ERR_NOT_A_NUMBER, 0}};
    const std::string path = testpaths::tempDir() + "/sign.dat";
    for (const Case& c : cases) {
        spit(path, std::string(c.text) + "\n");
        // Both targets start at 77, a value no case contains, so a refused read that stored
        // something would be noticed.
        std::int32_t i = 77;
        double d = 77;
        const int ri = FileToArray(path.c_str(), &i, VAL_INTEGER, 1, 1, 0, 0, VAL_ASCII);
        const int rd = FileToArray(path.c_str(), &d, VAL_DOUBLE, 1, 1, 0, 0, VAL_ASCII);
        EXPECT_EQ(rd, c.expected) << c.text;
        EXPECT_EQ(d, c.expected == 0 ? c.value : 77) << c.text;
        // A fraction is no integer whatever its sign, so this case says something about signs only
        // for the double.
        if (std::string(c.text).find('.') != std::string::npos) continue;
        EXPECT_EQ(ri, c.expected) << c.text;
        EXPECT_EQ(i, c.expected == 0 ? static_cast<std::int32_t>(c.value) : 77) << c.text;
    }
}

TEST(ArrayFiles, AShortBinaryFileLeavesTheArrayUnchanged) {
    const std::string path = testpaths::tempDir() + "/b.bin";
    // 29 values of four bytes are 116 bytes, where thirty need 120.
    spit(path, std::string(4 * 29, '\1'));
    Values read = marker();
    EXPECT_EQ(FileToArray(path.c_str(), read.data(), VAL_UNSIGNED_INTEGER, 30, 1, 0, 0, VAL_BINARY),
              ARRAYFILE_ERR_SHORT);
    EXPECT_EQ(read, marker());
}

TEST(ArrayFiles, PathsAreTakenLiterallyAndNeverRunThroughAShell) {
    const std::string dir = testpaths::tempDir();
    // A legal file name, as it has no slash. A shell given this path would split it at the
    // semicolon and run the parts as commands.
    const std::string name = "a;touch pwned $(touch x) `id` | echo >y &.dat";
    const std::string odd = dir + "/" + name;
    ASSERT_EQ(writeParameterFile(odd, sampleValues()), 0);
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{name});
    // These paths are relative because files touched by a shell would appear in the working
    // directory, not in dir.
    EXPECT_FALSE(fs::exists("pwned"));
    EXPECT_FALSE(fs::exists("x"));
    Values read = marker();
    EXPECT_EQ(readParameterFile(odd, read), 0);
    EXPECT_EQ(CVI_DeleteFile(odd.c_str()), 0);
    EXPECT_TRUE(fs::is_empty(dir));
}

TEST(ArrayFiles, BadArgumentsAreRefusedWithoutTouchingTheDisk) {
    const std::string dir = testpaths::tempDir();
    const std::string path = dir + "/x.dat";
    const Values v = sampleValues();
    // Path and data are usable here, so only the type code 99 can cause the refusal.
    EXPECT_EQ(ArrayToFile(path.c_str(), v.data(), 99, 30, 1, 0, 0, 0, 10, 1, 0),
              ARRAYFILE_ERR_ARGUMENT);
    EXPECT_EQ(ArrayToFile(path.c_str(), v.data(), 7, 30, 4, 0, 0, 0, 10, 1, 0),
              ARRAYFILE_ERR_ARGUMENT); // 30 values do not split into 4 groups
    EXPECT_EQ(ArrayToFile("", v.data(), 7, 30, 1, 0, 0, 0, 10, 1, 0), ARRAYFILE_ERR_ARGUMENT);
    EXPECT_TRUE(fs::is_empty(dir));
}

TEST(DeleteFile, RemovesAFileAndFailsForWhatIsMissingOrADirectory) {
    const std::string dir = testpaths::tempDir();
    const std::string path = dir + "/gone.dat";
    spit(path, "1\n");
    EXPECT_EQ(CVI_DeleteFile(path.c_str()), 0);
    EXPECT_FALSE(fs::exists(path));
    EXPECT_LT(CVI_DeleteFile(path.c_str()), 0);
    fs::create_directory(dir + "/sub");
    EXPECT_LT(CVI_DeleteFile((dir + "/sub").c_str()), 0);
    EXPECT_TRUE(fs::exists(dir + "/sub"));
}

// The directory set by SetProgramDirectory outlasts the call, and GetProjectDir reads it later.
// gtest runs TearDown even after a failed assertion, so one test's override does not reach the
// next.
class ProjectDir : public ::testing::Test {
  protected:
    void TearDown() override { platform::SetProgramDirectory(""); }
};

TEST_F(ProjectDir, IsTheDirectoryOfTheRunningProgram) {
    char dir[4096];
    ASSERT_EQ(GetProjectDir(dir, sizeof dir), 0);
    // On Linux /proc/self/exe links to the running binary, which gives the expected folder without
    // relying on the working directory.
    EXPECT_EQ(fs::path(dir), fs::read_symlink("/proc/self/exe").parent_path());
}

TEST_F(ProjectDir, CanBeOverriddenAndComesWithoutATrailingSeparator) {
    platform::SetProgramDirectory("/opt/korvant/share/");
    char dir[64];
    ASSERT_EQ(GetProjectDir(dir, sizeof dir), 0);
    EXPECT_STREQ(dir, "/opt/korvant/share");
}

TEST_F(ProjectDir, ATooSmallBufferIsRefusedWithAnEmptyString) {
    platform::SetProgramDirectory("/opt/korvant/share");
    // The path has 18 characters and needs 19 bytes with its terminator, so 8 are too few. The old
    // text fills the buffer, so the empty result must have been written by the call.
    char dir[8] = "garbage";
    EXPECT_LT(GetProjectDir(dir, sizeof dir), 0);
    EXPECT_STREQ(dir, "");
}

} // namespace
