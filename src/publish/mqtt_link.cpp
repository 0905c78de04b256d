/*
 * Keeps a connection to an MQTT broker and publishes over it. Each try is an Attempt with its own
 * client, network thread and generation number. The thread drives the library and posts events to
 * the event loop of context_, where the link's state changes and the owner's callbacks run. A
 * failure reaches ended(), which tears the attempt down and sets a timer for the next one, with
 * waits that grow until a broker accepts. The public methods belong on the thread of that event
 * loop.
 */
#include "publish/mqtt_link.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mosquitto.h>
#include <mutex>
#include <thread>

namespace publish {

// Shared by the link and the lambda its thread runs. The mutex guards lastLog, which the network
// thread writes and the event loop reads.
struct MqttLink::Attempt {
    MqttLink* owner = nullptr;
    QObject* context = nullptr;
    std::uint64_t generation = 0;
    struct mosquitto* m = nullptr;
    std::thread thread;
    std::atomic<bool> stopping{false};
    std::mutex mutex;
    std::string lastLog; // the library's last error line (the TLS failures say most there)

    // Carries a call from the network thread to the event loop. The generation is compared on
    // delivery, so an event from an attempt that has since been replaced is dropped. Calls still
    // queued when context_ is destroyed are discarded with it, so the raw owner pointer is not
    // used after the link is gone.
    void post(std::function<void(MqttLink&)> fn) {
        MqttLink* o = owner;
        const std::uint64_t g = generation;
        QMetaObject::invokeMethod(
            context,
            [o, g, fn = std::move(fn)] {
                if (o->current_ && o->current_->generation == g) fn(*o);
            },
            Qt::QueuedConnection);
    }
    // The caller passes errno in because later calls could change it; it counts only for
    // MOSQ_ERR_ERRNO.
    std::string why(int rc, int err) {
        std::string text;
        if (rc == MOSQ_ERR_ERRNO)
            text = std::strerror(err);
        else
            text = mosquitto_strerror(rc);
        std::lock_guard<std::mutex> lock(mutex);
        if (!lastLog.empty() && (rc == MOSQ_ERR_TLS || rc == MOSQ_ERR_ERRNO ||
                                 rc == MOSQ_ERR_CONN_LOST || rc == MOSQ_ERR_PROTOCOL))
            text += " (" + lastLog + ")";
        return text;
    }
    void run(const MqttSettings s) {
        int rc = mosquitto_connect_async(m, s.host.c_str(), s.port, s.keepalive);
        if (rc != MOSQ_ERR_SUCCESS) {
            const std::string text = why(rc, errno);
            post([text](MqttLink& l) { l.ended(l.current_->generation, text); });
            return;
        }
        while (!stopping.load()) {
            // The 100 ms timeout bounds how long an idle loop takes to notice stopping, and with
            // it how long teardown waits in join.
            rc = mosquitto_loop(m, 100, 1);
            if (rc != MOSQ_ERR_SUCCESS) break;
        }
        // An end that teardown asked for is no failure and must not start a retry.
        if (stopping.load()) return;
        const std::string text = why(rc, errno);
        post([text](MqttLink& l) { l.ended(l.current_->generation, text); });
    }
};

namespace {

int noKeyPassword(char*, int, int, void*) {
    return 0; // an encrypted key is refused instead of prompting on a terminal
}

} // namespace

MqttLink::MqttLink(const MqttSettings& settings, Callbacks callbacks)
    : settings_(settings), callbacks_(std::move(callbacks)), context_(new QObject) {
    // A static, not std::call_once: that reaches libstdc++'s thread-local state, which would
    // make the program name the dynamic loader as a library of its own.
    static const bool libInit = [] { return mosquitto_lib_init() == MOSQ_ERR_SUCCESS; }();
    (void)libInit;
    retry_.setSingleShot(true);
    QObject::connect(&retry_, &QTimer::timeout, context_.get(), [this] { attempt(); });
}

MqttLink::~MqttLink() {
    // Set first so that nothing below can lead to a new attempt.
    stopped_ = true;
    retry_.stop();
    teardown();
}

void MqttLink::start() {
    stopped_ = false;
    attempt();
}

void MqttLink::attempt() {
    // The old thread is joined before a new client is made, so two attempts never run side by
    // side.
    teardown();
    if (stopped_) return;
    auto a = std::make_shared<Attempt>();
    a->owner = this;
    a->context = context_.get();
    a->generation = ++generation_;
    // The callbacks get the bare Attempt pointer. It stays valid because teardown destroys the
    // client while it still holds the Attempt.
    a->m = mosquitto_new(settings_.clientId.c_str(), true, a.get());
    std::string fail;
    if (a->m == nullptr) fail = std::string("cannot make a client: ") + std::strerror(errno);
    struct mosquitto* m = a->m;
    // Keeps the first failure; later steps still run but cannot replace its text.
    const auto check = [&fail](int rc, const char* what) {
        if (rc != MOSQ_ERR_SUCCESS && fail.empty())
            fail = std::string(what) + ": " +
                   (rc == MOSQ_ERR_ERRNO ? std::strerror(errno) : mosquitto_strerror(rc));
    };
    if (m != nullptr) {
        // Needed because publish() is called from the owner's thread while a thread the library
        // did not start runs its loop.
        mosquitto_threaded_set(m, true);
        mosquitto_int_option(m, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
        // The spool bounds what is on the way; the library holds no queue of its own.
        mosquitto_max_inflight_messages_set(m, 0);
        if (!settings_.willTopic.empty())
            check(mosquitto_will_set(m, settings_.willTopic.c_str(),
                                     static_cast<int>(settings_.willPayload.size()),
                                     settings_.willPayload.data(), 1, true),
                  "last will");
        if (!settings_.username.empty())
            check(mosquitto_username_pw_set(
                      m, settings_.username.c_str(),
                      settings_.password.empty() ? nullptr : settings_.password.c_str()),
                  "user name");
        if (settings_.tls) {
            const auto opt = [](const std::string& s) { return s.empty() ? nullptr : s.c_str(); };
            // Without a CA file the system's certificates are used, with the directory below as
            // the CA path.
            if (settings_.cafile.empty()) mosquitto_int_option(m, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
            check(mosquitto_tls_set(m, opt(settings_.cafile),
                                    settings_.cafile.empty() ? "/etc/ssl/certs" : nullptr,
                                    opt(settings_.cert), opt(settings_.key), noKeyPassword),
                  "TLS files");
        }
        mosquitto_log_callback_set(m, [](struct mosquitto*, void* obj, int level, const char* s) {
            if ((level & (MOSQ_LOG_ERR | MOSQ_LOG_WARNING)) == 0 || s == nullptr) return;
            auto* at = static_cast<Attempt*>(obj);
            std::lock_guard<std::mutex> lock(at->mutex);
            at->lastLog = s;
        });
        mosquitto_connect_callback_set(m, [](struct mosquitto*, void* obj, int rc) {
            auto* at = static_cast<Attempt*>(obj);
            if (rc == 0) {
                at->post([](MqttLink& l) {
                    l.connected_ = true;
                    // The wait is reset on the broker's acceptance, not on a mere socket
                    // connection, so repeated refusals keep lengthening it.
                    l.backoff_ = kFirstBackoff;
                    if (l.callbacks_.connected) l.callbacks_.connected();
                });
            } else {
                // ended() looks for this exact prefix; change both together.
                const std::string text = std::string("refused: ") + mosquitto_connack_string(rc);
                std::lock_guard<std::mutex> lock(at->mutex);
                at->lastLog = text;
            }
        });
        mosquitto_disconnect_callback_set(m, [](struct mosquitto*, void*, int) {});
        mosquitto_publish_callback_set(m, [](struct mosquitto*, void* obj, int mid) {
            // The mid is the one publish() handed out, which lets the owner match the confirmation
            // to its message.
            static_cast<Attempt*>(obj)->post([mid](MqttLink& l) {
                if (l.callbacks_.published) l.callbacks_.published(mid);
            });
        });
    }
    // Set before anything can be posted, since post() delivers only to the current attempt.
    current_ = a;
    if (!fail.empty()) {
        // Posted, so the owner hears of it from the event loop as of any other failure.
        a->post([fail](MqttLink& l) { l.ended(l.current_->generation, fail); });
        return;
    }
    // The thread works on its own copy of the settings, and its share of the Attempt keeps that
    // alive while run() executes.
    a->thread = std::thread([a, s = settings_] { a->run(s); });
}

void MqttLink::ended(std::uint64_t generation, const std::string& why) {
    if (!current_ || current_->generation != generation) return;
    std::string text = why;
    {
        // A refusal (bad password, no right) says more than the closed socket after it.
        std::lock_guard<std::mutex> lock(current_->mutex);
        if (current_->lastLog.rfind("refused: ", 0) == 0) text = current_->lastLog;
    }
    // The lock above must be released by now: teardown joins a thread that may be waiting for the
    // same mutex in the log callback.
    teardown();
    if (stopped_) return;
    const double wait = backoff_;
    // Doubles up to the cap: a first wait of 1 and a cap of 60 would give 1, 2, 4, 8, 16, 32, 60,
    // 60.
    backoff_ = std::min(backoff_ * 2, kMaxBackoff);
    retry_.start(static_cast<int>(wait * 1000));
    // Called after the timer is set, so a stop() from within the callback also cancels the retry.
    if (callbacks_.disconnected) callbacks_.disconnected(text, wait);
}

bool MqttLink::publish(const std::string& topic, const std::string& payload, int qos, bool retain,
                       int& mid) {
    if (!connected_ || !current_ || current_->m == nullptr) return false;
    // True means the library took the message, not that it arrived; that is reported through the
    // published callback. Use mid only after true.
    const int rc = mosquitto_publish(current_->m, &mid, topic.c_str(),
                                     static_cast<int>(payload.size()), payload.data(), qos, retain);
    return rc == MOSQ_ERR_SUCCESS;
}

void MqttLink::stop() {
    stopped_ = true;
    retry_.stop();
    if (current_ && current_->m != nullptr && connected_) {
        // After a proper DISCONNECT the broker discards the last will instead of publishing it.
        mosquitto_disconnect(current_->m);
        // The DISCONNECT goes out on the network thread; a short while for it.
        for (int i = 0; i < 20 && current_->thread.joinable(); ++i) {
            if (mosquitto_socket(current_->m) < 0) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    teardown();
}

void MqttLink::teardown() {
    connected_ = false;
    if (!current_) return;
    // Moving empties current_, so events still queued find no attempt and a second call returns
    // early.
    std::shared_ptr<Attempt> a = std::move(current_);
    a->stopping.store(true);
    // The join must precede the destroy because the thread uses the client until run() returns. A
    // thread cannot join itself, so teardown must not be called from the network thread.
    if (a->thread.joinable()) a->thread.join();
    if (a->m != nullptr) mosquitto_destroy(a->m);
    a->m = nullptr;
}

} // namespace publish
