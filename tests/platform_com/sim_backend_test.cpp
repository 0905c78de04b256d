// The simulated serial back end and its virtual clock.
#include "callback_recorder.h"
#include "scripted_device.h"
#include "wait_loop.h"

#include "platform/com.h"
#include "platform/runtime.h"
#include "platform/timing.h"
#include "platform/ui.h"

#include <gtest/gtest.h>

#include <QDialog>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

// Gives each test a fresh virtual clock at zero and one scripted device as port 1, attached but
// not yet open. Tests queue bytes on `device` at absolute virtual times and then move the clock
// with waits, delays or SimRunUntil.
class SimBackend : public ::testing::Test {
  protected:
    void SetUp() override {
        // Switching comes first because it starts with an empty port list; a device attached
        // earlier would be gone.
        platform::UseSimulatedBackend();
        platform::SimAttachDevice(1, &device, "sim-1");
    }
    // Leaves the simulation while `device`, which was attached by address, still exists.
    void TearDown() override { platform::UseRealBackend(); }

    void openPort() {
        ASSERT_EQ(OpenComConfig(1, "", 19200, COM_PARITY_NONE, 8, 1, 4096, 4096), 0);
        // The 1.5 s set here is the time-out that ends a short ComRd in the tests below.
        ASSERT_EQ(SetComTime(1, 1.5), 0);
    }
    // The default count of 36 equals the length of frameBytes(), and that frame leaves out 0x55,
    // so a plain frame raises the receive event alone. `r` is registered by address and must
    // outlive the events run while the callback is installed.
    void installRecorder(Recorder& r, int mask = LWRS_RECEIVE, int count = 36) {
        ASSERT_EQ(InstallComCallback(1, mask, count, 0x55, recordCallback, &r), 0);
    }

    ScriptedDevice device;
};

TEST_F(SimBackend, AWaitForASilentDeviceTimesOutAfterTheTimeoutOnTheVirtualClock) {
    openPort();
    const WaitResult r = waitAsTheProgramDoes([] { return false; }, 1.5);
    // The wait ends only once the time-out has been exceeded, so the clock lands a little past
    // 1.5, by less than 1e-4.
    EXPECT_GT(r.elapsed, 1.5);
    EXPECT_NEAR(r.elapsed, 1.5, 1e-4);
    EXPECT_LE(r.passes, 3); // straight to the deadline, not in small steps
}

TEST_F(SimBackend, APollingLoopOfProcessSystemEventsMakesProgressInMillisecondSteps) {
    openPort();
    const double t0 = Timer();
    int passes = 0;
    // With nothing due, each ProcessSystemEvents call has to move the clock itself or this loop
    // would not end. Steps of 1 ms make 1500 passes, one more to get past 1.5, and one spare for
    // rounding: 1502. The time tolerance allows one step of overrun.
    while (Timer() - t0 <= 1.5) {
        ProcessSystemEvents();
        ++passes;
    }
    EXPECT_NEAR(Timer() - t0, 1.5, 0.0011);
    EXPECT_LE(passes, 1502);
}

TEST_F(SimBackend, AWaitNeverRunsTheClockPastItsDeadline) {
    openPort();
    // Due well after the deadline, so the clock must stop at exactly 1.0 with the byte still not
    // counted.
    device.queue(5.0, {1});
    ProcessSystemEventsUntil(1.0);
    EXPECT_DOUBLE_EQ(Timer(), 1.0);
    EXPECT_EQ(GetInQLen(1), 0);
}

// ProcessSystemEventsUntil returns at the first event, here at 0.3, not at the deadline of 1.0, so
// a caller that wants the full time has to loop. Bytes due at the same moment come in together.
TEST_F(SimBackend, AWaitStopsTheClockAtTheNextDeviceByte) {
    openPort();
    device.queue(0.3, {1, 2});
    ProcessSystemEventsUntil(1.0);
    EXPECT_DOUBLE_EQ(Timer(), 0.3);
    EXPECT_EQ(GetInQLen(1), 2);
}

