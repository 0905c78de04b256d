// The real back end on a pseudo-terminal: the test plays the device on the master side.
#include "callback_recorder.h"
#include "wait_loop.h"

#include "platform/com.h"
#include "platform/core_backend.h"
#include "platform/runtime.h"
#include "platform/serial_linux.h"
#include "platform/serial_real.h"
#include "platform/timing.h"
#include "test_paths.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

// Plays the device on a pseudo-terminal: openpty gives a master end, which the test writes and
// reads, and a slave end, whose path is handed to the platform layer as a serial port. The
// constructor reports failure only through an empty slavePath(), so a user has to check that
// before anything else. The object owns both descriptors and cannot be copied, since a copy would
// close them a second time.
class Pty {
  public:
    Pty() {
        termios raw{};
        // Raw mode switches off echo and the special meaning of control characters. frame()
        // contains 0x03, 0x0A, 0x0D, 0x11 and 0x13, which a cooked terminal would swallow,
        // translate or act on.
        cfmakeraw(&raw);
        char name[256] = {};
        if (openpty(&master_, &slave_, name, &raw, nullptr) != 0) return;
        tcsetattr(master_, TCSANOW, &raw);
        path_ = name;
    }
    ~Pty() {
        closeMaster();
        if (slave_ >= 0) ::close(slave_);
    }
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    const std::string& slavePath() const { return path_; }
    // Closing the only master descriptor is a hang-up for whoever has the slave open. The -1 keeps
    // the destructor from closing the same number again.
    void closeMaster() {
        if (master_ >= 0) ::close(master_);
        master_ = -1;
    }
    // Repeats after a partial write. An error ends it silently, so a test notices lost bytes only
    // by waiting for the expected count afterwards.
    void send(const std::vector<std::uint8_t>& bytes) const {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
            if (n <= 0) return;
            done += static_cast<std::size_t>(n);
        }
    }
    // What the program sent, as far as it arrives within two seconds.
    std::vector<std::uint8_t> receive(std::size_t count) const {
        std::vector<std::uint8_t> got;
        // 200 polls of 10 ms make up the two seconds. One read may take up to 256 bytes, so the
        // result can be longer than `count`; surplus bytes then show up as a mismatch in the
        // caller's comparison.
        for (int i = 0; i < 200 && got.size() < count; ++i) {
            pollfd p{master_, POLLIN, 0};
            if (::poll(&p, 1, 10) <= 0) continue;
            std::uint8_t buf[256];
            const ssize_t n = ::read(master_, buf, sizeof buf);
            if (n > 0) got.insert(got.end(), buf, buf + n);
        }
        return got;
    }

  private:
    int master_ = -1;
    int slave_ = -1; // kept open so the line exists until the test ends
    std::string path_;
};

// 36 consecutive values, so that a lost, doubled or swapped byte is visible. The start decides
// whether the event character 0x55 is among them: frame() runs from 0x01 to 0x24 and frame(0x60)
// from 0x60 to 0x83, both without it, while frame(0x50) has it at index 5.
std::vector<std::uint8_t> frame(std::uint8_t first = 1) {
    std::vector<std::uint8_t> v(36);
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<std::uint8_t>(first + i);
    return v;
}

// Waits for the kernel to pass bytes across the line, without any event processing.
bool osHolds(int port, int count) {
    // About two seconds in steps of 1 ms. usleep runs no Qt events, so the waiting itself cannot
    // make a notifier fire or a callback run.
    for (int i = 0; i < 2000; ++i) {
        if (GetInQLen(port) >= count) return true;
        usleep(1000);
    }
    return false;
}

// Checks the condition before the clock, so one that already holds returns true without processing
// any event. Gives up after five seconds.
template <class Cond> bool runEventsUntil(Cond cond) {
    const double end = Timer() + 5.0;
    while (!cond()) {
        if (Timer() >= end) return false;
        ProcessSystemEventsUntil(end);
    }
    return true;
}

// The condition never holds, so the full time passes with events running. Tests use it to show
// that no further callback comes.
void runEventsFor(double seconds) {
    waitAsTheProgramDoes([] { return false; }, seconds);
}

