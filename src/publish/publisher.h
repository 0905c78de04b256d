// The publisher: per sensor a source, a spool and an MQTT connection with its own last
// will; values and events go through the spool, status, meta and stats are retained.
#pragma once

#include <QTimer>

#include <deque>
#include <functional>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "publish/mqtt_link.h"
#include "publish/options.h"
#include "publish/source.h"
#include "publish/spool.h"
#include "publish/stats.h"

namespace publish {

class SensorPublisher {
  public:
    SensorPublisher(const Options& options, const SensorEntry& entry, const std::string& password,
                    std::function<void(const std::string&)> log);
    ~SensorPublisher();
    SensorPublisher(const SensorPublisher&) = delete;
    SensorPublisher& operator=(const SensorPublisher&) = delete;

    bool openSpool(std::string& error);
    // Starts the connection and the source (made by `makeSource` with this sensor's
    // callbacks).
    void
    start(const std::function<std::unique_ptr<SensorSource>(SensorSource::Callbacks)>& makeSource);
    // Stops the source and publishes the offline status; true once the broker has taken
    // it and every value in flight (or there is no broker).
    void beginStop();
    bool stopDone() const;
    void finishStop();

    void statsTick();
    void syncTick();

    const std::string& id() const { return entry_.id; }

    // What a caller outside feeds in directly (the desktop tool).
    void onOnline(const SensorIdentity& identity);
    void onFrame(const LiveFrame& frame);
    void onLost(const std::string& kind, const std::string& reason);

  private:
    struct InFlight {
        int mid;
        std::uint64_t end;
        bool done;
    };

    std::string topic(const std::string& leaf) const;
    void event(const std::string& kind, const std::string& fieldsJson);
    void queue(char kind, std::uint64_t seq, const std::string& payload);
    void pump();
    void retained(const std::string& leaf, const std::string& payload);
    void onConnected();
    void onDisconnected(const std::string& why, double retryIn);
    void onPublished(int mid);

    const Options& o_;
    SensorEntry entry_;
    std::function<void(const std::string&)> log_;
    Spool spool_;
    std::unique_ptr<MqttLink> link_;
    std::unique_ptr<SensorSource> source_;
    StatsWindow stats_;
    std::deque<InFlight> inflight_;
    std::set<int> retainedInFlight_;
    std::uint64_t seq_ = 0;
    std::string status_, meta_, metaSent_, lastStats_, lastLost_;
    // The band meta was last built with; meta is rebuilt only when it or the sensor changes.
    double metaSetpoint_ = 0, metaTolerance_ = 0;
    bool metaStale_ = true;
    bool everConnected_ = false;
    bool everOnline_ = false;
    bool sensorOnline_ = false;
    int inTolerance_ = -1; // unknown
    bool stopping_ = false;
    std::string lastBrokerError_;
    std::int64_t onlineSince_ = 0;
};

// Runs `korvant-ctl publish ARGS` until SIGTERM/SIGINT. Returns the exit code.
int RunPublish(const std::vector<std::string>& args);

} // namespace publish
