// Stand-in for the scripted-session start so that these tests link without the panels.
// Weak: the real one wins wherever it is linked too.
#include "platform/internal.h"

namespace platform {
__attribute__((weak)) void startSessionScriptIfAny() {}
} // namespace platform