// User plus system time of the calling thread alone; RUSAGE_THREAD leaves out what other threads
// of the process burn.
double threadCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Opens the pseudo-terminal as port 1 before each test and closes it afterwards. TearDown runs
// before the member `pty` is destroyed, so the port is closed while the master end still exists,
// unless the test hung it up itself.
class RealSerial : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(pty.slavePath().empty());
        platform::UseRealBackend();
        // Port numbers count from 1 through this list, so its single entry is port 1.
        platform::SetComPortList({{pty.slavePath(), "pseudo-terminal"}});
        ASSERT_EQ(OpenComConfig(1, "", 19200, COM_PARITY_NONE, 8, 1, 4096, 4096), 0);
        ASSERT_EQ(SetComTime(1, 1.5), 0);
        ASSERT_EQ(SetCTSMode(1, 0), 0);
    }
    void TearDown() override {
        // The result is not checked, because a test may have lost the port to a hang-up already.
        CloseCom(1);
        platform::UseRealBackend();
    }

    Pty pty;
};

// No event is processed between the write and the check, and receive() only polls the master. The
// bytes therefore have to leave within ComWrt rather than wait for a later turn of the event loop.
TEST_F(RealSerial, AWriteReachesTheOtherEndBeforeTheEventLoopRuns) {
    const std::vector<std::uint8_t> request = frame();
    EXPECT_EQ(ComWrt(1, reinterpret_cast<const char*>(request.data()), 36), 36);
    EXPECT_EQ(pty.receive(36), request);
}

// A pseudo-terminal has no serial flags: asking for the low-latency mode changes nothing on it,
// and opening, exchanging, closing and opening again go as before.
TEST_F(RealSerial, APseudoTerminalIsLeftAsItWasByTheLowLatencyRequest) {
    // A second descriptor on the same line. Terminal settings belong to the line and not to the
    // descriptor, so this one sees any change made to them. O_NOCTTY keeps the line from becoming
    // the controlling terminal of the test process.
    const int fd = ::open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    termios before{};
    ASSERT_EQ(tcgetattr(fd, &before), 0);
    // Cleared first so that the check below shows the failed request leaves the caller's errno
    // alone.
    errno = 0;
    platform::core::LowLatency state = platform::core::RequestLowLatency(fd);
    EXPECT_FALSE(state.changed);
    EXPECT_EQ(errno, 0);
    platform::core::RestoreLatency(fd, state);
    termios after{};
    ASSERT_EQ(tcgetattr(fd, &after), 0);
    EXPECT_EQ(before.c_iflag, after.c_iflag);
    EXPECT_EQ(before.c_oflag, after.c_oflag);
    EXPECT_EQ(before.c_cflag, after.c_cflag);
    EXPECT_EQ(before.c_lflag, after.c_lflag);
    ::close(fd);

    // The second round runs on the port reopened at the end of the first. Its request starts at 2
    // instead of 1, so leftovers of the first round could not pass for it.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const std::vector<std::uint8_t> request = frame(static_cast<std::uint8_t>(round + 1));
        EXPECT_EQ(ComWrt(1, reinterpret_cast<const char*>(request.data()), 36), 36);
        EXPECT_EQ(pty.receive(36), request);
        const std::vector<std::uint8_t> reply = frame(0x40);
        pty.send(reply);
        std::vector<std::uint8_t> got(36);
        EXPECT_EQ(ComRd(1, reinterpret_cast<char*>(got.data()), 36), 36);
        EXPECT_EQ(got, reply);
        EXPECT_EQ(CloseCom(1), 0);
        ASSERT_EQ(OpenComConfig(1, "", 19200, COM_PARITY_NONE, 8, 1, 4096, 4096), 0);
        ASSERT_EQ(SetComTime(1, 1.5), 0);
    }
}