// Each record holds the time at which the delay began and its length, so the second one begins at
// 0.1, where the first ended.
TEST_F(SimBackend, TheClockStartsAtZeroAndDelayAdvancesItAndIsRecorded) {
    EXPECT_EQ(Timer(), 0.0);
    Delay(0.1);
    Delay(0.25);
    EXPECT_DOUBLE_EQ(Timer(), 0.35);
    ASSERT_EQ(platform::SimDelays().size(), 2u);
    EXPECT_DOUBLE_EQ(platform::SimDelays()[0].at, 0.0);
    EXPECT_DOUBLE_EQ(platform::SimDelays()[0].seconds, 0.1);
    EXPECT_DOUBLE_EQ(platform::SimDelays()[1].at, 0.1);
    EXPECT_DOUBLE_EQ(platform::SimDelays()[1].seconds, 0.25);
}

TEST_F(SimBackend, DelayDispatchesNothingAndBytesArrivingMeanwhileWaitForTheNextEvents) {
    openPort();
    Recorder r;
    installRecorder(r);
    device.queue(0.05, frameBytes());
    Delay(0.2);
    EXPECT_TRUE(r.masks.empty());
    ProcessSystemEvents();
    ASSERT_EQ(r.masks.size(), 1u);
    // The callback sees the time at which events were processed, 0.2, not the 0.05 at which the
    // bytes fell due. What is pending is dispatched before the clock takes another step.
    EXPECT_DOUBLE_EQ(r.times[0], 0.2);
}

TEST_F(SimBackend, AWriteReachesTheDeviceWithTheVirtualTimeItWasMade) {
    openPort();
    // Moves off zero so that the recorded time cannot match by accident.
    platform::SimRunUntil(0.25);
    const std::vector<std::uint8_t> frame = frameBytes();
    EXPECT_EQ(ComWrt(1, reinterpret_cast<const char*>(frame.data()), 36), 36);
    ASSERT_EQ(device.received.size(), 1u);
    EXPECT_EQ(device.received[0].bytes, frame);
    EXPECT_DOUBLE_EQ(device.received[0].at, 0.25);
}

TEST_F(SimBackend, ReplyFragmentsBecomeWaitingOnlyOnceTheyAreDue) {
    openPort();
    std::vector<std::uint8_t> frame = frameBytes();
    // The braces build vectors from iterator ranges: the first 10 bytes, then the remaining 26.
    device.queue(0.1, {frame.begin(), frame.begin() + 10});
    device.queue(0.2, {frame.begin() + 10, frame.end()});
    EXPECT_EQ(GetInQLen(1), 0);
    platform::SimRunUntil(0.15);
    EXPECT_EQ(GetInQLen(1), 10);
    // A byte due exactly at the target time counts as arrived, because the device hands over what
    // is due at or before now.
    platform::SimRunUntil(0.2);
    EXPECT_EQ(GetInQLen(1), 36);
    char buf[36];
    EXPECT_EQ(ComRd(1, buf, 36), 36);
    EXPECT_TRUE(std::equal(frame.begin(), frame.end(), reinterpret_cast<std::uint8_t*>(buf)));
}

TEST_F(SimBackend, TheReceiveCallbackFiresWhenTheNotifyCountIsReachedAndNotBefore) {
    openPort();
    Recorder r;
    r.readCount = 36;
    installRecorder(r);
    const double spacing = 10.0 / 19200; // one byte at 19200 baud
    const std::vector<std::uint8_t> frame = frameBytes();
    device.queuePaced(0.01, spacing, frame);
    // Same arithmetic as queuePaced uses for byte 35, so the callback time can be compared
    // exactly. Ten bits at 19200 baud take about 0.52 ms, which puts the last byte near 0.0282 s.
    const double last = 0.01 + 35 * spacing;

    // Stopping half a byte time early leaves 35 bytes waiting, one short of the count, with no
    // rounding doubt about which bytes are due.
    platform::SimRunUntil(last - spacing / 2);
    EXPECT_TRUE(r.masks.empty());
    EXPECT_EQ(GetInQLen(1), 35);

    const WaitResult w = waitAsTheProgramDoes([&] { return !r.masks.empty(); }, 1.5);
    ASSERT_EQ(r.masks.size(), 1u);
    EXPECT_EQ(r.masks[0], LWRS_RECEIVE);
    EXPECT_EQ(r.waiting[0], 36);
    EXPECT_DOUBLE_EQ(r.times[0], last);
    EXPECT_EQ(r.data, frame);
    EXPECT_LE(w.passes, 3);
}

