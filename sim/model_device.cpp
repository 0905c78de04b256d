#include "sim/model_device.h"

namespace sim {

int ModelDevice::open() {
    if (openResult_ < 0) return openResult_;
    open_ = true;
    return 0;
}

void ModelDevice::close() {
    // Whatever was on the line when the port closed is lost; the sensor itself keeps its state.
    open_ = false;
    model_.resetLine();
}

void ModelDevice::hostWrite(const std::uint8_t* data, std::size_t count, double now) {
    // Queued only: the back end collects the replies later through takeDue.
    model_.receive(data, count, now);
}

double ModelDevice::nextDue() const {
    return model_.nextDue();
}

std::size_t ModelDevice::takeDue(double now, std::uint8_t* out, std::size_t max) {
    return model_.takeDue(now, out, max);
}

} // namespace sim
