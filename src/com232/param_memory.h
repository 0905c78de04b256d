// What the sensor's memories were last known to hold in this session: each set as read from
// or written to RAM or EEPROM. A write is raised as the journal's `param-write`, naming the
// set, the memory and the fields (by the parameter table) that differ from what that memory
// held. Plain C++.
#pragma once

#include <cstdint>
#include <string>

// `memory` is RAM or EEPROM (common/state.h); set index 0 is set 1, any other set 2.
void NoteParameterRead(int memory, int setIndex, const std::uint16_t* words15);
void NoteParameterWrite(int memory, int setIndex, const std::uint16_t* words15);
// The words last read or written; false when that memory's set is not known.
bool KnownParameterWords(int memory, int setIndex, std::uint16_t* words15);
// What changed from `before` to `after` (the set's words), as the journal says it:
// "tolerance=100->105 calSlope=1024->1030"; empty when nothing did.
std::string ChangedFields(int setIndex, const std::uint16_t* before, const std::uint16_t* after);
// A new connection, a reset: nothing is known.
void ForgetParameterMemory();
