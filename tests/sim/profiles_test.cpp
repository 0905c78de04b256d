// The named profiles cover every row of the tool's profile table.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

#include "sim/profiles.h"

using namespace sim;

namespace {

// Checks the list of sensor profiles against a table in which each row is a condition on one
// profile. A row passes when at least one profile meets it, so removing or changing a profile can
// leave a row without a match. The remaining tests hold the rules other code leans on: unique
// names, a firmware text that fits its reply, and the exact values of the default profile.
bool newFirmware(const SensorProfile& p) {
    // Version 220 itself counts as new, so the older firmware rows start at 219 and go down.
    return p.firmwareVersion >= 220;
}

// The text is printed on failure and also becomes the test name once cleaned. The function type
// lets each row supply a generic lambda, whose parameter is deduced as a const profile.
struct Row {
    const char* row;
    std::function<bool(const SensorProfile&)> matches;
};

class ProfileTableRow : public ::testing::TestWithParam<Row> {};

TEST_P(ProfileTableRow, HasANamedProfile) {
    const Row& r = GetParam();
    int hits = 0;
    for (const auto& p : sensorProfiles()) hits += r.matches(p) ? 1 : 0;
    // More than one hit is fine, as several profiles may share a row.
    EXPECT_GE(hits, 1) << r.row;
}

// Rows overlap, so one profile can satisfy several: a ccdType 1 profile with firmware 220 and ADC
// 256 meets both the new firmware row and the exact 220 row. For ccdType 102, version 220 has a
// row to itself and the next one starts at 221.
INSTANTIATE_TEST_SUITE_P(
    Rows, ProfileTableRow,
    ::testing::Values(
        Row{"ccd1 older firmware adc 256",
            [](auto& p) { return p.ccdType == 1 && !newFirmware(p) && p.adcFullScale == 256; }},
        Row{"ccd1 older firmware adc 1024",
            [](auto& p) { return p.ccdType == 1 && !newFirmware(p) && p.adcFullScale == 1024; }},
        Row{"ccd1 new firmware adc 256",
            [](auto& p) { return p.ccdType == 1 && newFirmware(p) && p.adcFullScale == 256; }},
        Row{"ccd1 firmware exactly 220",
            [](auto& p) { return p.ccdType == 1 && p.firmwareVersion == 220; }},
        Row{"ccd2 class 750", [](auto& p) { return p.ccdType == 2 && p.resolution == 750; }},
        Row{"ccd2 class 350 or 250 new firmware",
            [](auto& p) {
                return p.ccdType == 2 && (p.resolution == 350 || p.resolution == 250) &&
                       newFirmware(p);
            }},
        Row{"ccd2 class 350 or 250 older firmware",
            [](auto& p) {
                return p.ccdType == 2 && (p.resolution == 350 || p.resolution == 250) &&
                       !newFirmware(p);
            }},
        Row{"ccd2 other class",
            [](auto& p) {
                // Completes the split of ccdType 2: with the 750 row and the two rows for 350 or
                // 250, every resolution falls into exactly one of them.
                return p.ccdType == 2 && p.resolution != 750 && p.resolution != 350 &&
                       p.resolution != 250;
            }},
        Row{"ccd3", [](auto& p) { return p.ccdType == 3; }},
        Row{"ccd4", [](auto& p) { return p.ccdType == 4; }},
        Row{"ccd101", [](auto& p) { return p.ccdType == 101; }},
        Row{"ccd102 firmware 220",
            [](auto& p) { return p.ccdType == 102 && p.firmwareVersion == 220; }},
        Row{"ccd102 new firmware not 220",
            [](auto& p) { return p.ccdType == 102 && p.firmwareVersion > 220; }},
        Row{"ccd102 older firmware", [](auto& p) { return p.ccdType == 102 && !newFirmware(p); }},
        Row{"ccd103", [](auto& p) { return p.ccdType == 103; }},
        Row{"ccd104 older firmware", [](auto& p) { return p.ccdType == 104 && !newFirmware(p); }},
        Row{"ccd104 new firmware", [](auto& p) { return p.ccdType == 104 && newFirmware(p); }},
        Row{"another ccd type",
            [](auto& p) { return (p.ccdType == 0 || p.ccdType > 4) && p.ccdType < 101; }},
        Row{"board 0", [](auto& p) { return p.boardType == 0; }},
        Row{"board 100", [](auto& p) { return p.boardType == 100; }},
        Row{"board 101", [](auto& p) { return p.boardType == 101; }},
        Row{"512 virtual pixels", [](auto& p) { return p.virtualPixels == 512; }},
        Row{"768 virtual pixels", [](auto& p) { return p.virtualPixels == 768; }},
        Row{"1024 virtual pixels", [](auto& p) { return p.virtualPixels == 1024; }},
        Row{"1280 virtual pixels", [](auto& p) { return p.virtualPixels == 1280; }},
        Row{"1536 virtual pixels", [](auto& p) { return p.virtualPixels == 1536; }},
        Row{"2048 virtual pixels", [](auto& p) { return p.virtualPixels == 2048; }},
        Row{"an unlisted virtual pixel count",
            [](auto& p) {
                // The set must list the same counts as the six rows above. A count of 600 is not
                // in it and matches; 1024 is found and does not.
                return std::set<int>{512, 768, 1024, 1280, 1536, 2048}.count(p.virtualPixels) ==
                       0;
            }},
        Row{"sub-pixels differing from virtual pixels",
            [](auto& p) { return p.subPixels != p.virtualPixels; }}),
    [](const auto& tp) {
        // Test names may hold only letters, digits and underscores, so "ccd2 class 750" becomes
        // "ccd2_class_750". Two rows that differ only in punctuation would end up with the same
        // name, which the framework rejects.
        std::string n = tp.param.row;
        for (char& c : n)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return n;
    });

TEST(Profiles, HaveUniqueNamesAndAFirmwareTextThatFitsTheirReply) {
    std::set<std::string> names;
    for (const auto& p : sensorProfiles()) {
        // insert reports false for a name already seen. Profiles are looked up by name, so a
        // duplicate would make the lookup ambiguous.
        EXPECT_TRUE(names.insert(p.name).second) << p.name;
        EXPECT_FALSE(p.firmwareText.empty()) << p.name;
        // Board 0 has room for 36 characters and the other boards for 72, and the marker checked
        // below counts towards that. The default text uses 30 of its 36.
        EXPECT_LE(p.firmwareText.size(), p.boardType == 0 ? 36u : 72u) << p.name;
        EXPECT_NE(p.firmwareText.find("(simulated)"), std::string::npos) << p.name;
    }
}

// Tests that build a bare SensorModel depend on these numbers, for instance on 1024 sub-pixels
// when they place an object or work out a scale.
TEST(Profiles, DefaultIsCcdType3OnBoard0WithFirmware221) {
    const SensorProfile& p = defaultProfile();
    EXPECT_EQ(p.name, "default");
    EXPECT_EQ(p.ccdType, 3);
    EXPECT_EQ(p.boardType, 0);
    EXPECT_EQ(p.virtualPixels, 1024);
    EXPECT_EQ(p.subPixels, 1024);
    EXPECT_EQ(p.firmwareVersion, 221);
    EXPECT_EQ(p.adcFullScale, 1024);
    EXPECT_EQ(p.firmwareText, "KORVANT LS-3 V3.21 (simulated)");
    // Addresses are compared, so the lookup must return the very same profile object and not a
    // copy.
    EXPECT_EQ(findProfile("default"), &p);
    // An unknown name gives a null pointer, which a caller has to check before use.
    EXPECT_EQ(findProfile("no-such-sensor"), nullptr);
}

} // namespace
