/*
 * Turns serial-port activity into callback events. install() sets the mask and thresholds,
 * arrived() and wrote() record what happened, and dueEvents() reduces those records to one event
 * mask for deliver() in the header, clearing them so that nothing is reported twice.
 */
#include "core_notify.h"

namespace platform::core {

int ComNotify::install(int mask, int notifyCount, int eventCharacter, ComCallbackPtr callback,
                       void* data) {
    if (callback == nullptr || mask == 0) {
        clear();
        return 0;
    }
    if ((mask & LWRS_RECEIVE) && notifyCount < 1) return COM_ERR_PARAMETER;
    mask_ = mask;
    notifyCount_ = notifyCount;
    // Kept as 0 to 255 to compare with unsigned bytes, so -1 becomes 255 here; the -1 that clear()
    // sets matches no byte.
    eventChar_ = eventCharacter & 0xFF;
    callback_ = callback;
    data_ = data;
    armed_ = true; // bytes already waiting count
    rxFlag_ = false;
    txEmpty_ = false;
    return 0;
}

void ComNotify::clear() {
    mask_ = 0;
    notifyCount_ = 0;
    eventChar_ = -1;
    callback_ = nullptr;
    data_ = nullptr;
    armed_ = false;
    rxFlag_ = false;
    txEmpty_ = false;
}

void ComNotify::arrived(const std::uint8_t* bytes, std::size_t count) {
    if (count == 0) return;
    armed_ = true;
    if ((mask_ & LWRS_RXFLAG) && bytes != nullptr) {
        for (std::size_t i = 0; i < count; ++i) {
            if (bytes[i] == eventChar_) {
                rxFlag_ = true;
                break;
            }
        }
    }
}

void ComNotify::wrote() {
    if (mask_ & LWRS_TXEMPTY) txEmpty_ = true;
}

int ComNotify::dueEvents(int waiting) {
    int events = 0;
    if ((mask_ & LWRS_RECEIVE) && armed_) {
        if (waiting >= notifyCount_)
            events |= LWRS_RECEIVE;
        else
            armed_ = false; // wait for more bytes
    }
    if ((mask_ & LWRS_RXFLAG) && rxFlag_) events |= LWRS_RXFLAG;
    if ((mask_ & LWRS_TXEMPTY) && txEmpty_) events |= LWRS_TXEMPTY;
    rxFlag_ = false;
    txEmpty_ = false;
    // Bytes still waiting are not reported again until an arrival, a read in the callback or
    // install() arms it.
    if (events & LWRS_RECEIVE) armed_ = false;
    return events;
}

} // namespace platform::core
