#include "serial_real.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <QLoggingCategory>
#include <QSocketNotifier>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <thread>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#endif

// Qt's own error texts; off by default, QT_LOGGING_RULES="korvant.serial.debug=true" shows them.
Q_LOGGING_CATEGORY(lcSerial, "korvant.serial", QtWarningMsg)

namespace platform::core {

namespace {

int toMilliseconds(double seconds) {
    if (!(seconds > 0)) return 0;
    const double ms = std::ceil(seconds * 1000.0);
    return ms >= INT_MAX / 2 ? INT_MAX / 2 : static_cast<int>(ms);
}

int openErrorCode(QSerialPort::SerialPortError error) {
    switch (error) {
    case QSerialPort::PermissionError: // busy, locked, or no permission
    case QSerialPort::OpenError:       // already open
        return COM_ERR_CANNOT_OPEN;
    default:
        return COM_ERR_UNKNOWN;
    }
}

// One program per sensor, whatever name it is opened by: Qt's lock file is named after the
// path, so a symbolic link (/dev/serial/by-id/...) passed it. The device itself is locked,
// on a descriptor of our own opened before Qt's: flock holds for every name of the device
// node and for root too, and is asked before Qt's open touches the line settings the holder
// uses. Qt sets the terminal's exclusive mode (TIOCEXCL) on its own descriptor, which refuses
// other programs' opens unless they run as root. The lock goes with the descriptor, so a
// killed program leaves none behind. Returns false when another program holds the device;
// `fd` is then -1, else the lock's descriptor or -1 when the path cannot be locked (Qt's open
// says why).
bool lockDevice(const std::string& device, int* fd) {
    *fd = -1;
#ifdef Q_OS_WIN
    (void)device;
    return true;
#else
    const int own = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (own < 0) return errno != EBUSY; // EBUSY: a holder's exclusive mode
    int r = 0;
    do {
        r = ::flock(own, LOCK_EX | LOCK_NB);
    } while (r != 0 && errno == EINTR);
    if (r != 0 && errno == EWOULDBLOCK) {
        qCDebug(lcSerial) << device.c_str() << "is held by another program";
        ::close(own);
        return false;
    }
    *fd = own;
    return true;
#endif
}

void unlockDevice(int& fd) {
#ifndef Q_OS_WIN
    if (fd >= 0) ::close(fd);
#endif
    fd = -1;
}

std::string& openProblem() {
    static std::string text;
    return text;
}

// What a path that no serial port opened on is, in words; empty when it could be one.
std::string unopenablePort(const std::string& device) {
#ifdef Q_OS_WIN
    (void)device;
    return {};
#else
    struct stat st {};
    if (::stat(device.c_str(), &st) != 0)
        return errno == ENOENT ? std::string("no such device") : std::string();
    const char* what = S_ISFIFO(st.st_mode)   ? "a named pipe"
                       : S_ISREG(st.st_mode)  ? "a plain file"
                       : S_ISDIR(st.st_mode)  ? "a folder"
                       : S_ISSOCK(st.st_mode) ? "a socket"
                                              : nullptr;
    if (what) return std::string("it is ") + what + ", not a serial port";
    if (!S_ISCHR(st.st_mode)) return "it is no serial port";
    // A device that takes no line settings (/dev/zero, /dev/null) is not a terminal.
    const int fd = ::open(device.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return {};
    termios tio{};
    const bool terminal = ::tcgetattr(fd, &tio) == 0;
    ::close(fd);
    return terminal ? std::string() : std::string("it is a device, but not a serial port");
#endif
}

// An error other than a wait running out: waiting again would fail at once.
bool failed(const QSerialPort& serial) {
    return serial.error() != QSerialPort::NoError && serial.error() != QSerialPort::TimeoutError;
}

// The descriptor for the line settings outside Qt's; -1 where there is none.
int lineFd(const QSerialPort& serial) {
#ifdef Q_OS_WIN
    (void)serial;
    return -1;
#else
    return serial.handle();
#endif
}

} // namespace

RealBackend::RealBackend() = default;

RealBackend::~RealBackend() {
    context_.reset();
    for (auto& [number, p] : ports_) {
        (void)number;
        p->context.reset();
        if (p->serial) {
            RestoreLatency(lineFd(*p->serial), p->latency);
            p->serial->close();
        }
        unlockDevice(p->lockFd);
    }
}

double RealBackend::now() const {
    return steadySeconds();
}

int RealBackend::delay(double seconds) {
    // Nothing is dispatched: bytes arriving meanwhile stay in the operating system's queue.
    if (seconds > 0 && std::isfinite(seconds))
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    return 0;
}

RealBackend::Port* RealBackend::openPort(int port) {
    auto it = ports_.find(port);
    if (it == ports_.end() || !it->second->open) return nullptr;
    return it->second.get();
}

int RealBackend::open(int port, const std::string& device, const PortSettings& settings) {
    auto& slot = ports_[port];
    if (!slot) slot = std::make_unique<Port>();
    Port& p = *slot;
    p.number = port;
    closePort(p);

    auto serial = std::make_unique<QSerialPort>();
    serial->setPortName(QString::fromStdString(device));
    serial->setBaudRate(static_cast<qint32>(settings.baudRate));
    serial->setParity(settings.parity == COM_PARITY_ODD    ? QSerialPort::OddParity
                      : settings.parity == COM_PARITY_EVEN ? QSerialPort::EvenParity
                                                           : QSerialPort::NoParity);
    serial->setDataBits(static_cast<QSerialPort::DataBits>(settings.dataBits));
    serial->setStopBits(settings.stopBits == 2 ? QSerialPort::TwoStop : QSerialPort::OneStop);
    serial->setFlowControl(QSerialPort::NoFlowControl);
    openProblem().clear();
    int lockFd = -1;
    if (!lockDevice(device, &lockFd)) return COM_ERR_CANNOT_OPEN;
    if (!serial->open(QIODevice::ReadWrite)) {
        unlockDevice(lockFd);
        const int code = openErrorCode(serial->error());
        if (code == COM_ERR_UNKNOWN) openProblem() = unopenablePort(device);
        return code;
    }

    QObject::connect(serial.get(), &QSerialPort::readyRead, p.context.get(),
                     [this, &p] { onReadyRead(p); });
    QObject::connect(serial.get(), &QSerialPort::errorOccurred, p.context.get(),
                     [this, &p](QSerialPort::SerialPortError e) { onError(p, e); });
    p.serial = std::move(serial);
    p.lockFd = lockFd;
    p.device = device;
    p.open = true;
    p.timeout = kDefaultComTimeout;
    p.scanned = 0;
    p.lostPending = false;
    p.wakeAt = -1;
    p.watched = true;
    p.notify.clear();
    p.latency = RequestLowLatency(lineFd(*p.serial));
    gateWakeups(p);
    return 0;
}

void RealBackend::closePort(Port& p) {
    p.open = false;
    p.notify.clear();
    p.lostPending = false;
    // No QSerialPort frame is on the stack here: user code never runs inside one.
    if (p.serial) {
        p.serial->disconnect(p.context.get());
        RestoreLatency(lineFd(*p.serial), p.latency);
        p.serial->close();
        p.serial.reset();
    }
    unlockDevice(p.lockFd);
}

int RealBackend::close(int port) {
    Port* p = openPort(port);
    if (!p) return COM_ERR_NOT_OPEN;
    closePort(*p);
    return 0;
}

void RealBackend::lose(Port& p) {
    if (!p.open) return;
    qCDebug(lcSerial) << "lost" << p.device.c_str();
    // Closing at the first error ends the storm of read errors a hung-up line raises. The
    // object itself stays until the next open or close: we may be inside its signal.
    p.open = false;
    p.lostPending = false;
    p.notify.clear();
    p.latency = {}; // the device is gone, and with it the flag
    p.serial->close();
    unlockDevice(p.lockFd);
    QMetaObject::invokeMethod(
        context_.get(), [port = p.number, device = p.device] { callLostHandler(port, device); },
        Qt::QueuedConnection);
}

bool RealBackend::lineGone(const Port& p) {
#ifdef Q_OS_WIN
    (void)p;
    return true;
#else
    const int fd = p.serial->handle();
    if (fd < 0) return true;
    pollfd pfd{fd, POLLIN, 0};
    int r = 0;
    do {
        r = ::poll(&pfd, 1, 0);
    } while (r < 0 && errno == EINTR);
    if (r < 0) return true;
    if (pfd.revents & (POLLHUP | POLLERR | POLLNVAL)) return true;
    // A removed adapter whose descriptor has not noticed yet.
    struct stat st {};
    return ::stat(p.device.c_str(), &st) != 0 && (errno == ENOENT || errno == ENODEV);
#endif
}

void RealBackend::onError(Port& p, QSerialPort::SerialPortError error) {
    if (!p.open) return;
    if (error != QSerialPort::ReadError && error != QSerialPort::ResourceError) return;
    qCDebug(lcSerial) << p.device.c_str() << error << p.serial->errorString();
    // Qt 6.4 reports a read of nothing (the descriptor was emptied by us between its poll
    // and its read) as ReadError, or as ResourceError from a stale errno. Only the
    // descriptor itself tells that from a hang-up.
    if (!lineGone(p)) {
        p.serial->clearError();
        // A ResourceError switched Qt's read notifier off; this switches it on again.
        if (error == QSerialPort::ResourceError) {
            p.serial->setReadBufferSize(p.serial->readBufferSize());
            gateWakeups(p); // unless the port is not watched
        }
        return;
    }
    if (p.apiDepth > 0)
        p.lostPending = true;
    else
        lose(p);
}

void RealBackend::onReadyRead(Port& p) {
    if (!p.open) return;
    const qint64 available = p.serial->bytesAvailable();
    if (available > p.scanned) {
        if (p.notify.wantsBytes()) {
            const QByteArray head = p.serial->peek(available);
            p.notify.arrived(reinterpret_cast<const std::uint8_t*>(head.constData()) + p.scanned,
                             static_cast<std::size_t>(head.size() - p.scanned));
        } else {
            p.notify.arrived(nullptr, static_cast<std::size_t>(available - p.scanned));
        }
        p.scanned = available;
    }
    gateWakeups(p);
    postCheck(p);
}

void RealBackend::postCheck(Port& p) {
    if (p.checkPosted || !p.notify.active()) return;
    p.checkPosted = true;
    // The callback always runs from its own event, never inside a QSerialPort signal or
    // one of our port calls.
    QMetaObject::invokeMethod(
        p.context.get(),
        [this, &p] {
            p.checkPosted = false;
            check(p);
        },
        Qt::QueuedConnection);
}

void RealBackend::check(Port& p) {
    if (!p.open || !p.watched) return;
    if (p.notify.deliver(p.number,
                         [&p] { return static_cast<int>(std::min<qint64>(waiting(p), INT_MAX)); }))
        if (p.open) postCheck(p);
}

qint64 RealBackend::osPending(const Port& p) {
#ifdef Q_OS_WIN
    DWORD errors = 0;
    COMSTAT status{};
    if (!ClearCommError(p.serial->handle(), &errors, &status)) return 0;
    return static_cast<qint64>(status.cbInQue);
#else
    int n = 0;
    if (::ioctl(p.serial->handle(), FIONREAD, &n) != 0) return 0;
    return n;
#endif
}

qint64 RealBackend::waiting(const Port& p) {
    return p.serial->bytesAvailable() + osPending(p);
}

void RealBackend::tookBytes(Port& p, qint64 n) {
    if (n <= 0) return;
    p.scanned = std::max<qint64>(0, p.scanned - n);
    p.notify.consumed();
}

// A terminal in raw mode with VMIN = n and VTIME = 0 reports itself readable to poll only
// once n bytes are in (reads stay non-blocking). A paced sensor sends its reply byte by byte:
// without this the program woke, and Qt took a fresh read buffer, for each of them.
void RealBackend::gateWakeups(Port& p) {
    const int before = p.notify.bytesBeforeDue();
    int bytes = 1;
    if (before > 0) bytes = static_cast<int>(std::clamp<qint64>(before - waiting(p), 1, 255));
    setWakeAt(p, bytes);
#ifndef Q_OS_WIN
    // Even with VMIN the terminal wakes a poll on it for every byte that comes in (poll
    // looks, finds too few, and sleeps again): an unwatched port is left out of the poll.
    // Every read of ours makes Qt switch its notifier on again, so it is switched off after
    // each of them.
    if (!p.watched && p.serial)
        for (QSocketNotifier* n :
             p.serial->findChildren<QSocketNotifier*>(Qt::FindDirectChildrenOnly))
            if (n->type() == QSocketNotifier::Read && n->isEnabled()) n->setEnabled(false);
#endif
}

int RealBackend::setWatch(int port, bool on) {
    Port* p = openPort(port);
    if (!p) return COM_ERR_NOT_OPEN;
    if (p->watched == on) return 0;
    p->watched = on;
    if (on) {
        // Qt's own way to switch its read notifier on: only while its buffer has room.
        p->serial->setReadBufferSize(p->serial->readBufferSize());
        postCheck(*p); // bytes that came meanwhile may have made the callback due
    } else {
        gateWakeups(*p);
    }
    return 0;
}

void RealBackend::setWakeAt(Port& p, int bytes) {
#ifdef Q_OS_WIN
    (void)p;
    (void)bytes;
#else
    if (bytes == p.wakeAt || !p.serial) return;
    const int fd = p.serial->handle();
    termios tio{};
    if (fd < 0 || ::tcgetattr(fd, &tio) != 0) return;
    tio.c_cc[VMIN] = static_cast<cc_t>(bytes);
    tio.c_cc[VTIME] = 0;
    if (::tcsetattr(fd, TCSANOW, &tio) == 0) p.wakeAt = bytes;
#endif
}

int RealBackend::setTimeout(int port, double seconds) {
    Port* p = openPort(port);
    if (!p) return COM_ERR_NOT_OPEN;
    p->timeout = seconds;
    return 0;
}

int RealBackend::setCtsMode(int port, int mode) {
    Port* p = openPort(port);
    if (!p) return COM_ERR_NOT_OPEN;
    const bool ok =
        p->serial->setFlowControl(mode ? QSerialPort::HardwareControl : QSerialPort::NoFlowControl);
    // Qt wrote the line settings again.
    p->wakeAt = -1;
    gateWakeups(*p);
    return ok ? 0 : COM_ERR_IO;
}

int RealBackend::write(int port, const char* buffer, int count) {
    Port* p = openPort(port);
    if (!p) return COM_ERR_NOT_OPEN;
    if (count == 0) return 0;
    qCDebug(lcSerial) << "write" << p->device.c_str() << count;
    QSerialPort& serial = *p->serial;
    serial.clearError();
    qint64 flushed = 0;
    const qint64 before = serial.bytesToWrite();
    {
        ApiScope api(*p);
        const qint64 queued = serial.write(buffer, count);
        if (queued < 0) {
            if (p->lostPending) lose(*p);
            return COM_ERR_IO;
        }
        // Qt only writes from the event loop; push the bytes out now, within the time-out.
        // With the time-out spent, it keeps going only while the line takes bytes at once.
        const double deadline = now() + p->timeout;
        while (!p->lostPending && serial.bytesToWrite() > 0) {
            const int ms = toMilliseconds(deadline - now());
            if (!serial.waitForBytesWritten(ms) && (ms == 0 || now() >= deadline || failed(serial)))
                break;
        }
        flushed = before + queued - serial.bytesToWrite();
    }
    if (p->lostPending) {
        lose(*p);
        const qint64 written = std::clamp<qint64>(flushed - before, 0, count);
        return written > 0 ? static_cast<int>(written) : COM_ERR_IO;
    }
    const qint64 written = std::clamp<qint64>(flushed - before, 0, count);
    if (serial.bytesToWrite() == 0) {
        p->notify.wrote();
        postCheck(*p);
    }
    return static_cast<int>(written);
}

int RealBackend::read(int port, char* buffer, int count) {
    Port* p = openPort(port);
    if (!p) return COM_ERR_NOT_OPEN;
    QSerialPort& serial = *p->serial;
    serial.clearError();
    int got = 0;
    {
        ApiScope api(*p);
        const double deadline = now() + p->timeout;
        for (;;) {
            const qint64 n = serial.read(buffer + got, count - got);
            if (n > 0) {
                got += static_cast<int>(n);
                tookBytes(*p, n);
            }
            if (got >= count || p->lostPending) break;
            // Bytes the operating system already holds are taken without waiting.
            const bool held = osPending(*p) > 0;
            const int ms = held ? 0 : toMilliseconds(deadline - now());
            if (!held && ms <= 0) break;
            setWakeAt(*p, 1); // this wait ends with any byte
            if (!serial.waitForReadyRead(ms) &&
                (held || p->lostPending || now() >= deadline || failed(serial)))
                break;
        }
    }
    if (p->lostPending)
        lose(*p);
    else
        gateWakeups(*p);
    return got;
}

qint64 RealBackend::qtBuffered(int port) {
    Port* p = openPort(port);
    return p ? p->serial->bytesAvailable() : 0;
}

int RealBackend::inQueueLength(int port) {
    Port* p = openPort(port);
    if (!p) return COM_ERR_NOT_OPEN;
    return static_cast<int>(std::min<qint64>(waiting(*p), INT_MAX));
}

int RealBackend::flushIn(int port) {
    Port* p = openPort(port);
    if (!p) return COM_ERR_NOT_OPEN;
    {
        ApiScope api(*p);
        p->serial->clear(QSerialPort::Input);
        p->serial->readAll();
    }
    p->scanned = 0;
    p->notify.consumed();
    if (p->lostPending)
        lose(*p);
    else
        gateWakeups(*p);
    return 0;
}

int RealBackend::flushOut(int port) {
    Port* p = openPort(port);
    if (!p) return COM_ERR_NOT_OPEN;
    {
        ApiScope api(*p);
        p->serial->clear(QSerialPort::Output);
    }
    if (p->lostPending) lose(*p);
    return 0;
}

int RealBackend::installCallback(int port, int mask, int notifyCount, int eventCharacter,
                                 ComCallbackPtr callback, void* data) {
    Port* p = openPort(port);
    if (!p) return COM_ERR_NOT_OPEN;
    const int rc = p->notify.install(mask, notifyCount, eventCharacter, callback, data);
    // Bytes that were already scanned before this install carry no event character event.
    p->scanned = p->serial->bytesAvailable();
    gateWakeups(*p);
    postCheck(*p);
    return rc;
}

void RealBackend::processPending() {
    dispatchPendingQtEvents();
}

void RealBackend::processUntil(double deadline) {
    if (dispatchPendingQtEvents()) return;
    const double remaining = deadline - now();
    if (!(remaining > 0)) return;
    if (QCoreApplication::instance() == nullptr) {
        if (std::isfinite(remaining)) delay(remaining); // nothing could wake us earlier
        return;
    }
    if (std::isinf(remaining)) {
        waitForQtEvents();
        return;
    }
    // Sleep in the operating system until the next event or the deadline. A precise timer:
    // coarse ones fire up to 5 % early.
    if (!waitTimer_) {
        waitTimer_ = std::make_unique<QTimer>();
        waitTimer_->setSingleShot(true);
        waitTimer_->setTimerType(Qt::PreciseTimer);
    }
    waitTimer_->start(toMilliseconds(remaining));
    waitForQtEvents();
    waitTimer_->stop();
}

void RealBackend::runUntil(double time) {
    while (now() < time) processUntil(time);
    processPending();
}

void RealBackend::at(double time, std::function<void()> action) {
    if (!action) return;
    QTimer::singleShot(toMilliseconds(time - now()), Qt::PreciseTimer, context_.get(),
                       std::move(action));
}

} // namespace platform::core

const char* ComOpenProblem() {
    return platform::core::openProblem().c_str();
}
