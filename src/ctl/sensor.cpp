/*
 * Carries out the sensor exchanges behind the subcommands, all over the shared Link(). A function
 * builds a request, lets the link send it and wait, and then checks whether it was answered before
 * it touches the reply. Results go partly into out parameters and partly into the program's
 * globals, so order matters: InitSensorState comes first, and ReadHardware must run before
 * ReadFirmware, which decodes by the board type. On failure the functions return false and leave a
 * one-line reason in `fail`.
 */
#include "ctl/sensor.h"

#include <array>

#include "com232/frames.h"
#include "com232/identify.h"
#include "com232/link.h"
#include "com232/profile.h"
#include "com232/record.h"
#include "common/state.h"
#include "platform/timing.h"

namespace ctl {
namespace {

constexpr std::size_t kFirmwareBytes = 72;

// A lost port explains a missing answer better than a time-out does, so its text takes precedence.
std::string failText(const char* timeoutText) {
    return Link().lost() ? Link().lostText() : timeoutText;
}

// Payload for commands that carry no data: a request frame still has all its data words, here
// zero.
const std::array<std::uint16_t, FRAME_DATA_WORDS> kNoWords{};

} // namespace

void InitSensorState() {
    pixB = 1;
    pixE = 1024;
    pixEWindow = 1024;
    ADCMAX = 1024;
    YAXISMAX = 1024;
    ccdmaxpixel = ccdsubpixel = ccdvirtpixel = 1024;
    pcbtype = 0;
    parameter.syncWord = REQUEST_SYNC;
}

void Pause() {
    Delay(0.1);
}

// The reply's first word is looked at only after answered(), since a time-out leaves no reply to
// judge.
bool EchoCheck(std::string& fail) {
    LinkRequest request(ReplyKind::Frame);
    Link().exchange(request, CMD_ECHO, 0, kNoWords.data());
    if (!request.answered()) {
        fail = failText("Timeout-RS-232...");
        return false;
    }
    if (request.word(0) != REPLY_SYNC) {
        fail = "read error - not sync byte 0xAA!";
        return false;
    }
    return true;
}

// YAXISMAX goes back to 1024 first, so nothing from an earlier sensor remains in it even when the
// read fails. Decoding must precede the three steps after it: they take no arguments and work from
// the globals it fills.
bool ReadHardware(std::string& fail) {
    YAXISMAX = 1024;
    LinkRequest request(ReplyKind::EchoFrame);
    Link().exchange(request, CMD_HARDWARE, 0, kNoWords.data());
    if (!request.answered()) {
        fail = failText("Error reading HARDWARE-info!");
        return false;
    }
    DecodeHardwareFields(request.bytes());
    FillSamplePositions();
    ApplySensorProfile();
    ApplyBoardType();
    return true;
}

// The reply is plain bytes, not a frame, so the request is encoded here and sent as Raw. `text` is
// changed only on success.
bool ReadFirmware(std::string& text, std::string& fail) {
    std::array<std::uint8_t, FRAME_LEN> frame{};
    EncodeRequest(frame.data(), CMD_VERSION, 0, kNoWords.data());
    LinkRequest request(ReplyKind::Raw, static_cast<int>(kFirmwareBytes));
    request.send(frame.data());
    Link().wait(request);
    if (!request.answered()) {
        fail = failText("Timeout - reading firmware info!");
        return false;
    }
    // More than the 72 bytes is no firmware text either: korvant-scope decodes none then.
    if (request.count() != static_cast<int>(kFirmwareBytes)) {
        fail = "Error reading firmware-info!";
        return false;
    }
    std::array<char, TEXT_LEN> decoded{};
    DecodeFirmwareText(request.bytes(), pcbtype, decoded);
    text = decoded.data();
    return true;
}

// True means that the port took all 36 bytes, not that the sensor stored them; only reading the
// set back shows that. A storage other than EEPROM is written as RAM, and a setIndex other than 0
// as 1.
bool WriteSet(int storage, int setIndex, const SetImage& set, std::string& fail) {
    const std::uint16_t command = storage == EEPROM ? CMD_WRITEEEPROM : CMD_WRITERAM;
    std::array<std::uint8_t, FRAME_LEN> frame{};
    EncodeRequest(frame.data(), command, static_cast<std::uint16_t>(setIndex == 0 ? 0 : 1),
                  set.data());
    LinkRequest write(ReplyKind::None);
    const int written = write.send(frame.data());
    if (written == static_cast<int>(FRAME_LEN)) return true;
    fail = Link().lost() ? Link().lostText()
                         : "Transmit failed: the port took " +
                               std::to_string(written < 0 ? 0 : written) + " of 36 bytes";
    return false;
}

// The global `pp` serves twice: it holds the outgoing parameter words, then the decoded reply
// overwrites them. After a time-out it still holds the request, and CopyPPtoRAWVars is not
// reached.
bool ReadLive(std::string& fail) {
    CopyVarsToPP(0);
    LinkRequest request(ReplyKind::EchoFrame);
    Link().exchange(request, CMD_GETRAW, 0, pp.data());
    if (!request.answered()) {
        fail = failText("Timeout RS232-Line!");
        return false;
    }
    DecodeReply(request.bytes(), pp);
    CopyPPtoRAWVars();
    return true;
}

// Collects the blocks in a local curve and copies it to `out` after the last one, so a failure
// halfway leaves the caller's curve whole. With blocks of 64 words the requests start at 0, 64,
// 128 and 192.
bool ReadCurveBlocks(int source, Curve& out, std::string& fail) {
    Curve curve{};
    for (std::size_t start = 0; start < CURVE_LEN; start += BLOCK_WORDS) {
        std::array<std::uint8_t, FRAME_LEN> frame{};
        EncodeBlockRequest(frame.data(), parameter.syncWord, static_cast<std::uint16_t>(start),
                           static_cast<std::uint16_t>(source));
        LinkRequest block(ReplyKind::Raw, static_cast<int>(BLOCK_BYTES));
        block.send(frame.data());
        Link().wait(block);
        if (!block.answered() || block.count() != static_cast<int>(BLOCK_BYTES)) {
            fail = failText("Timeout-RS-232 while reading 64 data-words!");
            return false;
        }
        // word() is given a byte offset: word 3 of a block begins at byte 6.
        for (std::size_t i = 0; i < BLOCK_WORDS; ++i) curve[start + i] = block.word(2 * i);
    }
    out = curve;
    return true;
}

// An answer of any content counts as success. The new setpoint is not taken from it, so a caller
// that wants to show it has to read it afterwards.
bool Teach(std::string& fail) {
    LinkRequest request(ReplyKind::Frame);
    Link().exchange(request, CMD_TEACH, 0, kNoWords.data());
    if (request.answered()) return true;
    fail = failText("Timeout-RS-232...");
    return false;
}

bool ResetMinMax(std::string& fail) {
    LinkRequest request(ReplyKind::Frame);
    Link().exchange(request, CMD_RESETMAXMIN, 0, kNoWords.data());
    if (request.answered()) return true;
    fail = failText("Timeout-RS-232...");
    return false;
}

} // namespace ctl
