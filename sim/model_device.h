// The sensor model behind the simulated serial back end: bytes the program writes reach
// the model on the virtual clock, reply bytes come back one byte time apart.
#pragma once

#include "platform/virtual_device.h"
#include "sim/sensor_model.h"

namespace sim {

class ModelDevice : public VirtualDevice {
  public:
    ModelDevice() = default;
    explicit ModelDevice(const ModelOptions& options) : model_(options) {}

    SensorModel& model() { return model_; }
    const SensorModel& model() const { return model_; }

    // What open() reports next, e.g. COM_ERR_CANNOT_OPEN (-7) for a busy port.
    void setOpenResult(int result) { openResult_ = result; }
    bool isOpen() const { return open_; }

    int open() override;
    void close() override;
    void hostWrite(const std::uint8_t* data, std::size_t count, double now) override;
    double nextDue() const override;
    std::size_t takeDue(double now, std::uint8_t* out, std::size_t max) override;
    bool hungUp(double now) const override { return model_.hungUp(now); }

  private:
    SensorModel model_;
    int openResult_ = 0;
    bool open_ = false;
};

} // namespace sim
