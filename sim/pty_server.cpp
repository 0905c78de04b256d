/*
 * Puts the sensor model, or a device lent by the caller, behind a pseudo-terminal served by a
 * worker thread. Both ways of starting end in one routine that opens the line, a wake pipe and the
 * optional link before it launches the thread. The thread then repeats one cycle: send the bytes
 * that are due, sleep until the next due time, client data or a wake, and pass on what the client
 * wrote. The mutex guards the model against callers on other threads, and the pipe makes a
 * sleeping thread work out its deadline again. Stopping joins the thread before the descriptors
 * are closed.
 */
#include "sim/pty_server.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "platform/checked_file.h"
#include "sim/control.h"

namespace sim {
namespace {

// The current flags are read first so that the others stay set.
void setCloexec(int fd) {
    ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC);
}
void setNonblock(int fd) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

} // namespace

// Destroying a std::thread that is still joinable would end the program, so it is joined here.
PtyServer::~PtyServer() {
    stop();
}

// The steady clock keeps due times unaffected by changes to the system time.
double PtyServer::now() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0_).count();
}

std::string PtyServer::start(const ServerOptions& options) {
    error_.clear();
    if (running()) {
        error_ = "the simulator is already serving on " + path_;
        return {};
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        device_ = nullptr;
        linkPath_ = options.linkPath;
        // A fresh model replaces the old one, so changes made through withModel during an earlier
        // run do not carry over.
        model_ = SensorModel(options.model);
        if (!model_.setProfile(options.profile)) {
            error_ = "unknown profile '" + options.profile + "'";
            return {};
        }
        if (!options.paramsFile.empty() && !model_.seedFromFile(options.paramsFile, error_))
            return {};
        if (options.oscillate) {
            // Needs the profile set above: 1024 sub-pixels give a swing of 128 either way.
            double amp = options.oscAmplitude > 0.0 ? options.oscAmplitude
                                                    : model_.profile().subPixels / 8.0;
            model_.setOscillation(amp, options.oscPeriod);
        }
        if (!options.logPath.empty()) {
            // A named pipe would hold the start until a reader comes; a device is no log.
            std::string why;
            logFd_ = platform::OpenOutputFile(options.logPath, false, &why);
            if (logFd_ < 0) {
                error_ = options.logPath + ": cannot open log file (" + why + ")";
                return {};
            }
            // After a failed write the sink closes the log and sets the descriptor to -1; later
            // records then return at once and serving goes on.
            model_.setLogSink([this, logPath = options.logPath](const LogRecord& r) {
                if (logFd_ < 0) return;
                std::string failure;
                if (platform::WriteAllTo(logFd_, formatLogLine(r) + '\n', &failure)) return;
                std::fprintf(stderr, "korvant-sim: %s: the log stops: %s\n", logPath.c_str(),
                             failure.c_str());
                ::close(logFd_);
                logFd_ = -1;
            });
        }
    }
    return openAndRun();
}

std::string PtyServer::serve(VirtualDevice& device) {
    error_.clear();
    if (running()) {
        error_ = "the simulator is already serving on " + path_;
        return {};
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        device_ = &device;
    }
    return openAndRun();
}

