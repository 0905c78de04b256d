/*
 * Orders, labels and re-identifies serial devices by comparing strings and ids. The helpers keep
 * no state and open no device: FindComDevice judges only by the list its caller passes.
 */
#include "core_ports.h"

#include "runtime.h"

#include <cctype>
#include <string_view>

namespace platform::core {

namespace {
bool isDigit(char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
}
} // namespace

bool naturalLess(const std::string& a, const std::string& b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        // Digit runs are compared as text and never converted, so a run of any length cannot
        // overflow. For "ttyS2" and "ttyS10" the runs have 1 and 2 digits, so "ttyS2" comes first.
        if (isDigit(a[i]) && isDigit(b[j])) {
            std::size_t ei = i, ej = j;
            while (ei < a.size() && isDigit(a[ei])) ++ei;
            while (ej < b.size() && isDigit(b[ej])) ++ej;
            // Compare the values without leading zeros: longer means larger.
            std::size_t si = i, sj = j;
            while (si + 1 < ei && a[si] == '0') ++si;
            while (sj + 1 < ej && b[sj] == '0') ++sj;
            const std::string_view da(a.data() + si, ei - si), db(b.data() + sj, ej - sj);
            if (da.size() != db.size()) return da.size() < db.size();
            if (da != db) return da < db;
            if (ei - i != ej - j) return ei - i < ej - j; // "01" after "1"
            i = ei;
            j = ej;
            continue;
        }
        if (a[i] != b[j])
            return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
        ++i;
        ++j;
    }
    return a.size() - i < b.size() - j;
}

std::string portDisplayName(const std::string& device) {
    constexpr std::string_view dev = "/dev/";
    constexpr std::string_view win = "\\\\.\\";
    // A path with a further slash, such as "/dev/serial/by-id/x", keeps its full form.
    if (device.size() > dev.size() && device.compare(0, dev.size(), dev) == 0 &&
        device.find('/', dev.size()) == std::string::npos)
        return device.substr(dev.size());
    if (device.size() > win.size() && device.compare(0, win.size(), win) == 0)
        return device.substr(win.size());
    return device;
}

} // namespace platform::core

namespace platform {

std::string FindComDevice(const ComPortEntry& wanted, const std::vector<ComPortEntry>& present) {
    // Without a serial number a returning adapter cannot be told from another, so nothing is
    // matched.
    if (wanted.serialNumber.empty()) return {};
    // A negative id counts as unknown and agrees with any other.
    const auto sameIds = [](int a, int b) { return a < 0 || b < 0 || a == b; };
    std::vector<const ComPortEntry*> matches;
    for (const ComPortEntry& p : present)
        if (p.serialNumber == wanted.serialNumber && sameIds(p.vendorId, wanted.vendorId) &&
            sameIds(p.productId, wanted.productId))
            matches.push_back(&p);
    // Among several matches, the one still at the old path wins.
    for (const ComPortEntry* p : matches)
        if (p->device == wanted.device) return p->device;
    // Adapters of one make often share a serial number: only a single match is this one.
    return matches.size() == 1 ? matches.front()->device : std::string();
}

} // namespace platform
