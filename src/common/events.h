// Events for the journal, raised where they happen (the link, the loops, the transfer) and
// taken by whoever installed a sink (the data page). Without a sink they go nowhere.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

using EventSink = std::function<void(const std::string& kind, const std::string& value,
                                     const std::string& detail)>;
void SetEventSink(EventSink sink);
void RaiseEvent(const std::string& kind, const std::string& value, const std::string& detail);
// How many events of that kind (and, when given, that detail) were raised so far.
std::uint64_t EventCount(const std::string& kind, const std::string& detail = {});

// Parameter words (15 of one set) as read from or written to one memory (RAM or EEPROM).
// A write is raised as `param-write` naming the set, the memory and the fields that differ
// from what that memory was last known to hold.
void NoteParameterRead(int memory, int setIndex, const std::uint16_t* words15);
void NoteParameterWrite(int memory, int setIndex, const std::uint16_t* words15);
// The name of word `word` (0..14) of a set, as the journal writes it.
const char* ParameterWordName(int setIndex, std::size_t word);
// The words last read from or written to that memory in this session; false when none.
bool KnownParameterWords(int memory, int setIndex, std::uint16_t* words15);
// What is known of the memories is forgotten (a new connection, a reset).
void ForgetParameterMemory();
