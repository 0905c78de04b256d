// One function per exchange with the sensor, on a given link: each sends its request, waits
// by the link's one time-out rule (link.h) and returns the value the reply gives, or the text
// that says why there is none. Nothing here reads or writes the tool's globals; the tool's
// named functions copy the values into them.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "com232/frames.h"
#include "com232/hardware.h"
#include "com232/link.h"

namespace protocol {

using Words = std::array<std::uint16_t, FRAME_DATA_WORDS>;
inline constexpr Words kNoWords{};
using LiveWords = std::array<std::uint16_t, 16>;  // the 16 words of a live frame (echo 8)
using BlockWords = std::array<std::uint16_t, 64>; // one block of a curve

constexpr int kBlockBytes = 128;

// Called once the request is out, before the wait, with what the port took (36, or a
// negative code): where the tool shows what it waits for.
using Sent = std::function<void(int written)>;

enum class Outcome {
    Answered,   // a reply in time, and it is the one asked for
    WrongReply, // a reply in time that is not (a wrong sync word or echo, a short block)
    TimedOut,
    Lost,    // the port went away
    NotSent, // a write the port did not take whole
};

// What an exchange brought besides its value.
struct Exchange {
    Outcome outcome = Outcome::TimedOut;
    int written = 0;    // bytes the port took for the request, or its negative code
    std::string fail;   // why there is no value; empty with one
    FrameBytes frame{}; // a frame reply as it came, when one came in time
    // A raw reply: the bytes that came in time, or after a time-out those that were waiting
    // (read and taken off the line).
    std::vector<std::uint8_t> raw;
    int waiting = 0; // raw reply after a time-out: how many bytes were waiting
    bool replied() const { return outcome == Outcome::Answered || outcome == Outcome::WrongReply; }
};

template <class T> struct Result : Exchange {
    std::optional<T> value;
    explicit operator bool() const { return value.has_value(); }
};

// The texts of the failures, as the tool shows them.
inline constexpr const char* kTimeoutText = "Timeout-RS-232...";
inline constexpr const char* kBadSyncText = "read error - not sync byte 0xAA!";
inline constexpr const char* kHardwareText = "Error reading HARDWARE-info!";
inline constexpr const char* kFirmwareTimeoutText = "Timeout - reading firmware info!";
inline constexpr const char* kFirmwareText = "Error reading firmware-info!";
inline constexpr const char* kLiveTimeoutText = "Timeout RS232-Line!";
inline constexpr const char* kBlockTimeoutText = "Timeout-RS-232 while reading 64 data-words!";

// The link's lost-port text when the port is gone, else `timeoutText`.
std::string FailText(const SensorLink& link, const char* timeoutText);

// Command 5, carrying `words`: the reply's sync word must be 0x00AA.
Result<FrameBytes> CheckLine(SensorLink& link, const Words& words, const Sent& sent = {});
// Command 10. With ReplyKind::Frame the next frame answers and one of another echo is a
// wrong reply (its fields still decoded into `frame`); with EchoFrame such frames are passed
// over.
Result<HardwareInfo> ReadHardware(SensorLink& link, const Words& words,
                                  ReplyKind accept = ReplyKind::Frame, const Sent& sent = {});
// Command 7: the 72-byte firmware text, decoded for the board type.
Result<std::string> ReadFirmware(SensorLink& link, const Words& words, std::uint16_t boardType,
                                 const Sent& sent = {});
// Command 2 (RAM) or 4 (EEPROM) for set `setIndex` (the argument), carrying `words`: the
// set's 15 words.
Result<Words> ReadSet(SensorLink& link, int storage, int setIndex, const Words& words,
                      ReplyKind accept = ReplyKind::Frame, const Sent& sent = {});
// A request the sensor does not answer (a write). Fails only when the port did not take the
// whole frame.
Exchange Write(SensorLink& link, std::uint16_t command, std::uint16_t argument, const Words& words);
// Command 1 (RAM) or 3 (EEPROM): the set is written, no reply is awaited.
Exchange WriteSet(SensorLink& link, int storage, int setIndex, const Words& words);
// Command 8 carrying `words` (set 1): the live frame's 16 words. Through the caller's request
// where a loop goes on waiting for a reply that comes late.
Result<LiveWords> ReadLive(SensorLink& link, const Words& words, LinkRequest& request,
                           const Sent& sent = {});
Result<LiveWords> ReadLive(SensorLink& link, const Words& words,
                           ReplyKind accept = ReplyKind::Frame, const Sent& sent = {});
// The same in two steps, for a program that serves several links from one loop: SendLive
// sends the request (returns what the port took); once the request is answered or its wait is
// over (SensorLink::expired), TakeLive takes the reply in as ReadLive does.
int SendLive(LinkRequest& request, const Words& words);
Result<LiveWords> TakeLive(SensorLink& link, LinkRequest& request);
// Command 9: one block of 64 words of the video line (source 0) or the stored threshold
// curve (source 1), from sample `blockStart`; a block that would not fit the 256-sample curve
// is refused.
Result<BlockWords> ReadBlock(SensorLink& link, std::uint16_t syncWord, int blockStart, int source,
                             const Sent& sent = {});
// The four blocks of one curve, each only while the previous one came.
Result<std::array<std::uint16_t, 256>> ReadCurve(SensorLink& link, std::uint16_t syncWord,
                                                 int source);
// A sensor command answered by a frame: teach (6), reset of the analog output's maximum and
// minimum (11), calibration (12), the automatic functions (13). The reply frame is the value.
Result<FrameBytes> Command(SensorLink& link, std::uint16_t command, std::uint16_t argument,
                           const Words& words, ReplyKind accept = ReplyKind::Frame,
                           const Sent& sent = {});
inline Result<FrameBytes> Teach(SensorLink& link, const Words& words, const Sent& sent = {}) {
    return Command(link, CMD_TEACH, 0, words, ReplyKind::Frame, sent);
}
inline Result<FrameBytes> ResetMinMax(SensorLink& link, const Words& words, const Sent& sent = {}) {
    return Command(link, CMD_RESETMAXMIN, 0, words, ReplyKind::Frame, sent);
}
// Calibration and automatic functions: only the frame that echoes the command answers, so
// that a live frame is not taken for it.
inline Result<FrameBytes> SensorFunction(SensorLink& link, std::uint16_t command,
                                         std::uint16_t argument, const Words& words,
                                         const Sent& sent = {}) {
    return Command(link, command, argument, words, ReplyKind::EchoFrame, sent);
}

} // namespace protocol
