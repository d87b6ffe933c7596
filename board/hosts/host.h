#pragma once
// What a run needs of a host, whichever runs the firmware: the native host (the PC build)
// or the ARM host (the board image on an emulated core).
#include <cstdint>
#include <string>

#include "core/clock.h"

namespace board {

class host_t {
public:
    virtual ~host_t() = default;
    // Hands the firmware board time up to t. After a fatal stop only the peripherals go on.
    virtual void run_until(cycles_t t) = 0;
    // The firmware stopped for good: a fatal handler, or a fault of the core.
    virtual bool stopped_fatally() const = 0;
    virtual const std::string& halt_report() const = 0;
    virtual uint64_t interrupts_taken() const = 0;
};

}  // namespace board
