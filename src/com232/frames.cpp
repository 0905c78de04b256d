/*
 * Packs requests into and unpacks replies out of 36-byte frames of high-byte-first words.
 * FillTxBuf and GetRxBuf apply this to the shared buffers, so a later call overwrites the earlier
 * frame.
 */
#include "com232/frames.h"

#include "com232/record.h"

std::array<std::uint8_t, COM_BUF_LEN> szWriteBuf{};
std::array<std::uint8_t, COM_BUF_LEN> szReadBuf{};

void EncodeRequest(std::uint8_t* out36, std::uint16_t command, std::uint16_t argument,
                   const std::uint16_t* words15) {
    PutWord(out36, 0, REQUEST_SYNC);
    PutWord(out36, 2, command);
    PutWord(out36, 4, argument);
    for (std::size_t k = 0; k < FRAME_DATA_WORDS; ++k) PutWord(out36, 6 + 2 * k, words15[k]);
}

void EncodeBlockRequest(std::uint8_t* out36, std::uint16_t syncWord, std::uint16_t blockStart,
                        std::uint16_t source) {
    PutWord(out36, 0, syncWord);
    PutWord(out36, 2, CMD_DATA64);
    PutWord(out36, 4, blockStart);
    PutWord(out36, 6, source);
    // Clears the rest, so no bytes of an earlier request in the same buffer go out.
    for (std::size_t i = 8; i < FRAME_LEN; ++i) out36[i] = 0;
}

int DecodeReply(const std::uint8_t* in36, PPBlock& block) {
    // Both layouts end at byte 35: 4 + 2 * 15 and 6 + 2 * 14 are both 34, the offset of the last
    // word.
    if (WordAt(in36, 2) == CMD_GETRAW) {
        for (std::size_t k = 0; k < 16; ++k) block[k] = WordAt(in36, 4 + 2 * k);
        return 1;
    }
    for (std::size_t k = 0; k < FRAME_DATA_WORDS; ++k) block[k] = WordAt(in36, 6 + 2 * k);
    return 0;
}

void FillTxBuf(std::uint16_t command, std::uint16_t argument, const std::uint16_t* words15) {
    EncodeRequest(szWriteBuf.data(), command, argument, words15);
}

int GetRxBuf() {
    return DecodeReply(szReadBuf.data(), pp);
}