TEST_F(RealSerial, AWriteWithNoTimeOutLeftStillPushesWhatTheLineTakesAtOnce) {
    // With a time-out of 0 the write has no time to wait in, yet all 36 bytes must be reported and
    // arrive, since the line can take them immediately.
    ASSERT_EQ(SetComTime(1, 0), 0);
    const std::vector<std::uint8_t> request = frame();
    EXPECT_EQ(ComWrt(1, reinterpret_cast<const char*>(request.data()), 36), 36);
    EXPECT_EQ(pty.receive(36), request);
}

TEST_F(RealSerial, TheEventCharacterAndTheEmptiedOutputReachTheCallback) {
    Recorder r;
    // Three events are asked for at once, with a receive count of 36 that this test never reaches.
    ASSERT_EQ(InstallComCallback(1, LWRS_RECEIVE | LWRS_RXFLAG | LWRS_TXEMPTY, 36, 0x55,
                                 recordCallback, &r),
              0);
    // The length is given explicitly because the data starts with a zero byte. The 0x55 going out
    // must not count as a received event character.
    ASSERT_EQ(ComWrt(1, "\x00\x55", 2), 2);
    ASSERT_TRUE(runEventsUntil([&] { return r.masks.size() >= 1; }));
    // Three bytes are far below 36, so only the event character at the end can make the callback
    // due.
    pty.send({0x01, 0x02, 0x55});
    ASSERT_TRUE(runEventsUntil([&] { return r.masks.size() >= 2; }));
    runEventsFor(0.05);
    // Compares the whole list, which also rules out a repeated event, an LWRS_RECEIVE, or an
    // LWRS_RXFLAG caused by the 0x55 that was sent.
    EXPECT_EQ(r.masks, (std::vector<int>{LWRS_TXEMPTY, LWRS_RXFLAG}));
}

TEST_F(RealSerial, GetInQLenCountsBytesTheSystemStillHoldsAndComRdTakesThem) {
    Recorder r;
    // The count of 10 is passed by the 36 bytes sent, so the callback would be due if events ran
    // before ComRd has emptied the line.
    ASSERT_EQ(InstallComCallback(1, LWRS_RECEIVE, 10, 0x55, recordCallback, &r), 0);
    const std::vector<std::uint8_t> reply = frame();
    pty.send(reply);
    ASSERT_TRUE(osHolds(1, 36));
    EXPECT_EQ(GetInQLen(1), 36);
    char buf[36];
    EXPECT_EQ(ComRd(1, buf, 36), 36);
    EXPECT_TRUE(std::equal(reply.begin(), reply.end(), reinterpret_cast<std::uint8_t*>(buf)));
    EXPECT_EQ(GetInQLen(1), 0);
    runEventsFor(0.05);
    EXPECT_TRUE(r.masks.empty()); // nothing ran inside the calls, and nothing is left
}

TEST_F(RealSerial, TheReceiveCallbackFiresOnceAFrameHasArrivedInFragments) {
    Recorder r;
    r.readCount = 36;
    ASSERT_EQ(InstallComCallback(1, LWRS_RECEIVE, 36, 0x55, recordCallback, &r), 0);
    const std::vector<std::uint8_t> reply = frame();
    // Fragments of 11 bring the total to 11, 22 and 33, each below 36; the last three bytes, sent
    // after the loop, complete the frame.
    for (std::size_t at = 0; at < 33; at += 11) {
        pty.send(
            {reply.begin() + static_cast<long>(at), reply.begin() + static_cast<long>(at + 11)});
        // Waits with events running, unlike osHolds(), so that the back end has every chance to
        // fire too early.
        ASSERT_TRUE(runEventsUntil([&] { return GetInQLen(1) >= static_cast<int>(at + 11); }));
        runEventsFor(0.02);
        EXPECT_TRUE(r.masks.empty()) << at + 11 << " bytes";
    }
    pty.send({reply.begin() + 33, reply.end()});
    ASSERT_TRUE(runEventsUntil([&] { return !r.masks.empty(); }));
    // Leaves time for a wrong second call before the number of calls is checked.
    runEventsFor(0.05);
    ASSERT_EQ(r.masks.size(), 1u);
    EXPECT_EQ(r.masks[0], LWRS_RECEIVE);
    EXPECT_EQ(r.waiting[0], 36);
    EXPECT_EQ(r.data, reply);
}

