#include "core_backend.h"
#include "internal.h"
#include "ui.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <vector>

namespace {
// Loops of RunUserInterface calls made inside another one (the outermost is the
// application's own loop).
std::vector<QEventLoop*> nestedLoops;
} // namespace

int RunUserInterface() {
    using namespace platform::core;
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) return -1;
    LoopState& loop = state().loop;
    if (loop.quitRequested && loop.depth == 0) {
        // QuitUserInterface came before the loop ran: honour it rather than lose it.
        loop.quitRequested = false;
        return loop.quitValue;
    }
    backend().beforeLoop();
    // A zero timer runs the script start from inside the loop that is about to begin.
    QTimer::singleShot(0, app, [] { platform::startSessionScriptIfAny(); });
    int rc = 0;
    ++loop.depth;
    if (loop.depth == 1) {
        rc = QCoreApplication::exec();
    } else {
        QEventLoop nested;
        nestedLoops.push_back(&nested);
        rc = nested.exec();
        nestedLoops.pop_back();
    }
    // Fetched again because resetState() may have replaced the state while the loop ran; its depth
    // then starts at 0, hence the check before counting down.
    LoopState& after = state().loop;
    if (after.depth > 0) --after.depth;
    after.quitRequested = false;
    return rc;
}

int QuitUserInterface(int value) {
    using namespace platform::core;
    LoopState& loop = state().loop;
    // Recorded even when no loop runs yet, so that the next RunUserInterface returns this value at
    // once.
    loop.quitRequested = true;
    loop.quitValue = value;
    if (!nestedLoops.empty())
        nestedLoops.back()->exit(value);
    else if (loop.depth > 0)
        QCoreApplication::exit(value); // returns once nested waits unwind
    return 0;
}
