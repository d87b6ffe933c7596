#pragma once
// The real-time clock: BCD time registers counting in board time, alarm, tick.
// (Placeholder until the model is written: registers only store what is written.)
#include <cstdint>

#include "device.h"

namespace board {

class board_t;

class rtc_model_t : public device_t {
public:
    static constexpr uint32_t BASE = 0x01D70040;
    static constexpr uint32_t SIZE = 0x50;

    explicit rtc_model_t(board_t& b) : board_(b) { reset(); }
    const char* name() const override { return "rtc"; }
    uint32_t read(uint32_t addr, unsigned) override { return regs_[((addr - BASE) / 4) % 32]; }
    void write(uint32_t addr, uint32_t value, unsigned) override { regs_[((addr - BASE) / 4) % 32] = value; }
    void reset() override { for (uint32_t& r : regs_) r = 0; }

private:
    board_t& board_;
    uint32_t regs_[32];
};

}  // namespace board