// Both frames arrive at once, so no new byte triggers the second call. The first call finds 72
// waiting and takes 36; the 36 left still reach the count, so the callback is called again.
TEST_F(SimBackend, TheCallbackFiresAgainWhileAFullFrameStillWaitsAfterItReturns) {
    openPort();
    Recorder r;
    r.readCount = 36;
    installRecorder(r);
    std::vector<std::uint8_t> two = frameBytes(1);
    const std::vector<std::uint8_t> second = frameBytes(100);
    two.insert(two.end(), second.begin(), second.end());
    device.queue(0.1, two);
    platform::SimRunUntil(0.2);
    ASSERT_EQ(r.masks.size(), 2u);
    EXPECT_EQ(r.waiting[0], 72);
    EXPECT_EQ(r.waiting[1], 36);
    EXPECT_EQ(r.data, two);
}

// The counterpart of the test above: 36 bytes stay waiting, but a callback that made no progress
// is not repeated, which would otherwise go on without end. One new byte brings the second call,
// with 37 waiting.
TEST_F(SimBackend, ACallbackThatTakesNothingIsCalledAgainOnlyWhenNewBytesArrive) {
    openPort();
    Recorder r; // reads nothing
    installRecorder(r);
    device.queue(0.1, frameBytes());
    platform::SimRunUntil(0.5);
    EXPECT_EQ(r.masks.size(), 1u);
    device.queue(0.6, {1});
    platform::SimRunUntil(1.0);
    EXPECT_EQ(r.masks.size(), 2u);
    EXPECT_EQ(r.waiting[1], 37);
}

TEST_F(SimBackend, SwitchingTheCallbackOffStopsNotificationButBytesStillQueue) {
    openPort();
    Recorder r;
    installRecorder(r);
    // A mask of 0 with a null callback switches notification off while the port stays open.
    ASSERT_EQ(InstallComCallback(1, 0, 36, 0x55, nullptr, nullptr), 0);
    device.queue(0.1, frameBytes());
    platform::SimRunUntil(0.5);
    EXPECT_TRUE(r.masks.empty());
    EXPECT_EQ(GetInQLen(1), 36);
}

TEST_F(SimBackend, SwitchingTheCallbackBackOnAfterAFlushDoesNotFireForOldBytes) {
    openPort();
    Recorder r;
    ASSERT_EQ(InstallComCallback(1, 0, 36, 0x55, nullptr, nullptr), 0);
    device.queue(0.1, std::vector<std::uint8_t>(72, 7));
    platform::SimRunUntil(0.5);
    installRecorder(r);
    // No events are processed between installing the callback and this flush, so the 72 old bytes,
    // twice the count, are gone before a notification could be dispatched.
    ASSERT_EQ(FlushInQ(1), 0);
    platform::SimRunUntil(1.0);
    EXPECT_TRUE(r.masks.empty());
}

// The first call starts at 0.1 and waits until 0.3. The second frame comes in at 0.2, inside that
// wait, and its call is held back until 0.3. A depth of 1 shows that the calls did not nest.
TEST_F(SimBackend, TheCallbackIsNotReenteredFromANestedWaitAndRunsAgainAfterIt) {
    openPort();
    Recorder r;
    r.readCount = 36;
    bool nestedDone = false;
    r.during = [&] {
        // Only the first call waits; the second goes straight through.
        if (r.masks.size() != 1) return;
        waitAsTheProgramDoes([] { return false; }, 0.2); // a frame arrives meanwhile
        nestedDone = true;
    };
    installRecorder(r);
    device.queue(0.1, frameBytes(1));
    device.queue(0.2, frameBytes(100));
    platform::SimRunUntil(1.0);
    EXPECT_TRUE(nestedDone);
    ASSERT_EQ(r.masks.size(), 2u);
    EXPECT_EQ(r.maxDepth, 1);
    EXPECT_NEAR(r.times[1], 0.3, 1e-4); // held until the first call returned
}

// `arriving` is queued for 0.1 s, after the optional write. `expectedMasks` has one entry per
// callback call, so an empty list means no call.
struct EventCase {
    const char* name;
    int mask;
    bool writeFirst;
    std::vector<std::uint8_t> arriving;
    std::vector<int> expectedMasks;
};

