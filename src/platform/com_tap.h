// One observer of the bytes that cross the serial ports, whatever the back end: what the
// program writes and what it reads, as the port calls return them. Plain C++.
#pragma once

#include <functional>

namespace platform {

enum class ComTapEvent {
    Opened, // data: the device name
    Closed,
    Written,
    Read,
};
using ComTap = std::function<void(ComTapEvent event, int port, const char* data, int count)>;
// An empty function removes the tap.
void SetComTap(ComTap tap);

} // namespace platform
