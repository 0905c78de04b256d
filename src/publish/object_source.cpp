// The sensor in this process, on its own link: the connect sequence (line check, hardware,
// firmware, both RAM sets), then one live request after the other. Every sensor is served
// from the program's one loop (ServeSensors), each at the rate it has alone.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <sys/stat.h>
#include <vector>

#include "com232/frames.h"
#include "com232/protocol.h"
#include "com232/sensor.h"
#include "common/state.h"
#include "platform/events.h"
#include "platform/timing.h"
#include "publish/payload.h"
#include "publish/source.h"

namespace publish {
namespace {

bool deviceThere(const std::string& device) {
    struct stat st {};
    return ::stat(device.c_str(), &st) == 0;
}

std::string hardwareJson(const HardwareInfo& h) {
    return JsonObject()
        .integer("ccdtype", h.ccdtype)
        .integer("ccdmaxpixel", h.ccdmaxpixel)
        .integer("ccdresolution", h.ccdresolution)
        .integer("pcbtype", h.pcbtype)
        .integer("ccdvirtpixel", h.ccdvirtpixel)
        .integer("ccdsubpixel", h.ccdsubpixel)
        .integer("ccdpixB", h.ccdpixB)
        .integer("ccdpixE", h.ccdpixE)
        .integer("softversion", h.softversion)
        .integer("adcmax", h.adcmax)
        .text();
}

std::string setsHash(const Sensor::Words& a, const Sensor::Words& b) {
    std::string bytes;
    for (const auto* w : {&a, &b})
        for (const std::uint16_t v : *w) {
            bytes += static_cast<char>(v & 0xff);
            bytes += static_cast<char>(v >> 8);
        }
    return Fnv1aHex(bytes);
}

} // namespace

class ObjectSource;

// The sources the loop serves; one that stops is taken out once no step of it runs.
std::vector<ObjectSource*>& liveSources() {
    static std::vector<ObjectSource*> all;
    return all;
}

class ObjectSource : public SensorSource {
  public:
    ObjectSource(int port, std::string device, Callbacks cb)
        : sensor_(port), device_(std::move(device)), cb_(std::move(cb)) {}
    ~ObjectSource() override {
        stop();
        auto& all = liveSources();
        all.erase(std::remove(all.begin(), all.end(), this), all.end());
    }
    bool running() const { return running_; }
    bool busy() const { return busy_ > 0; }

    void start() override {
        running_ = true;
        retryAt_ = 0;
        liveSources().push_back(this);
    }
    // An exchange on the way dispatches events, and a stop may come from one of them: the
    // link is closed once that exchange has returned.
    void stop() override {
        if (!running_) return;
        running_ = false;
        if (busy_ == 0) release();
    }

    // Does what is due; returns when it wants to be called again (program clock).
    double step(double now) {
        if (!running_) return now + 1;
        ++busy_;
        const double due = stepOnce(now);
        if (--busy_ == 0 && !running_) release();
        return due;
    }

  private:
    void release() {
        for (auto* r : {&request_, &probe_}) {
            if (*r && (*r)->waiting()) (*r)->cancel();
            r->reset();
        }
        sensor_.close();
        online_ = false;
    }

    double stepOnce(double now) {
        if (probe_) return probed();
        if (!online_) {
            const bool there = deviceThere(device_);
            const bool back = there && !wasThere_;
            wasThere_ = there;
            if (now < retryAt_ && !back) return std::min(retryAt_, now + 1.0);
            probe();
            return Timer();
        }
        LinkRequest& r = *request_;
        if (r.waiting() && !sensor_.link().expired(r, r.sentAt())) return r.sentAt() + r.timeout();
        if (!sensor_.takeLive(r)) {
            fail();
            return Timer();
        }
        frame();
        if (!sensor_.startLive(r)) {
            fail();
            return Timer();
        }
        return r.sentAt() + r.timeout();
    }

    // An echo request first, waited for like a live request: a sensor that does not answer
    // holds up nobody. Only one that answers gets the connect sequence, whose exchanges wait
    // in turn.
    void probe() {
        const int rc = sensor_.open();
        if (rc < 0) {
            std::string why = OpenErrorText(rc);
            if (!deviceThere(device_)) why = "no such device";
            lose("port-lost", "cannot open " + device_ + ": " + why);
            return;
        }
        probe_ = std::make_unique<LinkRequest>(sensor_.link(), ReplyKind::Frame);
        std::array<std::uint8_t, FRAME_LEN> frame{};
        const std::array<std::uint16_t, FRAME_DATA_WORDS> none{};
        EncodeRequest(frame.data(), CMD_ECHO, 0, none.data());
        if (probe_->send(frame.data()) != static_cast<int>(FRAME_LEN)) {
            probe_.reset();
            lose("port-lost", protocol::FailText(sensor_.link(), "Timeout-RS-232..."));
        }
    }

