// Scripted-session state that tests set up directly.
#pragma once

#include <QString>

namespace platform {

void queuePopupAnswer(bool yes);
void queueFileAnswer(const QString& path, bool cancelled);
// Forgets the script, the queued answers and the status history.
void resetSessionState();

} // namespace platform
