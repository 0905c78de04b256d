/*
 * Passes time requests to the current back end and provides a steady seconds count.
 */
#include "timing.h"

#include "core_backend.h"

#include <chrono>

namespace {
// Subtracted in steadySeconds, so its values start near zero.
const auto kProgramStart = std::chrono::steady_clock::now();
}

namespace platform::core {
double steadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - kProgramStart).count();
}
} // namespace platform::core

double Timer() {
    return platform::core::backend().now();
}

int Delay(double seconds) {
    return platform::core::backend().delay(seconds);
}
