#include "KORVANTScopeV301/reconnect.h"

#include <string>

#include "KORVANTScopeV301/connect.h"
#include "com232/link.h"
#include "com232/rs232.h"
#include "common/events.h"
#include "common/state.h"
#include "platform/runtime.h"

namespace {
constexpr double kWatchInterval = 1.0; // seconds
int watchedPort = 0;
int pauses = 0;

bool watchTick(const std::string* device) {
    // A port was chosen meanwhile: that choice stands.
    if (com != watchedPort || Link().isOpen()) return false;
    if (device == nullptr) return true;
    const auto& list = platform::ComPortList();
    if (com < 1 || static_cast<std::size_t>(com) > list.size()) return false;
    if (list[static_cast<std::size_t>(com) - 1].device != *device) {
        // The adapter came back under another name: its entry follows it.
        platform::SetComPortDevice(com, *device);
        FillPortSelector();
    }
    // A device node that cannot be opened yet (the system may still be setting its
    // permissions) is tried again at the next tick.
    if (Link().open(com, TIMEOUT) < 0) return true;
    const std::string text = "Port " + platform::ComPortName(*device) + " back - reconnected";
    ShowStatusText(text.c_str());
    RaiseEvent("port-back", "", text);
    // The connect sequence's own texts follow; its last one stays, as for every connect.
    InitRS232(com);
    return false;
}
} // namespace

void InstallReconnect() {
    Link().setLostHandler([shown = Link().lostHandler()](const std::string& text) {
        if (pauses > 0) return;
        if (shown) shown(text);
        StartReconnectWatch(Link().port());
    });
}

void StartReconnectWatch(int port) {
    watchedPort = port;
    platform::WatchComDevice(port, kWatchInterval, watchTick);
}

void StopReconnectWatch() {
    platform::StopWatchingComDevice();
    watchedPort = 0;
}

bool ReconnectWatching() {
    return platform::WatchingComDevice();
}

ReconnectPause::ReconnectPause() {
    ++pauses;
}

ReconnectPause::~ReconnectPause() {
    --pauses;
}

void ResetReconnectState() {
    StopReconnectWatch();
    pauses = 0;
}
