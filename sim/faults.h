// Faults the simulated sensor plays on request, each for one command code or all, for the
// next N replies or from now on.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sim {

enum class FaultKind {
    NoReply,    // the request is carried out, its reply is not sent
    ShortReply, // only the first `bytes` bytes of the reply
    LongReply,  // `bytes` extra bytes after the reply
    WrongSync,  // the reply frame's sync word is `value`
    WrongEcho,  // the reply frame's command echo is `value` (default: the command + 1)
    Garbage,    // `bytes` garbage bytes before the reply
    Delay,      // the reply starts `delay` seconds later
    Silence,    // the request is ignored: not carried out, not answered
    HangUp,     // the device goes away when the request has arrived
};

struct Fault {
    FaultKind kind = FaultKind::NoReply;
    std::optional<std::uint16_t> command; // only requests with this command code
    unsigned count = 1;                   // replies (or requests) it still affects
    bool always = false;                  // from now on: `count` is not used
    unsigned bytes = 0;                   // ShortReply, LongReply, Garbage
    double delay = 0.0;                   // Delay, seconds
    std::optional<std::uint16_t> value;   // WrongSync, WrongEcho

    // With the kind's default options filled in.
    static Fault make(FaultKind kind);
};

const char* faultKindName(FaultKind kind);
std::optional<FaultKind> faultKindFromName(const std::string& name);
// All kind names, for help texts.
std::vector<std::string> faultKindNames();

// Parses "KIND [cmd=N] [count=N] [always] [bytes=N] [ms=N] [value=N]" (numbers decimal or
// 0x hex). Returns false with a reason in `error`.
bool parseFault(const std::vector<std::string>& words, Fault& out, std::string& error);
// Readable form, e.g. "short cmd=8 count=2 bytes=10".
std::string describeFault(const Fault& fault);

} // namespace sim
