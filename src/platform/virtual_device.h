// A device behind the simulated serial back end: receives what the program writes and
// hands back reply bytes at the times it chooses, on the virtual clock. Plain C++.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

class VirtualDevice {
  public:
    virtual ~VirtualDevice() = default;
    // Result of opening the port: 0, or a ComError code (busy: COM_ERR_CANNOT_OPEN).
    virtual int open() { return 0; }
    virtual void close() {}
    // The program wrote these bytes; `now` is the virtual time at which the write was made.
    virtual void hostWrite(const std::uint8_t* data, std::size_t count, double now) = 0;
    // Virtual time of the next byte for the program, or infinity when none is queued.
    virtual double nextDue() const = 0;
    // Moves the bytes due by `now` (at most `max`) into `out`; returns how many.
    virtual std::size_t takeDue(double now, std::uint8_t* out, std::size_t max) = 0;
    // True once the device has gone away (a hang-up) at or before `now`.
    virtual bool hungUp(double now) const {
        (void)now;
        return false;
    }
    static constexpr double never = std::numeric_limits<double>::infinity();
};
