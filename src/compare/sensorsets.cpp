/*
 * Fetches the sensor's sets one request at a time and hands them back as images, or passes on the
 * failure text when a read fails.
 */
#include "compare/sensorsets.h"

#include "com232/frames.h"
#include "com232/link.h"
#include "com232/protocol.h"
#include "common/state.h"
#include "platform/timing.h"

namespace {
constexpr double kSetPause = 0.1; // as Get pauses between the two sets
} // namespace

bool ReadSensorSet(SensorLink& link, int storage, int setIndex, const SetImage& carried,
                   SetImage& out, std::string& failText) {
    protocol::Words words{};
    std::copy_n(carried.begin(), words.size(), words.begin());
    const auto set =
        protocol::ReadSet(link, storage, setIndex == 0 ? 0 : 1, words, ReplyKind::EchoFrame);
    if (!set) {
        failText = set.fail;
        return false;
    }
    for (std::size_t k = 0; k < SET_IMAGE_WORDS; ++k) out[k] = (*set.value)[k];
    return true;
}
bool ReadSensorSets(SensorLink& link, int storage, const ParamImage& carried, ParamImage& out,
                    std::string& failText) {
    // Both sets are gathered in a copy, so when the second read fails after the first has
    // succeeded, out still holds what the caller had.
    ParamImage read = out;
    for (int set = 0; set < 2; ++set) {
        // No pause before the first set: the gap after an earlier request is left to the caller.
        if (set > 0) Delay(kSetPause);
        SetImage words{};
        if (!ReadSensorSet(link, storage, set, SetOf(carried, set), words, failText)) return false;
        PutSet(read, set, words);
    }
    out = read;
    return true;
}

const char* StorageName(int storage) {
    return storage == EEPROM ? "sensor EEPROM" : "sensor RAM";
}
