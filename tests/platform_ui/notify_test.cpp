// Desktop notifications over a real D-Bus session bus of the test's own (dbus-daemon), with
// a notification service on it that records what it is sent.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QVariantMap>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/desktop_notify.h"
#include "process.h"

namespace {

struct Sent {
    QString app, summary, body;
    uchar urgency = 0;
};

// org.freedesktop.Notifications as a desktop offers it, recording each Notify.
class Service : public QDBusVirtualObject {
  public:
    std::vector<Sent> sent;
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& m, const QDBusConnection& c) override {
        if (m.member() != QLatin1String("Notify") || m.arguments().size() != 8) return false;
        const QList<QVariant> a = m.arguments();
        Sent s;
        s.app = a[0].toString();
        s.summary = a[3].toString();
        s.body = a[4].toString();
        const QVariantMap hints = qdbus_cast<QVariantMap>(a[6]);
        s.urgency = hints.value(QStringLiteral("urgency")).value<uchar>();
        sent.push_back(s);
        c.send(m.createReply(QVariant::fromValue(static_cast<uint>(sent.size()))));
        return true;
    }
};

// A session bus of its own: dbus-daemon, its address read from its first line.
struct Bus {
    testproc::Child daemon;
    std::string address;
    Bus() {
        const std::string program = "/usr/bin/dbus-daemon";
        if (!std::filesystem::exists(program)) return;
        daemon =
            testproc::start({program, "--session", "--nofork", "--nopidfile", "--print-address=1"});
        std::string line;
        if (testproc::readLine(daemon, line, 30)) address = line;
    }
    ~Bus() {
        if (daemon.pid > 0) testproc::stop(daemon);
    }
};

TEST(DesktopNotification, AnAlarmReachesTheSessionsNotificationService) {
    Bus bus;
    ASSERT_FALSE(bus.address.empty()) << "no dbus-daemon: install dbus-daemon (scripts/setup)";
    // The tool's connection is the session bus; the service has a connection of its own.
    qputenv("DBUS_SESSION_BUS_ADDRESS", QByteArray::fromStdString(bus.address));
    QDBusConnection server =
        QDBusConnection::connectToBus(QString::fromStdString(bus.address), "notify-service");
    ASSERT_TRUE(server.isConnected()) << server.lastError().message().toStdString();
    Service service;
    ASSERT_TRUE(server.registerVirtualObject("/org/freedesktop/Notifications", &service));
    ASSERT_TRUE(server.registerService("org.freedesktop.Notifications"));

    platform::NotifyDesktop("KORVANT-Scope alarm", "out of tolerance: 812 (band 412..612)");
    QElapsedTimer t;
    t.start();
    while (service.sent.empty() && t.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    ASSERT_EQ(service.sent.size(), 1u);
    EXPECT_EQ(service.sent[0].app, "KORVANT-Scope");
    EXPECT_EQ(service.sent[0].summary, "KORVANT-Scope alarm");
    EXPECT_EQ(service.sent[0].body, "out of tolerance: 812 (band 412..612)");
    EXPECT_EQ(service.sent[0].urgency, 2); // critical
    server.unregisterService("org.freedesktop.Notifications");
    QDBusConnection::disconnectFromBus("notify-service");
}

} // namespace