// A reply that arrives byte by byte does not wake the program for each byte: the system
// keeps the bytes until the count the callback waits for is in (Qt has read none of them
// before), unless the callback looks for an event character, which any byte may be.
TEST_F(RealSerial, BytesBeforeTheReceiveCountStayWithTheSystemUnlessAnEventCharacterIsAwaited) {
    // The same traffic runs under both masks. Since frame(0x60) has no 0x55, LWRS_RECEIVE is the
    // expected event both times, and only the place where the bytes wait differs.
    for (const int mask : {LWRS_RECEIVE, LWRS_RECEIVE | LWRS_RXFLAG}) {
        SCOPED_TRACE(mask);
        FlushInQ(1);
        Recorder r;
        r.readCount = 36;
        ASSERT_EQ(InstallComCallback(1, mask, 36, 0x55, recordCallback, &r), 0);
        const std::vector<std::uint8_t> reply = frame(0x60);
        // Seven pieces of five bytes stop at 35, one short of the count.
        for (std::size_t at = 0; at < 35; at += 5) {
            const std::size_t end = std::min<std::size_t>(at + 5, 35);
            pty.send(
                {reply.begin() + static_cast<long>(at), reply.begin() + static_cast<long>(end)});
            ASSERT_TRUE(osHolds(1, static_cast<int>(end)));
            runEventsFor(0.01);
        }
        // The cast holds because SetUp selected the real back end; qtBuffered() is reached through
        // that type.
        auto& real = static_cast<platform::core::RealBackend&>(platform::core::backend());
        // With the count alone, Qt has read nothing and all 35 bytes are still in the system. With
        // an event character awaited, Qt has had to fetch them to look at each one.
        EXPECT_EQ(real.qtBuffered(1), mask == LWRS_RECEIVE ? 0 : 35);
        EXPECT_TRUE(r.masks.empty());
        pty.send({reply.begin() + 35, reply.end()});
        ASSERT_TRUE(runEventsUntil([&] { return !r.masks.empty(); }));
        EXPECT_EQ(r.masks[0], LWRS_RECEIVE);
        EXPECT_EQ(r.data, reply);
        // Takes the callback off before `r`, whose address it holds, goes out of scope at the end
        // of the round.
        InstallComCallback(1, 0, 0, 0, nullptr, nullptr);
    }
}

// An unwatched port leaves what arrives with the system, even where any byte could make the
// callback due (an event character awaited) and after a read of ours, which switches Qt's
// own notifier on again; what fell due meanwhile comes once the port is watched again.
TEST_F(RealSerial, AnUnwatchedPortLeavesArrivingBytesWithTheSystemUntilItIsWatchedAgain) {
    auto& real = static_cast<platform::core::RealBackend&>(platform::core::backend());
    Recorder r;
    r.readCount = 32;
    ASSERT_EQ(InstallComCallback(1, LWRS_RECEIVE | LWRS_RXFLAG, 36, 0x55, recordCallback, &r), 0);
    ASSERT_EQ(SetComWatch(1, 0), 0);
    const std::vector<std::uint8_t> reply = frame(0x50); // 0x55 is its sixth byte
    // The first four bytes, 0x50 to 0x53, stop short of the event character.
    pty.send({reply.begin(), reply.begin() + 4});
    ASSERT_TRUE(osHolds(1, 4));
    runEventsFor(0.03);
    EXPECT_EQ(real.qtBuffered(1), 0);
    char head[4];
    // This is the read that switches Qt's notifier on again; the 32 bytes sent next must stay with
    // the system all the same.
    ASSERT_EQ(ComRd(1, head, 4), 4);
    pty.send({reply.begin() + 4, reply.end()});
    ASSERT_TRUE(osHolds(1, 32));
    runEventsFor(0.05);
    EXPECT_EQ(real.qtBuffered(1), 0);
    EXPECT_TRUE(r.masks.empty());
    ASSERT_EQ(SetComWatch(1, 1), 0);
    ASSERT_TRUE(runEventsUntil([&] { return !r.masks.empty(); }));
    // 32 bytes are waiting, fewer than the count of 36, so the event character is the reason for
    // the call and not the count.
    EXPECT_EQ(r.masks[0], LWRS_RXFLAG);
    EXPECT_EQ(r.data, std::vector<std::uint8_t>(reply.begin() + 4, reply.end()));
    InstallComCallback(1, 0, 0, 0, nullptr, nullptr);
}