    double probed() {
        LinkRequest& p = *probe_;
        if (p.waiting() && !sensor_.link().expired(p, p.sentAt())) return p.sentAt() + p.timeout();
        const bool answered = p.answered();
        probe_.reset();
        if (!answered) {
            lose(sensor_.lost() ? "port-lost" : "timeout",
                 protocol::FailText(sensor_.link(), "Timeout-RS-232..."));
            return Timer();
        }
        connect();
        return Timer();
    }

    // The pause between two steps of the connect sequence, in which the other sensors go on.
    static void servePause() {
        const double end = Timer() + 0.1;
        while (Timer() < end) ProcessSystemEventsUntil(std::min(ServeSensors(), end));
    }

    void connect() {
        Sensor::Words set1{}, set2{};
        const bool ok = sensor_.checkLine() && (servePause(), sensor_.readHardware()) &&
                        (servePause(), sensor_.readFirmware()) &&
                        (servePause(), sensor_.readSet(RAM, 0, Sensor::Words{}, &set1)) &&
                        sensor_.readSet(RAM, 1, set1, &set2);
        if (!running_) return;
        if (!ok) {
            fail();
            return;
        }
        SensorIdentity id;
        id.port = device_;
        id.firmware = sensor_.firmware();
        id.hardwareJson = hardwareJson(sensor_.hardware());
        id.paramHash = setsHash(set1, set2);
        request_ = std::make_unique<LinkRequest>(sensor_.link(), ReplyKind::EchoFrame);
        if (!sensor_.startLive(*request_)) {
            fail();
            return;
        }
        online_ = true;
        backoff_.reset();
        if (cb_.online) cb_.online(id);
    }

    void frame() {
        const Sensor::Live& v = sensor_.live();
        LiveFrame f;
        f.tMs = NowMs();
        char stamp[32];
        std::snprintf(stamp, sizeof stamp, "%.3f", v.time - t0_);
        const auto n = [](unsigned x) { return std::to_string(x); };
        f.fields = {{"time", stamp},
                    {"Ledge", n(v.Ledge)},
                    {"Redge", n(v.Redge)},
                    {"Mvalue", n(v.Mvalue)},
                    {"umValue", n(v.umValue)},
                    {"setpoint", n(v.setpoint)},
                    {"tolerance", n(v.tolerance)},
                    {"edcnt", n(v.edcnt)},
                    {"mvstart", n(v.mvstart)},
                    {"mvend", n(v.mvend)},
                    {"dynpow", n(v.dynpow)},
                    {"anaMax", n(v.anaMax)},
                    {"anaMin", n(v.anaMin)},
                    {"in0", n(v.in0)},
                    {"videoMax", n(v.videoMax)},
                    {"trk_flag", n(v.trk_flag)}};
        f.value = v.Mvalue;
        f.setpoint = v.setpoint;
        f.tolerance = v.tolerance;
        if (cb_.frame) cb_.frame(f);
    }

    void fail() {
        const bool lost = sensor_.lost();
        const std::string text = sensor_.lastFailure();
        lose(lost ? "port-lost" : "timeout", text.empty() ? "no answer" : text);
    }

    void lose(const std::string& kind, const std::string& reason) {
        request_.reset();
        sensor_.close();
        online_ = false;
        wasThere_ = deviceThere(device_);
        retryAt_ = Timer() + backoff_.next();
        if (cb_.lost) cb_.lost(kind, reason);
    }

    Sensor sensor_;
    std::string device_;
    Callbacks cb_;
    std::unique_ptr<LinkRequest> request_;
    std::unique_ptr<LinkRequest> probe_;
    Backoff backoff_;
    double retryAt_ = 0;
    double t0_ = Timer();
    bool running_ = false;
    bool online_ = false;
    bool wasThere_ = true;
    int busy_ = 0;
};

std::unique_ptr<SensorSource> MakeSensorSource(int port, const std::string& device,
                                               SensorSource::Callbacks callbacks) {
    return std::make_unique<ObjectSource>(port, device, std::move(callbacks));
}

double ServeSensors() {
    double due = Timer() + 1.0;
    // A copy: a step may stop (and so take out) another source.
    const std::vector<ObjectSource*> all = liveSources();
    for (ObjectSource* s : all) {
        const auto& now = liveSources();
        // One in its connect sequence waits for its own reply further up the stack.
        if (std::find(now.begin(), now.end(), s) == now.end() || s->busy()) continue;
        due = std::min(due, s->step(Timer()));
    }
    auto& live = liveSources();
    live.erase(
        std::remove_if(live.begin(), live.end(), [](ObjectSource* s) { return !s->running(); }),
        live.end());
    return due;
}

} // namespace publish
