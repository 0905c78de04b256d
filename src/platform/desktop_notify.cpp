#include "platform/desktop_notify.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace platform {

namespace {
// Without an address and without the user's bus socket, asking for the session bus could
// start an autolaunched bus of its own; there is no one to notify then.
bool sessionBusExpected() {
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) return true;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/bus"));
}
} // namespace

void NotifyDesktop(const std::string& summary, const std::string& body) {
    if (!sessionBusExpected()) return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(static_cast<uchar>(2)));
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("korvant-scope"));
    call << QStringLiteral("KORVANT-Scope") << 0u << QString() << QString::fromStdString(summary)
         << QString::fromStdString(body) << QStringList() << hints << -1;
    // An answer, or an error for a missing service, is of no use here.
    call.setAutoStartService(true);
    bus.asyncCall(call);
}

void RingBell() {
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) QApplication::beep();
}

} // namespace platform
