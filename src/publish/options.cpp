/*
 * Turns command-line arguments and an optional config file into one Options value, or into an exit
 * code with a text to print. ParseArguments first splits the arguments into name/value pairs, then
 * feeds the file's entries and after them those pairs through the same apply(), so a later scalar
 * replaces an earlier one. finish() checks what only the merged result can show and fills in the
 * defaults that depend on the environment. The helpers report a bad value by throwing Failure,
 * which ParseArguments catches and turns into exit code 2. The password is not part of this path:
 * Options holds just its file name, and ReadPasswordFile reads it separately.
 */
#include "publish/options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <unistd.h>

#include "publish/config.h"

namespace publish {
namespace {

// Thrown by value from any depth of the parsing and caught in ParseArguments, so it does not reach
// callers. The text carries neither program name nor newline; the catch adds both.
struct Failure {
    std::string text;
};

// Characters a topic level must not hold: the wildcards, the separator, and control bytes.
bool topicLevelOk(const std::string& s) {
    if (s.empty()) return false;
    for (const char c : s) {
        // Plain char may be signed: a UTF-8 byte such as 0xC3 would then be -61 and count as a
        // control byte below 0x20.
        const auto u = static_cast<unsigned char>(c);
        if (c == '/' || c == '+' || c == '#' || u < 0x20 || u == 0x7f) return false;
    }
    return true;
}

// The ID becomes a topic level, and this narrow set already excludes '/', '+' and '#'. The ranges
// are spelled out so that the locale has no say.
bool sensorIdOk(const std::string& s) {
    if (s.empty()) return false;
    for (const char c : s)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '-' || c == '_'))
            return false;
    return true;
}

// The return value says whether the word was understood, `out` what it means; `out` stays
// untouched on false. Case matters: "Yes" is refused.
bool parseBool(const std::string& v, bool& out) {
    if (v == "yes" || v == "true" || v == "1" || v == "on") return out = true, true;
    if (v == "no" || v == "false" || v == "0" || v == "off") return out = false, true;
    return false;
}

double parseNumber(const std::string& what, const std::string& v, double lo, double hi) {
    // strtod reports a value out of range through errno alone and does not clear it on success, so
    // an old error has to be wiped first.
    errno = 0;
    char* end = nullptr;
    const double d = std::strtod(v.c_str(), &end);
    // `*end` catches trailing text such as "10s", and isfinite catches "nan" and "inf", which
    // strtod accepts. NaN would otherwise slip past both range comparisons, as each is false for
    // it. The limits themselves are allowed.
    if (v.empty() || end == nullptr || *end != '\0' || errno != 0 || !std::isfinite(d) || d < lo ||
        d > hi) {
        char range[64];
        std::snprintf(range, sizeof range, "%g to %g", lo, hi);
        throw Failure{what + ": '" + v + "' is no number from " + range};
    }
    return d;
}

void parseBroker(const std::string& what, const std::string& url, Options& o) {
    std::string rest;
    if (url.rfind("mqtt://", 0) == 0) {
        o.tls = false;
        o.port = 1883;
        rest = url.substr(7);
    } else if (url.rfind("mqtts://", 0) == 0) {
        o.tls = true;
        o.port = 8883;
        rest = url.substr(8);
    } else {
        throw Failure{what + ": '" + url + "' is no mqtt://HOST[:PORT] or mqtts://HOST[:PORT]"};
    }
    if (!rest.empty() && rest.back() == '/') rest.pop_back();
    std::string host = rest;
    // The brackets keep the colons of the address apart from the one before the port: "[::1]:1884"
    // gives host "::1", then ":1884", then port 1884. After ']' there may be nothing or a colon.
    if (!rest.empty() && rest[0] == '[') { // [v6 address]:port
        const std::size_t close = rest.find(']');
        if (close == std::string::npos) throw Failure{what + ": '" + url + "': no ']'"};
        host = rest.substr(1, close - 1);
        rest = rest.substr(close + 1);
        if (!rest.empty() && rest[0] != ':') throw Failure{what + ": '" + url + "': bad port"};
        if (!rest.empty())
            rest = rest.substr(1);
        else
            rest.clear();
        if (!rest.empty()) o.port = static_cast<int>(parseNumber(what + " port", rest, 1, 65535));
    } else {
        const std::size_t colon = rest.rfind(':');
        if (colon != std::string::npos) {
            host = rest.substr(0, colon);
            const std::string port = rest.substr(colon + 1);
            const double p = parseNumber(what + " port", port, 1, 65535);
            // parseNumber accepts fractions, so "1883.5" passes the range check and has to be
            // refused here before the cast would cut it to 1883.
            if (p != std::floor(p)) throw Failure{what + ": port '" + port + "' is no integer"};
            o.port = static_cast<int>(p);
        }
    }
    if (host.empty() || host.find_first_of("/@?# ") != std::string::npos)
        throw Failure{what + ": '" + url + "' names no host"};
    o.host = host;
}

