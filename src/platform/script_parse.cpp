/*
 * Turns the bytes of a script into numbered command lines and judges the form of each, without
 * touching a window or control. ParseScript cuts the text up with SplitFirstWord, and
 * ScriptLineShapeError then tests a line's arguments with the same helper. Whether a named control
 * or key exists is left to the caller. The functions keep no state between calls apart from one
 * shared pattern.
 */
#include "platform/script_parse.h"

#include <QRegularExpression>
#include <QStringList>

#include <cmath>
#include <tuple>

namespace platform {

namespace {
// Compiled once, at the first call, and then shared.
const QRegularExpression& whiteSpace() {
    static const QRegularExpression re(QStringLiteral("\\s"));
    return re;
}
} // namespace

// "  set  A.B  two words " gives "set" and "A.B  two words": space inside the rest is kept. A
// single word leaves the second part empty.
std::pair<QString, QString> SplitFirstWord(const QString& text) {
    const QString t = text.trimmed();
    const qsizetype space = t.indexOf(whiteSpace());
    if (space < 0) return {t, QString()};
    return {t.left(space), t.mid(space).trimmed()};
}

std::optional<double> ParseScriptSeconds(const QString& text) {
    bool ok = false;
    const double v = text.toDouble(&ok);
    if (!ok || !std::isfinite(v) || v < 0) return std::nullopt;
    return v;
}

// Needs text on both sides of the first dot: "A.B" passes, ".B" and "A." do not.
bool IsCtrlRef(const QString& text) {
    const qsizetype dot = text.indexOf(QLatin1Char('.'));
    return dot > 0 && dot < text.size() - 1 && !text.contains(whiteSpace());
}

// Returns what the line should have looked like, or nothing if its form is right.
std::optional<QString> ScriptLineShapeError(const ScriptLine& l) {
    const auto [first, second] = SplitFirstWord(l.rest);
    const QString& c = l.command;
    if (c == QLatin1String("click") || c == QLatin1String("get")) {
        if (!IsCtrlRef(l.rest)) return QStringLiteral("expects PANEL.CTRL");
    } else if (c == QLatin1String("set")) {
        if (!IsCtrlRef(first) || second.isEmpty())
            return QStringLiteral("expects PANEL.CTRL VALUE");
    } else if (c == QLatin1String("wait")) {
        if (!ParseScriptSeconds(l.rest)) return QStringLiteral("expects SECONDS");
    } else if (c == QLatin1String("wait-status")) {
        if (!ParseScriptSeconds(first) || second.isEmpty())
            return QStringLiteral("expects SECONDS TEXT");
    } else if (c == QLatin1String("answer-popup")) {
        if (l.rest != QLatin1String("yes") && l.rest != QLatin1String("no"))
            return QStringLiteral("expects yes or no");
    } else if (c == QLatin1String("answer-file") || c == QLatin1String("dump") ||
               c == QLatin1String("screenshot") || c == QLatin1String("report")) {
        if (l.rest.isEmpty()) return QStringLiteral("expects a file");
    } else if (c == QLatin1String("export")) {
        if (!IsCtrlRef(first) || second.isEmpty()) return QStringLiteral("expects PANEL.CTRL FILE");
        if (!second.endsWith(QLatin1String(".png"), Qt::CaseInsensitive) &&
            !second.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive))
            return QStringLiteral("expects a file ending in .png or .csv");
    } else if (c == QLatin1String("close")) {
        if (!l.rest.isEmpty()) return QStringLiteral("takes no argument");
    } else if (c == QLatin1String("key")) {
        // Which keys the text names is for the player to decide (it needs Qt Gui).
        if (l.rest.isEmpty()) return QStringLiteral("expects keys such as F5, Esc or Ctrl+G");
    } else {
        return QStringLiteral("unknown command");
    }
    return std::nullopt;
}

std::vector<ScriptLine> ParseScript(const QByteArray& content) {
    std::vector<ScriptLine> lines;
    const QStringList texts = QString::fromUtf8(content).split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < texts.size(); ++i) {
        const QString text = texts[i].trimmed();
        if (text.isEmpty() || text.startsWith(QLatin1Char('#'))) continue;
        ScriptLine l;
        // Counts from 1 and includes blank and comment lines, so messages match what an editor
        // shows.
        l.number = static_cast<int>(i + 1);
        l.text = text;
        std::tie(l.command, l.rest) = SplitFirstWord(text);
        lines.push_back(std::move(l));
    }
    return lines;
}

} // namespace platform
