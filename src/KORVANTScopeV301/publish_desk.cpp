/*
 * Passes live frames from the tool's own link to a publish::SensorPublisher, with all state in one
 * Desk. ReadDesktopPublisherConfig creates the Desk, StartDesktopPublisher gives it a publisher
 * and hooks onFrame and a lost-port handler onto the link, and StopDesktopPublisher takes it down.
 * The online flag ties the two hooks together: the first frame after a start or a loss announces
 * the sensor, and a loss clears the flag. With no Desk, starting succeeds without doing anything
 * and stopping returns at once.
 */
#include "KORVANTScopeV301/publish_desk.h"

#include <memory>

#include "com232/identify.h"
#include "com232/link.h"
#include "com232/livedata.h"
#include "com232/record.h"
#include "com232/rs232.h"
#include "common/state.h"
#include "platform/runtime.h"
#include "platform/timing.h"
#include "platform/ui.h"
#include "publish/payload.h"
#include "publish/publisher.h"

namespace {

struct Desk {
    publish::Options options;
    std::string password;
    std::unique_ptr<publish::SensorPublisher> publisher;
    bool online = false;
    double t0 = 0;
};
std::unique_ptr<Desk> desk;

std::string hardwareJson() {
    return publish::JsonObject()
        .integer("ccdtype", ccdtype)
        .integer("ccdmaxpixel", ccdmaxpixel)
        .integer("ccdresolution", ccdresolution)
        .integer("pcbtype", pcbtype)
        .integer("ccdvirtpixel", ccdvirtpixel)
        .integer("ccdsubpixel", ccdsubpixel)
        .integer("ccdpixB", ccdpixB)
        .integer("ccdpixE", ccdpixE)
        .integer("softversion", softversion)
        .integer("adcmax", adcmax)
        .text();
}

// Port numbers start at 1, so port 3 is list[2]. A number outside the list gives an empty name.
std::string portDevice() {
    const auto& list = platform::ComPortList();
    const int port = Link().port();
    if (port < 1 || static_cast<std::size_t>(port) > list.size()) return {};
    return list[static_cast<std::size_t>(port) - 1].device;
}

void onFrame() {
    if (!desk || !desk->publisher) return;
    // The identity must go out before the first frame's values; while the flag stays set it is not
    // sent again.
    if (!desk->online) {
        desk->online = true;
        publish::SensorIdentity id;
        id.port = portDevice();
        id.firmware = szVersion.data();
        id.hardwareJson = hardwareJson();
        // Hashes the raw bytes of the whole record as it stands at this frame; a later edit shows
        // in the hash only after the next loss and return.
        id.paramHash = publish::Fnv1aHex(
            std::string(reinterpret_cast<const char*>(&parameter), sizeof parameter));
        desk->publisher->onOnline(id);
    }
    publish::LiveFrame f;
    f.tMs = publish::NowMs();
    char stamp[32];
    // Seconds since the publisher started, with three decimals: 12.5 becomes "12.500".
    std::snprintf(stamp, sizeof stamp, "%.3f", Timer() - desk->t0);
    const auto n = [](unsigned v) { return std::to_string(v); };
    const ParameterSet1& s = parameter.set1;
    f.fields = {{"time", stamp},
                {"Ledge", n(Ledge)},
                {"Redge", n(Redge)},
                {"Mvalue", n(Mvalue)},
                {"umValue", n(umValue)},
                {"setpoint", n(s.setpoint)},
                {"tolerance", n(s.tolerance)},
                {"edcnt", n(edcnt)},
                {"mvstart", n(mvstart)},
                {"mvend", n(mvend)},
                {"dynpow", n(dynpow)},
                {"anaMax", n(anaMax)},
                {"anaMin", n(anaMin)},
                {"in0", n(in0)},
                {"videoMax", n(videoMax)},
                {"trk_flag", n(static_cast<unsigned>(trk_flag))}};
    f.value = Mvalue;
    f.setpoint = s.setpoint;
    f.tolerance = s.tolerance;
    desk->publisher->onFrame(f);
}

} // namespace

bool ReadDesktopPublisherConfig(const std::string& config, std::string* error) {
    const publish::ParseResult parsed =
        publish::ParseArguments({"--config", config}, publish::CurrentEnvironment(), false);
    // An exit code of zero or more means the parser ended with a text instead of options; that
    // text, without its trailing line breaks and command prefix, becomes the error.
    if (parsed.exitCode >= 0) {
        *error = parsed.text;
        while (!error->empty() && error->back() == '\n') error->pop_back();
        const std::string prefix = "korvant-ctl publish: ";
        if (error->rfind(prefix, 0) == 0) *error = error->substr(prefix.size());
        return false;
    }
    auto d = std::make_unique<Desk>();
    d->options = parsed.options;
    if (!d->options.passwordFile.empty() &&
        !publish::ReadPasswordFile(d->options.passwordFile, d->password, *error))
        return false;
    // Installed only after everything was read, so a failed call leaves an earlier Desk in place.
    desk = std::move(d);
    return true;
}

bool StartDesktopPublisher(std::string* error) {
    if (!desk) return true;
    Desk* d = desk.get();
    publish::SensorEntry entry{"desk", ""};
    if (!d->options.sensors.empty()) entry.id = d->options.sensors.front().id;
    d->publisher = std::make_unique<publish::SensorPublisher>(
        d->options, entry, d->password, [id = entry.id](const std::string& text) {
            std::fprintf(stderr, "korvant-scope: publish %s: %s\n", id.c_str(), text.c_str());
        });
    if (!d->publisher->openSpool(*error)) {
        // Without the Desk, a later stop finds nothing to do.
        desk.reset();
        return false;
    }
    d->t0 = Timer();
    d->publisher->start(nullptr);
    AddLiveFrameObserver(onFrame);
    // The link's loss is the sensor's; the next frame after a reconnect brings it back.
    Link().setLostHandler([shown = Link().lostHandler()](const std::string& text) {
        if (shown) shown(text);
        // This handler stays on the link after the Desk is gone, hence the test.
        if (!desk || !desk->online) return;
        desk->online = false;
        desk->publisher->onLost("port-lost", text);
    });
    return true;
}

void StopDesktopPublisher() {
    if (!desk || !desk->publisher) return;
    // Observers go first: the wait below processes events, and a frame arriving then must not
    // reach a publisher that is stopping.
    ClearLiveFrameObservers();
    desk->publisher->beginStop();
    // Waits at most three seconds in slices of 0.01; finishStop runs whether or not the publisher
    // got done.
    const double end = Timer() + 3;
    while (!desk->publisher->stopDone() && Timer() < end) ProcessSystemEventsUntil(Timer() + 0.01);
    desk->publisher->finishStop();
    desk.reset();
}
