// Reconnecting by itself: when the port in use goes away, the tool watches for the same
// device to come back, opens it again and runs the connect sequence on it.
#pragma once

// Chains onto the link's lost-port handler (install that one first).
void InstallReconnect();
// Watches for the device of port `port` to come back, once a second while the tool is at
// rest. The watch ends once it has reconnected, or when a port is chosen meanwhile (another
// number, or any port that opens).
void StartReconnectWatch(int port);
void StopReconnectWatch();
bool ReconnectWatching();

// While one lives, a lost port starts no watch and shows nothing (the search opens ports
// that may go away under it).
class ReconnectPause {
  public:
    ReconnectPause();
    ~ReconnectPause();
    ReconnectPause(const ReconnectPause&) = delete;
    ReconnectPause& operator=(const ReconnectPause&) = delete;
};

void ResetReconnectState();
