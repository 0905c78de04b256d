#include "com232/protocol.h"

#include <algorithm>
#include <cstring>

#include "common/state.h"

namespace protocol {
namespace {

int sendFrame(LinkRequest& request, const FrameBytes& frame, const Sent& sent) {
    const int written = request.send(frame.data());
    if (sent) sent(written);
    return written;
}

// Waits for the frame of `request` by the one rule; fills in the outcome and the frame.
template <class T>
void awaitFrame(SensorLink& link, LinkRequest& request, Result<T>& r, const char* timeoutText) {
    if (link.wait(request)) {
        request.takeReply();
        std::memcpy(r.frame.data(), request.bytes(), FRAME_LEN);
        r.outcome = Outcome::Answered;
        return;
    }
    r.outcome = link.lost() ? Outcome::Lost : Outcome::TimedOut;
    r.fail = FailText(link, timeoutText);
}

// Waits for the raw reply of `request`; after a time-out what came is read and dropped.
template <class T>
void awaitRaw(SensorLink& link, LinkRequest& request, Result<T>& r, const char* timeoutText) {
    if (link.wait(request)) {
        request.takeReply();
        r.raw.assign(request.bytes(), request.bytes() + request.count());
        r.outcome = Outcome::Answered;
        return;
    }
    r.outcome = link.lost() ? Outcome::Lost : Outcome::TimedOut;
    r.fail = FailText(link, timeoutText);
    std::array<std::uint8_t, COM_BUF_LEN> waiting{};
    int read = 0;
    r.waiting = link.readWaiting(waiting.data(), static_cast<int>(waiting.size()), &read);
    r.raw.assign(waiting.begin(), waiting.begin() + read);
}

template <class T> void wrong(Result<T>& r, const char* text) {
    r.outcome = Outcome::WrongReply;
    r.fail = text;
}

FrameBytes encode(std::uint16_t command, std::uint16_t argument, const Words& words) {
    FrameBytes frame{};
    EncodeRequest(frame.data(), command, argument, words.data());
    return frame;
}

} // namespace

std::string FailText(const SensorLink& link, const char* timeoutText) {
    return link.lost() ? link.lostText() : timeoutText;
}

Result<FrameBytes> CheckLine(SensorLink& link, const Words& words, const Sent& sent) {
    Result<FrameBytes> r;
    LinkRequest request(link, ReplyKind::Frame);
    r.written = sendFrame(request, encode(CMD_ECHO, 0, words), sent);
    awaitFrame(link, request, r, kTimeoutText);
    if (!r.replied()) return r;
    if (WordAt(r.frame.data(), 0) != REPLY_SYNC)
        wrong(r, kBadSyncText);
    else
        r.value = r.frame;
    return r;
}

Result<HardwareInfo> ReadHardware(SensorLink& link, const Words& words, ReplyKind accept,
                                  const Sent& sent) {
    Result<HardwareInfo> r;
    LinkRequest request(link, accept);
    r.written = sendFrame(request, encode(CMD_HARDWARE, 0, words), sent);
    awaitFrame(link, request, r, kTimeoutText);
    if (!r.replied()) return r;
    if (WordAt(r.frame.data(), 2) != CMD_HARDWARE)
        wrong(r, kHardwareText);
    else
        r.value = DecodeHardware(r.frame.data());
    return r;
}

Result<std::string> ReadFirmware(SensorLink& link, const Words& words, std::uint16_t boardType,
                                 const Sent& sent) {
    Result<std::string> r;
    LinkRequest request(link, ReplyKind::Raw, static_cast<int>(FIRMWARE_LEN));
    r.written = sendFrame(request, encode(CMD_VERSION, 0, words), sent);
    awaitRaw(link, request, r, kFirmwareTimeoutText);
    if (!r.replied()) return r;
    // More than the 72 bytes is no firmware text either.
    if (r.raw.size() != FIRMWARE_LEN) {
        wrong(r, kFirmwareText);
        return r;
    }
    std::array<char, TEXT_LEN> decoded{};
    DecodeFirmwareText(r.raw.data(), boardType, decoded);
    r.value = std::string(decoded.data());
    return r;
}

Result<Words> ReadSet(SensorLink& link, int storage, int setIndex, const Words& words,
                      ReplyKind accept, const Sent& sent) {
    Result<Words> r;
    const std::uint16_t command = storage == EEPROM ? CMD_READEEPROM : CMD_READRAM;
    LinkRequest request(link, accept);
    r.written =
        sendFrame(request, encode(command, static_cast<std::uint16_t>(setIndex), words), sent);
    awaitFrame(link, request, r, kTimeoutText);
    if (!r.replied()) return r;
    Words set{};
    for (std::size_t k = 0; k < FRAME_DATA_WORDS; ++k) set[k] = WordAt(r.frame.data(), 6 + 2 * k);
    r.value = set;
    return r;
}

Exchange WriteSet(SensorLink& link, int storage, int setIndex, const Words& words) {
    const std::uint16_t command = storage == EEPROM ? CMD_WRITEEEPROM : CMD_WRITERAM;
    return Write(link, command, static_cast<std::uint16_t>(setIndex), words);
}

Exchange Write(SensorLink& link, std::uint16_t command, std::uint16_t argument,
               const Words& words) {
    Exchange r;
    LinkRequest write(link, ReplyKind::None);
    r.written = write.send(encode(command, argument, words).data());
    if (r.written == static_cast<int>(FRAME_LEN)) {
        r.outcome = Outcome::Answered;
        return r;
    }
    r.outcome = link.lost() ? Outcome::Lost : Outcome::NotSent;
    r.fail = link.lost() ? link.lostText()
                         : "Transmit failed: the port took " +
                               std::to_string(r.written < 0 ? 0 : r.written) + " of 36 bytes";
    return r;
}

namespace {
void takeLiveFrame(Result<LiveWords>& r) {
    if (!r.replied()) return;
    LiveWords live{};
    if (WordAt(r.frame.data(), 2) != CMD_GETRAW) {
        wrong(r, kLiveTimeoutText);
        return;
    }
    for (std::size_t k = 0; k < live.size(); ++k) live[k] = WordAt(r.frame.data(), 4 + 2 * k);
    r.value = live;
}
} // namespace

Result<LiveWords> ReadLive(SensorLink& link, const Words& words, LinkRequest& request,
                           const Sent& sent) {
    Result<LiveWords> r;
    r.written = sendFrame(request, encode(CMD_GETRAW, 0, words), sent);
    awaitFrame(link, request, r, kLiveTimeoutText);
    takeLiveFrame(r);
    return r;
}

int SendLive(LinkRequest& request, const Words& words) {
    return request.send(encode(CMD_GETRAW, 0, words).data());
}

Result<LiveWords> TakeLive(SensorLink& link, LinkRequest& request) {
    Result<LiveWords> r;
    if (request.takeReply()) {
        std::memcpy(r.frame.data(), request.bytes(), FRAME_LEN);
        r.outcome = Outcome::Answered;
    } else {
        r.outcome = link.lost() ? Outcome::Lost : Outcome::TimedOut;
        r.fail = FailText(link, kLiveTimeoutText);
    }
    takeLiveFrame(r);
    return r;
}

Result<LiveWords> ReadLive(SensorLink& link, const Words& words, ReplyKind accept,
                           const Sent& sent) {
    LinkRequest request(link, accept);
    return ReadLive(link, words, request, sent);
}

Result<BlockWords> ReadBlock(SensorLink& link, std::uint16_t syncWord, int blockStart, int source,
                             const Sent& sent) {
    Result<BlockWords> r;
    FrameBytes frame{};
    EncodeBlockRequest(frame.data(), syncWord, static_cast<std::uint16_t>(blockStart),
                       static_cast<std::uint16_t>(source));
    LinkRequest block(link, ReplyKind::Raw, kBlockBytes);
    r.written = sendFrame(block, frame, sent);
    awaitRaw(link, block, r, kBlockTimeoutText);
    // A block that came whole counts even when its wait ran out just as it came (the count is
    // what the tool has always looked at).
    const bool whole = r.raw.size() == static_cast<std::size_t>(kBlockBytes);
    if (!whole) {
        if (r.replied()) wrong(r, kBlockTimeoutText);
        return r;
    }
    // The block position is checked so that no caller can write past the curve.
    if (blockStart < 0 || blockStart + 64 > 256) {
        wrong(r, kBlockTimeoutText);
        return r;
    }
    BlockWords words{};
    for (std::size_t i = 0; i < words.size(); ++i) words[i] = WordAt(r.raw.data(), 2 * i);
    r.value = words;
    r.fail.clear();
    return r;
}

Result<std::array<std::uint16_t, 256>> ReadCurve(SensorLink& link, std::uint16_t syncWord,
                                                 int source) {
    Result<std::array<std::uint16_t, 256>> r;
    std::array<std::uint16_t, 256> curve{};
    for (int start = 0; start < 256; start += 64) {
        auto block = ReadBlock(link, syncWord, start, source);
        if (!block) {
            static_cast<Exchange&>(r) = static_cast<Exchange&>(block);
            return r;
        }
        std::copy(block.value->begin(), block.value->end(), curve.begin() + start);
        static_cast<Exchange&>(r) = static_cast<Exchange&>(block);
    }
    r.value = curve;
    return r;
}

Result<FrameBytes> Command(SensorLink& link, std::uint16_t command, std::uint16_t argument,
                           const Words& words, ReplyKind accept, const Sent& sent) {
    Result<FrameBytes> r;
    LinkRequest request(link, accept);
    r.written = sendFrame(request, encode(command, argument, words), sent);
    awaitFrame(link, request, r, kTimeoutText);
    if (r.replied()) r.value = r.frame;
    return r;
}

} // namespace protocol
