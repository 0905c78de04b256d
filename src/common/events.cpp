/*
 * Counts each raised event by kind and by kind with detail, then hands it to the installed sink,
 * if there is one.
 */
#include "common/events.h"

#include <map>
#include <utility>

namespace {
EventSink& sink() {
    static EventSink s;
    return s;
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
    // The newline joins both parts into one key, so "port-lost" alone stays the total over its
    // details.
    ++counts()[kind + '\n' + detail];
    if (sink()) sink()(kind, value, detail);
}

std::uint64_t EventCount(const std::string& kind, const std::string& detail) {
    const auto it = counts().find(detail.empty() ? kind : kind + '\n' + detail);
    return it == counts().end() ? 0 : it->second;
}

void ResetEventCounts() {
    counts().clear();
}
