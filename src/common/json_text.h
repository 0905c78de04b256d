// JSON string literals for the tools that print or publish JSON without a JSON library.
#pragma once

#include <cstdio>
#include <string>

namespace jsontext {

// `text` in quotes: quote and backslash escaped, control characters (and DEL where asked)
// as \u00xx, every other byte, UTF-8 included, as it is.
inline std::string Quoted(const std::string& text, bool escapeDel = false) {
    std::string out = "\"";
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20 || (escapeDel && u == 0x7f)) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", u);
            out += buf;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

} // namespace jsontext
