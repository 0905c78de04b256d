// Wire constants of the sensor link as the sensor sees them: 36-byte frames of big-endian
// 16-bit words, two raw replies, 19200 baud with 10 bits a byte.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace sim {

constexpr std::size_t kFrameSize = 36;
constexpr std::size_t kDataWords = 15; // data words of a request or a parameter reply
constexpr std::size_t kLiveWords = 16; // words of a live reply, from byte 4 on
constexpr std::size_t kFirmwareSize = 72;
constexpr std::size_t kBlockSize = 128; // 64 samples, high byte first
constexpr std::size_t kBlockSamples = 64;
constexpr std::size_t kCurveSamples = 256;

constexpr std::uint8_t kRequestSync0 = 0x00;
constexpr std::uint8_t kRequestSync1 = 0x55;
constexpr std::uint16_t kReplySync = 0x00AA;

constexpr double kBaudRate = 19200.0;
constexpr double kBitsPerByte = 10.0;
// Time one byte occupies the line.
constexpr double kByteTime = kBitsPerByte / kBaudRate;
constexpr double kDefaultProcessingTime = 0.002;

enum Command : std::uint16_t {
    CMD_WRITERAM = 1,
    CMD_READRAM = 2,
    CMD_WRITEEEPROM = 3,
    CMD_READEEPROM = 4,
    CMD_ECHO = 5,
    CMD_TEACH = 6,
    CMD_VERSION = 7,
    CMD_GETRAW = 8,
    CMD_DATA64 = 9,
    CMD_HARDWARE = 10,
    CMD_RESETMAXMIN = 11,
    CMD_CALIB = 12,
    CMD_AUTOTRACK = 13,
};
constexpr std::uint16_t kLastCommand = CMD_AUTOTRACK;

// "CMD_ECHO" for 5, "unknown" for codes outside the table.
const char* commandName(std::uint16_t code);

using Frame = std::array<std::uint8_t, kFrameSize>;
using Words15 = std::array<std::uint16_t, kDataWords>;
using Curve = std::array<std::uint16_t, kCurveSamples>;

inline std::uint16_t wordAt(const std::uint8_t* bytes, std::size_t offset) {
    return static_cast<std::uint16_t>((bytes[offset] << 8) | bytes[offset + 1]);
}
inline void putWord(std::uint8_t* bytes, std::size_t offset, std::uint16_t value) {
    bytes[offset] = static_cast<std::uint8_t>(value >> 8);
    bytes[offset + 1] = static_cast<std::uint8_t>(value & 0xFF);
}

// A request as a host would build it: sync 0x0055, command, argument, 15 data words.
Frame buildRequest(std::uint16_t command, std::uint16_t argument, const Words15& data = {});

// Upper-case hex with a blank between bytes: "00 55 00 AA".
std::string hexBytes(const std::uint8_t* data, std::size_t count);

} // namespace sim
