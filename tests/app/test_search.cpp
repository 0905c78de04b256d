// The Search button: the echo check on every listed port in turn, one port open at a time,
// and the connect sequence on the first good echo; Cancel and a search without a sensor
// leave the port in use as it was. On the simulated back end and clock.
#include "logic_fixture.h"

#include <QApplication>
#include <algorithm>
#include <functional>

#include "KORVANTScopeV301/reconnect.h"
#include "KORVANTScopeV301/search.h"
#include "com232/frames.h"
#include "com232/link.h"
#include "com232/rs232.h"
#include "panel_ids.h"
#include "platform/timing.h"
#include "platform/ui_lists.h"
#include "platform/ui_popups.h"
#include "sim/faults.h"

using Commands = std::vector<int>;

namespace {

// Devices that count how many of them are open at once.
struct OpenTally {
    int open = 0;
    int most = 0;
};

class TalliedDevice : public sim::ModelDevice {
  public:
    explicit TalliedDevice(OpenTally& tally) : tally_(tally) {}
    int open() override {
        const int rc = ModelDevice::open();
        if (rc == 0 && !counted_) {
            counted_ = true;
            tally_.most = std::max(tally_.most, ++tally_.open);
        }
        return rc;
    }
    void close() override {
        if (counted_) --tally_.open;
        counted_ = false;
        ModelDevice::close();
    }

  private:
    OpenTally& tally_;
    bool counted_ = false;
};

sim::Fault always(sim::FaultKind kind, int command = -1) {
    sim::Fault f = sim::Fault::make(kind);
    f.always = true;
    if (command >= 0) f.command = static_cast<std::uint16_t>(command);
    return f;
}

constexpr const char* kSearching = "Searching for the sensor ...";
constexpr const char* kTimeout = "Timeout-RS-232...";

} // namespace

class Search : public ToolOnSimulatedSensor {
  protected:
    Search() { attachSensor = false; }

    // Port n of the list, in the order of the calls.
    TalliedDevice& port(const std::string& name) {
        ports.push_back(std::make_unique<TalliedDevice>(tally));
        platform::SimAttachDevice(static_cast<int>(ports.size()), ports.back().get(), name);
        return *ports.back();
    }
    TalliedDevice& dead(const std::string& name) {
        TalliedDevice& d = port(name);
        d.model().addFault(always(sim::FaultKind::Silence));
        return d;
    }
    TalliedDevice& busy(const std::string& name) {
        TalliedDevice& d = port(name);
        d.setOpenResult(-7);
        return d;
    }
    TalliedDevice& sensorNamed(const std::string& name, const std::string& firmware) {
        TalliedDevice& d = port(name);
        sim::SensorProfile p = d.model().profile();
        p.firmwareText = firmware;
        d.model().setProfile(p);
        return d;
    }

    static void press(int control) { platform::fireCtrlEvent(pHandle, control, EVENT_COMMIT); }
    static void choosePort(int n) {
        SetCtrlVal(pHandle, PANEL_DropDCom, n);
        press(PANEL_DropDCom);
    }
    static int selected() {
        int v = 0;
        GetCtrlVal(pHandle, PANEL_DropDCom, &v);
        return v;
    }
    static std::string tooltip(int n) {
        char tip[256] = {};
        GetListItemTooltip(pHandle, PANEL_DropDCom, n - 1, tip, sizeof tip);
        return tip;
    }
    static Commands commands(const sim::ModelDevice& d) {
        Commands out;
        for (const auto& r : d.model().log())
            if (r.direction == sim::Direction::Request) out.push_back(r.command);
        return out;
    }
    static std::vector<double> requestTimes(const sim::ModelDevice& d) {
        std::vector<double> out;
        for (const auto& r : d.model().log())
            if (r.direction == sim::Direction::Request) out.push_back(r.time);
        return out;
    }
    void clearLogs() {
        for (auto& p : ports) p->model().clearLog();
    }
    // Index in the texts shown since the mark, or -1.
    long shownAt(const std::string& text) const {
        const auto texts = statusTexts();
        const auto it = std::find(texts.begin(), texts.end(), text);
        return it == texts.end() ? -1 : it - texts.begin();
    }

    OpenTally tally;
    std::vector<std::unique_ptr<TalliedDevice>> ports;
};

