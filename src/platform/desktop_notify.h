// Telling the person at the desktop: a notification and the bell. Plain C++.
#pragma once

#include <string>

namespace platform {

// A desktop notification over the session's D-Bus (org.freedesktop.Notifications) when the
// session has a bus; silent otherwise, and when no service answers. Never waits for the
// answer, so a caller in the run loop is not held up.
void NotifyDesktop(const std::string& summary, const std::string& body);
// The desktop's bell.
void RingBell();

} // namespace platform