std::string PtyServer::openAndRun() {
    // Raw mode turns off echo and newline translation, so binary frame bytes pass unchanged.
    struct termios raw {};
    ::cfmakeraw(&raw);
    ::cfsetispeed(&raw, B19200);
    ::cfsetospeed(&raw, B19200);
    if (::openpty(&master_, &slave_, nullptr, &raw, nullptr) != 0) {
        error_ = std::string("cannot open a pseudo-terminal: ") + std::strerror(errno);
        return {};
    }
    char name[256] = {0};
    if (::ptsname_r(master_, name, sizeof name) != 0) {
        error_ = std::string("cannot name the pseudo-terminal: ") + std::strerror(errno);
        closePty();
        return {};
    }
    // Our own slave descriptor stays open so that the master never sees a hang-up
    // between clients, and the raw settings stay in force.
    setCloexec(master_);
    // Without close-on-exec, a program started by this process would inherit the line and hold it
    // open after closePty.
    setCloexec(slave_);
    // pump writes with the mutex held, so a full line must fail at once instead of blocking.
    setNonblock(master_);
    int pipeFds[2];
    // Non-blocking at both ends: the draining loop in run ends when the pipe is empty, and wake
    // cannot stall on a full one.
    if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
        error_ = std::string("cannot create a pipe: ") + std::strerror(errno);
        closePty();
        return {};
    }
    wakeRead_ = pipeFds[0];
    wakeWrite_ = pipeFds[1];
    path_ = name;
    if (!makeLink()) {
        closePty();
        ::close(wakeRead_);
        ::close(wakeWrite_);
        wakeRead_ = wakeWrite_ = -1;
        return {};
    }
    // The flags and the clock's zero point are set before the thread exists, because it reads them
    // without the lock.
    stopping_ = false;
    hungUp_ = false;
    t0_ = std::chrono::steady_clock::now();
    thread_ = std::thread(&PtyServer::run, this);
    return path_;
}

void PtyServer::stop() {
    // The thread polls these descriptors, so it must have ended before they are closed. The mutex
    // is taken only after the join, since the thread needs it to finish its round.
    if (thread_.joinable()) {
        stopping_ = true;
        wake();
        thread_.join();
    }
    closePty();
    if (wakeRead_ >= 0) ::close(wakeRead_);
    if (wakeWrite_ >= 0) ::close(wakeWrite_);
    wakeRead_ = wakeWrite_ = -1;
    std::lock_guard<std::mutex> lock(mutex_);
    if (logFd_ >= 0) {
        model_.flushLogSink();
        // Tested again because a failed write during the flush already closes the log.
        if (logFd_ >= 0) ::close(logFd_);
        logFd_ = -1;
    }
}

bool PtyServer::makeLink() {
    if (linkPath_.empty()) return true;
    // A link left by a simulator that was killed is replaced; anything else stays.
    struct stat st {};
    // lstat examines the link itself, so one whose device is gone is still recognised as a link.
    if (::lstat(linkPath_.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
        error_ = linkPath_ + ": it is there and is no symbolic link";
        return false;
    }
    // Made beside it and renamed over it, so that the name never leads to an old device.
    const std::string tmp = linkPath_ + ".new-" + std::to_string(::getpid());
    ::unlink(tmp.c_str());
    if (::symlink(path_.c_str(), tmp.c_str()) != 0 ||
        ::rename(tmp.c_str(), linkPath_.c_str()) != 0) {
        error_ = linkPath_ + ": cannot make the link: " + std::strerror(errno);
        ::unlink(tmp.c_str());
        return false;
    }
    linked_ = true;
    return true;
}

void PtyServer::removeLink() {
    if (!linked_) return;
    linked_ = false;
    char target[256] = {0};
    const ssize_t n = ::readlink(linkPath_.c_str(), target, sizeof target - 1);
    // Another process may have pointed the name elsewhere since; such a link is left alone.
    // readlink adds no terminator, hence the explicit length.
    if (n > 0 && path_ == std::string(target, static_cast<std::size_t>(n)))
        ::unlink(linkPath_.c_str());
}

void PtyServer::closePty() {
    // The name goes first: while it is there, the number behind it is still ours.
    removeLink();
    if (master_ >= 0) ::close(master_);
    if (slave_ >= 0) ::close(slave_);
    // The value -1 marks the line as closed for pump and run, and makes a second call harmless.
    master_ = slave_ = -1;
}

void PtyServer::wake() {
    if (wakeWrite_ < 0) return;
    const char c = 1;
    ssize_t r = ::write(wakeWrite_, &c, 1);
    (void)r; // a full pipe already wakes the thread
}

// The mutex is not recursive, so fn must not call withModel or stop.
void PtyServer::withModel(const std::function<void(SensorModel&, double)>& fn) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        fn(model_, now());
    }
    // The thread may be asleep on a deadline that fn has just changed. Waking it after the unlock
    // spares it an immediate wait for the mutex.
    wake();
}

