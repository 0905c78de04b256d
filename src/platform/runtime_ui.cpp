// Start and end of the user interface: the application object and its style.
#include "core_backend.h"
#include "internal.h"
#include "ui.h"

#include <QApplication>
#include <QStyleFactory>

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace platform::core {
// A Qt style named by -style or QT_STYLE_OVERRIDE is the person's choice; it replaces Fusion.
bool styleChosenByPerson = false;
} // namespace platform::core

namespace {
QApplication* ownedApp = nullptr;
} // namespace

namespace {

std::string_view envValue(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr ? std::string_view(v) : std::string_view();
}

// QApplication aborts the process when its platform cannot start; say why instead.
bool userInterfaceCanStart(int argc, char** argv, std::string* reason) {
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    std::string_view platformName = envValue("QT_QPA_PLATFORM");
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0)
            platformName = argv[i + 1];
    }
    if (platformName.find(';') != std::string_view::npos) return true; // Qt tries each
    platformName = platformName.substr(0, platformName.find(':'));
    const bool x11 = !envValue("DISPLAY").empty();
    const bool wayland = !envValue("WAYLAND_DISPLAY").empty();
    if (platformName.empty() && !x11 && !wayland) {
        *reason = "no display: DISPLAY and WAYLAND_DISPLAY are not set "
                  "(QT_QPA_PLATFORM=offscreen runs without one)";
        return false;
    }
    if (platformName == "xcb" && !x11) {
        *reason = "no X display: DISPLAY is not set";
        return false;
    }
#else
    (void)argc;
    (void)argv;
    (void)reason;
#endif
    return true;
}

} // namespace

bool ToolkitStyleGiven(int argc, const char* const* argv) {
    if (!envValue("QT_STYLE_OVERRIDE").empty()) return true;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg.substr(0, 2) == "--") arg.remove_prefix(1);
        if ((arg == "-style" && i + 1 < argc) || arg.substr(0, 7) == "-style=") return true;
    }
    return false;
}

int InitRuntime(int& argc, char** argv) {
    if (QCoreApplication::instance() != nullptr)
        return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr ? 1 : 0;
    std::string reason;
    if (!userInterfaceCanStart(argc, argv, &reason)) {
        std::fprintf(stderr, "KORVANT-Scope: cannot start the user interface: %s\n",
                     reason.c_str());
        return 0;
    }
#if defined(__GLIBC__)
    // A serial port reserves a fresh 32 KiB read chunk for every read notification, which on a
    // paced line comes with every byte; at glibc's default trim threshold each chunk went back
    // to the kernel and returned as page faults, a tenth of the run loop's CPU.
    mallopt(M_TRIM_THRESHOLD, 4 << 20);
    mallopt(M_TOP_PAD, 1 << 20);
#endif
    platform::core::styleChosenByPerson = ToolkitStyleGiven(argc, argv);
    ownedApp = new QApplication(argc, argv);
    if (!platform::core::styleChosenByPerson)
        if (QStyle* style = QStyleFactory::create(QStringLiteral("Fusion")))
            QApplication::setStyle(style);
    // Only QuitUserInterface ends the loop; closing a window is the program's decision.
    QApplication::setQuitOnLastWindowClosed(false);
    return 1;
}

void CloseRuntime() {
    // Ports and timers go before the application object they depend on.
    platform::core::resetState(false);
    delete ownedApp;
    ownedApp = nullptr;
}
