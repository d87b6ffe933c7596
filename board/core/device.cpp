/*
 * Passes a model's own reports to its bus; a device not yet mapped has none and stays silent.
 */
#include "core/device.h"

#include "core/bus.h"

namespace board {

void device_t::unmodelled_read(uint32_t addr) const {
    if (bus_) bus_->unmodelled(*this, addr, false, 0, nullptr);
}

void device_t::unmodelled_write(uint32_t addr, uint32_t value, const char* what) const {
    if (bus_) bus_->unmodelled(*this, addr, true, value, what);
}

}  // namespace board
