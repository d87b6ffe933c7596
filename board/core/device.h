#pragma once
// The skeleton every device model follows: registers named as in the datasheet, one read
// and one write dispatch, one place that recomputes its interrupt line, and a reset.
#include <cstdint>

namespace board {

class device_t {
public:
    virtual ~device_t() = default;
    virtual const char* name() const = 0;
    // addr is the absolute bus address; size is 1, 2 or 4 bytes.
    virtual uint32_t read(uint32_t addr, unsigned size) = 0;
    virtual void write(uint32_t addr, uint32_t value, unsigned size) = 0;
    virtual void reset() = 0;
};

}  // namespace board
