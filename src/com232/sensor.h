// A sensor for programs without panels: its own link on one port, what it told about itself
// (hardware, firmware, the profile values that follow), the parameter sets as last read or
// written, and the last live values. Any number of them live in one process, each with its
// port; nothing here touches the desktop tool's globals.
//
// Every exchange runs synchronously and dispatches events while it waits, so the exchanges of
// other sensors (and their callbacks) go on meanwhile. A failed exchange returns false and
// leaves its text in lastFailure(), the status text the desktop tool shows for the same
// failure.
//
//     Sensor head(1);                  // port 1 of the platform's port list
//     if (head.open() < 0 || !head.readHardware()) fail(head.lastFailure());
//     head.onLive = [](const Sensor::Live& v) { publish(v.Mvalue); };
//     while (head.readLive()) {}
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "com232/hardware.h"
#include "com232/link.h"
#include "com232/protocol.h"

class Sensor {
  public:
    using Words = protocol::Words;
    using Curve = std::array<std::uint16_t, 256>;

    // The live frame's words by name (command 8), and when it came.
    struct Live {
        double time = 0; // on the program's clock (Timer())
        std::uint16_t Ledge = 0, Redge = 0, Mvalue = 0;
        std::uint32_t umValue = 0;
        std::uint16_t setpoint = 0, tolerance = 0;
        std::uint16_t edcnt = 0, mvstart = 0, mvend = 0, dynpow = 0;
        std::uint16_t anaMax = 0, anaMin = 0, in0 = 0, videoMax = 0;
        std::uint16_t trk_flag = 0;
    };
    static Live LiveOf(const protocol::LiveWords& words, double time);

    // Port n of the platform's port list (counted from 1).
    explicit Sensor(int port);
    Sensor(const Sensor&) = delete;
    Sensor& operator=(const Sensor&) = delete;

    // Opens the port with the sensor's line settings: 0 or the negative code of the opening.
    // An open after a loss calls onBack.
    int open();
    void close();
    bool isOpen() const { return link_.isOpen(); }
    bool lost() const { return link_.lost(); }
    int port() const { return port_; }
    SensorLink& link() { return link_; }

    // ---- the exchanges ----------------------------------------------------------------------
    // The echo check (command 5, no data words).
    bool checkLine();
    // The hardware description; the profile values and the sample spacing follow from it.
    bool readHardware();
    // The firmware text, decoded for the board type of the last readHardware().
    bool readFirmware();
    // One set (0 or 1) of RAM or EEPROM (state.h's storage values), the request carrying
    // `carried`. A RAM set read becomes the one the live requests carry.
    bool readSet(int storage, int setIndex, const Words& carried, Words* out);
    // Writes one set; no reply is awaited. A RAM set written becomes the one the live
    // requests carry.
    bool writeSet(int storage, int setIndex, const Words& words);
    // One live request carrying set 1; the reply's values go into live() (and its setpoint
    // and tolerance into set 1), then onLive runs.
    bool readLive();
    // The same in two steps, for a program that serves several sensors from one loop:
    // startLive sends the request through `request` (false when the port did not take it);
    // once the request is answered or its wait is over (SensorLink::expired), takeLive takes
    // the reply in as readLive does.
    bool startLive(LinkRequest& request);
    bool takeLive(LinkRequest& request);
    // The four blocks of a curve: source 0 the video line, 1 the stored threshold curve.
    bool readCurve(int source, Curve* out);
    // Command 6: the sensor takes its measured value as the setpoint.
    bool teach();
    // Command 11: resets the analog output's maximum and minimum.
    bool resetMinMax();
    // The pause the desktop tool makes between two steps of the connect sequence.
    static void pause();

    // ---- what the sensor told -----------------------------------------------------------------
    const std::string& lastFailure() const { return failure_; }
    const HardwareInfo& hardware() const { return hardware_; }
    const std::string& firmware() const { return firmware_; }
    const ProfileValues& profile() const { return profile_; }
    // Sample i of the video line lies at pixel i * sampleStep().
    int sampleStep() const { return sampleStep_; }
    const Words& set(int setIndex) const { return sets_[setIndex == 0 ? 0 : 1]; }
    void setSet(int setIndex, const Words& words) { sets_[setIndex == 0 ? 0 : 1] = words; }
    const Live& live() const { return live_; }
    std::uint64_t liveFrames() const { return liveFrames_; }

    // ---- notifications --------------------------------------------------------------------------
    std::function<void(const Live&)> onLive;
    // The port went away (text names it); every wait on it has ended.
    std::function<void(const std::string& text)> onLost;
    // The port opened again after a loss.
    std::function<void()> onBack;
    // An exchange got no reply in time (text as lastFailure()).
    std::function<void(const std::string& text)> onTimeout;

  private:
    bool done(const protocol::Exchange& exchange, bool ok);
    bool tookLive(const protocol::Result<protocol::LiveWords>& frame);

    int port_;
    SensorLink link_;
    std::string failure_;
    HardwareInfo hardware_{};
    std::string firmware_;
    ProfileValues profile_ = kStartProfile;
    int sampleStep_ = 4;
    std::array<Words, 2> sets_{};
    Live live_{};
    std::uint64_t liveFrames_ = 0;
    bool wasLost_ = false;
};
