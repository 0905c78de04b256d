// A real mosquitto broker on 127.0.0.1 and a subscriber for the publisher's tests.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "process.h"

struct mosquitto;

namespace mqtttest {

int FreePort();

struct TlsFiles {
    std::string ca, cert, key; // the broker's (cert, key) or a client's CA
};

class Broker {
  public:
    // `dir` holds its configuration, log and persistence. Extra lines go into its
    // configuration (TLS, passwords).
    Broker(const std::string& dir, const std::vector<std::string>& extra = {});
    ~Broker();
    // Starts it and waits until it accepts connections; false with error() set.
    bool start();
    void stop(); // SIGTERM (it saves its persistence), then waits
    int port() const { return port_; }
    std::string log() const;
    const std::string& error() const { return error_; }

  private:
    std::string dir_;
    std::vector<std::string> extra_;
    int port_;
    testproc::Child child_;
    std::string error_;
};

struct Message {
    std::string topic;
    std::string payload;
    bool retained = false;
};

class Subscriber {
  public:
    struct Settings {
        int port = 0;
        std::string id = "test-subscriber";
        std::string topic = "korvant/#";
        std::string ca, username, password;
    };
    explicit Subscriber(const Settings& s);
    ~Subscriber();
    bool connected() const;
    std::vector<Message> messages() const;
    // Waits until pred(messages) holds, at most `seconds`.
    bool waitFor(const std::function<bool(const std::vector<Message>&)>& pred, double seconds);

    // For the library's callbacks.
    void onMessage(Message m);
    void onConnect(int rc);

  private:
    Settings s_;
    struct ::mosquitto* m_ = nullptr;
    mutable std::mutex mutex_;
    std::vector<Message> messages_;
    bool connected_ = false;
};

// A field of a flat JSON object, as its text ("12", "\"x\"", "true"); empty when absent.
std::string Field(const std::string& json, const std::string& key);
// The messages of one topic's last level ("value") for one sensor.
std::vector<Message> Of(const std::vector<Message>& all, const std::string& sensorTopic,
                        const std::string& leaf);
// The seqs of the values in arrival order.
std::vector<long> Seqs(const std::vector<Message>& values);
// True when every seq from the first to the last arrived, the first arrival of each in
// order; a seq may come again (QoS 1 after a lost acknowledgement) only after itself.
// `why` tells what is wrong.
bool Complete(const std::vector<long>& seqs, std::string& why);

// Runs a shell command; true on exit code 0.
bool Shell(const std::string& command);
// A CA, a server certificate for 127.0.0.1 signed by it; files under dir/NAME-*.
TlsFiles MakeCertificates(const std::string& dir, const std::string& name);

} // namespace mqtttest
