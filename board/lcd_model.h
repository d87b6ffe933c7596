#pragma once
// The LCD controller and the 320 x 240 grey panel.
// (Placeholder until the model is written: registers only store what is written.)
#include <cstdint>

#include "device.h"

namespace board {

class board_t;

class lcd_model_t : public device_t {
public:
    static constexpr uint32_t BASE = 0x01F00000;
    static constexpr uint32_t SIZE = 0x48;

    explicit lcd_model_t(board_t& b) : board_(b) { reset(); }
    const char* name() const override { return "lcd"; }
    uint32_t read(uint32_t addr, unsigned) override { return regs_[((addr - BASE) / 4) % 32]; }
    void write(uint32_t addr, uint32_t value, unsigned) override { regs_[((addr - BASE) / 4) % 32] = value; }
    void reset() override { for (uint32_t& r : regs_) r = 0; }

private:
    board_t& board_;
    uint32_t regs_[32];
};

}  // namespace board
