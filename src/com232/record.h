// The parameter record: both parameter sets and the header of the request being built,
// and pp, the 16-word block through which data words enter and leave frames. The fields and
// the words they take are those of the parameter table.
#pragma once

#include "com232/frames.h"
#include "com232/paramtable.h"

extern SensorParameters parameter;
extern PPBlock pp;

// Set index 0 selects set 1, any other value set 2.
void CopyVarsToPP(int setIndex);
void CopyPPtoVars(int setIndex);

// Zeroes the record and pp (the state before start-up gives them their values).
void ResetRecordState();
