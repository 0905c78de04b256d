/*
 * Turns INI text into a flat map of "group/name" keys and back again. Parsing first checks the
 * whole text as UTF-8, then goes line by line, undoing the escapes of names and values separately
 * since the two follow different rules. Formatting sorts the keys into groups and applies the
 * matching escapes, so a change to one direction needs its counterpart in the other. The parser is
 * strict: one bad line fails the whole text and leaves the map empty, which lets a caller refuse
 * to overwrite a file it did not fully understand.
 */
#include "platform/settings_text.h"

#include <cstdint>
#include <vector>

namespace platform {
namespace {

// A newline is not listed because lines are already split there; '\r' is, so CRLF line ends are
// trimmed away.
bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
    return s;
}

// Does not check its input: the unescaping callers turn down surrogates and anything above
// 0x10FFFF first. Example: 0xE9 becomes the bytes C3 A9.
void appendUtf8(std::uint32_t cp, std::string* out) {
    if (cp < 0x80) {
        *out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        *out += static_cast<char>(0xC0 | (cp >> 6));
        *out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        *out += static_cast<char>(0xE0 | (cp >> 12));
        *out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        *out += static_cast<char>(0xF0 | (cp >> 18));
        *out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        *out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// The code points of well-formed UTF-8; false for anything else (random bytes, Latin-1).
bool decodeUtf8(std::string_view s, std::vector<std::uint32_t>* out) {
    out->clear();
    for (std::size_t i = 0; i < s.size();) {
        // Without the unsigned cast, bytes from 0x80 up could be negative and miss the ranges
        // below.
        const auto b = static_cast<unsigned char>(s[i]);
        std::uint32_t cp = 0;
        std::size_t n = 0;
        if (b < 0x80) {
            cp = b;
        } else if (b >= 0xC2 && b <= 0xDF) {
            // The first byte gives the high bits and n the number of bytes that follow. C0 and C1
            // are left out of the range, as they could only start an overlong form.
            cp = b & 0x1F;
            n = 1;
        } else if (b >= 0xE0 && b <= 0xEF) {
            cp = b & 0x0F;
            n = 2;
        } else if (b >= 0xF0 && b <= 0xF4) {
            cp = b & 0x07;
            n = 3;
        } else {
            return false;
        }
        // The following bytes must all lie inside the text: a lone C3 at the end has n = 1 and
        // fails here, before s[i + k] is read.
        if (n > 0 && i + n >= s.size()) return false;
        for (std::size_t k = 1; k <= n; ++k) {
            const auto c = static_cast<unsigned char>(s[i + k]);
            if ((c & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (c & 0x3F);
        }
        // The smallest code point that needs n following bytes. E0 80 80 decodes to 0, which is
        // below 0x800, so this overlong form is refused, as are surrogates.
        const std::uint32_t least[] = {0, 0x80, 0x800, 0x10000};
        if (cp < least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        out->push_back(cp);
        i += n + 1;
    }
    return true;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A section or key name: %XX and %UXXXX stand for code points, '\' for a '/'.
bool unescapeKey(std::string_view s, std::string* out) {
    out->clear();
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '\\') {
            *out += '/';
        } else if (c == '%') {
            // Only a capital U asks for four digits. After "%u" the 'u' is taken as a hex digit
            // and fails.
            const bool wide = i + 1 < s.size() && s[i + 1] == 'U';
            const std::size_t digits = wide ? 4 : 2;
            const std::size_t from = i + 1 + (wide ? 1 : 0);
            if (from + digits > s.size()) return false;
            std::uint32_t cp = 0;
            for (std::size_t k = 0; k < digits; ++k) {
                const int h = hexValue(s[from + k]);
                if (h < 0) return false;
                cp = cp * 16 + static_cast<std::uint32_t>(h);
            }
            // Stops on the last digit, because the loop's own ++i steps past it.
            i = from + digits - 1;
            // Beyond 16 bits: two halves, %UD8xx%UDCxx.
            if (wide && cp >= 0xD800 && cp <= 0xDBFF && i + 6 < s.size() &&
                s.substr(i + 1, 2) == "%U") {
                // The second half fills the six characters from i + 1 to i + 6, so its digits
                // begin at i + 3.
                std::uint32_t low = 0;
                for (std::size_t k = 0; k < 4; ++k) {
                    const int h = hexValue(s[i + 3 + k]);
                    if (h < 0) return false;
                    low = low * 16 + static_cast<std::uint32_t>(h);
                }
                if (low < 0xDC00 || low > 0xDFFF) return false;
                // For %UD83D%UDE00 this is 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                i += 6;
            }
            // A half without its partner ends up here too, since the pairing above was skipped for
            // it.
            if (cp == 0 || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
            appendUtf8(cp, out);
        } else {
            *out += c;
        }
    }
    // An empty name counts as a failure; the parser relies on this to refuse a line such as "=5".
    return !out->empty();
}

std::string escapeKey(std::string_view key) {
    std::vector<std::uint32_t> cps;
    if (!decodeUtf8(key, &cps)) cps.assign(key.begin(), key.end());
    static const char* const hex = "0123456789ABCDEF";
    std::string out;
    for (std::uint32_t cp : cps) {
        const bool plain = (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') ||
                           (cp >= '0' && cp <= '9') || cp == '_' || cp == '-' || cp == '.';
        // The slash takes the backslash's place, so a real backslash has to go out as %5C. For
        // example "a b/ü" is written a%20b\%FC.
        if (cp == '/') {
            out += '\\';
        } else if (plain) {
            out += static_cast<char>(cp);
        } else if (cp <= 0xFF) {
            out += '%';
            out += hex[cp >> 4];
            out += hex[cp & 15];
        } else if (cp <= 0xFFFF) {
            out += "%U";
            // Four digits every time, zeros included, because unescapeKey reads exactly four after
            // %U.
            for (int shift = 12; shift >= 0; shift -= 4) out += hex[(cp >> shift) & 15];
        } else {
            // Beyond the 16-bit escapes: as two halves, the way UTF-16 keeps it.
            const std::uint32_t v = cp - 0x10000;
            // The reverse of the pairing in unescapeKey: the upper ten bits go in the first half,
            // the lower ten in the second.
            for (std::uint32_t half : {0xD800 + (v >> 10), 0xDC00 + (v & 0x3FF)}) {
                out += "%U";
                for (int shift = 12; shift >= 0; shift -= 4) out += hex[(half >> shift) & 15];
            }
        }
    }
    return out;
}

// A value: quoted stretches, backslash escapes, unquoted commas between the items of a list
// (given back joined by ','), an unquoted ';' before a comment.
bool unescapeValue(std::string_view s, std::string* out, std::string* why) {
    std::vector<std::string> items(1);
    std::vector<bool> quotedTail(1, false); // trailing blanks of an item are kept if quoted
    std::string* cur = &items.back();
    bool inQuotes = false;
    std::size_t keepTo = 0; // length of the current item without its unquoted trailing blanks
    std::size_t i = 0;
    while (i < s.size() && isSpace(s[i])) ++i;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '"') {
            inQuotes = !inQuotes;
            // Everything up to a quote is kept, so blanks inside quotes survive the trimming, and
            // so do blanks between a word and a quote that opens after it.
            keepTo = cur->size();
            continue;
        }
        if (c == '\\') {
            if (++i >= s.size()) {
                *why = "a value ends in a backslash";
                return false;
            }
            const char e = s[i];
            switch (e) {
            case 'a':
                *cur += '\a';
                break;
            case 'b':
                *cur += '\b';
                break;
            case 'f':
                *cur += '\f';
                break;
            case 'n':
                *cur += '\n';
                break;
            case 'r':
                *cur += '\r';
                break;
            case 't':
                *cur += '\t';
                break;
            case 'v':
                *cur += '\v';
                break;
            case '"':
            case '\'':
            case '?':
            case '\\':
            case ';':
            case ',':
            case '=':
                *cur += e;
                break;
            case 'x': {
                std::uint32_t cp = 0;
                std::size_t digits = 0;
                // Takes as many hex digits as follow, up to six, so cp cannot overflow. This greed
                // is why escapeValue must also escape a hex digit that comes right after such an
                // escape.
                while (i + 1 < s.size() && hexValue(s[i + 1]) >= 0 && digits < 6) {
                    cp = cp * 16 + static_cast<std::uint32_t>(hexValue(s[++i]));
                    ++digits;
                }
                if (digits == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
                    *why = "a \\x escape without a character";
                    return false;
                }
                appendUtf8(cp, cur);
                break;
            }
            default:
                // Octal, at most three digits with this one, so the largest value is 0777 = 511.
                if (e >= '0' && e <= '7') {
                    std::uint32_t cp = static_cast<std::uint32_t>(e - '0');
                    for (int k = 0; k < 2 && i + 1 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '7';
                         ++k)
                        cp = cp * 8 + static_cast<std::uint32_t>(s[++i] - '0');
                    appendUtf8(cp, cur);
                    break;
                }
                *why = std::string("an unknown escape \\") + e;
                return false;
            }
            // An escaped character is never trimmed, so a value ending in \t keeps its tab.
            keepTo = cur->size();
            continue;
        }
        if (!inQuotes && c == ';') break;
        if (!inQuotes && c == ',') {
            // Cuts the blanks before the comma, and the loop below skips those after it, so a , b
            // comes out as "a,b".
            cur->resize(keepTo);
            items.emplace_back();
            // Must be set again after emplace_back, which may move the items and leave the old
            // pointer dangling.
            cur = &items.back();
            keepTo = 0;
            while (i + 1 < s.size() && isSpace(s[i + 1])) ++i;
            continue;
        }
        *cur += c;
        // An unquoted blank is appended but not yet counted; it stays only if something that
        // counts follows it in the same item.
        if (inQuotes || !isSpace(c)) keepTo = cur->size();
    }
    if (inQuotes) {
        *why = "a quote that is not closed";
        return false;
    }
    cur->resize(keepTo);
    out->clear();
    // After joining, a comma from a list and one from inside quotes look the same: a,b and "a,b"
    // give the same value.
    for (std::size_t k = 0; k < items.size(); ++k) {
        if (k > 0) *out += ',';
        *out += items[k];
    }
    // A text that begins with '@' is kept with the '@' doubled.
    if (out->rfind("@@", 0) == 0) out->erase(0, 1);
    return true;
}

std::string escapeValue(std::string_view value) {
    std::vector<std::uint32_t> cps;
    if (!decodeUtf8(value, &cps)) cps.assign(value.begin(), value.end());
    std::string out;
    // Doubles a leading '@', which unescapeValue takes back to one.
    if (!cps.empty() && cps.front() == '@') out += '@';
    bool quotes = false;
    // Set after a \x escape. Byte 1 followed by 'a' must be written \x1\x61, since \x1a would be
    // read as a single character.
    bool escapeNextIfDigit = false;
    static const char* const hex = "0123456789abcdef";
    const auto hexEscape = [&](std::uint32_t cp) {
        out += "\\x";
        std::string digits;
        // Runs at least once, so that zero still gets a digit: \x0.
        do {
            digits.insert(digits.begin(), hex[cp & 15]);
            cp >>= 4;
        } while (cp != 0);
        out += digits;
    };
    for (std::uint32_t cp : cps) {
        // Unquoted, ';' would begin a comment and ',' would split the value and lose the blanks
        // around it.
        if (cp == ';' || cp == ',' || cp == '=') quotes = true;
        const bool hexDigit =
            (cp >= '0' && cp <= '9') || (cp >= 'a' && cp <= 'f') || (cp >= 'A' && cp <= 'F');
        if (escapeNextIfDigit && hexDigit) {
            hexEscape(cp);
            // Leaves the flag set, so a whole run of hex digits is escaped until some other
            // character ends it.
            continue;
        }
        escapeNextIfDigit = false;
        switch (cp) {
        case '\a':
            out += "\\a";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\v':
            out += "\\v";
            break;
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        default:
            if (cp <= 0x1F || cp == 0x7F) {
                hexEscape(cp);
                escapeNextIfDigit = true;
            } else {
                appendUtf8(cp, &out);
            }
        }
    }
    // Blanks at the ends would be trimmed on reading. Only the space needs the test, as tabs and
    // other control characters are already escaped, and so are quotes inside the value.
    if (quotes || (!out.empty() && (out.front() == ' ' || out.back() == ' ')))
        out = '"' + out + '"';
    return out;
}

} // namespace

bool ParseSettingsText(std::string_view text, SettingsValues* values, std::string* error) {
    values->clear();
    std::vector<std::uint32_t> cps;
    // Done before any line is read, so later steps can assume valid text. The decoded code points
    // themselves are not used.
    if (text.find('\0') != std::string_view::npos || !decodeUtf8(text, &cps)) {
        *error = "it is no UTF-8 text";
        return false;
    }
    std::string group;
    std::size_t lineNo = 0;
    std::size_t start = 0;
    // Drops the values gathered so far, so a caller never sees part of a file.
    const auto fail = [&](const std::string& why) {
        values->clear();
        *error = "line " + std::to_string(lineNo) + ": " + why;
        return false;
    };
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        ++lineNo;
        const std::string_view line = trimmed(text.substr(start, end - start));
        start = end + 1;
        // Only ';' starts a comment line. A line beginning with '#' is read as key=value and fails
        // if it has no '='.
        if (line.empty() || line.front() == ';') {
            if (end == text.size()) break;
            continue;
        }
        if (line.front() == '[') {
            if (line.size() < 3 || line.back() != ']') return fail("no section name in [ ]");
            // "%General" is compared in its raw form below, because unescapeKey would fail on it:
            // 'G' is no hex digit.
            const std::string_view raw = line.substr(1, line.size() - 2);
            std::string name;
            // "[General]" holds the keys of no group; a group of that name is "[%General]".
            if (raw == "%General")
                name = "General";
            else if (!unescapeKey(raw, &name))
                return fail("no section name in [ ]");
            else if (name == "General")
                name.clear();
            group = name;
        } else {
            // The first '=' divides the line; any later one belongs to the value.
            const std::size_t eq = line.find('=');
            if (eq == std::string_view::npos) return fail("no key=value");
            std::string key;
            if (!unescapeKey(trimmed(line.substr(0, eq)), &key)) return fail("no key before =");
            std::string value;
            std::string why;
            // The value is passed on with its quotes and comment still in place. When a key
            // appears twice, the later line wins.
            if (!unescapeValue(line.substr(eq + 1), &value, &why)) return fail(why);
            (*values)[group.empty() ? key : group + "/" + key] = value;
        }
        // Ends after a last line without a newline. Text that does end in one gives a final empty
        // line, which leaves through the same test above.
        if (end == text.size()) break;
    }
    return true;
}

std::string FormatSettingsText(const SettingsValues& values) {
    // Ordered maps make the output depend on the values alone, and the empty group sorts first, so
    // [General] leads the file.
    std::map<std::string, std::map<std::string, std::string>> groups;
    for (const auto& [key, value] : values) {
        if (key.empty() || key.back() == '/') continue; // no name to write it under
        const std::size_t slash = key.find('/');
        // Only the first slash separates the group: "a/b/c" goes under [a] as b\c. A key without a
        // slash, or starting with one, goes whole under [General].
        if (slash == std::string::npos || slash == 0)
            groups[std::string()][key] = value;
        else
            groups[key.substr(0, slash)][key.substr(slash + 1)] = value;
    }
    std::string out;
    for (const auto& [group, keys] : groups) {
        if (!out.empty()) out += '\n';
        out += '[';
        // A group really called "General" gets the '%', so "General/x" and plain "x" stay apart
        // when read back.
        out += group.empty() ? std::string("General")
                             : (group == "General" ? "%" : "") + escapeKey(group);
        out += "]\n";
        for (const auto& [key, value] : keys) {
            out += escapeKey(key);
            out += '=';
            out += escapeValue(value);
            out += '\n';
        }
    }
    return out;
}

} // namespace platform
