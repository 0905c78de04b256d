// Both parameter sets as one image: the field names, the panel form of the values, the
// differences, and the parameter file.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "com232/record.h"
#include "compare/paramimage.h"
#include "test_paths.h"

namespace {
void putFile(const std::string& path, const std::string& text) {
    // The temporary stream closes at the end of the statement, so the file is complete before a
    // test reads it.
    std::ofstream(path, std::ios::binary) << text;
}
std::string fileText(const std::string& path) {
    // Binary mode, so that the comparison sees the exact bytes written, line ends included.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}
// One plain decimal a line, without the padding WriteImageFile adds; the reader has to accept both
// forms.
std::string lines(const ParamImage& image) {
    std::string text;
    for (std::uint16_t w : image) text += std::to_string(w) + "\n";
    return text;
}
ParamImage sample() {
    ParamImage image{};
    // Each of words 0 to 25 holds 100 plus its own index, so a value found in the wrong place
    // tells where it came from: 114 is word 14.
    for (std::size_t i = 0; i < IMAGE_WORDS; ++i) image[i] = static_cast<std::uint16_t>(100 + i);
    image[26] = 1536; // calSlope 1.5 at k = 1024
    image[27] = 0;
    // High word of the slope. The two calibration values take two words each, low word first.
    image[28] = 29850; // calOffset -150
    // Offsets are stored raised by 30000, so they stay unsigned: 29850 - 30000 = -150.
    image[29] = 0;
    return image;
}
} // namespace

TEST(ParamImage, EveryWordBelongsToExactlyOneNamedField) {
    std::set<std::string> names;
    // Counts how many fields claim each word.
    std::array<int, IMAGE_WORDS> owners{};
    for (const ParamField& f : ParamFields()) {
        EXPECT_TRUE(names.insert(f.name).second) << f.name;
        ++owners[f.word];
        // Every kind other than Word spans two words, so its high word is claimed too.
        if (f.kind != FieldKind::Word) ++owners[f.word + 1];
        // Compares addresses: the lookup must return the table's own entry, not a copy, since
        // callers keep the pointer.
        EXPECT_EQ(FindParamField(f.name), &f);
    }
    // A count of 0 would be a word whose change no field reports; 2 would report one change under
    // two names.
    for (std::size_t i = 0; i < IMAGE_WORDS; ++i) EXPECT_EQ(owners[i], 1) << "word " << i;
    EXPECT_EQ(FindParamField("NoSuchField"), nullptr);
    // The names of the panel table, set 1 in its word order.
    EXPECT_EQ(FindParamField("NEDITLaserPower")->word, 0u);
    EXPECT_EQ(FindParamField("SLIDEVideoThreshold")->word, 1u);
    EXPECT_EQ(FindParamField("NEDITSetpoint")->word, 6u);
    EXPECT_EQ(FindParamField("SWITCHThresholdSource")->word, 14u);
    EXPECT_EQ(FindParamField("carriedWord0")->word, 15u);
    EXPECT_EQ(FindParamField("NEDITCalSlope")->word, 26u);
    EXPECT_EQ(FindParamField("NEDITCalOffset")->word, 28u);
}

TEST(ParamImage, ValuesReadInThePanelsUnits) {
    ParamImage image = sample();
    // The slope appears with two scales to show that the scale divides the stored value: 1536 /
    // 1024 = 1.5, but 1536 / 512 = 3.
    const struct {
        const char* field;
        std::uint32_t scale;
        const char* text;
    } cases[] = {
        {"NEDITLaserPower", 1024, "100"},
        {"NEDITCalSlope", 1024, "1.5"},
        {"NEDITCalSlope", 512, "3"},
        {"NEDITCalOffset", 1024, "-150"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PanelText(image, *FindParamField(c.field), c.scale), c.text) << c.field;
    // A 32-bit value, low word first: 70000 shown as it is stored, not as the limit makes it.
    image[26] = 4464;
    // 1 * 65536 + 4464 = 70000, and 70000 / 1024 = 68.359375.
    image[27] = 1;
    EXPECT_EQ(FieldValue(image, *FindParamField("NEDITCalSlope")), 70000u);
    EXPECT_EQ(PanelText(image, *FindParamField("NEDITCalSlope"), 1024), "68.359375");
}

TEST(ParamImage, DifferencesNameTheFieldWithBothPanelValues) {
    const ParamImage a = sample();
    // Equal images give an empty list, not rows with equal values.
    EXPECT_TRUE(DiffImages(a, a, 1024).empty());
    ParamImage b = a;
    b[0] = 700;
    // The slope becomes 65536 + 1536 = 67072, which is 65.5 at 1024. A comparison of low words
    // alone would miss it.
    b[27] = 1; // the high word of calSlope alone
    const auto diffs = DiffImages(a, b, 1024);
    ASSERT_EQ(diffs.size(), 2u);
    EXPECT_STREQ(diffs[0].field->name, "NEDITLaserPower");
    EXPECT_EQ(diffs[0].a, "100");
    EXPECT_EQ(diffs[0].b, "700");
    EXPECT_STREQ(diffs[1].field->name, "NEDITCalSlope");
    EXPECT_EQ(diffs[1].a, "1.5");
    EXPECT_EQ(diffs[1].b, "65.5");

    ParamImage merged = a;
    // Copies both words of the field and nothing else: word 0 differs in b too, yet has to stay
    // 100.
    CopyField(merged, b, *FindParamField("NEDITCalSlope"));
    EXPECT_EQ(merged[26], b[26]);
    EXPECT_EQ(merged[27], b[27]);
    EXPECT_EQ(merged[0], a[0]);
}

TEST(ParamImage, TheRecordAndTheImageAgreeAndPpIsLeftAlone) {
    // The record is global, so it is reset here and again at the end to keep this test apart from
    // the others.
    ResetRecordState();
    // No word of the sample is 7, so any write to pp would show.
    pp.fill(7);
    ImageToRecord(sample());
    EXPECT_EQ(parameter.set1.laserPower, 100);
    EXPECT_EQ(parameter.set1.thresholdSource, 114);
    EXPECT_EQ(parameter.set2.carriedWords[0], 115);
    // Words 26 and 27 joined into one 32-bit value, here with a high word of 0.
    EXPECT_EQ(parameter.set2.calSlope, 1536u);
    EXPECT_EQ(parameter.set2.calOffset, 29850u);
    EXPECT_EQ(ImageOfRecord(), sample());
    for (std::uint16_t w : pp) EXPECT_EQ(w, 7);
    ResetRecordState();
}

TEST(ParamImage, FilesRoundTripAndBadFilesAreRefusedWithTheirReason) {
    const std::string dir = testpaths::tempDir();
    std::string reason;
    ASSERT_TRUE(WriteImageFile((dir + "/sets.dat").c_str(), sample(), reason)) << reason;
    ParamImage back{};
    ASSERT_TRUE(ReadImageFile((dir + "/sets.dat").c_str(), back, reason)) << reason;
    EXPECT_EQ(back, sample());
    // Ten characters a value, one a line, as Send to File writes them.
    EXPECT_EQ(fileText(dir + "/sets.dat").substr(0, 22), "       100\n       101\n");

    const struct {
        const char* text;
        const char* reason;
    } bad[] = {
        {"1\n2\n3\n", "fewer than 30 values"},
        {"", "fewer than 30 values"},
        {"x\n", "not a parameter file"},
    };
    for (const auto& b : bad) {
        putFile(dir + "/bad.dat", b.text);
        // Filled beforehand, so a reader that stored values before finding the fault would be
        // caught: the first case holds three good numbers ahead of its missing ones.
        ParamImage untouched = sample();
        EXPECT_FALSE(ReadImageFile((dir + "/bad.dat").c_str(), untouched, reason)) << b.text;
        EXPECT_EQ(reason, b.reason);
        EXPECT_EQ(untouched, sample());
    }
    // A value a word cannot take is not cut to its low 16 bits.
    std::string big = lines(sample());
    // Replaces the leading "100" of the first line. The other 29 values stay valid, so only the
    // range can be the reason.
    big.replace(0, 3, "70000");
    putFile(dir + "/big.dat", big);
    EXPECT_FALSE(ReadImageFile((dir + "/big.dat").c_str(), back, reason));
    EXPECT_EQ(reason, "a value above 65535");
    EXPECT_FALSE(ReadImageFile((dir + "/missing.dat").c_str(), back, reason));
    EXPECT_EQ(reason, "cannot open the file");
    // The parent folders don't exist and are not created on the way, so the write fails with its
    // own reason.
    EXPECT_FALSE(WriteImageFile((dir + "/no/such/dir.dat").c_str(), sample(), reason));
    EXPECT_EQ(reason, "cannot create the file");
}