void PtyServer::pump(double t) {
    if (master_ < 0) return;
    std::uint8_t buf[512];
    for (;;) {
        // Repeats until nothing is due, so a backlog larger than the buffer still goes out in one
        // call, ahead of the hang-up test.
        std::size_t n =
            device_ ? device_->takeDue(t, buf, sizeof buf) : model_.takeDue(t, buf, sizeof buf);
        if (n == 0) break;
        std::size_t off = 0;
        while (off < n) {
            ssize_t w = ::write(master_, buf + off, n - off);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) break; // no reader draining the line: the bytes are lost, as on a wire
            off += static_cast<std::size_t>(w);
        }
    }
    if (device_ ? device_->hungUp(t) : model_.hungUp(t)) {
        hungUp_ = true; // before the close, so whoever sees the line go also sees the flag
        closePty();
    }
}

void PtyServer::run() {
    std::uint8_t buf[4096];
    while (!stopping_) {
        double wakeAt = 0.0;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            pump(now());
            // With the line closed there is no deadline: the thread waits on the pipe alone until
            // it is told to stop.
            if (master_ < 0)
                wakeAt = std::numeric_limits<double>::infinity();
            else if (device_)
                wakeAt = device_->nextDue();
            else
                wakeAt = std::min(model_.nextDue(), model_.hangUpTime());
        }
        struct pollfd fds[2];
        fds[0] = {wakeRead_, POLLIN, 0};
        fds[1] = {master_, POLLIN, 0};
        nfds_t count = master_ >= 0 ? 2 : 1;
        struct timespec ts {};
        struct timespec* timeout = nullptr;
        if (std::isfinite(wakeAt)) {
            double wait = std::max(0.0, wakeAt - now());
            ts.tv_sec = static_cast<time_t>(wait);
            // The extra microsecond makes up for the truncated fraction, so the sleep does not end
            // just before the byte is due. A wait of 1.9999995 s gives about 1000000500 ns, which
            // the carry below turns into 2 s and 500 ns.
            ts.tv_nsec = static_cast<long>((wait - static_cast<double>(ts.tv_sec)) * 1e9) + 1000;
            if (ts.tv_nsec >= 1000000000L) {
                ts.tv_sec += 1;
                ts.tv_nsec -= 1000000000L;
            }
            timeout = &ts;
        }
        int r = ::ppoll(fds, count, timeout, nullptr);
        if (r < 0 && errno != EINTR) break;
        // A timeout or a signal leaves nothing to read; the next round's pump sends what has
        // become due.
        if (r <= 0) continue;
        if (fds[0].revents & POLLIN) {
            char drain[64];
            while (::read(wakeRead_, drain, sizeof drain) > 0) {
            }
        }
        // While input is still readable it is read first, and the hang-up is handled in a later
        // round.
        if (count == 2 && !(fds[1].revents & POLLIN) && (fds[1].revents & (POLLHUP | POLLERR))) {
            // The line itself is gone; polling it again would only spin.
            std::lock_guard<std::mutex> lock(mutex_);
            if (device_) {
                hungUp_ = true;
                closePty();
            } else {
                model_.hangUp(now());
                // Closes the line by the same path as a hang-up that falls due by time.
                pump(now());
            }
            continue;
        }
        if (count == 2 && (fds[1].revents & POLLIN)) {
            // Reading needs no lock, because master_ changes only on this thread while it runs.
            ssize_t n = ::read(master_, buf, sizeof buf);
            if (n > 0) {
                std::lock_guard<std::mutex> lock(mutex_);
                if (device_) {
                    device_->hostWrite(buf, static_cast<std::size_t>(n), now());
                } else {
                    model_.receive(buf, static_cast<std::size_t>(n), now());
                    // Brings dropped bytes into the log now rather than with the next record.
                    model_.flushLogSink();
                }
            }
        }
    }
}

std::string StartDemoSensor(PtyServer& server) {
    // The amplitude stays 0, so start derives the swing from the profile.
    ServerOptions options;
    options.oscillate = true;
    return server.start(options);
}

} // namespace sim
