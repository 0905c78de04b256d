// One MQTT connection on libmosquitto, driven by a network thread of its own; what the
// thread learns reaches the owner's event loop as queued calls.
//
// Every attempt to connect uses a fresh client of the library and ends with it: the
// library's own reconnect is not used, as Debian's 2.0.11 can hang in loop_stop() while it
// reconnects, does not reconnect after a disconnect followed by connect_async, and would
// resend messages the owner sends again itself. The owner keeps every message until the
// broker has taken it (see Spool).
#pragma once

#include <QObject>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

namespace publish {

struct MqttSettings {
    std::string host;
    int port = 1883;
    bool tls = false;
    std::string cafile, cert, key;
    std::string username, password;
    std::string clientId;
    std::string willTopic, willPayload; // retained, QoS 1
    int keepalive = 10;                 // seconds
};

class MqttLink {
  public:
    struct Callbacks {
        std::function<void()> connected;
        // The connection ended or an attempt failed; `why` says what happened. A retry
        // follows after the back-off.
        std::function<void(const std::string& why, double retryIn)> disconnected;
        std::function<void(int mid)> published; // QoS 1: taken by the broker; QoS 0: sent
    };

    MqttLink(const MqttSettings& settings, Callbacks callbacks);
    ~MqttLink();
    MqttLink(const MqttLink&) = delete;
    MqttLink& operator=(const MqttLink&) = delete;

    // The first attempt, at once.
    void start();
    bool connected() const { return connected_; }
    // Queues a message; true with the message id, false when there is no connection.
    bool publish(const std::string& topic, const std::string& payload, int qos, bool retain,
                 int& mid);
    // Says goodbye to the broker (no last will) and ends the thread; no retry follows.
    void stop();

    static constexpr double kFirstBackoff = 1.0;
    static constexpr double kMaxBackoff = 30.0;

  private:
    struct Attempt;
    void attempt();
    void ended(std::uint64_t generation, const std::string& why);
    void teardown();

    MqttSettings settings_;
    Callbacks callbacks_;
    std::unique_ptr<QObject> context_; // queued calls die with it
    QTimer retry_;
    std::shared_ptr<Attempt> current_;
    std::uint64_t generation_ = 0;
    double backoff_ = kFirstBackoff;
    bool connected_ = false;
    bool stopped_ = false;
};

} // namespace publish
