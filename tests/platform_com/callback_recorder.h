// A receive callback that records each call; its state lives in the object the test owns.
#pragma once

#include "platform/com.h"
#include "platform/timing.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

struct Recorder {
    std::vector<int> masks;
    std::vector<int> waiting; // bytes waiting when the callback began
    std::vector<double> times;
    std::vector<std::uint8_t> data;
    int readCount = 0; // bytes the callback reads each time
    std::function<void()> during;
    int depth = 0;
    int maxDepth = 0;
};

inline void recordCallback(int port, int mask, void* self) {
    auto& r = *static_cast<Recorder*>(self);
    r.maxDepth = std::max(r.maxDepth, ++r.depth);
    r.masks.push_back(mask);
    r.waiting.push_back(GetInQLen(port));
    r.times.push_back(Timer());
    if (r.readCount > 0) {
        std::vector<char> buf(static_cast<std::size_t>(r.readCount));
        const int n = ComRd(port, buf.data(), r.readCount);
        r.data.insert(r.data.end(), buf.begin(), buf.begin() + std::max(n, 0));
    }
    if (r.during) r.during();
    --r.depth;
}
