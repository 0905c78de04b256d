// A recording played as the sensor: each request the tool writes is answered with the reply
// recorded for it, after the recorded delay. Plain C++.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "data/recording.h"
#include "platform/virtual_device.h"

namespace data {

class ReplayDevice : public VirtualDevice {
  public:
    // `note` hears, one line each, where the tool's requests leave the recording.
    using Note = std::function<void(const std::string&)>;
    explicit ReplayDevice(Recording recording, Note note = {});

    void close() override;
    void hostWrite(const std::uint8_t* data, std::size_t count, double now) override;
    double nextDue() const override;
    std::size_t takeDue(double now, std::uint8_t* out, std::size_t max) override;

    // The next recorded exchange the replay expects.
    std::size_t position() const { return cursor_; }
    std::size_t exchangeCount() const { return recording_.exchanges.size(); }
    // Requests answered by an exchange other than the expected one, or by a reply recorded
    // for a different request.
    std::size_t skipped() const { return skipped_; }
    std::size_t mismatched() const { return mismatched_; }

    static constexpr std::size_t kFrameLength = 36;
    // How far from the expected exchange a request that matches none is compared.
    static constexpr std::size_t kSearchSpan = 4096;
    // A request without a reply is a recorded silence only when the recording went on for
    // the tool's whole wait after it; one the recording ended on, or left sooner (Stop
    // pressed, the port closed, the next of two recordings joined), was cut off: its reply
    // is not known, and another recorded for the same request stands in for it.
    bool cutOff(std::size_t exchange) const;
    // Recorded bytes dropped because the tool's next request came before they were due: bytes
    // recorded after the tool's whole wait for a reply (a stray byte long after it).
    std::size_t dropped() const { return dropped_; }

  private:
    struct Pending {
        double due;
        std::vector<std::uint8_t> bytes;
        std::size_t taken;
        bool late; // recorded after the tool's longest wait for a reply: no request's reply
    };
    void answer(const std::vector<std::uint8_t>& request, double now);
    std::size_t closest(const std::vector<std::uint8_t>& request) const;
    std::size_t standIn(std::size_t chosen, const std::vector<std::uint8_t>& request) const;
    void dropNotDue(const std::vector<std::uint8_t>& request, double now);
    void say(const std::string& key, const std::string& text, double now);

    Recording recording_;
    Note note_;
    std::map<std::string, std::vector<std::size_t>> exact_; // request bytes -> exchanges
    std::map<std::uint32_t, std::vector<std::size_t>> byCommand_;
    std::size_t cursor_ = 0;
    std::vector<std::uint8_t> partial_;
    std::deque<Pending> output_;
    std::size_t skipped_ = 0;
    std::size_t mismatched_ = 0;
    std::size_t dropped_ = 0;
    std::vector<std::uint8_t> lastRequest_;
    bool saidEnd_ = false;
    std::string lastKey_;
    double lastNoteTime_ = -1e300;
    std::size_t quiet_ = 0;
};

} // namespace data