// Takes WithParamInterface instead of TestWithParam because SimBackend already derives from
// ::testing::Test, and a second Test base would be ambiguous.
class SimBackendEvents : public SimBackend, public ::testing::WithParamInterface<EventCase> {};

TEST_P(SimBackendEvents, OnlyTheRegisteredEventsReachTheCallback) {
    const EventCase& c = GetParam();
    openPort();
    Recorder r;
    r.readCount = 0;
    installRecorder(r, c.mask);
    if (c.writeFirst) {
        // The request contains the event character on purpose: sending 0x55 must not count as
        // receiving it.
        const char request[2] = {0, 0x55};
        ASSERT_EQ(ComWrt(1, request, 2), 2);
        // Lets the output-empty event come out on its own before the bytes due at 0.1.
        platform::SimRunUntil(0.05);
    }
    device.queue(0.1, c.arriving);
    platform::SimRunUntil(0.5);
    EXPECT_EQ(r.masks, c.expectedMasks);
}

// Two arriving bytes stay below the count of 36, so the second case raises no receive event. In
// the last case 36 bytes of 0x55 arrive together and give one call with both bits set, not two
// calls.
INSTANTIATE_TEST_SUITE_P(Masks, SimBackendEvents,
                         ::testing::Values(EventCase{"OutputEmptyAfterAWrite",
                                                     LWRS_RECEIVE | LWRS_RXFLAG | LWRS_TXEMPTY,
                                                     true,
                                                     {},
                                                     {LWRS_TXEMPTY}},
                                           EventCase{"EventCharacterArrived",
                                                     LWRS_RECEIVE | LWRS_RXFLAG | LWRS_TXEMPTY,
                                                     false,
                                                     {0x00, 0x55},
                                                     {LWRS_RXFLAG}},
                                           EventCase{"ReceiveOnlyIgnoresWritesAndTheEventCharacter",
                                                     LWRS_RECEIVE,
                                                     true,
                                                     {0x00, 0x55},
                                                     {}},
                                           EventCase{"FrameWithTheEventCharacterGivesBothBits",
                                                     LWRS_RECEIVE | LWRS_RXFLAG,
                                                     false,
                                                     std::vector<std::uint8_t>(36, 0x55),
                                                     {LWRS_RECEIVE | LWRS_RXFLAG}}),
                         [](const auto& tc) { return std::string(tc.param.name); });

TEST_F(SimBackend, AHangUpClosesThePortOnceAndCallsTheLostHandlerOnce) {
    openPort();
    std::vector<std::pair<int, std::string>> lost;
    platform::SetComLostHandler(
        [&](int port, const std::string& dev) { lost.emplace_back(port, dev); });
    device.hangUpAt = 0.5;
    const WaitResult w = waitAsTheProgramDoes([] { return false; }, 1.5);
    EXPECT_GT(w.elapsed, 1.5); // the wait still ends on its time-out
    ASSERT_EQ(lost.size(), 1u);
    EXPECT_EQ(lost[0].first, 1);
    EXPECT_EQ(lost[0].second, "sim-1");
    EXPECT_EQ(device.closes, 1);
    EXPECT_EQ(GetInQLen(1), COM_ERR_NOT_OPEN);
    EXPECT_EQ(ComWrt(1, "x", 1), COM_ERR_NOT_OPEN);
    char c;
    EXPECT_EQ(ComRd(1, &c, 1), COM_ERR_NOT_OPEN);
    // The device goes on reporting the hang-up after 0.5, so running on shows that the loss is
    // neither handled nor reported a second time.
    platform::SimRunUntil(3.0);
    EXPECT_EQ(lost.size(), 1u);
    EXPECT_EQ(device.closes, 1);
}

// The failing write returns COM_ERR_IO at once and the handler is held until the next event pass,
// so program code is not interrupted in the middle of a serial call. The bytes do not reach the
// device.
TEST_F(SimBackend, TheLostHandlerRunsAfterTheCallThatNoticedTheHangUp) {
    openPort();
    int lost = 0;
    platform::SetComLostHandler([&](int, const std::string&) { ++lost; });
    device.hangUpAt = 0.0;
    EXPECT_EQ(ComWrt(1, "x", 1), COM_ERR_IO);
    EXPECT_EQ(lost, 0);
    ProcessSystemEvents();
    EXPECT_EQ(lost, 1);
    EXPECT_TRUE(device.received.empty());
}

