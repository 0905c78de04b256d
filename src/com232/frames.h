// The 36-byte request and reply frames and the raw block request. Pure functions on byte
// buffers, apart from the port handling; FillTxBuf and GetRxBuf work on the program's
// buffers and on pp.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

constexpr std::uint16_t CMD_WRITERAM = 1;
constexpr std::uint16_t CMD_READRAM = 2;
constexpr std::uint16_t CMD_WRITEEEPROM = 3;
constexpr std::uint16_t CMD_READEEPROM = 4;
constexpr std::uint16_t CMD_ECHO = 5;
constexpr std::uint16_t CMD_TEACH = 6;
constexpr std::uint16_t CMD_VERSION = 7;
constexpr std::uint16_t CMD_GETRAW = 8;
constexpr std::uint16_t CMD_DATA64 = 9;
constexpr std::uint16_t CMD_HARDWARE = 10;
constexpr std::uint16_t CMD_RESETMAXMIN = 11;
constexpr std::uint16_t CMD_CALIB = 12;
constexpr std::uint16_t CMD_AUTOTRACK = 13;

constexpr std::size_t FRAME_LEN = 36;
constexpr std::size_t COM_BUF_LEN = 1024;
constexpr std::size_t FRAME_DATA_WORDS = 15;
constexpr std::uint16_t REQUEST_SYNC = 0x0055;
constexpr std::uint16_t REPLY_SYNC = 0x00AA;

using FrameBytes = std::array<std::uint8_t, FRAME_LEN>;
using PPBlock = std::array<std::uint16_t, 16>;

// Word at byte offset `at`, high byte first.
constexpr std::uint16_t WordAt(const std::uint8_t* bytes, std::size_t at) {
    return static_cast<std::uint16_t>((bytes[at] << 8) | bytes[at + 1]);
}
constexpr void PutWord(std::uint8_t* bytes, std::size_t at, std::uint16_t w) {
    bytes[at] = static_cast<std::uint8_t>(w >> 8);
    bytes[at + 1] = static_cast<std::uint8_t>(w & 0xFF);
}

// Request frame: sync 0x0055, command, argument, then words[0..14].
void EncodeRequest(std::uint8_t* out36, std::uint16_t command, std::uint16_t argument,
                   const std::uint16_t* words15);
// Block request of command 9: sync word, 9, the first sample index, the source, zeros.
void EncodeBlockRequest(std::uint8_t* out36, std::uint16_t syncWord, std::uint16_t blockStart,
                        std::uint16_t source);
// Unpacks a reply frame into pp: a live-data frame (echo 8) fills all 16 words from byte 4
// and yields 1; any other fills words 0..14 from byte 6, keeps word 15 and yields 0.
int DecodeReply(const std::uint8_t* in36, PPBlock& pp);

// The program's transmit and receive buffers.
extern std::array<std::uint8_t, COM_BUF_LEN> szWriteBuf;
extern std::array<std::uint8_t, COM_BUF_LEN> szReadBuf;

void FillTxBuf(std::uint16_t command, std::uint16_t argument, const std::uint16_t* words15);
int GetRxBuf();
