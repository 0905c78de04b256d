/*
 * Checks how the sensor's parameter record is packed into the word buffer pp and unpacked again.
 * CopyVarsToPP writes one of the two sets from the global parameter into pp, and CopyPPtoVars
 * reads pp back into that set. Both sets go through the same buffer, so what a copy leaves in pp
 * is what the next read picks up. The record state is reset before each test.
 */
#include <gtest/gtest.h>

#include "com232/record.h"

namespace {
class Record : public ::testing::Test {
  protected:
    void SetUp() override { ResetRecordState(); }
};

bool sameSet1(const ParameterSet1& a, const ParameterSet1& b) {
    for (auto field : kSet1Words)
        if (a.*field != b.*field) return false;
    return true;
}
bool sameSet2(const ParameterSet2& a, const ParameterSet2& b) {
    return a.carriedWords == b.carriedWords && a.calSlope == b.calSlope &&
           a.calOffset == b.calOffset;
}
bool sameRecord(const SensorParameters& a, const SensorParameters& b) {
    return a.syncWord == b.syncWord && a.command == b.command && a.argument == b.argument &&
           sameSet1(a.set1, b.set1) && sameSet2(a.set2, b.set2);
}

// Consecutive values make each word distinct, so a misplaced one shows: with base 100, word 14
// holds 114.
void fillSet1(std::uint16_t base) {
    for (std::size_t k = 0; k < kSet1Words.size(); ++k)
        parameter.set1.*kSet1Words[k] = static_cast<std::uint16_t>(base + k);
}
} // namespace

TEST_F(Record, Set1ImageIsTheFifteenWordsInOrder) {
    fillSet1(100);
    // A marker just past the fifteen words, which a set 1 copy must leave alone.
    pp[15] = 4242;
    CopyVarsToPP(0);
    for (std::size_t k = 0; k < 15; ++k) EXPECT_EQ(pp[k], 100 + k) << k;
    EXPECT_EQ(pp[15], 4242);
    EXPECT_EQ(&ParameterSet1::setpoint, kSet1Words[6]);
    EXPECT_EQ(&ParameterSet1::thresholdSource, kSet1Words[14]);
}

TEST_F(Record, Set2CarriesThirtyTwoBitValuesLowWordFirst) {
    parameter.set2.calSlope = 70000;
    parameter.set2.calOffset = 30000;
    CopyVarsToPP(1);
    // 70000 is 1 * 65536 + 4464, so the low word is 4464 and the high word 1.
    EXPECT_EQ(pp[11], 4464);
    EXPECT_EQ(pp[12], 1);
    EXPECT_EQ(pp[13], 30000);
    EXPECT_EQ(pp[14], 0);

    // Cleared so that the values checked below can come only from pp.
    parameter.set2 = {};
    CopyPPtoVars(1);
    EXPECT_EQ(parameter.set2.calSlope, 70000u);
    EXPECT_EQ(parameter.set2.calOffset, 30000u);
}

TEST_F(Record, CopyThereAndBackLeavesTheRecordUnchanged) {
    fillSet1(7);
    for (std::size_t k = 0; k < 11; ++k)
        parameter.set2.carriedWords[k] = static_cast<std::uint16_t>(900 + k);
    parameter.set2.calSlope = 0xFFFFFFFF;
    parameter.set2.calOffset = 0x00010002;
    const SensorParameters before = parameter;
    for (int set : {0, 1}) {
        CopyVarsToPP(set);
        // Read back before the next set is packed, which overwrites the shared buffer.
        CopyPPtoVars(set);
    }
    EXPECT_TRUE(sameRecord(before, parameter));
}

TEST_F(Record, ReadingOneSetTouchesNeitherTheOtherSetNorTheHeader) {
    parameter.syncWord = 0x55;
    parameter.command = 9;
    parameter.argument = 1;
    fillSet1(1);
    parameter.set2.calSlope = 1234;
    const SensorParameters before = parameter;

    for (std::size_t k = 0; k < 15; ++k) pp[k] = 5000;
    CopyPPtoVars(0);
    EXPECT_TRUE(sameSet2(before.set2, parameter.set2));
    EXPECT_EQ(parameter.command, 9);
    EXPECT_EQ(parameter.set1.setpoint, 5000);

    const ParameterSet1 set1 = parameter.set1;
    // pp still holds 5000 throughout, so a stray write into set 1 or the header would show.
    CopyPPtoVars(1);
    EXPECT_TRUE(sameSet1(set1, parameter.set1));
    EXPECT_EQ(parameter.argument, 1);
}

TEST_F(Record, AnyNonZeroSetIndexSelectsSet2) {
    parameter.set2.calOffset = 29850;
    CopyVarsToPP(2);
    EXPECT_EQ(pp[13], 29850);
    // Only the low word changes; pp[12] is still 0 from the copy above, giving 512.
    pp[11] = 512;
    CopyPPtoVars(-1);
    EXPECT_EQ(parameter.set2.calSlope, 512u);
}
