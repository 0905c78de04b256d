/*
 * Checks the arguments of the serial-port calls, hands them to the active back end and reports
 * successes to the installed tap. Port numbers below 1 are refused here, before the back end is
 * reached, and the back end's own result codes are passed back unchanged. The tap runs after the
 * operation, so it hears only of bytes that were really transferred and of opens and closes that
 * worked. Tap and port list live in state shared through platform::core.
 */
#include "com.h"

#include "core_backend.h"

#include <cmath>
#include <string>

using platform::core::backend;
using platform::core::state;

namespace {

// Port n is entry n-1 of the port list.
int resolveDevice(int port, std::string* device) {
    const auto& list = state().ports;
    // Tested first, so an empty list is told apart from a bad number. With two entries, 1 and 2
    // resolve, while 0 and 3 give COM_ERR_INVALID_PORT.
    if (list.empty()) return COM_ERR_NO_PORTS;
    if (port < 1 || static_cast<std::size_t>(port) > list.size()) return COM_ERR_INVALID_PORT;
    *device = list[port - 1].device;
    return 0;
}

bool validSettings(long baudRate, int parity, int dataBits, int stopBits, int inputQueueSize,
                   int outputQueueSize) {
    // The upper limit matters where long has 64 bits: an accepted rate still fits a signed 32-bit
    // int.
    return baudRate > 0 && baudRate <= 0x7FFFFFFF &&
           (parity == COM_PARITY_NONE || parity == COM_PARITY_ODD || parity == COM_PARITY_EVEN) &&
           dataBits >= 5 && dataBits <= 8 && (stopBits == 1 || stopBits == 2) &&
           inputQueueSize >= 0 && outputQueueSize >= 0;
}

void tap(platform::ComTapEvent event, int port, const char* data, int count) {
    if (const auto& t = state().comTap) t(event, port, data, count);
}

} // namespace

namespace platform {
void SetComTap(ComTap t) {
    state().comTap = std::move(t);
}
} // namespace platform

int OpenComConfig(int port, const char* deviceName, long baudRate, int parity, int dataBits,
                  int stopBits, int inputQueueSize, int outputQueueSize) {
    std::string device;
    if (deviceName != nullptr && *deviceName != '\0') {
        // A device given by name needs no entry in the port list, so the number may lie beyond the
        // list's end.
        if (port < 1) return COM_ERR_INVALID_PORT;
        device = deviceName;
    } else if (const int rc = resolveDevice(port, &device); rc < 0) {
        return rc;
    }
    if (!validSettings(baudRate, parity, dataBits, stopBits, inputQueueSize, outputQueueSize))
        return COM_ERR_PARAMETER;
    // A list entry without a device name can be opened by the simulated back end alone.
    if (device.empty() && !backend().simulated()) return COM_ERR_UNKNOWN;
    platform::core::PortSettings settings;
    settings.baudRate = baudRate;
    settings.parity = parity;
    settings.dataBits = dataBits;
    settings.stopBits = stopBits;
    settings.inputQueueSize = inputQueueSize;
    settings.outputQueueSize = outputQueueSize;
    const int rc = backend().open(port, device, settings);
    if (rc >= 0)
        tap(platform::ComTapEvent::Opened, port, device.c_str(), static_cast<int>(device.size()));
    return rc;
}

int SetComTime(int port, double seconds) {
    if (port < 1) return COM_ERR_INVALID_PORT;
    // Written as a negation so that NaN, which fails every comparison, is refused along with
    // negative times.
    if (!(seconds >= 0) || std::isinf(seconds)) return COM_ERR_PARAMETER;
    return backend().setTimeout(port, seconds);
}

int SetCTSMode(int port, int mode) {
    if (port < 1) return COM_ERR_INVALID_PORT;
    return backend().setCtsMode(port, mode);
}

int ComWrt(int port, const char* buffer, int count) {
    if (port < 1) return COM_ERR_INVALID_PORT;
    if (count < 0 || (count > 0 && buffer == nullptr)) return COM_ERR_PARAMETER;
    const int rc = backend().write(port, buffer, count);
    // rc can be smaller than count; the tap gets just the bytes the back end accepted.
    if (rc > 0) tap(platform::ComTapEvent::Written, port, buffer, rc);
    return rc;
}

int ComRd(int port, char* buffer, int count) {
    if (port < 1) return COM_ERR_INVALID_PORT;
    if (count < 0 || (count > 0 && buffer == nullptr)) return COM_ERR_PARAMETER;
    const int rc = backend().read(port, buffer, count);
    // A read that brought nothing is not reported, and the tap sees rc bytes, not the whole
    // buffer.
    if (rc > 0) tap(platform::ComTapEvent::Read, port, buffer, rc);
    return rc;
}

int GetInQLen(int port) {
    if (port < 1) return COM_ERR_INVALID_PORT;
    return backend().inQueueLength(port);
}

int FlushInQ(int port) {
    if (port < 1) return COM_ERR_INVALID_PORT;
    return backend().flushIn(port);
}

int FlushOutQ(int port) {
    if (port < 1) return COM_ERR_INVALID_PORT;
    return backend().flushOut(port);
}

int CloseCom(int port) {
    if (port < 1) return COM_ERR_INVALID_PORT;
    // Runs before the close and whatever its result turns out to be.
    platform::core::forgetSensorOn(port);
    const int rc = backend().close(port);
    if (rc >= 0) tap(platform::ComTapEvent::Closed, port, nullptr, 0);
    return rc;
}

int InstallComCallback(int port, int eventMask, int notifyCount, int eventCharacter,
                       ComCallbackPtr callback, void* callbackData) {
    if (port < 1) return COM_ERR_INVALID_PORT;
    return backend().installCallback(port, eventMask, notifyCount, eventCharacter, callback,
                                     callbackData);
}

int SetComWatch(int port, int on) {
    if (port < 1) return COM_ERR_INVALID_PORT;
    return backend().setWatch(port, on != 0);
}
