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

// Forgets the counts (a new session).
void ResetEventCounts();
