#include "close_signals.h"

#include "core_backend.h"
#include "ui.h"
#include "ui_panels.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <atomic>
#include <csignal>

#ifndef Q_OS_WIN
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace platform {

namespace {

constexpr int kRetryMs = 50; // how often a close held back by a running action looks again

std::atomic<int> caught{0};
int pipeRead = -1;
int pipeWrite = -1;

struct Route {
    int panel = -1;
    std::function<void()> stop;
    bool requested = false;
    bool closed = false;
    QPointer<QSocketNotifier> notifier;
};
Route& route() {
    static Route r;
    return r;
}

#ifndef Q_OS_WIN
void onSignal(int number) {
    const int saved = errno;
    int expected = 0;
    caught.compare_exchange_strong(expected, number);
    const char byte = static_cast<char>(number);
    if (pipeWrite >= 0) (void)!::write(pipeWrite, &byte, 1);
    errno = saved;
}
#endif

// Nothing of the program's own is under way: no wait of a callback, no nested loop, no
// modal popup, the main loop running.
bool atRest() {
    const core::LoopState& loop = core::state().loop;
    if (core::waitsRunning() > 0 || loop.depth != 1 || dispatching()) return false;
    return QApplication::activeModalWidget() == nullptr;
}

void tryClose() {
    Route& r = route();
    if (r.closed) return;
    if (!atRest()) {
        // A loop started meanwhile (a run the program starts by itself) stops too, and a
        // popup would wait for a person who asked to close already.
        if (r.stop) r.stop();
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
            dialog->reject();
        QTimer::singleShot(kRetryMs, qApp, [] { tryClose(); });
        return;
    }
    r.closed = true;
    firePanelEvent(r.panel, EVENT_CLOSE);
}

void takeRequest() {
#ifndef Q_OS_WIN
    char buf[64];
    while (::read(pipeRead, buf, sizeof buf) > 0) {
    }
#endif
    Route& r = route();
    if (caught.load() == 0 || r.requested) return;
    r.requested = true;
    if (r.stop) r.stop();
    tryClose();
}

} // namespace

void CatchCloseSignals() {
#ifndef Q_OS_WIN
    std::signal(SIGPIPE, SIG_IGN);
    if (pipeRead < 0) {
        int fds[2];
        if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) return;
        pipeRead = fds[0];
        pipeWrite = fds[1];
    }
    struct sigaction action {};
    action.sa_handler = onSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (int number : {SIGTERM, SIGINT, SIGHUP}) sigaction(number, &action, nullptr);
#endif
}

void RouteCloseSignals(int panel, std::function<void()> stop) {
    Route& r = route();
    r.panel = panel;
    r.stop = std::move(stop);
#ifndef Q_OS_WIN
    if (pipeRead < 0 || QCoreApplication::instance() == nullptr) return;
    if (!r.notifier) {
        r.notifier = new QSocketNotifier(pipeRead, QSocketNotifier::Read, qApp);
        QObject::connect(r.notifier, &QSocketNotifier::activated, qApp, [] { takeRequest(); });
    }
    // A signal that came during start-up is in the pipe already; the notifier sees it.
#endif
}

int CloseSignalNumber() {
    return caught.load();
}

} // namespace platform
