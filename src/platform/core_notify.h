// Receive-callback bookkeeping shared by both serial back ends: which events are due, when
// the callback may run, and when it must fire again.
#pragma once

#include "com.h"

#include <cstddef>
#include <cstdint>

namespace platform::core {

class ComNotify {
  public:
    // Returns COM_ERR_PARAMETER for a receive notification without a usable count.
    int install(int mask, int notifyCount, int eventCharacter, ComCallbackPtr callback, void* data);
    void clear();
    bool active() const { return callback_ != nullptr && mask_ != 0; }
    // Whether arrived() needs the bytes themselves (to look for the event character).
    bool wantsBytes() const { return (mask_ & LWRS_RXFLAG) != 0; }
    // Bytes the input queue must hold before anything is due, or 0 when every byte may
    // make something due (an event character looked for, no receive count).
    int bytesBeforeDue() const {
        return active() && (mask_ & LWRS_RECEIVE) && !(mask_ & LWRS_RXFLAG) ? notifyCount_ : 0;
    }

    // New bytes reached the input queue.
    void arrived(const std::uint8_t* bytes, std::size_t count);
    // A write emptied the output queue.
    void wrote();
    // Bytes left the input queue by a read or a flush.
    void consumed() { ++consumedSeq_; }

    // Runs the callback when one of its events is due and it is not already running.
    // `waiting` gives the bytes waiting now. Returns true when the callback ran. The caller
    // must keep this object alive across the call (the callback may close the port).
    template <class Waiting> bool deliver(int port, Waiting&& waiting);

    bool inCallback() const { return inCallback_; }

  private:
    int dueEvents(int waiting);

    int mask_ = 0;
    int notifyCount_ = 0;
    int eventChar_ = -1;
    ComCallbackPtr callback_ = nullptr;
    void* data_ = nullptr;
    bool armed_ = false; // a receive check is due (new bytes, install, bytes consumed)
    bool rxFlag_ = false;
    bool txEmpty_ = false;
    bool inCallback_ = false;
    std::uint64_t consumedSeq_ = 0;
};

template <class Waiting> bool ComNotify::deliver(int port, Waiting&& waiting) {
    if (inCallback_ || !active()) return false;
    const int events = dueEvents(waiting());
    if (events == 0) return false;
    const std::uint64_t before = consumedSeq_;
    ComCallbackPtr cb = callback_;
    void* data = data_;
    inCallback_ = true;
    cb(port, events, data);
    inCallback_ = false;
    // A callback that took bytes may leave another frame behind; one that took nothing
    // waits for new bytes, so that it cannot keep the loop busy.
    if (consumedSeq_ != before) armed_ = true;
    return true;
}

} // namespace platform::core
