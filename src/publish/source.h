// Where a publisher's sensor comes from: its identity once it answers, its live frames, and
// the loss of it. The source reconnects on its own (back-off 1 s doubling to 30 s, and at
// once when a device that was gone is there again).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace publish {

struct SensorIdentity {
    std::string port;
    std::string firmware;
    std::string hardwareJson; // the hardware description as a JSON object
    std::string paramHash;    // of the parameter sets in RAM
};

struct LiveFrame {
    std::vector<std::pair<std::string, std::string>> fields; // as korvant-ctl watch --json
    std::int64_t tMs = 0;                                    // when the reply was in (UTC, ms)
    double value = 0, setpoint = 0, tolerance = 0;
};

class SensorSource {
  public:
    struct Callbacks {
        std::function<void(const SensorIdentity&)> online;
        std::function<void(const LiveFrame&)> frame;
        // kind: "port-lost" or "timeout"; the reason is the link's text.
        std::function<void(const std::string& kind, const std::string& reason)> lost;
        std::function<void(const std::string& text)> log;
    };
    virtual ~SensorSource() = default;
    virtual void start() = 0;
    virtual void stop() = 0;
};

// The sensor on port `port` of the platform's port list (its device `device`), on a sensor
// object of its own: the connect sequence, then one live request after the other.
std::unique_ptr<SensorSource> MakeSensorSource(int port, const std::string& device,
                                               SensorSource::Callbacks callbacks);
// Serves every started sensor source once: takes the replies that are in, sends the next
// requests, tries to connect those that are due. Returns when it is next due (Timer()); in
// between the caller waits for events (ProcessSystemEventsUntil).
double ServeSensors();

// The reconnect back-off: 1 s, doubling, at most 30 s.
class Backoff {
  public:
    double next() {
        const double d = delay_;
        delay_ = delay_ * 2 > 30 ? 30 : delay_ * 2;
        return d;
    }
    void reset() { delay_ = 1; }

  private:
    double delay_ = 1;
};

} // namespace publish
