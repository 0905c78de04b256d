/*
 * Reads parameter sets from the sensor, one request and one echoed frame per set, and decodes each
 * frame into a local block so that pp stays untouched. A failed read yields a status text, either
 * the lost-port text or the time-out text.
 */
#include "compare/sensorsets.h"

#include "com232/frames.h"
#include "com232/link.h"
#include "common/state.h"
#include "platform/timing.h"

namespace {
constexpr double kSetPause = 0.1; // as Get pauses between the two sets
} // namespace

bool ReadSensorSet(int storage, int setIndex, const SetImage& carried, SetImage& out,
                   std::string& failText) {
    // Every storage value other than EEPROM reads RAM.
    const std::uint16_t command = storage == EEPROM ? CMD_READEEPROM : CMD_READRAM;
    LinkRequest request(ReplyKind::EchoFrame);
    Link().exchange(request, command, static_cast<std::uint16_t>(setIndex == 0 ? 0 : 1),
                    carried.data());
    if (!request.answered()) {
        failText = Link().lost() ? Link().lostText() : "Timeout-RS-232...";
        return false;
    }
    PPBlock block{};
    DecodeReply(request.bytes(), block);
    for (std::size_t k = 0; k < SET_IMAGE_WORDS; ++k) out[k] = block[k];
    return true;
}

bool ReadSensorSets(int storage, const ParamImage& carried, ParamImage& out,
                    std::string& failText) {
    // Both sets are gathered in a copy, so out keeps its old words when the second read fails
    // after the first succeeded.
    ParamImage read = out;
    for (int set = 0; set < 2; ++set) {
        if (set > 0) Delay(kSetPause);
        SetImage words{};
        if (!ReadSensorSet(storage, set, SetOf(carried, set), words, failText)) return false;
        PutSet(read, set, words);
    }
    out = read;
    return true;
}

const char* StorageName(int storage) {
    return storage == EEPROM ? "sensor EEPROM" : "sensor RAM";
}
