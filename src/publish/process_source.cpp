// The sensor through korvant-ctl's own subcommands in child processes, one line at a time.
#include <QObject>
#include <QProcess>
#include <QTimer>

#include <sys/stat.h>

#include "publish/payload.h"
#include "publish/source.h"

namespace publish {
namespace {

// Finds the first `open` and cuts up to the next `close`; if either is missing the result is
// empty. This is a text search, not a JSON parser, so it relies on the value holding no `close`
// character of its own.
std::string between(const std::string& text, const std::string& open, char close) {
    const std::size_t a = text.find(open);
    if (a == std::string::npos) return {};
    const std::size_t b = text.find(close, a + open.size());
    if (b == std::string::npos) return {};
    return text.substr(a + open.size(), b - a - open.size());
}

// A missing field gives 0, as does text that strtod cannot read, so a caller cannot tell either
// from a real zero.
double numberOf(const LiveFrame& f, const char* name) {
    for (const auto& [k, v] : f.fields)
        if (k == name) return std::strtod(v.c_str(), nullptr);
    return 0;
}

// stat() follows symbolic links, so a device alias counts as there while its target exists.
bool deviceThere(const std::string& device) {
    struct stat st {};
    return ::stat(device.c_str(), &st) == 0;
}

// Runs one child at a time through three stages: info gives the identity, get the parameter hash,
// and watch the frames until it ends. A failed stage goes to fail(), which arms retry_, and the
// retry starts over at info. Qt signals drive the steps, so the owner must keep an event loop
// running.
class ProcessSource : public SensorSource {
  public:
    ProcessSource(std::string program, std::string device, Callbacks cb)
        : program_(std::move(program)), device_(std::move(device)), cb_(std::move(cb)) {
        retry_.setSingleShot(true);
        QObject::connect(&retry_, &QTimer::timeout, &context_, [this] { begin(); });
        // The device watch: a device that comes back is tried at once.
        watch_.setInterval(1000);
        // Acts on the change from absent to present, and only while a retry is pending. A pending
        // retry means that no child is running, so begin() cannot start a second one. With 30 s to
        // wait, a device plugged in after 5 s is tried about a second later.
        QObject::connect(&watch_, &QTimer::timeout, &context_, [this] {
            const bool there = deviceThere(device_);
            if (there && !wasThere_ && retry_.isActive()) {
                retry_.stop();
                begin();
            }
            wasThere_ = there;
        });
    }
    ~ProcessSource() override { stop(); }

    void start() override {
        stopped_ = false;
        watch_.start();
        begin();
    }

    void stop() override {
        stopped_ = true;
        retry_.stop();
        watch_.stop();
        if (proc_) {
            // The signals are cut first: waitForFinished() would otherwise call finished(), which
            // releases proc_ while this method still uses it. The two waits can block the caller
            // for up to 3 s.
            proc_->disconnect();
            proc_->terminate();
            if (!proc_->waitForFinished(2000)) {
                proc_->kill();
                proc_->waitForFinished(1000);
            }
            proc_.reset();
        }
    }

  private:
    enum class Stage { Info, Get, Watch };

    void run(Stage stage, const QStringList& args) {
        stage_ = stage;
        out_.clear();
        proc_ = std::make_unique<QProcess>();
        proc_->setProcessChannelMode(QProcess::SeparateChannels);
        QObject::connect(proc_.get(), &QProcess::readyReadStandardOutput, &context_,
                         [this] { readOut(); });
        QObject::connect(proc_.get(), &QProcess::finished, &context_,
                         [this](int code, QProcess::ExitStatus) { finished(code); });
        // Qt emits no finished signal for a program that could not start, so that case is reported
        // here. Other errors are left to finished(), or a crash would be counted twice.
        QObject::connect(proc_.get(), &QProcess::errorOccurred, &context_,
                         [this](QProcess::ProcessError e) {
                             if (e == QProcess::FailedToStart)
                                 fail("port-lost", "cannot start " + program_);
                         });
        QStringList all = args;
        all << "--port" << QString::fromLocal8Bit(device_.c_str());
        proc_->start(QString::fromLocal8Bit(program_.c_str()), all);
    }

    void begin() {
        if (stopped_) return;
        // Notes the state at the start of the attempt, so a device absent now and present at a
        // later tick counts as come back.
        wasThere_ = deviceThere(device_);
        run(Stage::Info, {"info", "--json"});
    }