struct OpenCase {
    const char* name;
    int attached;   // devices attached as ports 1..n
    int openResult; // what the device's open() says
    int port;
    int parity;
    int expected;
};

// Separate from SimBackend because the number of attached devices varies by case and may be zero.
class SimBackendOpening : public ::testing::TestWithParam<OpenCase> {
  protected:
    void TearDown() override { platform::UseRealBackend(); }
};

TEST_P(SimBackendOpening, OpeningReportsTheDocumentedCode) {
    const OpenCase& c = GetParam();
    platform::UseSimulatedBackend();
    // Sized once and not grown afterwards: the back end is given the addresses of the elements,
    // which a reallocation would change.
    std::vector<ScriptedDevice> devices(static_cast<std::size_t>(c.attached));
    for (int i = 0; i < c.attached; ++i) {
        devices[static_cast<std::size_t>(i)].openResult = c.openResult;
        platform::SimAttachDevice(i + 1, &devices[static_cast<std::size_t>(i)], "sim");
    }
    EXPECT_EQ(OpenComConfig(c.port, "", 19200, c.parity, 8, 1, 4096, 4096), c.expected);
    // The devices are local, so they are detached before the vector is destroyed.
    platform::SimDetachAll();
}

// Port 1 gives COM_ERR_NO_PORTS when nothing is attached, while a number outside a list that has
// entries gives COM_ERR_INVALID_PORT. In the busy case the device's own result is passed on. For
// the unknown parity the device would open, so the error comes from the argument.
INSTANTIATE_TEST_SUITE_P(
    Codes, SimBackendOpening,
    ::testing::Values(OpenCase{"Opens", 1, 0, 1, COM_PARITY_NONE, 0},
                      OpenCase{"NoPortAtAll", 0, 0, 1, COM_PARITY_NONE, COM_ERR_NO_PORTS},
                      OpenCase{"NumberPastTheList", 1, 0, 2, COM_PARITY_NONE, COM_ERR_INVALID_PORT},
                      OpenCase{"NumberZero", 1, 0, 0, COM_PARITY_NONE, COM_ERR_INVALID_PORT},
                      OpenCase{"DeviceBusy", 1, COM_ERR_CANNOT_OPEN, 1, COM_PARITY_NONE,
                               COM_ERR_CANNOT_OPEN},
                      OpenCase{"UnknownParity", 1, 0, 1, 9, COM_ERR_PARAMETER}),
    [](const auto& tc) { return std::string(tc.param.name); });

// The time-out runs from the call and is not restarted by arriving bytes: the read ends at 1.5,
// not at 1.6, and returns the 3 bytes it got.
TEST_F(SimBackend, ComRdWaitsForMissingBytesOnlyUpToThePortTimeOut) {
    openPort();
    device.queue(0.1, {1, 2, 3});
    char buf[36];
    EXPECT_EQ(ComRd(1, buf, 36), 3);
    EXPECT_DOUBLE_EQ(Timer(), 1.5);
}

TEST_F(SimBackend, ComRdReturnsAsSoonAsTheBytesAskedForHaveArrived) {
    openPort();
    device.queue(0.3, frameBytes());
    char buf[36];
    EXPECT_EQ(ComRd(1, buf, 36), 36);
    EXPECT_DOUBLE_EQ(Timer(), 0.3);
}

// Bytes 1 to 3 are already queued when the flush comes. Bytes 4 and 5 fell due at 0.2 while Delay
// moved the clock from 0.1 to 0.25, so the flush has to discard those as well.
TEST_F(SimBackend, FlushInQDiscardsQueuedAndDueBytes) {
    openPort();
    device.queue(0.1, {1, 2, 3});
    platform::SimRunUntil(0.1);
    ASSERT_EQ(GetInQLen(1), 3);
    device.queue(0.2, {4, 5});
    Delay(0.15); // due, not yet taken in
    EXPECT_EQ(FlushInQ(1), 0);
    EXPECT_EQ(GetInQLen(1), 0);
}

