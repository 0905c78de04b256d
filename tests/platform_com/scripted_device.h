// A device for the simulated back end whose replies a test lays out byte by byte on the
// virtual clock. It records what it received, so tests can assert on the wire.
#pragma once

#include "platform/virtual_device.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

struct ScriptedDevice : VirtualDevice {
    struct Received {
        std::vector<std::uint8_t> bytes;
        double at;
    };
    struct Due {
        double at;
        std::uint8_t byte;
    };

    int openResult = 0;
    int opens = 0;
    int closes = 0;
    double hangUpAt = never;
    std::vector<Received> received;
    // Called for every write, e.g. to queue a reply.
    std::function<void(ScriptedDevice&, const std::vector<std::uint8_t>&, double)> onWrite;

    // `bytes` become due together at `at`.
    void queue(double at, const std::vector<std::uint8_t>& bytes) {
        for (std::uint8_t b : bytes) due.push_back({at, b});
        std::stable_sort(due.begin(), due.end(),
                         [](const Due& a, const Due& b) { return a.at < b.at; });
    }
    // One byte every `spacing` seconds, the first at `start`: a paced line.
    void queuePaced(double start, double spacing, const std::vector<std::uint8_t>& bytes) {
        for (std::size_t i = 0; i < bytes.size(); ++i)
            queue(start + static_cast<double>(i) * spacing, {bytes[i]});
    }

    int open() override {
        ++opens;
        return openResult;
    }
    void close() override { ++closes; }
    void hostWrite(const std::uint8_t* data, std::size_t count, double now) override {
        received.push_back({std::vector<std::uint8_t>(data, data + count), now});
        if (onWrite) onWrite(*this, received.back().bytes, now);
    }
    double nextDue() const override { return due.empty() ? never : due.front().at; }
    std::size_t takeDue(double now, std::uint8_t* out, std::size_t max) override {
        std::size_t n = 0;
        while (n < max && !due.empty() && due.front().at <= now) {
            out[n++] = due.front().byte;
            due.pop_front();
        }
        return n;
    }
    bool hungUp(double now) const override { return now >= hangUpAt; }

    std::deque<Due> due;
};

// 36 distinct bytes, none of them the event character 0x55.
inline std::vector<std::uint8_t> frameBytes(std::uint8_t first = 1) {
    std::vector<std::uint8_t> v(36);
    for (std::size_t i = 0; i < v.size(); ++i) {
        auto b = static_cast<std::uint8_t>(first + i);
        v[i] = b == 0x55 ? 0x54 : b;
    }
    return v;
}
