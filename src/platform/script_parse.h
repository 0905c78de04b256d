// Scripted-session lines as text: splitting a script into lines and checking each line's
// shape. Pure functions on Qt Core strings; playing the lines is script.cpp's business.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace platform {

struct ScriptLine {
    int number = 0; // 1-based line of the file
    QString text;   // the whole line, trimmed
    QString command;
    QString rest; // everything after the command, trimmed
};

// The lines to play, in order: blank lines and lines starting with '#' are left out.
std::vector<ScriptLine> ParseScript(const QByteArray& content);
// The first word and the rest of a text, both trimmed.
std::pair<QString, QString> SplitFirstWord(const QString& text);
// A number of seconds: finite and not negative.
std::optional<double> ParseScriptSeconds(const QString& text);
// PANEL.CTRL: a dot with text on both sides and no white space.
bool IsCtrlRef(const QString& text);
// Why the line's shape is wrong, or nothing when it is right. A line of the right shape
// has every argument its command reads (a number where one is expected).
std::optional<QString> ScriptLineShapeError(const ScriptLine& line);

} // namespace platform
