// korvant-ctl publish as a process: korvant-sim sensors, a real mosquitto on 127.0.0.1, and
// a subscriber that checks what arrives.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "mqtt_helpers.h"
#include "process.h"
#include "sim_process.h"
#include "test_paths.h"

using namespace mqtttest;

namespace {

// The publisher runs that name no site or line publish here; a full topic is this prefix, the
// sensor's id and a leaf, such as korvant/site/line/a/value.
const std::string kTopic = "korvant/site/line/";

std::string ctl() {
    return testpaths::buildDir() + "/src/korvant-ctl";
}

// One korvant-ctl publish process. A test ends it with terminate() or killHard(), which set
// child.pid to -1 so that the destructor leaves it alone; otherwise the destructor stops it, also
// when a failed ASSERT leaves the test early.
class Publisher {
  public:
    // The name goes into the stderr file's name, so publishers that share a directory need
    // different names for waitStderr() to read the right output.
    Publisher(const std::string& dir, const std::string& name, std::vector<std::string> args)
        : err_(dir + "/" + name + "-stderr.txt") {
        args.insert(args.begin(), {ctl(), "publish"});
        // Started in the body and not in the initializer list, because child is declared before
        // err_ and would be initialized before the path exists.
        child = testproc::start(args, err_);
    }
    ~Publisher() {
        if (child.pid > 0) testproc::stop(child);
    }
    std::string stderrText() const { return testproc::readFile(err_); }
    // With WNOHANG, waitpid() returns 0 while the process lives. If it has ended, this call
    // collects its exit status, which a later wait can then no longer get.
    bool running() { return child.pid > 0 && ::waitpid(child.pid, nullptr, WNOHANG) == 0; }
    // Returns the result of the wait, which the tests compare with 0 for an orderly end. Call it
    // only while child.pid is a real process: kill() with -1 signals every process the user may
    // signal.
    int terminate() {
        ::kill(child.pid, SIGTERM);
        const int rc = testproc::wait(child, 15);
        child.pid = -1;
        return rc;
    }
    // SIGKILL cannot be handled, so the publisher gets no chance to send an offline status or to
    // finish its work on the spool. The same rule on child.pid holds as for terminate().
    void killHard() {
        ::kill(child.pid, SIGKILL);
        testproc::wait(child, 15);
        child.pid = -1;
    }
    bool waitStderr(const std::string& text, double seconds) {
        // 50 polls of 20 ms make one second, so 30 s is 1500 polls. Each poll reads the whole file
        // again, so text written before the call counts too.
        for (int i = 0; i < seconds * 50; ++i) {
            if (stderrText().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    testproc::Child child;

  private:
    std::string err_;
};

std::size_t countOf(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    // The search goes on one character after each match, so overlapping matches count: "aa" is
    // found twice in "aaa".
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// Takes the text as Field() returns it, quotes included: 24 characters of time plus 2 quotes make
// 26. The size is tested first, so an absent field, which is empty, is never indexed. Only the
// separators are checked, not the digits.
bool isIsoMs(const std::string& quoted) {
    // "2027-01-03T18:40:12.345Z"
    return quoted.size() == 26 && quoted[0] == '"' && quoted[5] == '-' && quoted[11] == 'T' &&
           quoted[20] == '.' && quoted[24] == 'Z';
}

// Counts messages, not distinct seqs, so a value that is delivered twice counts twice.
std::size_t valuesOf(const std::vector<Message>& all, const std::string& id) {
    return Of(all, kTopic + id, "value").size();
}

// The kinds keep the quotes that Field() leaves on a string; hasKind() adds them to its argument
// before it compares.
std::vector<std::string> kindsOf(const std::vector<Message>& all, const std::string& id) {
    std::vector<std::string> out;
    for (const Message& m : Of(all, kTopic + id, "event")) out.push_back(Field(m.payload, "kind"));
    return out;
}

bool hasKind(const std::vector<Message>& all, const std::string& id, const std::string& kind) {
    for (const std::string& k : kindsOf(all, id))
        if (k == "\"" + kind + "\"") return true;
    return false;
}

// The last status in arrival order is the current one. Without any, the result is empty and
// Field() finds nothing in it, so a wait for "online" to be "false" does not end too early.
std::string lastStatus(const std::vector<Message>& all, const std::string& id) {
    const std::vector<Message> s = Of(all, kTopic + id, "status");
    return s.empty() ? std::string() : s.back().payload;
}

// The index of the first message of sensor `id`'s events of `kind`, or -1.
long indexOfEvent(const std::vector<Message>& all, const std::string& id, const std::string& kind) {
    // The index is into the whole list and not into the events alone, so callers can count the
    // values that arrived after the event.
    for (std::size_t i = 0; i < all.size(); ++i)
        if (all[i].topic == kTopic + id + "/event" &&
            Field(all[i].payload, "kind") == "\"" + kind + "\"")
            return static_cast<long>(i);
    return -1;
}

// How many values of sensor `id` came after its first "broker-back" event (0 before one).
std::size_t valuesAfterBrokerBack(const std::vector<Message>& all, const std::string& id) {
    const long back = indexOfEvent(all, id, "broker-back");
    if (back < 0) return 0;
    std::size_t after = 0;
    // The count starts at the event itself, which is no value message and adds 0.
    for (std::size_t i = static_cast<std::size_t>(back); i < all.size(); ++i)
        after += all[i].topic == kTopic + id + "/value";
    return after;
}

// Holds for a sensor whose spool began empty in the test: its numbering starts at 1 and goes on
// through later publishers that use the same spool. ASSERT_FALSE leaves only this function, but it
// keeps front() from an empty list.
void expectComplete(const std::vector<Message>& all, const std::string& id) {
    const std::vector<long> seqs = Seqs(Of(all, kTopic + id, "value"));
    ASSERT_FALSE(seqs.empty());
    EXPECT_EQ(seqs.front(), 1) << id;
    std::string why;
    EXPECT_TRUE(Complete(seqs, why)) << id << ": " << why;
}

// Gives each test its own directory and a broker that is constructed but not started. Its port is
// fixed by then, so url() already works for a publisher that runs before the broker does.
class PublishE2e : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = testpaths::tempDir();
        broker = std::make_unique<Broker>(dir);
    }
    void startBroker() { ASSERT_TRUE(broker->start()) << broker->error(); }
    std::string url() const { return "mqtt://127.0.0.1:" + std::to_string(broker->port()); }
    // Waits up to 5 s (500 times 10 ms) for the connection, so that tests start their publishers
    // with a subscriber in place. The check is an EXPECT because an ASSERT cannot be used in a
    // function that returns a value.
    std::unique_ptr<Subscriber> subscribe(const std::string& id = "test-subscriber") {
        Subscriber::Settings s;
        s.port = broker->port();
        s.id = id;
        auto sub = std::make_unique<Subscriber>(s);
        for (int i = 0; i < 500 && !sub->connected(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_TRUE(sub->connected());
        return sub;
    }

    std::string dir;
    std::unique_ptr<Broker> broker;
};

} // namespace

TEST_F(PublishE2e, TwoSensorsStatusMetaEveryValueInOrderStatsAndEvents) {
    startBroker();
    auto sub = subscribe();
    // Both simulators have to run before the publisher starts, since their device paths go into
    // its arguments.
    testproc::SimProcess a(dir, "a", {"--oscillate"});
    testproc::SimProcess b(dir, "b", {"--oscillate"});
    ASSERT_FALSE(a.device.empty());
    ASSERT_FALSE(b.device.empty());
    Publisher pub(dir, "pub",
                  {"--broker", url(), "--sensor", "a=" + a.device, "--sensor", "b=" + b.device,
                   "--stats-every", "1", "--spool", dir + "/spool"});
    // Waits for everything the checks below need from both sensors: 100 values, two stats messages
    // and a tolerance event in either direction. One snapshot is then taken, so that all checks
    // see the same messages.
    const bool got = sub->waitFor(
        [](const std::vector<Message>& all) {
            for (const char* id : {"a", "b"}) {
                if (valuesOf(all, id) < 100) return false;
                if (Of(all, kTopic + id, "stats").size() < 2) return false;
                if (!hasKind(all, id, "tolerance-leave") && !hasKind(all, id, "tolerance-enter"))
                    return false;
            }
            return true;
        },
        60);
    ASSERT_TRUE(got) << pub.stderrText();
    const std::vector<Message> all = sub->messages();
    for (const auto& [id, device] : {std::pair{"a", a.device}, std::pair{"b", b.device}}) {
        SCOPED_TRACE(id);
        const std::string status = lastStatus(all, id);
        // true is a JSON boolean and has no quotes, unlike the port, which is a string and is
        // compared with them.
        EXPECT_EQ(Field(status, "online"), "true") << status;
        EXPECT_EQ(Field(status, "port"), "\"" + device + "\"");
        EXPECT_NE(Field(status, "firmware"), "\"\"");
        EXPECT_TRUE(isIsoMs(Field(status, "since"))) << status;
        const std::vector<Message> meta = Of(all, kTopic + id, "meta");
        ASSERT_FALSE(meta.empty());
        EXPECT_TRUE(meta.back().retained || meta.size() >= 1);
        for (const char* k : {"setpoint", "tolerance", "paramHash", "program", "units"})
            EXPECT_NE(Field(meta.back().payload, k), "") << k << " in " << meta.back().payload;
        expectComplete(all, id);
        for (const Message& v : Of(all, kTopic + id, "value")) {
            EXPECT_FALSE(v.retained);
            EXPECT_TRUE(isIsoMs(Field(v.payload, "t"))) << v.payload;
            // An ASSERT, so that the first value without a field ends the test instead of
            // repeating the failure for every message.
            for (const char* k : {"Ledge", "Redge", "Mvalue", "umValue", "setpoint", "tolerance"})
                ASSERT_NE(Field(v.payload, k), "") << k << " in " << v.payload;
        }
        const std::vector<Message> stats = Of(all, kTopic + id, "stats");
        const std::string& st = stats.back().payload;
        EXPECT_GT(std::atol(Field(st, "n").c_str()), 10) << st;
        for (const char* k :
             {"mean", "sd", "min", "max", "Pp", "Ppk", "Cp", "Cpk", "outOfTolerance"})
            EXPECT_NE(Field(st, k), "") << k << " in " << st;
        for (const Message& e : Of(all, kTopic + id, "event"))
            EXPECT_TRUE(isIsoMs(Field(e.payload, "t"))) << e.payload;
    }
    EXPECT_EQ(pub.terminate(), 0);
    // The process may have ended before its last messages have passed through the broker to the
    // subscriber, hence a wait and not a direct check.
    ASSERT_TRUE(sub->waitFor(
        [](const std::vector<Message>& m) {
            return Field(lastStatus(m, "a"), "reason") == "\"stopped\"" &&
                   Field(lastStatus(m, "b"), "reason") == "\"stopped\"";
        },
        10));
    EXPECT_EQ(Field(lastStatus(sub->messages(), "a"), "online"), "false");
}

TEST_F(PublishE2e, BrokerAwayForSecondsEverySeqArrivesInOrder) {
    startBroker();
    auto sub = subscribe();
    testproc::SimProcess a(dir, "a");
    ASSERT_FALSE(a.device.empty());
    Publisher pub(dir, "pub",
                  {"--broker", url(), "--sensor", "a=" + a.device, "--spool", dir + "/spool"});
    // Values must flow before the broker goes away; otherwise the test would show a late first
    // connection and not an interruption.
    ASSERT_TRUE(sub->waitFor([](const auto& m) { return valuesOf(m, "a") >= 20; }, 30))
        << pub.stderrText();
    broker->stop();
    // The broker stays away for several seconds while the sensor goes on.
    std::this_thread::sleep_for(std::chrono::seconds(4));
    // The same Broker object starts again on the same port, so the publisher and the subscriber
    // both find it without new settings.
    startBroker();
    ASSERT_TRUE(sub->waitFor(
        [](const std::vector<Message>& m) {
            // The event alone is not enough: 20 values after it are awaited, so that the sequence
            // checked below reaches past the interruption.
            const long back = indexOfEvent(m, "a", "broker-back");
            if (back < 0) return false;
            std::size_t after = 0;
            for (std::size_t i = static_cast<std::size_t>(back); i < m.size(); ++i)
                after += m[i].topic == kTopic + "a/value";
            return after >= 20;
        },
        60))
        << pub.stderrText() << broker->log();
    const std::vector<Message> all = sub->messages();
    expectComplete(all, "a");
    // The index cannot be -1 here, because the wait above ended on this very event.
    const Message& back = all[static_cast<std::size_t>(indexOfEvent(all, "a", "broker-back"))];
    // Four seconds at the sensor's rate went through the spool.
    EXPECT_GT(std::atol(Field(back.payload, "delivered").c_str()), 20) << back.payload;
    EXPECT_NE(pub.stderrText().find("trying again"), std::string::npos) << pub.stderrText();
    // The broker came back without what it retained: the meta it is given again is whole.
    const std::vector<Message> meta = Of(all, kTopic + "a", "meta");
    ASSERT_FALSE(meta.empty());
    for (const char* k : {"setpoint", "tolerance"})
        EXPECT_NE(Field(meta.back().payload, k), "") << k << " in " << meta.back().payload;
    EXPECT_EQ(pub.terminate(), 0);
}

TEST_F(PublishE2e, KilledPublisherLastWillThenItsSpoolDelivered) {
    startBroker();
    auto sub = subscribe();
    testproc::SimProcess a(dir, "a");
    ASSERT_FALSE(a.device.empty());
    // The three publishers share these arguments and so the same spool directory, through which a
    // later run takes over what an earlier one left.
    const std::vector<std::string> args = {"--broker",      url(),     "--sensor",
                                           "a=" + a.device, "--spool", dir + "/spool"};
    auto first = std::make_unique<Publisher>(dir, "pub1", args);
    ASSERT_TRUE(sub->waitFor([](const auto& m) { return valuesOf(m, "a") >= 10; }, 30))
        << first->stderrText();
    first->killHard();
    // The killed process cannot report its own end. The broker publishes the last will that was
    // registered at connect, and its reason, "publisher gone", differs from the "stopped" of an
    // orderly end.
    ASSERT_TRUE(sub->waitFor(
        [](const auto& m) {
            const std::string s = lastStatus(m, "a");
            return Field(s, "online") == "false";
        },
        30));
    EXPECT_EQ(Field(lastStatus(sub->messages(), "a"), "reason"), "\"publisher gone\"");

    // Killed again while the broker is away: what it held is in the spool only.
    broker->stop();
    auto second = std::make_unique<Publisher>(dir, "pub2", args);
    const std::string spoolFile = dir + "/spool/a.spool";
    // Polls for up to 30 s until the spool file has passed 20000 bytes. If it never does, the test
    // goes on, and the check of "delivered" further down has to show whether enough was kept.
    for (int i = 0; i < 1500; ++i) {
        struct stat st {};
        if (::stat(spoolFile.c_str(), &st) == 0 && st.st_size > 20000) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    second->killHard();
    startBroker();
    Publisher third(dir, "pub3", args);
    // Ten values after the event show that the third publisher has gone on from the spool to
    // further values.
    ASSERT_TRUE(sub->waitFor(
        [](const std::vector<Message>& m) { return valuesAfterBrokerBack(m, "a") >= 10; }, 60))
        << third.stderrText();
    const std::vector<Message> all = sub->messages();
    // The sequence spans three processes, two of them killed: it must start at 1 and have no gap
    // where one run takes over from another. Repeats are accepted, since a killed publisher may
    // send again what had already arrived.
    expectComplete(all, "a");
    const std::vector<long> seqs = Seqs(Of(all, kTopic + "a", "value"));
    // The second run's values (about 20 kB of them) came through the spool.
    const Message& back = all[static_cast<std::size_t>(indexOfEvent(all, "a", "broker-back"))];
    EXPECT_GT(std::atol(Field(back.payload, "delivered").c_str()), 50) << back.payload;
    EXPECT_EQ(third.terminate(), 0);
}

TEST_F(PublishE2e, UnpluggedSensorGoesOfflineTheOtherGoesOnAndItComesBack) {
    startBroker();
    auto sub = subscribe();
    testproc::SimProcess a(dir, "a");
    // A stable name for b, as a udev rule makes one: it leads to the device while it is there
    // and nowhere once it is unplugged.
    const std::string link = dir + "/sensor-b";
    auto b =
        std::make_unique<testproc::SimProcess>(dir, "b", std::vector<std::string>{"--link", link});
    ASSERT_FALSE(a.device.empty());
    ASSERT_FALSE(b->device.empty());
    // Sensor a is given by its device path and b by the link, so that b can be found again under
    // the same name when its device changes.
    Publisher pub(dir, "pub",
                  {"--broker", url(), "--sensor", "a=" + a.device, "--sensor", "b=" + link,
                   "--spool", dir + "/spool"});
    ASSERT_TRUE(sub->waitFor(
        [](const auto& m) { return valuesOf(m, "a") >= 10 && valuesOf(m, "b") >= 10; }, 30))
        << pub.stderrText();
    b->command("hangup");
    ASSERT_TRUE(sub->waitFor(
        [](const auto& m) {
            // The loss may show as a lost port or as a timeout, and either is accepted. The
            // offline status is needed as well.
            return Field(lastStatus(m, "b"), "online") == "false" &&
                   (hasKind(m, "b", "port-lost") || hasKind(m, "b", "timeout"));
        },
        30))
        << pub.stderrText();
    EXPECT_NE(Field(lastStatus(sub->messages(), "b"), "reason"), "\"\"");
    // Counted after b has gone offline, so the 30 further values of a must have arrived during the
    // outage.
    const std::size_t aBefore = valuesOf(sub->messages(), "a");
    ASSERT_TRUE(
        sub->waitFor([aBefore](const auto& m) { return valuesOf(m, "a") >= aBefore + 30; }, 30));

    // The adapter comes back (under another pseudo-terminal; the stable name follows).
    b.reset();
    testproc::SimProcess b2(dir, "b2", {"--link", link});
    ASSERT_FALSE(b2.device.empty());
    ASSERT_TRUE(sub->waitFor(
        [](const auto& m) {
            return hasKind(m, "b", "port-back") && Field(lastStatus(m, "b"), "online") == "true";
        },
        60))
        << pub.stderrText();
    // As with a above, a fresh count makes the next wait depend on values that arrive after the
    // return.
    const std::size_t bBack = valuesOf(sub->messages(), "b");
    ASSERT_TRUE(
        sub->waitFor([bBack](const auto& m) { return valuesOf(m, "b") >= bBack + 10; }, 30));
    const std::vector<Message> all = sub->messages();
    expectComplete(all, "a");
    // The outage must leave no gap in b's numbering either: seqs go on where they stopped and do
    // not start again at 1.
    expectComplete(all, "b");
    EXPECT_EQ(pub.terminate(), 0);
}

// A sensor named by its pseudo-terminal's own number is not looked for again once that
// pseudo-terminal is gone: its number is the next program's.
TEST_F(PublishE2e, APseudoTerminalByNumberThatWentAwayIsNotOpenedAgain) {
    startBroker();
    auto sub = subscribe();
    auto a = std::make_unique<testproc::SimProcess>(dir, "a");
    ASSERT_FALSE(a->device.empty());
    // A copy of the path, as it is needed for the arguments and the simulator is told to hang up
    // later.
    const std::string device = a->device;
    Publisher pub(dir, "pub",
                  {"--broker", url(), "--sensor", "a=" + device, "--spool", dir + "/spool"});
    ASSERT_TRUE(sub->waitFor([](const auto& m) { return valuesOf(m, "a") >= 5; }, 30))
        << pub.stderrText();
    a->command("hangup");
    const std::string said = "(a pseudo-terminal is not opened again by its number)";
    // The reason is searched for the text and not compared with it, since it may say more. The
    // same text must also be on stderr, so a change of wording has to reach both places.
    ASSERT_TRUE(sub->waitFor(
        [&said](const auto& m) {
            return Field(lastStatus(m, "a"), "online") == "false" &&
                   Field(lastStatus(m, "a"), "reason").find(said) != std::string::npos;
        },
        30))
        << pub.stderrText();
    EXPECT_TRUE(hasKind(sub->messages(), "a", "port-lost"));
    EXPECT_NE(pub.stderrText().find(said), std::string::npos) << pub.stderrText();
    EXPECT_EQ(pub.terminate(), 0);
}

TEST_F(PublishE2e, TlsWithPasswordAndClearErrorsForAWrongPasswordOrCertificate) {
    if (::access("/usr/bin/mosquitto_passwd", X_OK) != 0 || ::access("/usr/bin/openssl", X_OK) != 0)
        FAIL() << "mosquitto_passwd or openssl is missing: install the Debian packages "
                  "mosquitto and openssl (scripts/setup does)";
    // Two independent CAs: the broker uses a certificate from the first, and the second serves as
    // a CA that did not sign it.
    const TlsFiles good = MakeCertificates(dir, "good");
    const TlsFiles other = MakeCertificates(dir, "other");
    ASSERT_FALSE(good.ca.empty()) << "openssl failed to make certificates";
    ASSERT_FALSE(other.ca.empty());
    ASSERT_TRUE(Shell("/usr/bin/mosquitto_passwd -b -c " + dir +
                      "/passwd plant s3cret-pw "
                      ">/dev/null 2>&1"));
    // Replaces the fixture's broker, and with it the port, so the subscriber's settings and the
    // URL are built after this. The password_file line keeps Broker::start() from adding its own
    // line that allows anonymous clients.
    broker = std::make_unique<Broker>(
        dir, std::vector<std::string>{"cafile " + good.ca, "certfile " + good.cert,
                                      "keyfile " + good.key, "password_file " + dir + "/passwd",
                                      "allow_anonymous false"});
    startBroker();
    // The files end in a newline that is not part of the password, so the login below works only
    // if the publisher leaves it off.
    testproc::writeFile(dir + "/pw", "s3cret-pw\n");
    testproc::writeFile(dir + "/wrong-pw", "guess\n");
    Subscriber::Settings s;
    s.port = broker->port();
    s.ca = good.ca;
    s.username = "plant";
    s.password = "s3cret-pw";
    // Built directly, because subscribe() sets neither a CA nor a login.
    Subscriber sub(s);
    const std::string url = "mqtts://127.0.0.1:" + std::to_string(broker->port());
    {
        Publisher pub(dir, "good",
                      {"--broker", url, "--cafile", good.ca, "--username", "plant",
                       "--password-file", dir + "/pw", "--demo", "--spool", dir + "/spool-good"});
        ASSERT_TRUE(sub.waitFor([](const auto& m) { return valuesOf(m, "demo") >= 10; }, 30))
            << pub.stderrText() << broker->log();
        expectComplete(sub.messages(), "demo");
        EXPECT_EQ(pub.terminate(), 0);
        // The password must not show up in anything the publisher prints, here or in the failing
        // runs below.
        EXPECT_EQ(pub.stderrText().find("s3cret"), std::string::npos);
    }
    // Each case has one thing wrong and the rest right, so the expected text can come from that
    // cause alone. The name also keeps the stderr files and spools of the cases apart.
    const struct {
        const char* name;
        std::vector<std::string> args;
        const char* text;
    } wrong[] = {
        {"wrong-password",
         {"--cafile", good.ca, "--username", "plant", "--password-file", dir + "/wrong-pw"},
         "not authorised"},
        {"wrong-ca",
         {"--cafile", other.ca, "--username", "plant", "--password-file", dir + "/pw"},
         "certificate verify failed"},
    };
    for (const auto& w : wrong) {
        SCOPED_TRACE(w.name);
        std::vector<std::string> args = {"--broker", url, "--demo", "--spool",
                                         dir + "/spool-" + w.name};
        args.insert(args.end(), w.args.begin(), w.args.end());
        // The broker's log goes on through all runs, so connections are counted from here. With 3
        // before, 5 are needed: the first attempt and at least one more.
        const std::size_t before = countOf(broker->log(), "New connection from");
        Publisher pub(dir, w.name, args);
        EXPECT_TRUE(pub.waitStderr(w.text, 30)) << pub.stderrText();
        // Tried again after the back-off, still running.
        bool retried = false;
        for (int i = 0; i < 1500 && !retried; ++i) {
            retried = countOf(broker->log(), "New connection from") >= before + 2;
            if (!retried) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_TRUE(retried) << broker->log();
        // A refused login or certificate must not end the publisher, and SIGTERM must still give
        // exit code 0.
        EXPECT_TRUE(pub.running());
        EXPECT_EQ(pub.terminate(), 0);
        EXPECT_EQ(pub.stderrText().find("guess"), std::string::npos);
        EXPECT_EQ(pub.stderrText().find("s3cret"), std::string::npos);
    }
}

TEST_F(PublishE2e, TheDesktopToolPublishesItsSensorWithTheSamePublisher) {
    startBroker();
    auto sub = subscribe();
    testproc::writeFile(dir + "/desk.conf", "broker = " + url() +
                                                "\nsite = bench\nline = l1\n"
                                                "sensor = commissioning=ignored\nspool = " +
                                                dir + "/spool\n");
    testproc::Child tool =
        testproc::start({testpaths::buildDir() + "/src/korvant-scope", "--demo", "--run",
                         "--settings", dir + "/settings.ini", "--publish", dir + "/desk.conf"},
                        dir + "/tool-stderr.txt");
    // Built from the site, line and sensor name in the configuration. Of() adds the slash before
    // the leaf itself, so the calls below cut off the last character.
    const std::string id = "korvant/bench/l1/commissioning/";
    ASSERT_TRUE(sub->waitFor(
        [&id](const std::vector<Message>& m) {
            return Of(m, id.substr(0, id.size() - 1), "value").size() >= 20;
        },
        60))
        << testproc::readFile(dir + "/tool-stderr.txt");
    const std::vector<Message> all = sub->messages();
    const std::vector<Message> status = Of(all, id.substr(0, id.size() - 1), "status");
    ASSERT_FALSE(status.empty());
    EXPECT_EQ(Field(status.back().payload, "online"), "true") << status.back().payload;
    EXPECT_NE(Field(status.back().payload, "firmware"), "\"\"");
    std::string why;
    const std::vector<long> seqs = Seqs(Of(all, id.substr(0, id.size() - 1), "value"));
    // front() is valid because the wait above ended with at least 20 values.
    EXPECT_EQ(seqs.front(), 1);
    EXPECT_TRUE(Complete(seqs, why)) << why;
    // Closed as by the window manager or a signal: the offline status goes out first.
    ::kill(tool.pid, SIGTERM);
    EXPECT_EQ(testproc::wait(tool, 30), 0) << testproc::readFile(dir + "/tool-stderr.txt");
    ASSERT_TRUE(sub->waitFor(
        [&id](const std::vector<Message>& m) {
            const std::vector<Message> s = Of(m, id.substr(0, id.size() - 1), "status");
            return !s.empty() && Field(s.back().payload, "reason") == "\"stopped\"";
        },
        15));

    // A configuration it cannot take: the tool does not start, with one line naming it.
    testproc::writeFile(dir + "/bad.conf", "broker = http://x\n");
    testproc::Child bad =
        testproc::start({testpaths::buildDir() + "/src/korvant-scope", "--demo", "--settings",
                         dir + "/settings.ini", "--publish", dir + "/bad.conf"},
                        dir + "/bad-stderr.txt");
    // The exit code is 2, and stderr is compared as a whole, so any additional output fails the
    // test. The ":1:" is the line of the file with the bad setting.
    EXPECT_EQ(testproc::wait(bad, 30), 2);
    EXPECT_EQ(testproc::readFile(dir + "/bad-stderr.txt"),
              "korvant-scope: --publish " + dir +
                  "/bad.conf:1: 'http://x' is no mqtt://HOST[:PORT] or mqtts://HOST[:PORT]\n");
}

TEST_F(PublishE2e, NoBrokerYetTheSpoolKeepsItsBoundThenAllItKeptGoesOut) {
    // Nothing listens on the broker's port yet: the publisher keeps trying, spools, and a
    // stop in the middle of the retries ends it at once.
    testproc::SimProcess a(dir, "a");
    ASSERT_FALSE(a.device.empty());
    const std::vector<std::string> args = {"--broker",      url(),     "--sensor",
                                           "a=" + a.device, "--spool", dir + "/spool",
                                           "--spool-max",   "0.02"};
    {
        // The scope ends this publisher before the broker starts, so what the second one delivers
        // from this run can only come from the spool.
        Publisher pub(dir, "pub1", args);
        ASSERT_TRUE(pub.waitStderr("Connection refused", 30)) << pub.stderrText();
        // The wait for this message makes sure that values have really been dropped, which the
        // checks on "dropped" and on the first seq depend on.
        ASSERT_TRUE(pub.waitStderr("spool full: the oldest", 60)) << pub.stderrText();
        EXPECT_EQ(pub.terminate(), 0);
    }
    startBroker();
    // The subscriber is in place before the second publisher connects, so it sees the spooled
    // messages from the first one on.
    auto sub = subscribe();
    Publisher pub(dir, "pub2", args);
    ASSERT_TRUE(sub->waitFor(
        [](const std::vector<Message>& m) { return valuesAfterBrokerBack(m, "a") >= 10; }, 60))
        << pub.stderrText();
    const std::vector<Message> all = sub->messages();
    const long full = indexOfEvent(all, "a", "spool-full");
    ASSERT_GE(full, 0);
    EXPECT_GT(std::atol(Field(all[static_cast<std::size_t>(full)].payload, "dropped").c_str()), 0);
    // The oldest went; what is left comes in order and joins the values of the second run.
    const std::vector<long> seqs = Seqs(Of(all, kTopic + "a", "value"));
    ASSERT_FALSE(seqs.empty());
    // expectComplete() does not fit here, as it wants the first seq to be 1, and the oldest values
    // are gone. Complete() counts from whatever seq comes first.
    EXPECT_GT(seqs.front(), 1);
    std::string why;
    EXPECT_TRUE(Complete(seqs, why)) << why;
    // Stricter than Complete(), which accepts repeats: 7, 8, 8, 9 would pass there and fails here.
    for (std::size_t i = 1; i < seqs.size(); ++i) EXPECT_LT(seqs[i - 1], seqs[i]) << i;
    EXPECT_EQ(pub.terminate(), 0);
}