// One instance goes through both the file and the command line, so a broker named in either
// satisfies finish().
struct Seen {
    bool broker = false;
    std::map<std::string, bool> set;
};

// One option or configuration key with its value. `what` names it in errors.
void apply(const std::string& key, const std::string& value, const std::string& what, Options& o,
           Seen& seen) {
    seen.set[key] = true;
    if (key == "broker") {
        parseBroker(what, value, o);
        seen.broker = true;
    } else if (key == "cafile") {
        o.cafile = value;
    } else if (key == "cert") {
        o.cert = value;
    } else if (key == "key") {
        o.key = value;
    } else if (key == "username") {
        o.username = value;
    } else if (key == "password-file") {
        o.passwordFile = value;
    } else if (key == "password") {
        // Reached from a config file; ParseArguments refuses --password before it gets here. The
        // message leaves the value out.
        throw Failure{what + ": a password is never given here; put it in a file and name "
                             "that with password-file"};
    } else if (key == "sensor") {
        // Split at the first '=', so a device path may hold more of them. An empty device is
        // refused because finish() uses that for the simulated sensor.
        const std::size_t eq = value.find('=');
        if (eq == std::string::npos || eq + 1 >= value.size())
            throw Failure{what + ": '" + value + "' is no ID=DEVICE"};
        SensorEntry s{value.substr(0, eq), value.substr(eq + 1)};
        if (!sensorIdOk(s.id))
            throw Failure{what + ": the sensor ID '" + s.id +
                          "' may hold letters, digits, '-' and '_' only"};
        // `o` already holds the sensors of the config file, so this also finds an ID given once
        // there and once on the command line.
        for (const SensorEntry& other : o.sensors)
            if (other.id == s.id) throw Failure{what + ": the sensor ID '" + s.id + "' twice"};
        o.sensors.push_back(s);
    } else if (key == "demo") {
        // The command line passes "yes" here, so an empty value or a "no" comes from a config
        // file. A later --demo overrides that "no".
        bool b = false;
        if (value.empty())
            b = true;
        else if (!parseBool(value, b))
            throw Failure{what + ": '" + value + "' is no yes or no"};
        o.demo = b;
    } else if (key == "site" || key == "line" || key == "topic-prefix") {
        if (!topicLevelOk(value))
            throw Failure{what + ": '" + value +
                          "' cannot be a topic level (empty, or holds '/', '+', '#')"};
        (key == "site" ? o.site : key == "line" ? o.line : o.prefix) = value;
    } else if (key == "qos") {
        if (value != "0" && value != "1") throw Failure{what + ": '" + value + "' is no 0 or 1"};
        o.qos = value == "1" ? 1 : 0;
    } else if (key == "stats-every") {
        o.statsEvery = parseNumber(what, value, 0.1, 86400);
    } else if (key == "spool") {
        // finish() takes an empty spoolDir as not given, so an empty value would quietly turn into
        // the default folder.
        if (value.empty()) throw Failure{what + ": an empty folder name"};
        o.spoolDir = value;
    } else if (key == "spool-max") {
        // Fractions of a MiB are allowed: 0.5 becomes 524288 bytes. The upper limit of 1024 * 1024
        // MiB is 2^40 bytes, well within 64 bits.
        const double mib = parseNumber(what, value, 0.01, 1024 * 1024);
        o.spoolMaxBytes = static_cast<std::uint64_t>(mib * 1024 * 1024);
    } else {
        throw Failure{what + ": unknown key '" + key + "'"};
    }
}

// Decides which names the command line accepts; config entries go to apply() without it, so a new
// key with a value belongs in both places. "password" is listed to get its own refusal instead of
// "unknown option", and "demo" is missing because it takes no value there.
const char* const kValueOptions[] = {"broker",   "cafile",        "cert",   "key",
                                     "username", "password-file", "sensor", "site",
                                     "line",     "topic-prefix",  "qos",    "stats-every",
                                     "spool",    "spool-max",     "config", "password"};

