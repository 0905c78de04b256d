/*
 * Builds the texts that get published (UTC times, JSON values and objects, topics, client IDs) and
 * reads a flat JSON object of numbers back into fields. The payload builders chain calls on
 * JsonObject, whose members go through raw() or sit on top of JsonString. ParseFlatNumbers keeps
 * each number as its original text, the form ValuePayload takes, so digits survive a round trip.
 * The functions share no state.
 */
#include "publish/payload.h"

#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace publish {

std::string IsoTime(std::int64_t ms) {
    std::int64_t secs = ms / 1000;
    std::int64_t rem = ms % 1000;
    // Division rounds toward zero, so times before 1970 need a borrow: -1 ms gives 0 s and -1 ms,
    // corrected to -1 s and 999 ms, or 1969-12-31T23:59:59.999Z.
    if (rem < 0) {
        rem += 1000;
        --secs;
    }
    const std::time_t t = static_cast<std::time_t>(secs);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[80];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                  static_cast<int>(rem));
    return buf;
}

// Wall clock time, which can jump when the system clock is set; not suited to measuring intervals.
std::int64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20 || u == 0x7f) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", u);
            out += buf;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string JsonNumber(double v) {
    // JSON has no notation for NaN or infinity.
    if (!std::isfinite(v)) return "null";
    // Whole numbers keep all their digits: %.10g below would turn 12345678901 into 1.23456789e+10.
    // Under 1e15 a double holds every integer exactly.
    if (v == std::floor(v) && std::fabs(v) < 1e15) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.0f", v);
        return buf;
    }
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.10g", v);
    return buf;
}

std::string Topic(const std::string& prefix, const std::string& site, const std::string& line,
                  const std::string& id, const std::string& leaf) {
    return prefix + "/" + site + "/" + line + "/" + id + "/" + leaf;
}

std::string ClientId(const std::string& prefix, const std::string& site, const std::string& line,
                     const std::string& id) {
    return prefix + "-" + site + "-" + line + "-" + id;
}

// `json` goes in as it stands, so it must already be valid JSON; only the key is escaped. Calls
// with a, 1 and b, 2 leave "a": 1, "b": 2 in the body.
JsonObject& JsonObject::raw(const std::string& key, const std::string& json) {
    if (!body_.empty()) body_ += ", ";
    body_ += JsonString(key) + ": " + json;
    return *this;
}

std::string OfflineStatus(const std::string& reason) {
    return JsonObject().boolean("online", false).str("reason", reason).text();
}

std::string ValuePayload(const std::vector<std::pair<std::string, std::string>>& fields,
                         std::uint64_t seq, std::int64_t tMs) {
    JsonObject o;
    // The values are number texts and go in unquoted and unrounded: "1.500" stays "1.500".
    for (const auto& [k, v] : fields) o.raw(k, v);
    o.integer("seq", static_cast<std::int64_t>(seq)).str("t", IsoTime(tMs));
    return o.text();
}

// Strings, true, null and nested objects are refused as values. On false, `fields` may hold the
// members read so far, so the caller must not use it.
bool ParseFlatNumbers(const std::string& line,
                      std::vector<std::pair<std::string, std::string>>& fields) {
    fields.clear();
    std::size_t i = 0;
    const auto skip = [&] {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    };
    skip();
    if (i >= line.size() || line[i] != '{') return false;
    ++i;
    skip();
    if (i < line.size() && line[i] == '}') return true;
    for (;;) {
        skip();
        if (i >= line.size() || line[i] != '"') return false;
        const std::size_t k0 = ++i;
        while (i < line.size() && line[i] != '"') {
            const char c = line[i];
            // With escapes refused, the key's bytes can be taken from the line as they are.
            if (c == '\\' || static_cast<unsigned char>(c) < 0x20) return false;
            ++i;
        }
        if (i >= line.size()) return false;
        std::string key = line.substr(k0, i - k0);
        ++i;
        skip();
        if (i >= line.size() || line[i] != ':') return false;
        ++i;
        skip();
        const std::size_t v0 = i;
        // Collects anything that could belong to a number and leaves the verdict to strtod: "1-2"
        // is taken whole, strtod stops at the '-', and the line is refused.
        while (i < line.size() &&
               (std::isdigit(static_cast<unsigned char>(line[i])) || line[i] == '-' ||
                line[i] == '+' || line[i] == '.' || line[i] == 'e' || line[i] == 'E'))
            ++i;
        if (i == v0) return false;
        std::string value = line.substr(v0, i - v0);
        char* end = nullptr;
        std::strtod(value.c_str(), &end);
        if (end == nullptr || *end != '\0') return false;
        fields.emplace_back(std::move(key), std::move(value));
        skip();
        if (i >= line.size()) return false;
        if (line[i] == '}') {
            ++i;
            skip();
            return i == line.size();
        }
        if (line[i] != ',') return false;
        // The next round demands a quote, so a comma right before '}' is an error.
        ++i;
    }
}

std::string Fnv1aHex(const std::string& data) {
    std::uint64_t h = 1469598103934665603ull;
    for (const char c : data) {
        h ^= static_cast<unsigned char>(c);
        h *= 1099511628211ull;
    }
    char buf[20];
    // Padded with zeros, so the text has 16 digits for any hash: 0x2a gives 000000000000002a.
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
    return buf;
}

} // namespace publish
