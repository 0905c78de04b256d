/*
 * Carries sensor readings to an MQTT broker and keeps them on disk while the broker is away. A
 * frame from the source becomes a numbered record in the spool; pump() sends records from there,
 * and onPublished() acknowledges them to the spool once the link reports them done. Status, meta
 * and stats bypass the spool as retained messages, and onConnected() sends them again from stored
 * copies. RunPublish() opens the spools, starts the publishers and serves them on one event loop,
 * so openSpool() comes before start(), and beginStop(), stopDone() and finishStop() end a run in
 * that order.
 */
#include "publish/publisher.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "korvant_version.h"
#include "platform/events.h"
#include "platform/runtime.h"
#include "platform/timing.h"
#include "publish/payload.h"
#include "sim/pty_server.h"

namespace publish {
namespace {
// Bounds what is sent twice after a broken connection: at most 64 spooled messages are
// unacknowledged at a time.
constexpr std::size_t kWindow = 64; // messages on the way per connection
} // namespace

// The options are held by reference and must outlive the publisher. The will is set here because
// MQTT hands it over with the connect request; it uses the status topic, so a publisher that
// vanishes is reported where its status is read.
SensorPublisher::SensorPublisher(const Options& options, const SensorEntry& entry,
                                 const std::string& password,
                                 std::function<void(const std::string&)> log)
    : o_(options), entry_(entry), log_(std::move(log)) {
    status_ = OfflineStatus("starting");
    MqttSettings s;
    s.host = o_.host;
    s.port = o_.port;
    s.tls = o_.tls;
    s.cafile = o_.cafile;
    s.cert = o_.cert;
    s.key = o_.key;
    s.username = o_.username;
    s.password = password;
    s.clientId = ClientId(o_.prefix, o_.site, o_.line, entry_.id);
    s.willTopic = topic("status");
    s.willPayload = OfflineStatus("publisher gone");
    MqttLink::Callbacks cb;
    cb.connected = [this] { onConnected(); };
    cb.disconnected = [this](const std::string& why, double in) { onDisconnected(why, in); };
    cb.published = [this](int mid) { onPublished(mid); };
    link_ = std::make_unique<MqttLink>(s, cb);
}

// The callbacks of both objects hold `this`. Members declared after them, such as inflight_, would
// be destroyed first if this were left to the default order, so source and link go by hand, the
// source first because its callbacks use the link.
SensorPublisher::~SensorPublisher() {
    source_.reset();
    link_.reset();
}

std::string SensorPublisher::topic(const std::string& leaf) const {
    return Topic(o_.prefix, o_.site, o_.line, entry_.id, leaf);
}

bool SensorPublisher::openSpool(std::string& error) {
    if (!spool_.open(o_.spoolDir, entry_.id, o_.spoolMaxBytes, error)) return false;
    // The seq goes on from the last run's, so a consumer tells a value sent again (after a
    // crash) from a new one.
    seq_ = spool_.lastSeq();
    return true;
}

void SensorPublisher::start(
    const std::function<std::unique_ptr<SensorSource>(SensorSource::Callbacks)>& makeSource) {
    link_->start();
    // Without a factory just the connection runs, and the caller feeds onOnline(), onFrame() and
    // onLost() itself.
    if (!makeSource) return;
    SensorSource::Callbacks cb;
    cb.online = [this](const SensorIdentity& i) { onOnline(i); };
    cb.frame = [this](const LiveFrame& f) { onFrame(f); };
    cb.lost = [this](const std::string& k, const std::string& r) { onLost(k, r); };
    cb.log = log_;
    source_ = makeSource(cb);
    source_->start();
}

// Sends with QoS 1 and the retain flag. The id is remembered so that onPublished() does not take
// it for a spooled record and stopDone() can wait for it. A message the link refuses is not
// queued; callers keep the text in a member, from which onConnected() works.
void SensorPublisher::retained(const std::string& leaf, const std::string& payload) {
    int mid = 0;
    if (link_->publish(topic(leaf), payload, 1, true, mid)) retainedInFlight_.insert(mid);
}

// The record goes to disk before it can be sent, so values and events share one order. If the
// append fails the message is logged as an error and not sent, but older records still get their
// turn.
void SensorPublisher::queue(char kind, std::uint64_t seq, const std::string& payload) {
    std::string error;
    if (!spool_.append(kind, seq, payload, error)) log_("spool: " + error);
    pump();
}

// `fieldsJson` holds bare members without braces. The closing brace is cut off and put back behind
// them: `{"kind": "x"}` with `"seq": 7` becomes `{"kind": "x", "seq": 7}`. Events carry seq 0 in
// the spool, as the numbering belongs to values.
void SensorPublisher::event(const std::string& kind, const std::string& fieldsJson) {
    std::string payload = JsonObject().str("t", IsoTime(NowMs())).str("kind", kind).text();
    if (!fieldsJson.empty())
        payload = payload.substr(0, payload.size() - 1) + ", " + fieldsJson + "}";
    queue('e', 0, payload);
}

// Fills the window from the spool's read position. It is called after an append, an
// acknowledgement and a connect, the three moments when there may be something new to send or room
// to send it.
void SensorPublisher::pump() {
    while (link_->connected() && inflight_.size() < kWindow) {
        Spool::Record r;
        if (!spool_.next(r)) break;
        int mid = 0;
        const int qos = r.kind == 'v' ? o_.qos : 1;
        if (!link_->publish(topic(r.kind == 'v' ? "value" : "event"), r.payload, qos, false, mid))
            break; // the end of the connection is on its way; it rewinds the spool
        inflight_.push_back({mid, r.end, false});
    }
}

// Acknowledgements may come out of order, but the spool keeps one position, so it moves over a
// finished run at the front. With ids 1, 2, 3 in flight, an answer for 2 just marks it; the answer
// for 1 then removes both and acknowledges two records up to the end of 2.
void SensorPublisher::onPublished(int mid) {
    if (retainedInFlight_.erase(mid) > 0) return;
    for (InFlight& f : inflight_)
        if (f.mid == mid) f.done = true;
    std::uint64_t n = 0, end = 0;
    while (!inflight_.empty() && inflight_.front().done) {
        end = inflight_.front().end;
        inflight_.pop_front();
        ++n;
    }
    if (n > 0) spool_.ack(end, n);
    pump();
}

void SensorPublisher::onConnected() {
    // A first connect without trouble is not logged; one after an error or an earlier connection
    // is.
    if (!lastBrokerError_.empty() || everConnected_)
        log_("broker " + o_.host + ":" + std::to_string(o_.port) + " connected");
    lastBrokerError_.clear();
    retained("status", status_);
    if (!meta_.empty()) retained("meta", meta_);
    if (!lastStats_.empty()) retained("stats", lastStats_);
    // After an absence (or a previous run's spool), an event after the spooled messages says
    // how many came from the spool.
    const std::uint64_t spooled = spool_.pending();
    // The count is taken before this event is queued, so the event does not count itself.
    if (everConnected_ || spooled > 0)
        event("broker-back", "\"delivered\": " + std::to_string(spooled));
    everConnected_ = true;
    pump();
}

// What was in flight has no known outcome, so it is forgotten and the spool goes back to the last
// acknowledged record. Those messages are sent again under their old seq. Clearing and rewinding
// belong together: old entries would otherwise acknowledge records that are being resent.
void SensorPublisher::onDisconnected(const std::string& why, double retryIn) {
    inflight_.clear();
    retainedInFlight_.clear();
    spool_.rewind();
    // Repeated attempts that fail for the same reason are logged once.
    if (why != lastBrokerError_)
        log_("broker " + o_.host + ":" + std::to_string(o_.port) + ": " + why +
             " (trying again in " + JsonNumber(retryIn) + " s, then less often, up to every 30 s)");
    lastBrokerError_ = why;
}

void SensorPublisher::onOnline(const SensorIdentity& identity) {
    if (stopping_) return; // a connect sequence that ends after the stop
    sensorOnline_ = true;
    onlineSince_ = NowMs();
    status_ = JsonObject()
                  .boolean("online", true)
                  .str("port", identity.port)
                  .str("firmware", identity.firmware)
                  .raw("hardware", identity.hardwareJson.empty() ? "{}" : identity.hardwareJson)
                  .str("since", IsoTime(onlineSince_))
                  .text();
    meta_ = JsonObject()
                .str("sensor", entry_.id)
                .raw("hardware", identity.hardwareJson.empty() ? "{}" : identity.hardwareJson)
                .str("firmware", identity.firmware)
                .raw("units", "{\"Mvalue\": \"sensor units\", \"umValue\": \"um\"}")
                .str("paramHash", identity.paramHash)
                .str("program", std::string("korvant-ctl ") + korvant::kVersion)
                .text();
    // Marks the band as outdated, so the next frame completes meta with setpoint and tolerance
    // even if neither number changed.
    metaStale_ = true;
    retained("status", status_);
    if (everOnline_) event("port-back", "\"port\": " + JsonString(identity.port));
    everOnline_ = true;
    // With the state unknown, the first frame after a reconnect sets the side of the band without
    // raising an event.
    inTolerance_ = -1;
    log_("sensor on " + identity.port + " online");
}

void SensorPublisher::onFrame(const LiveFrame& frame) {
    if (stopping_) return;
    // The setpoint and tolerance come with the frames; meta follows them. Built only when
    // they change, not at every frame.
    const auto same = [](double a, double b) { return a == b || (a != a && b != b); };
    if (!meta_.empty() && (metaStale_ || !same(frame.setpoint, metaSetpoint_) ||
                           !same(frame.tolerance, metaTolerance_))) {
        metaStale_ = false;
        metaSetpoint_ = frame.setpoint;
        metaTolerance_ = frame.tolerance;
        std::string meta = meta_.substr(0, meta_.size() - 1) +
                           ", \"setpoint\": " + JsonNumber(frame.setpoint) +
                           ", \"tolerance\": " + JsonNumber(frame.tolerance) + "}";
        if (meta != metaSent_) {
            metaSent_ = std::move(meta);
            retained("meta", metaSent_);
        }
    }
    // The value is queued before any tolerance event that quotes its seq, so a reader of the spool
    // order meets the value first.
    ++seq_;
    queue('v', seq_, ValuePayload(frame.fields, seq_, frame.tMs));
    const double lower = frame.setpoint - frame.tolerance;
    const double upper = frame.setpoint + frame.tolerance;
    stats_.add(frame.value, lower, upper);
    // Both limits belong to the band. With setpoint 10 and tolerance 0.5, a value of 10.5 is in
    // and 10.6 is out; a NaN value fails both comparisons and counts as out.
    const int in = frame.value >= lower && frame.value <= upper ? 1 : 0;
    if (inTolerance_ >= 0 && in != inTolerance_)
        event(in ? "tolerance-enter" : "tolerance-leave",
              "\"seq\": " + std::to_string(seq_) + ", \"Mvalue\": " + JsonNumber(frame.value) +
                  ", \"lower\": " + JsonNumber(lower) + ", \"upper\": " + JsonNumber(upper));
    inTolerance_ = in;
}

// The retained status is refreshed at each loss, while the event and the log line need a sensor
// that was online or a reason that differs from the last one.
void SensorPublisher::onLost(const std::string& kind, const std::string& reason) {
    if (stopping_) return;
    const bool was = sensorOnline_;
    sensorOnline_ = false;
    status_ = OfflineStatus(reason);
    retained("status", status_);
    // A sensor that never answered is reported once, not at every retry.
    if (was || lastLost_ != reason) {
        event(kind, "\"reason\": " + JsonString(reason));
        log_(reason);
    }
    lastLost_ = reason;
}

// Keeps the message, so a broker that comes back gets the latest stats at once rather than at the
// next tick.
void SensorPublisher::statsTick() {
    const WindowStats s = stats_.take();
    lastStats_ = StatsPayload(s, o_.statsEvery, NowMs());
    retained("stats", lastStats_);
}

void SensorPublisher::syncTick() {
    std::string error;
    if (!spool_.sync(error)) log_("spool: " + error);
    // Dropping rewrites the spool file and changes its offsets, which entries in flight still
    // refer to, so it waits until there are none.
    if (inflight_.empty()) {
        const std::uint64_t dropped = spool_.enforceBound(error);
        if (!error.empty()) log_("spool: " + error);
        if (dropped > 0) {
            event("spool-full", "\"dropped\": " + std::to_string(dropped));
            log_("spool full: the oldest " + std::to_string(dropped) + " values dropped");
        }
    }
}

void SensorPublisher::beginStop() {
    // Set before the source is stopped, so a late callback cannot replace the "stopped" status or
    // queue another value.
    stopping_ = true;
    if (source_) source_->stop();
    status_ = OfflineStatus("stopped");
    retained("status", status_);
}

// Records acknowledged during the stop let pump() send more, so a long backlog can keep this
// false; the caller sets a time limit. Without a connection there is nothing to wait for.
bool SensorPublisher::stopDone() const {
    return !link_->connected() || (retainedInFlight_.empty() && inflight_.empty());
}

// Saves the last acknowledgements before the link goes. What was not delivered stays in the spool
// for the next run.
void SensorPublisher::finishStop() {
    std::string error;
    spool_.sync(error);
    link_->stop();
    spool_.close();
}

// ---- the program ------------------------------------------------------------------------

namespace {

int signalPipe[2] = {-1, -1};

// A signal handler may call few functions, and write() is one of them. The byte wakes the notifier
// on the other end, which does the real work on the event loop.
void onSignal(int) {
    const char c = 1;
    const ssize_t n = ::write(signalPipe[1], &c, 1);
    (void)n;
}

} // namespace

int RunPublish(const std::vector<std::string>& args) {
    const ParseResult parsed = ParseArguments(args, CurrentEnvironment());
    // An exit code of 0 or more means the arguments already settled the run, with the text to
    // print; a negative one means go on.
    if (parsed.exitCode >= 0) {
        std::fputs(parsed.text.c_str(), parsed.exitCode == 0 ? stdout : stderr);
        return parsed.exitCode;
    }
    const Options& o = parsed.options;
    std::string password;
    if (!o.passwordFile.empty()) {
        std::string error;
        if (!ReadPasswordFile(o.passwordFile, password, error)) {
            std::fprintf(stderr, "korvant-ctl publish: --password-file %s\n", error.c_str());
            return 2;
        }
    }

    // QCoreApplication keeps references to argc and argv, so they are locals that live as long as
    // it does.
    int argc = 1;
    char name[] = "korvant-ctl";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);