bool takesValue(const std::string& name) {
    for (const char* o : kValueOptions)
        if (name == o) return true;
    return false;
}

// Runs once, after both sources are merged, so --cert may come from the command line and its key
// from the file.
void finish(Options& o, const Seen& seen, const Environment& env, bool needSensors) {
    if (!seen.broker) throw Failure{"no broker: give --broker mqtt://HOST[:PORT]"};
    if (needSensors && o.sensors.empty() && !o.demo)
        throw Failure{"no sensor: give --sensor ID=DEVICE or --demo"};
    // Has to come before the simulated sensor is added at the end, which would itself match this
    // test.
    if (o.demo)
        for (const SensorEntry& s : o.sensors)
            if (s.id == "demo")
                throw Failure{"--demo publishes as 'demo'; give the other sensor another ID"};
    if (o.cert.empty() != o.key.empty())
        throw Failure{"--cert and --key go together: give both or neither"};
    // The key needs no test of its own: after the check above it is set exactly when the
    // certificate is.
    if (!o.tls && (!o.cafile.empty() || !o.cert.empty()))
        throw Failure{"--cafile, --cert and --key need an mqtts:// broker"};
    if (o.spoolDir.empty()) {
        std::string base = env.xdgStateHome;
        // A relative XDG_STATE_HOME is ignored like an unset one, so the spool does not depend on
        // the working directory. "/var/x" gives /var/x/korvant-ctl/spool; "x" falls back to
        // .local/state under HOME.
        if (base.empty() || base[0] != '/') {
            if (env.home.empty()) throw Failure{"no spool folder: give --spool DIR (no HOME)"};
            base = env.home + "/.local/state";
        }
        o.spoolDir = base + "/korvant-ctl/spool";
    }
    if (o.demo) o.sensors.insert(o.sensors.begin(), SensorEntry{"demo", ""});
}

} // namespace

Environment CurrentEnvironment() {
    Environment env;
    // getenv returns null for an unset variable, and a std::string must not be built from null.
    // Unset and empty both end as an empty string.
    if (const char* s = std::getenv("XDG_STATE_HOME")) env.xdgStateHome = s;
    if (const char* h = std::getenv("HOME")) env.home = h;
    return env;
}

ParseResult ParseArguments(const std::vector<std::string>& args, const Environment& env,
                           bool needSensors) {
    ParseResult result;
    try {
        // Name/value pairs from the command line, in order; the config file goes first.
        std::vector<std::pair<std::string, std::string>> given;
        std::string configPath;
        for (std::size_t i = 0; i < args.size(); ++i) {
            const std::string& a = args[i];
            // Help wins over errors in later arguments, but an earlier bad argument has already
            // thrown. As the value of an option, as in "--site -h", it is consumed below and not
            // seen here.
            if (a == "-h" || a == "--help") {
                result.exitCode = 0;
                result.text = HelpText();
                return result;
            }
            if (a.rfind("--", 0) != 0 || a.size() == 2)
                throw Failure{"unexpected argument '" + a + "'"};
            std::string name = a.substr(2), value;
            // The first '=' ends the name: "--sensor=a=/dev/ttyS0" gives "sensor" and
            // "a=/dev/ttyS0", which apply() splits again.
            const std::size_t eq = name.find('=');
            bool hasValue = false;
            if (eq != std::string::npos) {
                value = name.substr(eq + 1);
                name = name.substr(0, eq);
                hasValue = true;
            }
            if (name == "demo") {
                if (hasValue) throw Failure{"--demo takes no value"};
                given.emplace_back("demo", "yes");
                continue;
            }
            if (!takesValue(name)) throw Failure{"unknown option '--" + name + "'"};
            if (name == "password")
                throw Failure{"--password: a password is never given on the command line; "
                              "use --password-file FILE"};
            if (!hasValue) {
                if (i + 1 >= args.size()) throw Failure{"--" + name + " needs a value"};
                // The next argument is taken whatever it looks like, even with leading dashes;
                // stepping `i` keeps it from being read as an option.
                value = args[++i];
            }
            if (name == "config") {
                if (!configPath.empty()) throw Failure{"--config given twice"};
                // An empty configPath means that no file was given, both for the test above and
                // for the reading below.
                if (value.empty()) throw Failure{"--config: an empty file name"};
                configPath = value;
                continue;
            }
            given.emplace_back(name, value);
        }
        Options& o = result.options;
        Seen seen;
        if (!configPath.empty()) {
            std::vector<ConfigEntry> entries;
            std::string error;
            if (!ReadConfigFile(configPath, entries, error)) throw Failure{error};
            std::map<std::string, int> first;
            for (const ConfigEntry& e : entries) {
                const std::string what = configPath + ":" + std::to_string(e.line);
                if (e.key == "config") throw Failure{what + ": a config file names no other"};
                // Within one file a repeated scalar is an error, since one of the two lines would
                // have no effect. Overriding is left to the command line, whose pairs do not pass
                // this check.
                if (e.key != "sensor" && first.count(e.key))
                    throw Failure{what + ": '" + e.key + "' already set in line " +
                                  std::to_string(first[e.key])};
                first[e.key] = e.line;
                apply(e.key, e.value, what, o, seen);
            }
        }
        // The command line overrides scalars; sensors add up (an ID twice is an error).
        for (const auto& [name, value] : given) apply(name, value, "--" + name, o, seen);
        finish(o, seen, env, needSensors);
    } catch (const Failure& f) {
        // The options may be half filled at this point, so a caller has to look at exitCode before
        // using them.
        result.exitCode = 2;
        result.text = "korvant-ctl publish: " + f.text + "\n";
    }
    return result;
}

