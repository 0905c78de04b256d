// The simulated back end: ports are VirtualDevice objects, time is the virtual clock, and
// every wait advances the clock to the next thing that can happen.
#pragma once

#include "core_backend.h"
#include "core_notify.h"
#include "sim_clock.h"

#include <QAbstractEventDispatcher>
#include <QObject>
#include <QPointer>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>

namespace platform::core {

class SimBackend final : public Backend {
  public:
    SimBackend();
    ~SimBackend() override;

    bool simulated() const override { return true; }
    double now() const override { return clock_.now(); }
    int delay(double seconds) override;

    int open(int port, const std::string& device, const PortSettings& settings) override;
    int close(int port) override;
    int setTimeout(int port, double seconds) override;
    int setCtsMode(int port, int mode) override;
    int write(int port, const char* buffer, int count) override;
    int read(int port, char* buffer, int count) override;
    int inQueueLength(int port) override;
    int flushIn(int port) override;
    int flushOut(int port) override;
    int installCallback(int port, int mask, int notifyCount, int eventCharacter,
                        ComCallbackPtr callback, void* data) override;
    int setWatch(int port, bool on) override;

    void processPending() override;
    void processUntil(double deadline) override;
    void runUntil(double time) override;
    void at(double time, std::function<void()> action) override;
    void beforeLoop() override { hookIdle(); }

    const std::vector<SimDelayRecord>& delays() const override { return clock_.delays(); }
    void attach(int port, VirtualDevice* device) override;
    void detachAll() override;
    bool devicePresent(int port) override;

  private:
    // Port slots live as long as the back end: a callback may close its own port.
    struct Port {
        VirtualDevice* device = nullptr;
        bool open = false;
        double timeout = kDefaultComTimeout;
        std::deque<std::uint8_t> input;
        ComNotify notify;
        bool watched = true;
    };

    Port* openPort(int port);
    Port& slot(int port);
    bool pull(Port& p);
    void closeQuietly(Port& p);
    void lose(int port, Port& p);
    int takeInput(Port& p, char* buffer, int count);
    // One round of work at the current virtual time; true when anything happened.
    bool deliverDue();
    // The next virtual time at which something is due; now() when work is pending.
    double nextEventTime() const;
    // Dispatches what is pending; when nothing was, moves the clock to the next event but
    // not past `limit`. True when anything happened.
    bool pass(double limit);
    void hookIdle();
    void idleStep();

    SimClock clock_;
    std::map<int, std::unique_ptr<Port>> ports_;
    std::deque<std::function<void()>> soon_; // after the current event
    // Receiver of the idle hook; destroyed first so no queued step outlives the back end.
    std::unique_ptr<QObject> pump_;
    QPointer<QAbstractEventDispatcher> hooked_;
    bool stepPosted_ = false;
};

} // namespace platform::core