    // Non-blocking, so the handler cannot hang on a full pipe.
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return 1;
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // A closed terminal ends it as an interrupt does, with every sensor's offline status.
    for (const int number : {SIGINT, SIGTERM, SIGHUP}) sigaction(number, &action, nullptr);
    // Writing to a connection the other side has closed then fails with an error instead of ending
    // the process.
    std::signal(SIGPIPE, SIG_IGN);

    // Declared before the publishers, so it outlives them on the early returns too.
    sim::PtyServer demo;
    std::vector<SensorEntry> sensors = o.sensors;
    std::vector<platform::ComPortEntry> ports;
    for (SensorEntry& s : sensors) {
        if (s.device.empty()) s.device = sim::StartDemoSensor(demo);
        ports.push_back({s.device, s.id});
        if (s.device.empty()) {
            std::fprintf(stderr, "korvant-ctl publish: the simulated sensor did not start: %s\n",
                         demo.lastError().c_str());
            return 4;
        }
    }

    // Every spool is opened before the first publisher starts, so a folder or lock problem ends
    // the run before a connection is begun.
    std::vector<std::unique_ptr<SensorPublisher>> pubs;
    for (const SensorEntry& s : sensors) {
        const std::string id = s.id;
        auto log = [id](const std::string& text) {
            std::fprintf(stderr, "korvant-ctl publish: %s: %s\n", id.c_str(), text.c_str());
            std::fflush(stderr);
        };
        auto p = std::make_unique<SensorPublisher>(o, s, password, log);
        std::string error;
        if (!p->openSpool(error)) {
            std::fprintf(stderr, "korvant-ctl publish: %s: spool %s\n", id.c_str(), error.c_str());
            return 2;
        }
        pubs.push_back(std::move(p));
    }
    // Sensor i is port i + 1 of the port list.
    platform::SetComPortList(ports);
    for (std::size_t i = 0; i < pubs.size(); ++i) {
        const std::string device = sensors[i].device;
        const int port = static_cast<int>(i) + 1;
        pubs[i]->start([port, device](SensorSource::Callbacks cb) {
            return MakeSensorSource(port, device, std::move(cb));
        });
    }