TEST_F(RealSerial, DelayLeavesArrivingBytesInTheSystemUntilEventsAreProcessed) {
    Recorder r;
    r.readCount = 36;
    ASSERT_EQ(InstallComCallback(1, LWRS_RECEIVE, 36, 0x55, recordCallback, &r), 0);
    pty.send(frame());
    // The whole frame is there, but Delay runs no events, so the callback may come only with the
    // event processing further down.
    Delay(0.05);
    ASSERT_TRUE(osHolds(1, 36));
    EXPECT_TRUE(r.masks.empty());
    ASSERT_TRUE(runEventsUntil([&] { return !r.masks.empty(); }));
    EXPECT_EQ(r.data, frame());
}

TEST_F(RealSerial, FlushInQDiscardsWhatQtAndTheSystemHold) {
    pty.send(std::vector<std::uint8_t>(10, 1));
    // Running events moves the first ten bytes into Qt's buffer. The next ten are waited for
    // without events and so stay in the system, which gives the flush something to discard in both
    // places.
    ASSERT_TRUE(runEventsUntil([] { return GetInQLen(1) >= 10; }));
    auto& real = static_cast<platform::core::RealBackend&>(platform::core::backend());
    ASSERT_TRUE(runEventsUntil([&] { return real.qtBuffered(1) >= 10; }));
    pty.send(std::vector<std::uint8_t>(10, 2));
    ASSERT_TRUE(osHolds(1, 20));
    EXPECT_EQ(FlushInQ(1), 0);
    EXPECT_EQ(GetInQLen(1), 0);
    // Without a time-out the read of an empty line returns straight away with 0 instead of waiting
    // 1.5 s.
    ASSERT_EQ(SetComTime(1, 0), 0);
    char c;
    EXPECT_EQ(ComRd(1, &c, 1), 0);
}

// A short read is no error: 36 bytes are asked for, 5 are there, and after 0.1 s the call returns
// 5.
TEST_F(RealSerial, ComRdReturnsWhatArrivedWithinThePortTimeOut) {
    ASSERT_EQ(SetComTime(1, 0.1), 0);
    pty.send({1, 2, 3, 4, 5});
    ASSERT_TRUE(osHolds(1, 5));
    char buf[36];
    EXPECT_EQ(ComRd(1, buf, 36), 5);
}

TEST_F(RealSerial, AHangUpClosesThePortOnceWithTheHandlerCalledOnceAndNoErrorStorm) {
    std::vector<std::pair<int, std::string>> lost;
    platform::SetComLostHandler(
        [&](int port, const std::string& dev) { lost.emplace_back(port, dev); });
    Recorder r;
    ASSERT_EQ(InstallComCallback(1, LWRS_RECEIVE, 36, 0x55, recordCallback, &r), 0);
    // The only master descriptor goes, which the slave side sees as a hang-up.
    pty.closeMaster();
    ASSERT_TRUE(runEventsUntil([&] { return !lost.empty(); }));
    // Events go on for 0.3 s after the loss, so a second handler call or a stream of error
    // notifications would show in the checks below.
    const WaitResult w = waitAsTheProgramDoes([] { return false; }, 0.3);
    EXPECT_LE(w.passes, 50); // an error storm would wake the wait thousands of times
    ASSERT_EQ(lost.size(), 1u);
    EXPECT_EQ(lost[0].first, 1);
    EXPECT_EQ(lost[0].second, pty.slavePath());
    // The port has been closed by the loss itself, without a CloseCom from the test.
    EXPECT_EQ(GetInQLen(1), COM_ERR_NOT_OPEN);
    EXPECT_EQ(ComWrt(1, "x", 1), COM_ERR_NOT_OPEN);
    EXPECT_TRUE(r.masks.empty());
}

