/*
 * Moves one parameter set at a time between the record and pp; the parameter table's converters
 * decide which field takes which word.
 */
#include "com232/record.h"

SensorParameters parameter{};
PPBlock pp{};

static_assert(PARAM_SET_WORDS == FRAME_DATA_WORDS, "a set's image is a frame's data words");

void CopyVarsToPP(int setIndex) {
    ParamSetToWords(parameter, setIndex, pp.data());
}

void CopyPPtoVars(int setIndex) {
    ParamWordsToSet(parameter, setIndex, pp.data());
}

void ResetRecordState() {
    parameter = SensorParameters{};
    pp = PPBlock{};
}
