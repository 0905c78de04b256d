#include "common/events.h"

#include <array>
#include <map>
#include <utility>

#include "common/state.h"

namespace {
EventSink& sink() {
    static EventSink s;
    return s;
}

using Words = std::array<std::uint16_t, 15>;
std::map<std::pair<int, int>, Words>& known() {
    static std::map<std::pair<int, int>, Words> m;
    return m;
}

const char* wordName(int setIndex, std::size_t k) {
    static const char* const set1[15] = {
        "laserPower", "videoThreshold", "setting2",  "evalMode",       "edgeLeft",
        "edgeRight",  "setpoint",       "tolerance", "setting8",       "setting9",
        "analogMode", "setting11",      "videoGain", "hardwareSelect", "thresholdSource"};
    static const char* const set2[15] = {
        "carriedWord0",  "carriedWord1", "carriedWord2", "carriedWord3", "carriedWord4",
        "carriedWord5",  "carriedWord6", "carriedWord7", "carriedWord8", "carriedWord9",
        "carriedWord10", "calSlopeLow",  "calSlopeHigh", "calOffsetLow", "calOffsetHigh"};
    return setIndex == 0 ? set1[k] : set2[k];
}
std::map<std::string, std::uint64_t>& counts() {
    static std::map<std::string, std::uint64_t> c;
    return c;
}
} // namespace

void SetEventSink(EventSink s) {
    sink() = std::move(s);
}

void RaiseEvent(const std::string& kind, const std::string& value, const std::string& detail) {
    ++counts()[kind];
    ++counts()[kind + '\n' + detail];
    if (sink()) sink()(kind, value, detail);
}

std::uint64_t EventCount(const std::string& kind, const std::string& detail) {
    const auto it = counts().find(detail.empty() ? kind : kind + '\n' + detail);
    return it == counts().end() ? 0 : it->second;
}

void NoteParameterRead(int memory, int setIndex, const std::uint16_t* words15) {
    Words w{};
    for (std::size_t k = 0; k < w.size(); ++k) w[k] = words15[k];
    known()[{memory, setIndex ? 1 : 0}] = w;
}

void NoteParameterWrite(int memory, int setIndex, const std::uint16_t* words15) {
    const int set = setIndex ? 1 : 0;
    const auto it = known().find({memory, set});
    std::string changed;
    int count = 0;
    for (std::size_t k = 0; k < 15; ++k) {
        const bool differs = it == known().end() || it->second[k] != words15[k];
        if (!differs) continue;
        if (!changed.empty()) changed += ' ';
        changed += wordName(set, k);
        if (it != known().end())
            changed += '=' + std::to_string(it->second[k]) + "->" + std::to_string(words15[k]);
        else
            changed += '=' + std::to_string(words15[k]);
        ++count;
    }
    const std::string where =
        std::string("set ") + (set ? "2" : "1") + " " + (memory == EEPROM ? "EEPROM" : "RAM");
    std::string detail = where + ": ";
    if (count == 0)
        detail += "no field changed";
    else if (it == known().end())
        detail += "not read before; " + changed;
    else
        detail += changed;
    NoteParameterRead(memory, set, words15);
    RaiseEvent("param-write", std::to_string(count), detail);
}

bool KnownParameterWords(int memory, int setIndex, std::uint16_t* words15) {
    const auto it = known().find({memory, setIndex ? 1 : 0});
    if (it == known().end()) return false;
    for (std::size_t k = 0; k < 15; ++k) words15[k] = it->second[k];
    return true;
}

const char* ParameterWordName(int setIndex, std::size_t word) {
    return word < 15 ? wordName(setIndex ? 1 : 0, word) : "";
}

void ForgetParameterMemory() {
    known().clear();
    counts().clear();
}