// The receive path empties the descriptor (a read, then a flush) from an event that runs
// in the same dispatch round as Qt's read notification for those bytes: Qt then reads
// nothing and reports ReadError (ResourceError with a stale errno). The line is still there.
TEST_F(RealSerial, ALineEmptiedBeforeQtsReadNotificationIsNotTakenForAHangUp) {
    int lost = 0;
    platform::SetComLostHandler([&](int, const std::string&) { ++lost; });
    Recorder r;
    ASSERT_EQ(InstallComCallback(1, LWRS_RECEIVE, 36, 0x55, recordCallback, &r), 0);
    for (int round = 0; round < 20; ++round) {
        pty.send(frame());
        ASSERT_TRUE(osHolds(1, 36));
        // Queued, so it runs inside ProcessSystemEvents, at a moment when the bytes are already
        // readable and Qt's notifier may be due in the same round. ComRd takes 35 bytes and
        // FlushInQ the last one.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [] {
                char buf[36];
                ComRd(1, buf, 35);
                FlushInQ(1);
            },
            Qt::QueuedConnection);
        ProcessSystemEvents();
        runEventsFor(0.01);
        ASSERT_EQ(lost, 0) << "round " << round;
        ASSERT_EQ(GetInQLen(1), 0);
    }
    // Notification still works afterwards.
    r.masks.clear();
    // The records were cleared just before, so only a new call can end this wait; it shows that
    // the port still listens after the 20 rounds.
    pty.send(frame());
    ASSERT_TRUE(runEventsUntil([&] { return !r.masks.empty(); }));
    EXPECT_EQ(lost, 0);
}

TEST_F(RealSerial, AnIdleWaitSleepsInTheSystemInsteadOfSpinning) {
    Recorder r;
    ASSERT_EQ(InstallComCallback(1, LWRS_RECEIVE, 36, 0x55, recordCallback, &r), 0);
    const double cpu0 = threadCpuSeconds();
    const auto wall0 = std::chrono::steady_clock::now();
    const WaitResult w = waitAsTheProgramDoes([] { return false; }, 0.3);
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    const double cpu = threadCpuSeconds() - cpu0;
    // Compares processor time with elapsed time: for a wait of 0.3 s the thread may use less than
    // 0.09 s. A loop that polls without sleeping would use nearly all of it.
    EXPECT_LT(cpu, 0.3 * wall) << "cpu " << cpu << " s over " << wall << " s";
    EXPECT_LE(w.passes, 50);
}

// One port number and the code that opening it must return; `name` becomes part of the test's
// name, so it may hold only letters and digits.
struct OpenCase {
    const char* name;
    int port;
    int expected;
};

// Inherits the fixture, so port 1 already holds the pseudo-terminal when the test body starts.
class RealSerialOpening : public RealSerial, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(RealSerialOpening, OpeningReportsTheDocumentedCode) {
    // Replaces the list while port 1 stays open. Port 2 is the same path again and so in use, port
    // 3 names a device that does not exist, and port 4 lies past the end.
    platform::SetComPortList({{pty.slavePath(), "pseudo-terminal"},
                              {pty.slavePath(), "the same line again"},
                              {"/dev/korvant-no-such-line", ""}});
    EXPECT_EQ(OpenComConfig(GetParam().port, "", 19200, COM_PARITY_NONE, 8, 1, 4096, 4096),
              GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Codes, RealSerialOpening,
                         ::testing::Values(OpenCase{"AlreadyInUse", 2, COM_ERR_CANNOT_OPEN},
                                           OpenCase{"NoSuchDevice", 3, COM_ERR_UNKNOWN},
                                           OpenCase{"NumberPastTheList", 4, COM_ERR_INVALID_PORT}),
                         [](const auto& tc) { return std::string(tc.param.name); });

// Port 1 is past the end here as well, but an empty list has its own code, distinct from
// COM_ERR_INVALID_PORT.
TEST(RealSerialList, AnEmptyPortListGivesNoPortFound) {
    platform::UseRealBackend();
    platform::SetComPortList({});
    EXPECT_EQ(OpenComConfig(1, "", 19200, COM_PARITY_NONE, 8, 1, 4096, 4096), COM_ERR_NO_PORTS);
}

// ---- watching for a device to come back ---------------------------------------------------

// Runs the application's own loop, as the tool at rest does, until `cond` or 10 s.
template <class Cond> bool restUntil(Cond cond) {
    QEventLoop loop;
    QTimer poll;
    // The condition is looked at every 10 ms and once more after the loop, so it has to be free of
    // side effects. After 10 s the loop ends anyway and the final look gives the result.
    poll.setInterval(10);
    const double end = Timer() + 10.0;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (cond() || Timer() >= end) loop.quit();
    });
    poll.start();
    loop.exec();
    return cond();
}

