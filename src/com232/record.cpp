/*
 * Copies parameter sets between the record and pp, with both directions using the same word order,
 * so a set copied out and back is unchanged. pp is shared, so copying out overwrites the words it
 * held. Neither direction touches pp[15].
 */
#include "com232/record.h"

SensorParameters parameter{};
PPBlock pp{};

void CopyVarsToPP(int setIndex) {
    if (setIndex == 0) {
        for (std::size_t k = 0; k < kSet1Words.size(); ++k) pp[k] = parameter.set1.*kSet1Words[k];
        return;
    }
    const ParameterSet2& s = parameter.set2;
    for (std::size_t k = 0; k < s.carriedWords.size(); ++k) pp[k] = s.carriedWords[k];
    // Low word first: a calSlope of 70000 becomes pp[11] = 4464 and pp[12] = 1.
    pp[11] = static_cast<std::uint16_t>(s.calSlope & 0xFFFF);
    pp[12] = static_cast<std::uint16_t>(s.calSlope >> 16);
    pp[13] = static_cast<std::uint16_t>(s.calOffset & 0xFFFF);
    pp[14] = static_cast<std::uint16_t>(s.calOffset >> 16);
}

void CopyPPtoVars(int setIndex) {
    if (setIndex == 0) {
        for (std::size_t k = 0; k < kSet1Words.size(); ++k) parameter.set1.*kSet1Words[k] = pp[k];
        return;
    }
    ParameterSet2& s = parameter.set2;
    for (std::size_t k = 0; k < s.carriedWords.size(); ++k) s.carriedWords[k] = pp[k];
    s.calSlope = static_cast<std::uint32_t>(pp[11]) | (static_cast<std::uint32_t>(pp[12]) << 16);
    s.calOffset = static_cast<std::uint32_t>(pp[13]) | (static_cast<std::uint32_t>(pp[14]) << 16);
}

void ResetRecordState() {
    parameter = SensorParameters{};
    pp = PPBlock{};
}