TEST_F(SimBackend, CallsOnAPortThatIsNotOpenSayNotOpen) {
    char c = 0;
    EXPECT_EQ(ComWrt(1, &c, 1), COM_ERR_NOT_OPEN);
    EXPECT_EQ(ComRd(1, &c, 1), COM_ERR_NOT_OPEN);
    EXPECT_EQ(GetInQLen(1), COM_ERR_NOT_OPEN);
    EXPECT_EQ(FlushInQ(1), COM_ERR_NOT_OPEN);
    EXPECT_EQ(CloseCom(1), COM_ERR_NOT_OPEN);
    openPort();
    EXPECT_EQ(CloseCom(1), 0);
    // One close, so the CloseCom refused earlier did not reach the device.
    EXPECT_EQ(device.closes, 1);
    EXPECT_EQ(GetInQLen(1), COM_ERR_NOT_OPEN);
}

// Given out of time order on purpose. The two actions due at 0.5 run in the order they were
// registered, and the clock stands exactly on the due time during each action.
TEST_F(SimBackend, SimAtRunsActionsAtTheirVirtualTimeInTheOrderGiven) {
    std::vector<std::pair<int, double>> ran;
    platform::SimAt(0.5, [&] { ran.emplace_back(2, Timer()); });
    platform::SimAt(0.2, [&] { ran.emplace_back(1, Timer()); });
    platform::SimAt(0.5, [&] { ran.emplace_back(3, Timer()); });
    waitAsTheProgramDoes([] { return false; }, 1.0);
    ASSERT_EQ(ran.size(), 3u);
    EXPECT_EQ(ran[0], std::make_pair(1, 0.2));
    EXPECT_EQ(ran[1], std::make_pair(2, 0.5));
    EXPECT_EQ(ran[2], std::make_pair(3, 0.5));
}

TEST_F(SimBackend, SimAtActionsThatFellDueDuringADelayRunAtItsEnd) {
    bool ran = false;
    platform::SimAt(0.05, [&] { ran = true; });
    // No event call follows, so Delay itself runs the action, unlike serial callbacks, which wait
    // for the next event pass.
    Delay(0.1);
    EXPECT_TRUE(ran);
}

TEST_F(SimBackend, UseSimulatedBackendStartsAFreshWorld) {
    openPort();
    bool ran = false;
    int lost = 0;
    platform::SimAt(0.5, [&] { ran = true; });
    platform::SetComLostHandler([&](int, const std::string&) { ++lost; });
    Delay(0.1);
    platform::UseSimulatedBackend();
    EXPECT_EQ(Timer(), 0.0);
    EXPECT_TRUE(platform::ComPortList().empty());
    EXPECT_TRUE(platform::SimDelays().empty());
    EXPECT_EQ(GetInQLen(1), COM_ERR_NOT_OPEN);
    // Runs past 0.5, where the action from the old world was due. Dropping the port that was open
    // is not reported as a loss either.
    platform::SimRunUntil(1.0);
    EXPECT_FALSE(ran);
    EXPECT_EQ(lost, 0);
}

TEST_F(SimBackend, AttachedDevicesAppearInThePortListUnderTheirNames) {
    ScriptedDevice second;
    platform::SimAttachDevice(2, &second, "sim-2");
    ASSERT_EQ(platform::ComPortList().size(), 2u);
    EXPECT_EQ(platform::ComPortList()[0].device, "sim-1");
    EXPECT_EQ(platform::ComPortList()[1].device, "sim-2");
    EXPECT_TRUE(platform::SimulatedBackendActive());
    // `second` is local and has to be detached before it goes out of scope.
    platform::SimDetachAll();
    EXPECT_TRUE(platform::ComPortList().empty());
}

} // namespace

// ---- watching for a device to come back ---------------------------------------------------

