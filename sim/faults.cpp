/*
 * Translates injected faults between text and the Fault structure, in both directions. parseFault
 * looks the kind up in one name table, starts from that kind's defaults in Fault::make and lets
 * the options override them; describeFault writes a fault back in the same NAME=VALUE form. The
 * caller's Fault is written only after every word has been accepted.
 */
#include "sim/faults.h"

#include <cerrno>
#include <cstdlib>

namespace sim {
namespace {

struct KindName {
    FaultKind kind;
    const char* name;
};
// The single source for both lookups and for the list of kinds in the help. A kind absent from
// here can't be typed and is described as "?".
constexpr KindName kKinds[] = {
    {FaultKind::NoReply, "noreply"},   {FaultKind::ShortReply, "short"},
    {FaultKind::LongReply, "long"},    {FaultKind::WrongSync, "badsync"},
    {FaultKind::WrongEcho, "badecho"}, {FaultKind::Garbage, "garbage"},
    {FaultKind::Delay, "delay"},       {FaultKind::Silence, "silence"},
    {FaultKind::HangUp, "hangup"},
};

// Base 0 lets strtoul take decimal, 0x hex and leading-zero octal: "0x55" is 85 and "010" is 8.
// The minus sign is refused explicitly because strtoul would accept it and wrap the value to a
// large unsigned one.
bool parseNumber(const std::string& text, unsigned long max, unsigned long& out) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    unsigned long v = std::strtoul(text.c_str(), &end, 0);
    if (errno != 0 || end == text.c_str() || *end != '\0' || text[0] == '-' || v > max)
        return false;
    out = v;
    return true;
}

} // namespace

// Defaults that make a bare kind usable, so "fault short" needs no bytes option. Kinds in the
// default branch keep the structure's own initial values.
Fault Fault::make(FaultKind kind) {
    Fault f;
    f.kind = kind;
    switch (kind) {
    case FaultKind::ShortReply:
        f.bytes = 20;
        break;
    case FaultKind::LongReply:
        f.bytes = 4;
        break;
    case FaultKind::Garbage:
        f.bytes = 3;
        break;
    case FaultKind::Delay:
        f.delay = 2.0;
        break; // beyond the tool's 1.5 s time-out
    case FaultKind::WrongSync:
        f.value = 0x00BB;
        break;
    default:
        break;
    }
    return f;
}

const char* faultKindName(FaultKind kind) {
    for (const auto& k : kKinds)
        if (k.kind == kind) return k.name;
    return "?";
}

std::optional<FaultKind> faultKindFromName(const std::string& name) {
    for (const auto& k : kKinds)
        if (name == k.name) return k.kind;
    return std::nullopt;
}

std::vector<std::string> faultKindNames() {
    std::vector<std::string> v;
    for (const auto& k : kKinds) v.emplace_back(k.name);
    return v;
}

// Expects the kind first, then options in any order; a repeated option overrides the earlier one.
// Options are not matched against the kind, so "noreply bytes=5" is accepted. On failure error is
// set and out is left untouched.
bool parseFault(const std::vector<std::string>& words, Fault& out, std::string& error) {
    if (words.empty()) {
        error = "fault: kind missing";
        return false;
    }
    auto kind = faultKindFromName(words[0]);
    if (!kind) {
        error = "fault: unknown kind '" + words[0] + "'";
        return false;
    }
    Fault f = Fault::make(*kind);
    for (std::size_t i = 1; i < words.size(); ++i) {
        const std::string& w = words[i];
        // The one option without a value, so it is tested before the search for '='.
        if (w == "always") {
            f.always = true;
            continue;
        }
        auto eq = w.find('=');
        if (eq == std::string::npos) {
            error = "fault: option '" + w + "' is not NAME=VALUE";
            return false;
        }
        std::string key = w.substr(0, eq);
        std::string val = w.substr(eq + 1);
        unsigned long n = 0;
        bool ok = true;
        if (key == "cmd") {
            ok = parseNumber(val, 0xFFFF, n);
            if (ok) f.command = static_cast<std::uint16_t>(n);
        } else if (key == "count") {
            // A count of zero is refused, as the fault would then have no replies to act on.
            ok = parseNumber(val, 1000000000ul, n) && n > 0;
            if (ok) f.count = static_cast<unsigned>(n);
        } else if (key == "bytes") {
            ok = parseNumber(val, 100000ul, n);
            if (ok) f.bytes = static_cast<unsigned>(n);
        } else if (key == "ms") {
            ok = parseNumber(val, 3600000ul, n);
            if (ok) f.delay = static_cast<double>(n) / 1000.0;
        } else if (key == "value") {
            ok = parseNumber(val, 0xFFFF, n);
            if (ok) f.value = static_cast<std::uint16_t>(n);
        } else {
            error = "fault: unknown option '" + key + "'";
            return false;
        }
        if (!ok) {
            error = "fault: bad value in '" + w + "'";
            return false;
        }
    }
    out = f;
    return true;
}

// Lists only the options that belong to the kind, and "always" takes the place of a count. Numbers
// come out in decimal, so a fault typed with value=0x55 reads back as value=85.
std::string describeFault(const Fault& f) {
    std::string s = faultKindName(f.kind);
    if (f.command) s += " cmd=" + std::to_string(*f.command);
    s += f.always ? std::string(" always") : " count=" + std::to_string(f.count);
    switch (f.kind) {
    case FaultKind::ShortReply:
    case FaultKind::LongReply:
    case FaultKind::Garbage:
        s += " bytes=" + std::to_string(f.bytes);
        break;
    case FaultKind::Delay:
        // Adding 0.5 rounds to the nearest millisecond; a plain cast could lose one when seconds
        // times 1000 lands just under a whole number. The default delay of 2.0 prints as ms=2000.
        s += " ms=" + std::to_string(static_cast<long>(f.delay * 1000.0 + 0.5));
        break;
    case FaultKind::WrongSync:
    case FaultKind::WrongEcho:
        if (f.value) s += " value=" + std::to_string(*f.value);
        break;
    default:
        break;
    }
    return s;
}

} // namespace sim