// `password` is written only on success; on failure it keeps its old content.
bool ReadPasswordFile(const std::string& path, std::string& password, std::string& error) {
    const int fd = OpenRegularFile(path, error);
    if (fd < 0) return false;
    // One byte more than allowed, so that a full buffer tells a file that is too large from one of
    // exactly 4096 bytes.
    char buf[4097];
    ssize_t n;
    do n = ::read(fd, buf, sizeof buf);
    while (n < 0 && errno == EINTR);
    // Saved before close(), which may change errno.
    const int readErrno = errno;
    ::close(fd);
    if (n < 0) {
        error = path + ": " + std::strerror(readErrno);
        return false;
    }
    if (n > 4096) {
        error = path + ": larger than 4096 bytes; a password file holds one line";
        return false;
    }
    std::string text(buf, static_cast<std::size_t>(n));
    // Cut at the newline first, then drop a '\r' left by a DOS line end: "abc\r\nnote" gives
    // "abc". Spaces are kept as part of the password.
    const std::size_t nl = text.find('\n');
    if (nl != std::string::npos) text.resize(nl);
    if (!text.empty() && text.back() == '\r') text.pop_back();
    // A file that starts with a blank line ends here too, even if text follows.
    if (text.empty()) {
        error = path + ": empty; the password is its first line";
        return false;
    }
    password = text;
    return true;
}

// The defaults are written out by hand and have to be kept in step with the initial values in
// Options and with finish().
std::string HelpText() {
    return "Usage: korvant-ctl publish --broker mqtt[s]://HOST[:PORT] (--sensor ID=DEVICE... | "
           "--demo) [options]\n"
           "\n"
           "Runs the live loop on every sensor and publishes values, state, statistics and\n"
           "events to an MQTT broker under PREFIX/SITE/LINE/ID/{status,meta,value,stats,event}.\n"
           "Values and events wait in a spool while the broker is away.\n"
           "\n"
           "  --config FILE          read options from FILE (key = value, same names)\n"
           "  --broker URL           mqtt://HOST[:PORT] (1883) or mqtts://HOST[:PORT] (8883)\n"
           "  --cafile FILE          CA certificate for mqtts\n"
           "  --cert FILE, --key FILE  client certificate and key for mqtts\n"
           "  --username NAME        user name at the broker\n"
           "  --password-file FILE   the password, first line of FILE\n"
           "  --sensor ID=DEVICE     a sensor (repeatable); ID: letters, digits, '-', '_'\n"
           "  --demo                 the built-in simulated sensor, as 'demo'\n"
           "  --site SITE            (default site)\n"
           "  --line LINE            (default line)\n"
           "  --topic-prefix PREFIX  (default korvant)\n"
           "  --qos 0|1              QoS of the values (default 1)\n"
           "  --stats-every SECONDS  statistics window (default 10)\n"
           "  --spool DIR            (default $XDG_STATE_HOME/korvant-ctl/spool)\n"
           "  --spool-max MIB        spool size per sensor (default 64)\n";
}

} // namespace publish