TEST_F(Search, FindsTheSensorBehindDeadBusyAndGarbledPortsAndConnectsToIt) {
    TalliedDevice& dead1 = dead("dead-1");
    TalliedDevice& inUse = busy("in-use");
    TalliedDevice& garbled = port("garbled");
    sim::Fault wrongSync = always(sim::FaultKind::WrongSync, CMD_ECHO);
    wrongSync.value = 0x00AB;
    garbled.model().addFault(wrongSync);
    TalliedDevice& sensor4 = sensorNamed("sensor", "the sensor on port 4");
    startUp();
    ASSERT_EQ(status(), kTimeout); // port 1 at start-up
    clearLogs();
    markStatus();

    press(PANEL_BTNSearch);

    EXPECT_EQ(com, 4);
    EXPECT_EQ(selected(), 4);
    EXPECT_EQ(status(), "the sensor on port 4");
    EXPECT_TRUE(Link().isOpen());
    EXPECT_EQ(Link().port(), 4);
    // The search said what it did, then the connect sequence spoke for itself.
    const long searching = shownAt(kSearching), found = shownAt("Sensor found on sensor");
    EXPECT_GE(searching, 0);
    EXPECT_GT(found, searching);
    EXPECT_GT(shownAt("Echo Check - Line Ok!"), found);
    // One echo check a port, in turn; the busy one was never written to.
    EXPECT_EQ(commands(dead1), Commands{CMD_ECHO});
    EXPECT_EQ(commands(inUse), Commands{});
    EXPECT_EQ(commands(garbled), Commands{CMD_ECHO});
    EXPECT_EQ(commands(sensor4),
              (Commands{CMD_ECHO, CMD_ECHO, CMD_HARDWARE, CMD_READRAM, CMD_READRAM, CMD_VERSION}));
    // The silent port got the whole time-out before the next port was tried.
    const double gap = requestTimes(garbled).front() - requestTimes(dead1).front();
    EXPECT_GT(gap, TIMEOUT);
    EXPECT_LT(gap, TIMEOUT + 0.05);
    // The probe is the echo check of the connect sequence, byte for byte.
    const auto& log = sensor4.model().log();
    std::vector<std::vector<std::uint8_t>> echoes;
    for (const auto& r : log)
        if (r.direction == sim::Direction::Request && r.command == CMD_ECHO)
            echoes.push_back(r.bytes);
    ASSERT_EQ(echoes.size(), 2u);
    EXPECT_EQ(echoes[0], echoes[1]);
    // Never two ports open at once; the popup is gone.
    EXPECT_EQ(tally.most, 1);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    // Each probed port says on its selector item how it went.
    EXPECT_EQ(tooltip(1), "Search: no answer to the echo check");
    EXPECT_EQ(tooltip(2), "Search: Cannot open port (in use, or no permission)");
    EXPECT_EQ(tooltip(3), "Search: answered, but not with a good echo");
    EXPECT_EQ(tooltip(4), "Search: the sensor answered the echo check");
}

TEST_F(Search, AProbedPortThatGoesAwayIsSkippedWithoutALostPortReportOrWatch) {
    TalliedDevice& first = sensorNamed("first", "first sensor");
    TalliedDevice& second = sensorNamed("second", "second sensor");
    startUp();
    ASSERT_EQ(status(), "first sensor");
    first.model().addFault(sim::Fault::make(sim::FaultKind::HangUp));
    markStatus();
    press(PANEL_BTNSearch);
    EXPECT_EQ(com, 2);
    EXPECT_EQ(status(), "second sensor");
    EXPECT_EQ(tooltip(1), "Search: the port went away during the echo check");
    for (const auto& t : statusTexts()) EXPECT_EQ(t.find("lost"), std::string::npos) << t;
    EXPECT_FALSE(ReconnectWatching());
    EXPECT_EQ(commands(second).front(), CMD_ECHO);
}

TEST_F(Search, WithoutAnySensorItSaysSoAndTheFirstPortIsOpenAgainAsItWas) {
    TalliedDevice& dead1 = dead("dead-1");
    busy("in-use");
    startUp();
    markStatus();
    press(PANEL_BTNSearch);
    EXPECT_EQ(status(), "No sensor answered the echo check on the 2 listed ports");
    EXPECT_EQ(com, 1);
    EXPECT_EQ(selected(), 1);
    EXPECT_TRUE(dead1.isOpen());
    EXPECT_EQ(Link().port(), 1);
    EXPECT_EQ(tooltip(1), "Search: no answer to the echo check");
    EXPECT_EQ(tooltip(2), "Search: Cannot open port (in use, or no permission)");
    EXPECT_EQ(tally.most, 1);
}

