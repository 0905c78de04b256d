// Scripted sessions from outside: a script file split into lines and each line's shape
// checked, as the player does before it plays the first line. A line of the right shape has
// what its command reads when it is played (the player dereferences the seconds and looks
// the control up by the text on both sides of the dot).
#include <QString>

#include <cstdint>

#include "fuzz_check.h"
#include "platform/script_parse.h"

namespace {

bool hasAsciiSpace(const QString& s) {
    for (QChar c : s)
        if (c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f')
            return true;
    return false;
}

void checkLine(const platform::ScriptLine& l) {
    FUZZ_CHECK(!l.text.isEmpty() && l.text == l.text.trimmed());
    FUZZ_CHECK(!l.text.startsWith(u'#'));
    FUZZ_CHECK(!l.command.isEmpty() && !hasAsciiSpace(l.command));
    FUZZ_CHECK(l.text.startsWith(l.command));
    FUZZ_CHECK(l.rest == l.rest.trimmed());
    FUZZ_CHECK(l.rest.isEmpty() == (l.text.size() == l.command.size()));

    const auto error = platform::ScriptLineShapeError(l);
    if (error) {
        FUZZ_CHECK(!error->isEmpty());
        return;
    }
    const QString& c = l.command;
    const auto [first, second] = platform::SplitFirstWord(l.rest);
    auto ctrlRef = [](const QString& ref) {
        const qsizetype dot = ref.indexOf(u'.');
        FUZZ_CHECK(dot > 0 && dot + 1 < ref.size());
        FUZZ_CHECK(!ref.left(dot).isEmpty() && !ref.mid(dot + 1).isEmpty());
    };
    if (c == u"click" || c == u"get") {
        ctrlRef(l.rest);
    } else if (c == u"set") {
        ctrlRef(first);
        FUZZ_CHECK(!second.isEmpty());
    } else if (c == u"wait") {
        const auto s = platform::ParseScriptSeconds(l.rest);
        FUZZ_CHECK(s && *s >= 0 && std::isfinite(*s));
    } else if (c == u"wait-status") {
        const auto s = platform::ParseScriptSeconds(first);
        FUZZ_CHECK(s && *s >= 0 && std::isfinite(*s));
        FUZZ_CHECK(!second.isEmpty());
    } else if (c == u"answer-popup") {
        FUZZ_CHECK(l.rest == u"yes" || l.rest == u"no");
    } else if (c == u"answer-file" || c == u"dump" || c == u"screenshot") {
        FUZZ_CHECK(!l.rest.isEmpty());
    } else {
        FUZZ_CHECK(c == u"close" && l.rest.isEmpty());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray content(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const std::vector<platform::ScriptLine> lines = platform::ParseScript(content);
    const qsizetype lineCount = content.count('\n') + 1;
    int previous = 0;
    for (const platform::ScriptLine& l : lines) {
        FUZZ_CHECK(l.number > previous && l.number <= lineCount);
        previous = l.number;
        checkLine(l);
    }
    return 0;
}
