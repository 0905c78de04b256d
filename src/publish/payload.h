// Topics and JSON payloads of the publisher.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace publish {

// Milliseconds since the Unix epoch as UTC ISO 8601: 2027-01-03T18:40:12.345Z.
std::string IsoTime(std::int64_t msSinceEpoch);
std::int64_t NowMs();

std::string JsonString(const std::string& text);
// A finite number in its shortest exact-enough form; NaN and infinities as null.
std::string JsonNumber(double v);

// PREFIX/SITE/LINE/ID/LEAF
std::string Topic(const std::string& prefix, const std::string& site, const std::string& line,
                  const std::string& id, const std::string& leaf);
// PREFIX-SITE-LINE-ID
std::string ClientId(const std::string& prefix, const std::string& site, const std::string& line,
                     const std::string& id);

// A flat JSON object built in order: Add("a", "1") for raw JSON values.
class JsonObject {
  public:
    JsonObject& raw(const std::string& key, const std::string& json);
    JsonObject& str(const std::string& key, const std::string& text) {
        return raw(key, JsonString(text));
    }
    JsonObject& num(const std::string& key, double v) { return raw(key, JsonNumber(v)); }
    JsonObject& integer(const std::string& key, std::int64_t v) {
        return raw(key, std::to_string(v));
    }
    JsonObject& boolean(const std::string& key, bool v) { return raw(key, v ? "true" : "false"); }
    std::string text() const { return body_.empty() ? "{}" : "{" + body_ + "}"; }

  private:
    std::string body_;
};

// The offline status, also the last will.
std::string OfflineStatus(const std::string& reason);

// The value message: the live frame's fields in order (raw JSON numbers), then seq and t.
std::string ValuePayload(const std::vector<std::pair<std::string, std::string>>& fields,
                         std::uint64_t seq, std::int64_t tMs);

// Parses one line of the watch's JSON output (a flat object of numbers) into its fields.
bool ParseFlatNumbers(const std::string& line,
                      std::vector<std::pair<std::string, std::string>>& fields);

// 64-bit FNV-1a, as 16 hex digits.
std::string Fnv1aHex(const std::string& data);

} // namespace publish
