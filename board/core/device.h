#pragma once
// The skeleton every device model follows: registers named as in the datasheet, one read
// and one write dispatch, one place that recomputes its interrupt line, and a reset.
// Beside the read dispatch, a peek: what a read would give now, for a debugger.
#include <cstdint>

namespace board {

class bus_t;

class device_t {
public:
    virtual ~device_t() = default;
    virtual const char* name() const = 0;
    // addr is the absolute bus address; size is 1, 2 or 4 bytes.
    virtual uint32_t read(uint32_t addr, unsigned size) = 0;
    virtual void write(uint32_t addr, uint32_t value, unsigned size) = 0;
    virtual void reset() = 0;
    // What read(addr, size) would return at the current board time, without any of a read's
    // side effects: no FIFO entry popped, no pending or error bit cleared, nothing counted,
    // reported or hinted to the host, no event scheduled or moved. A debugger looks with it
    // and the run goes on as if it had not. Offsets with no register peek as 0.
    virtual uint32_t peek(uint32_t addr, unsigned size) const = 0;

protected:
    // An access to a register (or a function of one) the model does not model: reported
    // once per address through the bus the model is mapped on, with the register's name,
    // where the bus reports unclaimed accesses. `what`, if given, says what is missing.
    void unmodelled_read(uint32_t addr) const;
    void unmodelled_write(uint32_t addr, uint32_t value, const char* what = nullptr) const;

private:
    friend class bus_t;
    bus_t* bus_ = nullptr;  // set by bus_t::map
};

}  // namespace board
