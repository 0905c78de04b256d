/*
 * Runs a mosquitto process on a loopback port, collects what it delivers and picks the publisher's
 * JSON apart. Broker takes its port when constructed, so stop() and a second start() bring it back
 * at the same address. Subscriber's callbacks run on the library's network thread and fill its
 * state under a mutex, while tests read copies of the message list. Of(), Field(), Seqs() and
 * Complete() then work on such a copy, from one topic's messages to a verdict on their order.
 */
#include "mqtt_helpers.h"

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <mosquitto.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sstream>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace mqtttest {

int FreePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed address leaves the port at 0, so bind() has the kernel choose a free one and
    // getsockname() reads it back. Closing the socket frees it for the broker.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

namespace {
bool accepts(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

const char* kBroker = "/usr/sbin/mosquitto";
} // namespace

Broker::Broker(const std::string& dir, const std::vector<std::string>& extra)
    : dir_(dir), extra_(extra), port_(FreePort()) {}

Broker::~Broker() {
    stop();
}

bool Broker::start() {
    if (::access(kBroker, X_OK) != 0) {
        error_ = std::string(kBroker) +
                 " is missing: install the Debian package mosquitto (scripts/setup does)";
        return false;
    }
    const std::string conf = dir_ + "/mosquitto.conf";
    {
        // The inner scope closes the file before the broker is started with it. A second start()
        // writes it anew.
        std::ofstream c(conf);
        // max_queued_messages 0 lifts the limit on what mosquitto holds for a client that is away;
        // with a limit, a subscriber could miss values and Complete() would report a gap.
        c << "listener " << port_ << " 127.0.0.1\n"
          << "persistence true\npersistence_location " << dir_ << "/\n"
          << "max_queued_messages 0\nlog_dest file " << dir_ << "/broker.log\n"
          << "log_type all\n";
        // Started as root it would change to its own user, who cannot write here.
        if (const passwd* pw = ::getpwuid(::getuid())) c << "user " << pw->pw_name << "\n";
        bool auth = false;
        for (const std::string& l : extra_) {
            c << l << "\n";
            // rfind() from position 0 matches at the start of the line only: "password_file
            // /x/passwd" counts, a mention further in does not.
            auth = auth || l.rfind("password_file", 0) == 0;
        }
        if (!auth) c << "allow_anonymous true\n";
    }
    child_ = testproc::start({kBroker, "-c", conf}, dir_ + "/broker-stderr.txt");
    // 1000 tries, 10 ms apart, make the 10 s of the message below. After a failure child_ is still
    // set, so stop() can end the process.
    for (int i = 0; i < 1000; ++i) {
        if (accepts(port_)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    error_ = "the broker did not accept connections within 10 s: " +
             testproc::readFile(dir_ + "/broker-stderr.txt") + log();
    return false;
}

void Broker::stop() {
    // Lets the destructor call stop() again after a test has already done so.
    if (child_.pid <= 0) return;
    ::kill(child_.pid, SIGTERM);
    testproc::wait(child_, 10);
    if (child_.out >= 0) ::close(child_.out);
    child_ = {};
}

std::string Broker::log() const {
    return testproc::readFile(dir_ + "/broker.log");
}

Subscriber::Subscriber(const Settings& s) : s_(s) {
    mosquitto_lib_init();
    m_ = mosquitto_new(s.id.c_str(), false, this); // a lasting session: nothing missed
    if (!s.username.empty()) mosquitto_username_pw_set(m_, s.username.c_str(), s.password.c_str());
    if (!s.ca.empty()) mosquitto_tls_set(m_, s.ca.c_str(), nullptr, nullptr, nullptr, nullptr);
    mosquitto_reconnect_delay_set(m_, 1, 1, false);
    mosquitto_connect_callback_set(
        m_, [](struct mosquitto*, void* o, int rc) { static_cast<Subscriber*>(o)->onConnect(rc); });
    mosquitto_message_callback_set(
        m_, [](struct mosquitto*, void* o, const struct mosquitto_message* msg) {
            Message m;
            m.topic = msg->topic;
            m.payload.assign(static_cast<const char*>(msg->payload),
                             static_cast<std::size_t>(msg->payloadlen));
            m.retained = msg->retain;
            static_cast<Subscriber*>(o)->onMessage(std::move(m));
        });
    // Returns before the connection is made; the loop thread completes it. The callbacks are set
    // by now, so the first connect is not missed.
    mosquitto_connect_async(m_, "127.0.0.1", s.port, 10);
    mosquitto_loop_start(m_);
}

Subscriber::~Subscriber() {
    // The order matters: the disconnect lets the network loop end, loop_stop() joins its thread,
    // and only then can the handle and the members that the callbacks use go away.
    mosquitto_disconnect(m_);
    mosquitto_loop_stop(m_, false);
    mosquitto_destroy(m_);
}

void Subscriber::onConnect(int rc) {
    if (rc != 0) return;
    // Runs on every successful connect, so a reconnect after a broker restart subscribes again.
    // connected_ is never reset: it says that a connection was made once, not that one is up now.
    mosquitto_subscribe(m_, nullptr, s_.topic.c_str(), 1);
    std::lock_guard<std::mutex> lock(mutex_);
    connected_ = true;
}

bool Subscriber::connected() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return connected_;
}

void Subscriber::onMessage(Message m) {
    std::lock_guard<std::mutex> lock(mutex_);
    messages_.push_back(std::move(m));
}

std::vector<Message> Subscriber::messages() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_;
}

bool Subscriber::waitFor(const std::function<bool(const std::vector<Message>&)>& pred,
                         double seconds) {
    const auto end = std::chrono::steady_clock::now() +
                     std::chrono::milliseconds(static_cast<int>(seconds * 1000));
    while (std::chrono::steady_clock::now() < end) {
        // The predicate gets a copy and runs without the lock, so a slow one does not hold up
        // onMessage(). The check after the loop catches what came during the last sleep.
        if (pred(messages())) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return pred(messages());
}

std::string Field(const std::string& json, const std::string& key) {
    // The key is matched with its quotes, the colon and one space, so "n" is not found inside
    // "min". Strings keep their quotes: a present but empty string gives two quote characters, an
    // absent key gives nothing.
    const std::string k = "\"" + key + "\": ";
    const std::size_t a = json.find(k);
    if (a == std::string::npos) return {};
    std::size_t b = a + k.size();
    if (b < json.size() && json[b] == '"') {
        const std::size_t e = json.find('"', b + 1);
        return json.substr(b, e - b + 1);
    }
    if (b < json.size() && json[b] == '{') {
        const std::size_t e = json.find('}', b);
        return json.substr(b, e - b + 1);
    }
    std::size_t e = b;
    while (e < json.size() && json[e] != ',' && json[e] != '}') ++e;
    return json.substr(b, e - b);
}

std::vector<Message> Of(const std::vector<Message>& all, const std::string& sensorTopic,
                        const std::string& leaf) {
    std::vector<Message> out;
    for (const Message& m : all)
        if (m.topic == sensorTopic + "/" + leaf) out.push_back(m);
    return out;
}

std::vector<long> Seqs(const std::vector<Message>& values) {
    std::vector<long> out;
    for (const Message& m : values) out.push_back(std::atol(Field(m.payload, "seq").c_str()));
    return out;
}

bool Complete(const std::vector<long>& seqs, std::string& why) {
    // Counting starts at the first seq, whatever it is. 4, 5, 5, 6 passes; 4, 6 fails with "seq 5
    // missing: 6 came at position 1". An empty list passes, so callers check for that themselves.
    long next = seqs.empty() ? 0 : seqs.front();
    for (std::size_t i = 0; i < seqs.size(); ++i) {
        const long s = seqs[i];
        if (s == next) {
            ++next;
        } else if (s > next) {
            why = "seq " + std::to_string(next) + " missing: " + std::to_string(s) +
                  " came at position " + std::to_string(i);
            return false;
        }
        // s < next: a repeat of one that came already
    }
    return true;
}

bool Shell(const std::string& command) {
    return std::system(command.c_str()) == 0;
}

TlsFiles MakeCertificates(const std::string& dir, const std::string& name) {
    const std::string p = dir + "/" + name;
    const std::string ec = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    // The temporary stream is closed at the end of this statement, before openssl reads the file.
    // Clients connect by address, so the certificate has to name the IP.
    std::ofstream(p + "-ext.cnf") << "subjectAltName=IP:127.0.0.1\n";
    const std::string q = " >/dev/null 2>&1";
    const bool ok = Shell("openssl req -x509 " + ec + " -keyout " + p + "-ca.key -out " + p +
                          "-ca.pem -days 2 -subj /CN=" + name + "-ca" + q) &&
                    Shell("openssl req " + ec + " -keyout " + p + "-server.key -out " + p +
                          "-server.csr -subj /CN=127.0.0.1" + q) &&
                    Shell("openssl x509 -req -in " + p + "-server.csr -CA " + p +
                          "-ca.pem -CAkey " + p + "-ca.key -CAcreateserial -out " + p +
                          "-server.pem -days 2 -extfile " + p + "-ext.cnf" + q);
    if (!ok) return {};
    return {p + "-ca.pem", p + "-server.pem", p + "-server.key"};
}

} // namespace mqtttest