    QTimer statsTimer;
    QObject::connect(&statsTimer, &QTimer::timeout, [&pubs] {
        for (auto& p : pubs) p->statsTick();
    });
    statsTimer.start(static_cast<int>(o.statsEvery * 1000));
    QTimer syncTimer;
    QObject::connect(&syncTimer, &QTimer::timeout, [&pubs] {
        for (auto& p : pubs) p->syncTick();
    });
    syncTimer.start(200);

    bool quit = false;
    QSocketNotifier stopNotifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&stopNotifier, &QSocketNotifier::activated, [&] {
        // The byte stays in the pipe, so the notifier would fire again and again if it were left
        // on.
        stopNotifier.setEnabled(false);
        statsTimer.stop();
        for (auto& p : pubs) p->beginStop();
        // The offline status and what is on the way, a few seconds at most.
        auto* wait = new QTimer(&app);
        const std::int64_t deadline = NowMs() + 3000;
        QObject::connect(wait, &QTimer::timeout, [&pubs, &quit, wait, deadline] {
            bool done = true;
            for (auto& p : pubs) done = done && p->stopDone();
            // Checked every 10 ms for up to 3 s. syncTimer keeps running meanwhile, so
            // acknowledgements still reach the disk.
            if (!done && NowMs() < deadline) return;
            wait->stop();
            for (auto& p : pubs) p->finishStop();
            quit = true;
        });
        wait->start(10);
    });

    // The sensors' exchanges run on this loop, which waits for events between them: replies,
    // the broker's callbacks, the timers and the stop.
    while (!quit) {
        const double due = ServeSensors();
        if (quit) break;
        // Sleeps until the next sensor exchange is due, but no later than Timer() + 0.25, so the
        // loop looks at `quit` regularly.
        ProcessSystemEventsUntil(std::min(due, Timer() + 0.25));
    }
    // The sources go before the simulated devices they talk to.
    pubs.clear();
    demo.stop();
    return 0;
}

} // namespace publish
