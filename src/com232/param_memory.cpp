/*
 * Keeps the last known words in one map keyed by memory and set, and describes each write by
 * comparing it with the entry there. A write then replaces that entry, so it becomes the baseline
 * for the next one. Set indices go through ParamSetOf first, so all indices of one set share an
 * entry.
 */
#include "com232/param_memory.h"

#include <array>
#include <map>
#include <utility>

#include "com232/paramtable.h"
#include "common/events.h"
#include "common/state.h"

namespace {
using Words = std::array<std::uint16_t, PARAM_SET_WORDS>;

std::map<std::pair<int, int>, Words>& known() {
    static std::map<std::pair<int, int>, Words> m;
    return m;
}

const char* fieldName(const ParamRow& r) {
    return r.element >= 0 ? r.name : r.recordName;
}
} // namespace

// words15 must hold PARAM_SET_WORDS words; they are copied, replacing any earlier entry.
void NoteParameterRead(int memory, int setIndex, const std::uint16_t* words15) {
    Words w{};
    for (std::size_t k = 0; k < w.size(); ++k) w[k] = words15[k];
    known()[{memory, ParamSetOf(setIndex)}] = w;
}

std::string ChangedFields(int setIndex, const std::uint16_t* before, const std::uint16_t* after) {
    const int set = ParamSetOf(setIndex);
    std::string out;
    for (const ParamRow& r : kParamTable) {
        if (r.set != set) continue;
        // Compares field values rather than raw words, so a difference in a word that no row
        // covers goes unreported.
        const std::uint32_t a = ParamValueInWords(r, before), b = ParamValueInWords(r, after);
        if (a == b) continue;
        if (!out.empty()) out += ' ';
        out += std::string(fieldName(r)) + '=' + std::to_string(a) + "->" + std::to_string(b);
    }
    return out;
}

void NoteParameterWrite(int memory, int setIndex, const std::uint16_t* words15) {
    const int set = ParamSetOf(setIndex);
    const auto it = known().find({memory, set});
    const std::string where = std::string("set ") + (set ? "2" : "1") + " " +
                              (memory == EEPROM ? "EEPROM" : "RAM") + ": ";
    int count = 0;
    std::string detail;
    if (it == known().end()) {
        // Not read before: every field, as written.
        std::string fields;
        for (const ParamRow& r : kParamTable) {
            if (r.set != set) continue;
            if (!fields.empty()) fields += ' ';
            fields +=
                std::string(fieldName(r)) + '=' + std::to_string(ParamValueInWords(r, words15));
            ++count;
        }
        detail = where + "not read before; " + fields;
    } else {
        const std::string changed = ChangedFields(set, it->second.data(), words15);
        // Same test as in ChangedFields, so the count matches the fields named: setpoint 500 to
        // 510 alone gives 1.
        for (const ParamRow& r : kParamTable)
            if (r.set == set &&
                ParamValueInWords(r, it->second.data()) != ParamValueInWords(r, words15))
                ++count;
        detail = where + (changed.empty() ? std::string("no field changed") : changed);
    }
    // Must follow the comparison: `it` refers to the stored words, which this overwrites in place.
    // The event comes last, so its receivers already find the new words, and it is raised even
    // with a count of 0.
    NoteParameterRead(memory, set, words15);
    RaiseEvent("param-write", std::to_string(count), detail);
}

// On false, words15 is left untouched.
bool KnownParameterWords(int memory, int setIndex, std::uint16_t* words15) {
    const auto it = known().find({memory, ParamSetOf(setIndex)});
    if (it == known().end()) return false;
    for (std::size_t k = 0; k < it->second.size(); ++k) words15[k] = it->second[k];
    return true;
}

// The next write to each set then lists every field as not read before.
void ForgetParameterMemory() {
    known().clear();
}