namespace {

// Adds a recording tick callback to the simulated port. The ticks read the virtual clock, so their
// times can be compared exactly.
class DeviceWatch : public SimBackend {
  protected:
    struct Tick {
        double at;
        bool present;
        std::string device;
    };
    // Records every tick; `answer` decides whether the watch goes on.
    platform::ComWatchTick recorder(std::function<bool(const Tick&)> answer = nullptr) {
        // A null `found` means the device is absent at this tick. Returning true keeps the watch
        // going and false ends it; without an `answer` it goes on. The callback holds `this`, so
        // it must not be called after the fixture is gone.
        return [this, answer](const std::string* found) {
            ticks.push_back({Timer(), found != nullptr, found ? *found : std::string()});
            return answer ? answer(ticks.back()) : true;
        };
    }
    std::vector<Tick> ticks;
};

// The device is hung up from the start, so the ticks at 1 and 2 s find nothing. A working one
// takes over port 1 at 2.5, and the ticks at 3 and 4 s see it. After the stop at 4.5 no more come,
// although the clock runs on to 10.
TEST_F(DeviceWatch, TicksOncePerIntervalAndSeesTheDeviceOnlyWhileItIsThere) {
    device.hangUpAt = 0.0;
    platform::WatchComDevice(1, 1.0, recorder());
    EXPECT_TRUE(platform::WatchingComDevice());
    platform::SimRunUntil(2.5);
    ScriptedDevice back;
    platform::SimAttachDevice(1, &back, "sim-1");
    platform::SimRunUntil(4.5);
    platform::StopWatchingComDevice();
    platform::SimRunUntil(10.0);
    ASSERT_EQ(ticks.size(), 4u);
    for (std::size_t i = 0; i < ticks.size(); ++i) {
        EXPECT_DOUBLE_EQ(ticks[i].at, 1.0 + static_cast<double>(i)) << i;
        EXPECT_EQ(ticks[i].present, i >= 2) << i;
    }
    EXPECT_EQ(ticks[3].device, "sim-1");
    EXPECT_FALSE(platform::WatchingComDevice());
    platform::SimDetachAll();
}

TEST_F(DeviceWatch, EndsWhenItsTickSaysSo) {
    // The device is present at the first tick, so the answer is false and the watch ends at 0.5 s.
    platform::WatchComDevice(1, 0.5, recorder([](const Tick& t) { return !t.present; }));
    platform::SimRunUntil(5.0);
    ASSERT_EQ(ticks.size(), 1u);
    EXPECT_TRUE(ticks[0].present);
    EXPECT_FALSE(platform::WatchingComDevice());
}

TEST_F(DeviceWatch, ANewWatchReplacesTheOldOne) {
    std::vector<Tick> old;
    platform::WatchComDevice(1, 1.0, [&old](const std::string*) {
        old.push_back({Timer(), true, {}});
        return true;
    });
    platform::WatchComDevice(1, 1.0, recorder());
    platform::SimRunUntil(3.5);
    EXPECT_TRUE(old.empty());
    EXPECT_EQ(ticks.size(), 3u);
    platform::StopWatchingComDevice();
}

TEST_F(DeviceWatch, WaitsWhileACallbackWaitsAndTicksOnceTheToolIsAtRestAgain) {
    platform::WatchComDevice(1, 1.0, recorder());
    // A callback's wait from 0.5 s to 3.7 s, as a long exchange would make.
    platform::SimAt(0.5, [] {
        while (Timer() < 3.7) ProcessSystemEventsUntil(3.7);
    });
    platform::SimRunUntil(5.5);
    platform::StopWatchingComDevice();
    // Stops here when empty, since front() below needs an element. Ticks delivered late would show
    // up at 3.7, and an interval restarted after the wait at 4.7.
    ASSERT_FALSE(ticks.empty());
    for (const Tick& t : ticks) EXPECT_FALSE(t.at > 0.5 && t.at < 3.7) << t.at;
    // The ticks that fell inside the wait kept their rhythm: the first after it is at 4 s.
    EXPECT_DOUBLE_EQ(ticks.front().at, 4.0);
}

TEST_F(DeviceWatch, WaitsWhileAModalPopupIsOpen) {
    QDialog popup;
    // Set before show(), because Qt ignores a change of modality on a visible window. show() does
    // not block as exec() would, so the test can go on driving the clock.
    popup.setWindowModality(Qt::ApplicationModal);
    popup.show();
    platform::WatchComDevice(1, 1.0, recorder());
    platform::SimRunUntil(2.5);
    EXPECT_TRUE(ticks.empty());
    popup.hide();
    platform::SimRunUntil(3.5);
    platform::StopWatchingComDevice();
    // The ticks due at 1 and 2 s were dropped, not saved up: after the popup is hidden at 2.5 just
    // the regular one at 3 s comes.
    ASSERT_EQ(ticks.size(), 1u);
    EXPECT_DOUBLE_EQ(ticks.front().at, 3.0);
}

} // namespace
