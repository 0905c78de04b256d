// Answers for a popup or file dialog that is open right now (scripted sessions).
#pragma once

#include <QString>

namespace platform {

// False when no confirmation popup is open.
bool answerOpenPopup(bool yes);
// False when no file dialog is open. A relative path counts from the dialog's directory.
bool answerOpenFileDialog(const QString& path, bool cancelled);

// Where a chart saved from its menu goes: the program's own file dialog (which a scripted
// session can answer), and a confirmation before a file is replaced. Empty: cancelled.
QString chooseChartFile(const QString& title, const QString& suggested);

} // namespace platform
