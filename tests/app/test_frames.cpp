/*
 * Pins down the byte layout of the sensor's frames without any device. Requests are encoded into a
 * local frame or the global transmit buffer and compared byte by byte. Replies are built with
 * PutWord, then decoded into a local block or, through GetRxBuf, from szReadBuf into pp. The
 * command echoed at byte 2 decides how a reply is unpacked.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "com232/frames.h"
#include "com232/record.h"

namespace {
std::vector<std::uint8_t> bytes(const std::uint8_t* p, std::size_t n) {
    return {p, p + n};
}
} // namespace

TEST(RequestFrame, CarriesSyncCommandArgumentAndFifteenWordsHighByteFirst) {
    std::array<std::uint16_t, 15> words{};
    // Both bytes of word k equal k, so word 3 is 0x0303 and must land in bytes 12 and 13.
    for (std::size_t k = 0; k < words.size(); ++k)
        words[k] = static_cast<std::uint16_t>(0x0100 * k + k);
    FrameBytes out{};
    EncodeRequest(out.data(), CMD_DATA64, 192, words.data());
    EXPECT_EQ(bytes(out.data(), 6),
              (std::vector<std::uint8_t>{0x00, 0x55, 0x00, 0x09, 0x00, 0xC0}));
    for (std::size_t k = 0; k < words.size(); ++k) {
        EXPECT_EQ(out[6 + 2 * k], k) << k;
        EXPECT_EQ(out[7 + 2 * k], k) << k;
    }
}

TEST(RequestFrame, ThirtyTwoBitValueTravelsLowWordFirst) {
    std::array<std::uint16_t, 15> words{};
    words[11] = 2; // low half
    words[12] = 1; // high half
    FrameBytes out{};
    EncodeRequest(out.data(), CMD_WRITERAM, 1, words.data());
    // Words start at byte 6, so word 11 begins at 6 + 2 * 11 = 28.
    EXPECT_EQ(bytes(out.data() + 28, 4), (std::vector<std::uint8_t>{0x00, 0x02, 0x00, 0x01}));
}

TEST(BlockRequest, IsSyncNineStartSourceThenTwentyEightZeros) {
    FrameBytes out;
    // The nonzero fill proves that the encoder itself writes the trailing zeros.
    out.fill(0xEE);
    EncodeBlockRequest(out.data(), 0x0055, 128, 1);
    std::vector<std::uint8_t> expected{0x00, 0x55, 0x00, 0x09, 0x00, 0x80, 0x00, 0x01};
    expected.resize(36, 0);
    EXPECT_EQ(bytes(out.data(), 36), expected);
}

TEST(ReplyDecoding, LiveFrameFillsAllSixteenWordsFromByteFour) {
    FrameBytes in{};
    PutWord(in.data(), 0, 0x1234); // sync and argument are not looked at
    PutWord(in.data(), 2, CMD_GETRAW);
    // Sixteen words from byte 4 put the last one at bytes 34 and 35.
    for (std::size_t k = 0; k < 16; ++k)
        PutWord(in.data(), 4 + 2 * k, static_cast<std::uint16_t>(1000 + k));
    PPBlock block{};
    EXPECT_EQ(DecodeReply(in.data(), block), 1);
    for (std::size_t k = 0; k < 16; ++k) EXPECT_EQ(block[k], 1000 + k) << k;
}

TEST(ReplyDecoding, OtherEchoFillsFifteenWordsFromByteSixAndKeepsWordFifteen) {
    for (std::uint16_t echo : {CMD_READRAM, CMD_ECHO, CMD_HARDWARE, std::uint16_t{0x4242}}) {
        FrameBytes in{};
        PutWord(in.data(), 2, echo);
        // Decoding from byte 4 by mistake would put 0xBEEF into block[0].
        PutWord(in.data(), 4, 0xBEEF);
        for (std::size_t k = 0; k < 15; ++k)
            PutWord(in.data(), 6 + 2 * k, static_cast<std::uint16_t>(k + 1));
        PPBlock block{};
        // Fifteen words fill indexes 0 to 14, so this preset must survive.
        block[15] = 777;
        EXPECT_EQ(DecodeReply(in.data(), block), 0) << echo;
        for (std::size_t k = 0; k < 15; ++k) EXPECT_EQ(block[k], k + 1) << echo << " word " << k;
        EXPECT_EQ(block[15], 777) << echo;
    }
}

TEST(ReplyDecoding, GetRxBufDecodesTheReceiveBufferIntoPP) {
    ResetRecordState();
    szReadBuf.fill(0);
    PutWord(szReadBuf.data(), 2, CMD_GETRAW);
    // Byte 34 is 4 + 2 * 15, which is word 15 of a live frame.
    PutWord(szReadBuf.data(), 34, 2);
    EXPECT_EQ(GetRxBuf(), 1);
    EXPECT_EQ(pp[15], 2);
}

TEST(ReplyDecoding, FillTxBufWritesTheTransmitBuffer) {
    std::array<std::uint16_t, 15> words{};
    words[0] = 0xA1B2;
    FillTxBuf(CMD_ECHO, 0, words.data());
    EXPECT_EQ(bytes(szWriteBuf.data(), 8),
              (std::vector<std::uint8_t>{0x00, 0x55, 0x00, 0x05, 0x00, 0x00, 0xA1, 0xB2}));
}
