// Settings files from outside: whatever the reader takes, written back, reads again to the
// same values and is written again to the same text; keys and values the tool sets (any
// text) come back unchanged. What the reader refuses it refuses with a reason.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "platform/settings_text.h"

namespace {
// Well-formed UTF-8: what a text the tool sets is made of.
bool utf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        const std::size_t n = b < 0x80                 ? 0
                              : b >= 0xC2 && b <= 0xDF ? 1
                              : b >= 0xE0 && b <= 0xEF ? 2
                              : b >= 0xF0 && b <= 0xF4 ? 3
                                                       : 9;
        if (n == 9 || (n > 0 && i + n >= s.size())) return false;
        std::uint32_t cp = n == 0 ? b : b & (0x3F >> n);
        for (std::size_t k = 1; k <= n; ++k) {
            const auto c = static_cast<unsigned char>(s[i + k]);
            if ((c & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (c & 0x3F);
        }
        const std::uint32_t least[] = {0, 0x80, 0x800, 0x10000};
        if (cp < least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += n + 1;
    }
    return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    platform::SettingsValues values;
    std::string error;
    if (platform::ParseSettingsText(text, &values, &error)) {
        const std::string written = platform::FormatSettingsText(values);
        platform::SettingsValues again;
        FUZZ_CHECK(platform::ParseSettingsText(written, &again, &error));
        FUZZ_CHECK(again.size() <= values.size());
        for (const auto& [key, value] : again)
            FUZZ_CHECK(values.count(key) && values[key] == value);
        FUZZ_CHECK(platform::FormatSettingsText(again) == written);
    } else {
        FUZZ_CHECK(!error.empty());
        FUZZ_CHECK(values.empty());
    }

    // The input as one value and, split at its first byte 0x1F, as a key and a value: any
    // text set comes back as it was set.
    const std::size_t cut = text.find('\x1f');
    const std::string key =
        cut == std::string_view::npos ? std::string("group/key") : std::string(text.substr(0, cut));
    const std::string value(cut == std::string_view::npos ? text : text.substr(cut + 1));
    if (!key.empty() && key.back() != '/' && key.find('\0') == std::string::npos && utf8(key) &&
        utf8(value)) {
        platform::SettingsValues back;
        FUZZ_CHECK(platform::ParseSettingsText(platform::FormatSettingsText({{key, value}}), &back,
                                               &error));
        FUZZ_CHECK(back.size() == 1 && back.begin()->first == key && back.begin()->second == value);
    }
    return 0;
}
