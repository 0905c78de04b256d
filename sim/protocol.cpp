/*
 * Builds request frames and puts command codes and raw bytes into readable form; the functions
 * keep no state between calls.
 */
#include "sim/protocol.h"

namespace sim {

// Returns string literals and never null, so the result can be printed directly and needs no
// freeing.
const char* commandName(std::uint16_t code) {
    switch (code) {
    case CMD_WRITERAM:
        return "CMD_WRITERAM";
    case CMD_READRAM:
        return "CMD_READRAM";
    case CMD_WRITEEEPROM:
        return "CMD_WRITEEEPROM";
    case CMD_READEEPROM:
        return "CMD_READEEPROM";
    case CMD_ECHO:
        return "CMD_ECHO";
    case CMD_TEACH:
        return "CMD_TEACH";
    case CMD_VERSION:
        return "CMD_VERSION";
    case CMD_GETRAW:
        return "CMD_GETRAW";
    case CMD_DATA64:
        return "CMD_DATA64";
    case CMD_HARDWARE:
        return "CMD_HARDWARE";
    case CMD_RESETMAXMIN:
        return "CMD_RESETMAXMIN";
    case CMD_CALIB:
        return "CMD_CALIB";
    case CMD_AUTOTRACK:
        return "CMD_AUTOTRACK";
    default:
        return "unknown";
    }
}

// Data word k starts at byte 6 + 2k, so word 14 fills bytes 34 and 35, the end of the 36-byte
// frame.
Frame buildRequest(std::uint16_t command, std::uint16_t argument, const Words15& data) {
    Frame f{};
    f[0] = kRequestSync0;
    f[1] = kRequestSync1;
    putWord(f.data(), 2, command);
    putWord(f.data(), 4, argument);
    for (std::size_t k = 0; k < kDataWords; ++k) putWord(f.data(), 6 + 2 * k, data[k]);
    return f;
}

// The high half of each byte comes first: 0x5A gives "5A". A count of 0 gives an empty string.
std::string hexBytes(const std::uint8_t* data, std::size_t count) {
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    s.reserve(count * 3);
    for (std::size_t i = 0; i < count; ++i) {
        if (i) s += ' ';
        s += digits[data[i] >> 4];
        s += digits[data[i] & 0x0F];
    }
    return s;
}

} // namespace sim
