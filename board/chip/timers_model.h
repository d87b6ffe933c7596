#pragma once
// PWM timers 0 to 5 (TCFG0, TCFG1, TCON, TCNTBn, TCMPBn, TCNTOn), counting in board time.
//
// Timer clock: MCLK / (prescaler + 1) / divider; prescaler 0 serves timers 0 and 1
// (TCFG0 bits 7..0), prescaler 1 timers 2 and 3 (15..8), prescaler 2 timers 4 and 5
// (23..16); TCFG1 has a 4-bit divider selector per timer (0 1/2, 1 1/4, 2 1/8, 3 1/16,
// 4 1/32; 5 and above select the external clock, which is not connected on the board: the
// timer then does not count).
//
// The count is derived from elapsed time, never ticked: started at t0 with count c, it
// reads c - k after k timer-clock periods. After c periods it reaches 0: the timer's
// interrupt is requested and, with auto-reload, it restarts from TCNTBn in that same
// period (one interrupt every TCNTBn periods); one-shot, it stays at 0. Manual update loads
// TCNTBn into the counter and holds it; the count runs from the write that sets the start
// bit with manual update clear. Clearing the start bit freezes the count.
// Not modelled: the TOUT outputs (compare value, inverter, dead zone: no pin of them is used on
// the board) and DMA requests from a timer.
#include <array>
#include <cstdint>

#include "core/clock.h"
#include "core/device.h"
#include "core/memory_map.h"
#include "core/signals.h"

namespace board {

class timers_model_t : public device_t {
public:
    static constexpr uint32_t BASE = TIMERS_BASE;
    static constexpr uint32_t SIZE = 0x50;
    static constexpr int TIMERS = 6;
    enum : uint32_t {
        TCFG0 = 0x00, TCFG1 = 0x04, TCON = 0x08,
        TCNTB0 = 0x0C, TCMPB0 = 0x10, TCNTO0 = 0x14,
        TCNTB1 = 0x18, TCMPB1 = 0x1C, TCNTO1 = 0x20,
        TCNTB2 = 0x24, TCMPB2 = 0x28, TCNTO2 = 0x2C,
        TCNTB3 = 0x30, TCMPB3 = 0x34, TCNTO3 = 0x38,
        TCNTB4 = 0x3C, TCMPB4 = 0x40, TCNTO4 = 0x44,
        TCNTB5 = 0x48, TCNTO5 = 0x4C,
    };

    // irq: each timer's interrupt line, timer 0 first.
    timers_model_t(board_clock_t& clock, const std::array<irq_line_t, TIMERS>& irq);
    const char* name() const override { return "timers"; }
    uint32_t read(uint32_t addr, unsigned size) override;
    void write(uint32_t addr, uint32_t value, unsigned size) override;
    void reset() override;
    // The counts as they stand at the current board time.
    uint32_t peek(uint32_t addr, unsigned size) const override;

    // Test-bench face.
    uint16_t count(int timer) const;
    bool running(int timer) const { return t_[timer].running; }
    // Board cycles per count of the timer as TCFG0/TCFG1 set it now (0: no clock).
    cycles_t period(int timer) const;

private:
    struct timer_state_t {
        uint32_t tcntb = 0, tcmpb = 0;
        bool running = false;
        cycles_t t0 = 0;        // start of the current run (or last reload)
        cycles_t period = 0;    // cycles per count during this run; 0: no clock
        uint32_t c0 = 0;        // count at t0
        uint16_t held = 0;      // the count while not running
        event_id_t event = 0;   // when the count reaches 0
    };
    static unsigned start_bit(int n) { return n == 0 ? 0 : n == 5 ? 24 : 4 + 4 * n; }
    bool tcon_start(uint32_t tcon, int n) const { return (tcon >> start_bit(n)) & 1u; }
    bool tcon_update(uint32_t tcon, int n) const { return (tcon >> (start_bit(n) + 1)) & 1u; }
    bool tcon_reload(uint32_t tcon, int n) const { return (tcon >> (start_bit(n) + (n == 5 ? 2 : 3))) & 1u; }

    // The register's value, shared by read and peek, and the timer whose count a read hints
    // for (-1: none); false for an offset with no register.
    bool value_at(uint32_t off, uint32_t& v, int& hinted) const;
    void write_tcon(uint32_t value);
    void clock_changed();
    void freeze(int n);
    void run(int n, uint32_t from);
    void schedule(int n);
    void reached_zero(int n);

    board_clock_t& clock_;
    std::array<irq_line_t, TIMERS> irq_;
    uint32_t tcfg0_ = 0, tcfg1_ = 0, tcon_ = 0;
    std::array<timer_state_t, TIMERS> t_;
};

}  // namespace board
