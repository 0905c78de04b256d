/*
 * Turns one line of operator text into a change to, or a reading of, a SensorModel, plus a reply
 * to print. runControlLine splits the line into words, picks a branch by the first word, and
 * checks numbers through toNumber before the model is changed, so a malformed number leaves the
 * model as it was. Replies are built by done and fail, which keep the "ok" and "error: " prefixes
 * uniform. Nothing is remembered here between lines: all lasting state sits in the model. Fault
 * arguments are handed on to parseFault, and describeFault words the answer.
 */
#include "sim/control.h"

#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <vector>

namespace sim {
namespace {

// Runs of blanks count as one separator, and leading or trailing blanks vanish, so no word is ever
// empty. A blank line gives an empty vector, which the caller must test before it looks at the
// first word.
std::vector<std::string> split(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    std::string w;
    while (in >> w) words.push_back(w);
    return words;
}

// Accepts a word only if strtod consumes all of it and the value lies in lo..hi, both ends
// included. On failure out keeps its old value.
bool toNumber(const std::string& s, double lo, double hi, double& out) {
    if (s.empty()) return false;
    char* end = nullptr;
    errno = 0;
    double v = std::strtod(s.c_str(), &end);
    // The range test is written as a negated "inside" test so that "nan" fails too: every
    // comparison with NaN is false, whereas v < lo || v > hi would let it through. Text such as
    // "12x" stops at the x and is refused by the *end test.
    if (errno != 0 || *end != '\0' || !(v >= lo && v <= hi)) return false;
    out = v;
    return true;
}

// The "error: " prefix marks a refused command, and the fuzz harness checks that each failed
// result starts with it. The quit flag stays false, so a mistyped line can't end the session.
ControlResult fail(std::string text) {
    return {false, false, "error: " + std::move(text)};
}
ControlResult done(std::string text = {}) {
    return {true, false, text.empty() ? "ok" : "ok " + text};
}

} // namespace

// Codes count from 1 and include kLastCommand, so both arrays are indexed up to that value. A
// command with neither requests nor replies is left out, while the four totals at the end are
// printed even when zero.
std::string formatCounters(const Counters& c) {
    std::string s = "counters";
    for (std::size_t code = 1; code <= kLastCommand; ++code) {
        if (c.requests[code] == 0 && c.replies[code] == 0) continue;
        s += " req" + std::to_string(code) + "=" + std::to_string(c.requests[code]);
        s += " rep" + std::to_string(code) + "=" + std::to_string(c.replies[code]);
    }
    s += " dropped=" + std::to_string(c.droppedBytes);
    s += " partial=" + std::to_string(c.discardedPartialFrames);
    s += " unknown=" + std::to_string(c.unknownRequests);
    s += " faults=" + std::to_string(c.faultsApplied);
    return s;
}

std::string controlHelp() {
    std::string kinds;
    // The bar goes in front of each name but the first, giving "noreply|short|long" and so on.
    // Taking the names from the parser's own table keeps the help in step with what the fault
    // command accepts.
    for (const auto& k : faultKindNames()) kinds += (kinds.empty() ? "" : "|") + k;
    return "Control commands on standard input, one a line (each answers \"ok ...\" or\n"
           "\"error: ...\" on standard output):\n"
           "  object LEFT RIGHT        move the object; its edges in sub-pixel units\n"
           "  edges none|one|two [left|right]\n"
           "                           edges the line sees (one: left = only the object's\n"
           "                           left edge, its shadow runs to the end; right = only\n"
           "                           its right edge)\n"
           "  oscillate AMP PERIOD     swing the object by +-AMP sub-pixels, PERIOD seconds\n"
           "  oscillate off            stop swinging\n"
           "  profile NAME             become another sensor type (see --list-profiles)\n"
           "  fault KIND [cmd=N] [count=N|always] [bytes=N] [ms=N] [value=N]\n"
           "                           KIND: " +
           kinds +
           "\n"
           "                           misbehave on the next N replies (default 1) or from\n"
           "                           now on, for command N only or all; bytes: kept (short),\n"
           "                           added (long, garbage); ms: extra delay; value: the\n"
           "                           sync word (badsync) or echo (badecho) sent\n"
           "                           (noreply: carried out, not answered; silence: not\n"
           "                           even carried out; hangup: the device goes away)\n"
           "  fault clear              remove all faults\n"
           "  faults                   list the faults still active\n"
           "  hangup                   the device goes away now\n"
           "  set KEY VALUE            processing-ms, power-frames, track-frames,\n"
           "                           power-target, reply-to-writes (0/1), in0\n"
           "  counters                 print requests and replies per command\n"
           "  quit                     end the simulator\n";
}

ControlResult runControlLine(SensorModel& model, const std::string& line, double now) {
    std::vector<std::string> w = split(line);
    // An empty text tells the caller there is nothing to print. The order of the tests matters:
    // w[0] exists only once w is known not to be empty.
    if (w.empty() || w[0][0] == '#') return {true, false, {}};
    const std::string& cmd = w[0];

    if (cmd == "quit" || cmd == "exit") return {true, true, "ok bye"};
    if (cmd == "counters") return {true, false, formatCounters(model.counters())};
    if (cmd == "object") {
        double l = 0, r = 0;
        if (w.size() != 3 || !toNumber(w[1], 0, 65535, l) || !toNumber(w[2], 0, 65535, r))
            return fail("usage: object LEFT RIGHT (0..65535)");
        // The casts drop any fraction, so "object 10.9 20" passes 10 and 20. The range check above
        // makes them fit 16 bits. The reply reads the object back from the model instead of
        // repeating the words typed.
        model.setObject(static_cast<std::uint16_t>(l), static_cast<std::uint16_t>(r));
        auto o = model.object();
        return done("object " + std::to_string(o.left) + " " + std::to_string(o.right));
    }
    if (cmd == "edges") {
        EdgeMode m;
        // A missing side means left, so "edges one" equals "edges one left". With none or two a
        // side is refused, which is why those branches also test the word count.
        std::string side = w.size() > 2 ? w[2] : "left";
        if (w.size() < 2 || w.size() > 3) return fail("usage: edges none|one|two [left|right]");
        if (w[1] == "none" && w.size() == 2)
            m = EdgeMode::None;
        else if (w[1] == "two" && w.size() == 2)
            m = EdgeMode::Two;
        else if (w[1] == "one" && side == "left")
            m = EdgeMode::OneLeft;
        else if (w[1] == "one" && side == "right")
            m = EdgeMode::OneRight;
        else
            return fail("usage: edges none|one|two [left|right]");
        // m has no initial value; each branch that reaches this point has set it, and the last
        // else returns. A new mode needs its own branch above.
        model.setEdgeMode(m);
        return done(std::string("edges ") + edgeModeName(m));
    }
    if (cmd == "oscillate") {
        // "off" has to be caught before the numeric form, which needs three words and would answer
        // it with the usage text.
        if (w.size() == 2 && w[1] == "off") {
            model.stopOscillation();
            return done("oscillate off");
        }
        double a = 0, p = 0;
        // The lower bound of 0.01 s keeps a zero period away from the model.
        if (w.size() != 3 || !toNumber(w[1], 0, 65535, a) || !toNumber(w[2], 0.01, 86400, p))
            return fail("usage: oscillate AMPLITUDE PERIOD_SECONDS | oscillate off");
        model.setOscillation(a, p);
        return done("oscillate " + w[1] + " " + w[2]);
    }
    if (cmd == "profile") {
        if (w.size() != 2) return fail("usage: profile NAME");
        if (!model.setProfile(w[1])) return fail("unknown profile '" + w[1] + "'");
        return done("profile " + w[1]);
    }
    if (cmd == "fault") {
        // "clear" is not a fault kind, so it is dealt with before parseFault, which would reject
        // it as unknown.
        if (w.size() == 2 && w[1] == "clear") {
            model.clearFaults();
            return done("faults cleared");
        }
        Fault f;
        std::string err;
        // Drops the command word and passes the rest. A bare "fault" passes an empty list, which
        // parseFault reports as a missing kind.
        if (!parseFault(std::vector<std::string>(w.begin() + 1, w.end()), f, err)) return fail(err);
        model.addFault(f);
        return done("fault " + describeFault(f));
    }
    if (cmd == "faults") {
        std::string s;
        for (const auto& f : model.faults()) s += (s.empty() ? "" : "; ") + describeFault(f);
        return done(s.empty() ? "no faults" : s);
    }
    if (cmd == "hangup") {
        model.hangUp(now);
        return done("hung up");
    }
    if (cmd == "set") {
        double v = 0;
        // One wide range serves every key. Its top, 1e9, fits a 32-bit unsigned, so the frame
        // counts can be cast directly; keys stored in 16 bits add their own limit below.
        if (w.size() != 3 || !toNumber(w[2], 0, 1e9, v)) return fail("usage: set KEY VALUE");
        auto& o = model.options();
        // Typed in milliseconds but held in seconds: 2.5 becomes 0.0025.
        if (w[1] == "processing-ms")
            o.processingTime = v / 1000.0;
        else if (w[1] == "power-frames")
            o.autoPowerFrames = static_cast<unsigned>(v);
        else if (w[1] == "track-frames")
            o.autoTrackFrames = static_cast<unsigned>(v);
        else if (w[1] == "power-target" && v <= 65535)
            o.autoPowerTarget = static_cast<std::uint16_t>(v);
        else if (w[1] == "reply-to-writes")
            o.replyToWrites = v != 0;
        else if (w[1] == "in0" && v <= 65535)
            model.setIn0(static_cast<std::uint16_t>(v));
        else
            return fail("unknown key or value out of range: '" + w[1] + "'");
        return done(w[1] + " " + w[2]);
    }
    if (cmd == "help")
        return done(
            "commands: object edges oscillate profile fault faults hangup set counters quit");
    return fail("unknown command '" + cmd + "' (try help)");
}

} // namespace sim
