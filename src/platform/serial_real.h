// The real back end: QSerialPort on the user-interface thread and the steady clock.
#pragma once

#include "core_backend.h"
#include "core_notify.h"
#include "serial_linux.h"

#include <QObject>
#include <QSerialPort>
#include <QTimer>

#include <map>
#include <memory>

namespace platform::core {

class RealBackend final : public Backend {
  public:
    RealBackend();
    ~RealBackend() override;

    bool simulated() const override { return false; }
    double now() const override;
    int delay(double seconds) override;

    int open(int port, const std::string& device, const PortSettings& settings) override;
    int close(int port) override;
    int setTimeout(int port, double seconds) override;
    int setCtsMode(int port, int mode) override;
    int write(int port, const char* buffer, int count) override;
    int read(int port, char* buffer, int count) override;
    int inQueueLength(int port) override;
    // Bytes already in Qt's own buffer (tests).
    qint64 qtBuffered(int port);
    int flushIn(int port) override;
    int flushOut(int port) override;
    int installCallback(int port, int mask, int notifyCount, int eventCharacter,
                        ComCallbackPtr callback, void* data) override;
    int setWatch(int port, bool on) override;

    void processPending() override;
    void processUntil(double deadline) override;
    void runUntil(double time) override;
    void at(double time, std::function<void()> action) override;

    const std::vector<SimDelayRecord>& delays() const override { return noDelays_; }

  private:
    // Port slots live as long as the back end: a callback may close its own port.
    struct Port {
        int number = 0;
        std::string device;
        std::unique_ptr<QSerialPort> serial;
        bool open = false;
        double timeout = kDefaultComTimeout;
        ComNotify notify;
        qint64 scanned = 0; // bytes at the front of Qt's buffer already seen
        int apiDepth = 0;   // inside ComWrt/ComRd: QSerialPort may emit from there
        bool lostPending = false;
        bool checkPosted = false;
        int wakeAt = -1; // the line's VMIN as last set; -1 not known
        int lockFd = -1; // holds the device's lock while the port is open
        bool watched = true;
        LowLatency latency; // what opening asked of a USB-serial driver, undone on close
        // Receiver of queued checks and port signals; destroyed first.
        std::unique_ptr<QObject> context = std::make_unique<QObject>();
    };
    struct ApiScope {
        explicit ApiScope(Port& p) : port(p) { ++port.apiDepth; }
        ~ApiScope() { --port.apiDepth; }
        ApiScope(const ApiScope&) = delete;
        ApiScope& operator=(const ApiScope&) = delete;
        Port& port;
    };

    Port* openPort(int port);
    void closePort(Port& p);
    void lose(Port& p);
    void onReadyRead(Port& p);
    void onError(Port& p, QSerialPort::SerialPortError error);
    // The descriptor shows a hang-up or the device is gone.
    static bool lineGone(const Port& p);
    void postCheck(Port& p);
    void check(Port& p);
    static qint64 osPending(const Port& p);
    static qint64 waiting(const Port& p);
    void tookBytes(Port& p, qint64 n);
    // Lets the operating system hold back the read notification until the bytes the
    // callback waits for are in, instead of waking the program for every byte.
    void gateWakeups(Port& p);
    static void setWakeAt(Port& p, int bytes);

    std::map<int, std::unique_ptr<Port>> ports_;
    std::unique_ptr<QTimer> waitTimer_;
    std::vector<SimDelayRecord> noDelays_;
    // Receiver of queued lost-port reports and SimAt timers; destroyed first.
    std::unique_ptr<QObject> context_ = std::make_unique<QObject>();
};

} // namespace platform::core
