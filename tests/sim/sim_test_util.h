// Helpers for driving the sensor model in tests: one exchange, words of a reply.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/sensor_model.h"

namespace simtest {

// Writes `request` at time t and collects every reply byte due by `until` (default: all).
inline std::vector<std::uint8_t> exchange(sim::SensorModel& model, const sim::Frame& request,
                                          double t = 0.0, double until = 1e9) {
    model.receive(request.data(), request.size(), t);
    std::vector<std::uint8_t> out(4096);
    std::size_t n = model.takeDue(until, out.data(), out.size());
    out.resize(n);
    return out;
}

inline std::vector<std::uint8_t> exchange(sim::SensorModel& model, std::uint16_t command,
                                          std::uint16_t argument, const sim::Words15& data = {},
                                          double t = 0.0) {
    return exchange(model, sim::buildRequest(command, argument, data), t);
}

// Word at byte offset `offset`, high byte first.
inline std::uint16_t word(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
    return static_cast<std::uint16_t>((bytes.at(offset) << 8) | bytes.at(offset + 1));
}

// Data word k of a frame reply (bytes 6 + 2k).
inline std::uint16_t dataWord(const std::vector<std::uint8_t>& bytes, std::size_t k) {
    return word(bytes, 6 + 2 * k);
}

// Live word k of a live reply (bytes 4 + 2k).
inline std::uint16_t liveWord(const std::vector<std::uint8_t>& bytes, std::size_t k) {
    return word(bytes, 4 + 2 * k);
}

inline sim::Words15 dataWords(const std::vector<std::uint8_t>& bytes) {
    sim::Words15 w{};
    for (std::size_t k = 0; k < w.size(); ++k) w[k] = dataWord(bytes, k);
    return w;
}

} // namespace simtest