TEST_F(Search, AnEmptyPortListIsReportedAsAtStartUp) {
    startUp();
    press(PANEL_BTNSearch);
    EXPECT_EQ(status(), "No serial port found");
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// Cancel at three moments: an answer queued before the popup opens, and a press during the
// first and the second port's echo check. The port in use (the sensor on port 3) is open
// again as it was, without a new connect sequence; nothing after the cancel is probed.
struct CancelCase {
    const char* name;
    double after; // seconds after the press; < 0: queued before it
    std::size_t dead1Echoes;
    std::size_t dead2Echoes;
};

class SearchCancel : public Search, public testing::WithParamInterface<CancelCase> {};

TEST_P(SearchCancel, LeavesThePortInUseOpenAndTheSelectorAsTheyWere) {
    const CancelCase& c = GetParam();
    TalliedDevice& dead1 = dead("dead-1");
    TalliedDevice& dead2 = dead("dead-2");
    TalliedDevice& sensor3 = sensorNamed("sensor", "the sensor on port 3");
    startUp();
    choosePort(3);
    ASSERT_EQ(status(), "the sensor on port 3");
    SetListItemTooltip(pHandle, PANEL_DropDCom, 0, "an earlier tooltip");
    clearLogs();
    markStatus();

    const double t0 = Timer();
    if (c.after < 0)
        platform::queuePopupAnswer(false);
    else
        platform::SimAt(t0 + c.after, [] { EXPECT_TRUE(platform::answerOpenPopup(false)); });
    press(PANEL_BTNSearch);

    // The probe under way ended with the press.
    EXPECT_LT(Timer() - t0, std::max(c.after, 0.0) + 0.01);
    EXPECT_EQ(commands(dead1).size(), c.dead1Echoes);
    EXPECT_EQ(commands(dead2).size(), c.dead2Echoes);
    EXPECT_EQ(commands(sensor3), Commands{});
    EXPECT_EQ(com, 3);
    EXPECT_EQ(selected(), 3);
    EXPECT_TRUE(sensor3.isOpen());
    EXPECT_EQ(tally.most, 1);
    EXPECT_EQ(status(), "the sensor on port 3");
    EXPECT_EQ(statusTexts().front(), kSearching);
    EXPECT_EQ(tooltip(1), "an earlier tooltip");
    EXPECT_EQ(tooltip(2), "");
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    // The line works as before.
    EXPECT_EQ(CheckComLine(com), 1);
    EXPECT_EQ(commands(sensor3), Commands{CMD_ECHO});
}

INSTANTIATE_TEST_SUITE_P(Moments, SearchCancel,
                         testing::Values(CancelCase{"QueuedBeforeThePress", -1, 0, 0},
                                         CancelCase{"DuringTheFirstPort", 0.4, 1, 0},
                                         CancelCase{"DuringTheSecondPort", 1.9, 1, 1}),
                         [](const auto& tc) { return std::string(tc.param.name); });

TEST_F(Search, ARunningLoopIsStoppedFirstAndNotStartedAgain) {
    TalliedDevice& sensor1 = sensorNamed("sensor", "the sensor");
    startUp();
    sensor1.model().clearLog();
    platform::SimAt(Timer() + 0.3, [] { press(PANEL_BTNSearch); });
    platform::SimAt(60.0, [] {
        ADD_FAILURE() << "the run loop was still running";
        stop_flag = 1;
    });
    press(PANEL_BTNRun); // returns when the loop has ended
    EXPECT_EQ(stop_flag, 1);
    EXPECT_EQ(status(), "the sensor");
    const Commands seen = commands(sensor1);
    const auto firstEcho = std::find(seen.begin(), seen.end(), CMD_ECHO);
    ASSERT_NE(firstEcho, seen.end());
    ASSERT_NE(firstEcho, seen.begin());
    // Live requests up to the search, the probe and the connect sequence after it.
    EXPECT_TRUE(std::all_of(seen.begin(), firstEcho, [](int c) { return c == CMD_GETRAW; }));
    EXPECT_EQ(Commands(firstEcho, seen.end()),
              (Commands{CMD_ECHO, CMD_ECHO, CMD_HARDWARE, CMD_READRAM, CMD_READRAM, CMD_VERSION}));
    EXPECT_EQ(dimmed(pHandle, PANEL_BTNRun), 0);
}
