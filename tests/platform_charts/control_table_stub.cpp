/*
 * Routes platform::ctrlWidget to the most recently constructed ControlTable that is still current,
 * which looks widgets up by panel and control number.
 */
#include "control_table_stub.h"

#include "platform/internal.h"

namespace chartstest {
namespace {
ControlTable* active = nullptr;
} // namespace

ControlTable::ControlTable() {
    active = this;
}
ControlTable::~ControlTable() {
    // Only the current table clears the pointer, so destroying an older one leaves a newer one
    // answering.
    if (active == this) active = nullptr;
}

void ControlTable::add(int panel, int control, QWidget* widget) {
    controls_[{panel, control}] = widget;
}

QWidget* ControlTable::find(int panel, int control) const {
    const auto it = controls_.find({panel, control});
    // An entry whose widget has been destroyed also gives null, because QPointer clears itself.
    return it == controls_.end() ? nullptr : it->second.data();
}

} // namespace chartstest

QWidget* platform::ctrlWidget(int panel, int control) {
    return chartstest::active ? chartstest::active->find(panel, control) : nullptr;
}