    // Output arrives in pieces of any size. Two reads `{"a": 1` and `}\n{"a"` give one line, and
    // `{"a"` stays in out_ for the next read. The info and get stages just collect.
    void readOut() {
        out_ += proc_->readAllStandardOutput().toStdString();
        if (stage_ != Stage::Watch) return;
        std::size_t nl;
        while ((nl = out_.find('\n')) != std::string::npos) {
            const std::string line = out_.substr(0, nl);
            out_.erase(0, nl + 1);
            LiveFrame f;
            f.tMs = NowMs();
            if (!ParseFlatNumbers(line, f.fields)) continue;
            f.value = numberOf(f, "Mvalue");
            f.setpoint = numberOf(f, "setpoint");
            f.tolerance = numberOf(f, "tolerance");
            // A sensor counts as online at its first parsed frame, not when info succeeds. Until
            // then the back-off keeps growing, even if info and get work each time.
            if (!announced_) {
                announced_ = true;
                backoff_.reset();
                if (cb_.online) cb_.online(identity_);
            }
            if (cb_.frame) cb_.frame(f);
        }
    }

    void finished(int code) {
        const std::string err = proc_ ? proc_->readAllStandardError().toStdString() : "";
        // Picks up what came after the last read signal; info and get are judged by their whole
        // output.
        if (proc_) out_ += proc_->readAllStandardOutput().toStdString();
        const Stage stage = stage_;
        // This runs inside the process object's own signal, so the deletion is left to the event
        // loop. The release also empties proc_ for the next stage.
        proc_.release()->deleteLater();
        if (stopped_) return;
        // Watch is meant to run on, so its end is a loss even with exit code 0.
        if (code != 0 || stage == Stage::Watch) {
            std::string reason = err;
            while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r'))
                reason.pop_back();
            // The last line of the error output is the reason: "note\nkorvant-ctl: Timeout\n" ends
            // as "Timeout", 13 being the length of the prefix, and is reported as kind "timeout".
            const std::size_t nl = reason.rfind('\n');
            if (nl != std::string::npos) reason = reason.substr(nl + 1);
            if (reason.rfind("korvant-ctl: ", 0) == 0) reason = reason.substr(13);
            if (reason.empty()) reason = "the link ended";
            const bool timeout = reason.find("Timeout") != std::string::npos ||
                                 reason.find("Error reading") != std::string::npos;
            fail(timeout ? "timeout" : "port-lost", reason);
            return;
        }
        if (stage == Stage::Info) {
            identity_ = SensorIdentity{};
            identity_.port = device_;
            identity_.firmware = between(out_, "\"firmware\": \"", '"');
            identity_.hardwareJson = "{" + between(out_, "\"hardware\": {", '}') + "}";
            run(Stage::Get, {"get", "--from", "ram"});
        } else if (stage == Stage::Get) {
            identity_.paramHash = Fnv1aHex(out_);
            announced_ = false;
            run(Stage::Watch, {"watch", "--json"});
        }
    }

    // Arms the retry before telling the owner. Repeated failures wait 1, 2, 4, 8, 16 and then 30
    // s, until a frame resets the back-off.
    void fail(const std::string& kind, const std::string& reason) {
        if (proc_) {
            proc_->disconnect();
            proc_.release()->deleteLater();
        }
        const bool wasOnline = announced_;
        announced_ = false;
        const double wait = backoff_.next();
        retry_.start(static_cast<int>(wait * 1000));
        if (cb_.lost) cb_.lost(kind, reason);
        (void)wasOnline;
    }

    std::string program_, device_;
    Callbacks cb_;
    QObject context_;
    QTimer retry_, watch_;
    std::unique_ptr<QProcess> proc_;
    Stage stage_ = Stage::Info;
    std::string out_;
    SensorIdentity identity_;
    Backoff backoff_;
    bool announced_ = false;
    bool stopped_ = true;
    bool wasThere_ = true;
};

} // namespace

std::unique_ptr<SensorSource> MakeProcessSource(const std::string& program,
                                                const std::string& device,
                                                SensorSource::Callbacks callbacks) {
    return std::make_unique<ProcessSource>(program, device, std::move(callbacks));
}

} // namespace publish
