#pragma once
// The seven-segment latch on the external bus.
// (Placeholder until the model is written: registers only store what is written.)
#include <cstdint>

#include "device.h"

namespace board {

class board_t;

class segs_model_t : public device_t {
public:
    static constexpr uint32_t BASE = 0x02140000;
    static constexpr uint32_t SIZE = 0x1;

    explicit segs_model_t(board_t& b) : board_(b) { reset(); }
    const char* name() const override { return "segs"; }
    uint32_t read(uint32_t addr, unsigned) override { return regs_[((addr - BASE) / 4) % 32]; }
    void write(uint32_t addr, uint32_t value, unsigned) override { regs_[((addr - BASE) / 4) % 32] = value; }
    void reset() override { for (uint32_t& r : regs_) r = 0; }

private:
    board_t& board_;
    uint32_t regs_[32];
};

}  // namespace board