TEST(RealDeviceWatch, APathCountsAsThereWhileItLeadsToADevice) {
    Pty pty;
    ASSERT_FALSE(pty.slavePath().empty());
    platform::UseRealBackend();
    const std::string dir = testpaths::tempDir();
    const std::string link = dir + "/sensor";
    const std::string file = dir + "/plain-file";
    { std::ofstream(file) << "not a device"; }
    // Builds the new link beside the old one and renames it over it. The rename replaces the name
    // in one step, so no tick can find the link missing between two targets.
    const auto pointAt = [&](const std::string& target) {
        std::filesystem::remove(link + ".new");
        std::filesystem::create_symlink(target, link + ".new");
        std::filesystem::rename(link + ".new", link);
    };
    pointAt(pty.slavePath());
    platform::SetComPortList({{link, ""}});

    std::vector<std::string> seen; // "" while absent
    // Called on every tick, with a null pointer while the device is absent. It returns true and
    // goes on being called, which the later steps depend on.
    platform::WatchComDevice(1, 0.02, [&seen](const std::string* device) {
        seen.push_back(device ? *device : std::string());
        return true;
    });
    struct Step {
        std::string target;
        std::string expected;
    };
    Pty other;
    // A present device is reported by its path in the port list, here the link, and not by what
    // the link leads to. A plain file and a dangling link both count as absent.
    const Step steps[] = {{pty.slavePath(), link},
                          {file, ""},
                          {dir + "/nothing-there", ""},
                          {other.slavePath(), link},
                          {"/dev/zero", link}}; // any other device counts by its path
    for (const Step& step : steps) {
        SCOPED_TRACE(step.target);
        pointAt(step.target);
        // Two ticks after the change, so that the last one surely saw it.
        const std::size_t from = seen.size() + 1;
        // With 3 entries before the wait, it lasts until there are 5.
        ASSERT_TRUE(restUntil([&] { return seen.size() >= from + 1; }));
        EXPECT_EQ(seen.back(), step.expected);
    }
    platform::StopWatchingComDevice();
    const std::size_t ticks = seen.size();
    const double stoppedAt = Timer();
    // Only the passing of time matters here: 0.1 s would hold about five ticks of 0.02 s if the
    // watch still ran.
    restUntil([&] { return Timer() > stoppedAt + 0.1; });
    EXPECT_EQ(seen.size(), ticks);
}

// The pseudo-terminal stays open throughout, so its path exists on every tick and must still be
// reported as absent. The test above reaches one through a link, and there it does count.
TEST(RealDeviceWatch, APseudoTerminalNamedByItsNumberIsNeverTakenForTheLostOneBack) {
    // Its number is handed to the next program that asks for a pseudo-terminal.
    Pty pty;
    ASSERT_FALSE(pty.slavePath().empty());
    platform::UseRealBackend();
    platform::SetComPortList({{pty.slavePath(), ""}});
    std::vector<bool> seen;
    platform::WatchComDevice(1, 0.02, [&seen](const std::string* device) {
        seen.push_back(device != nullptr);
        return true;
    });
    ASSERT_TRUE(restUntil([&] { return seen.size() >= 3; }));
    platform::StopWatchingComDevice();
    EXPECT_EQ(std::count(seen.begin(), seen.end(), true), 0);
}

} // namespace
