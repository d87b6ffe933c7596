#pragma once
// Clock and power management (PLLCON, CLKCON, CLKSLOW, LOCKTIME). Setting CLKCON's IDLE
// bit stops the core until the next interrupt request; the peripherals keep running.
// Not modelled: any MCLK but 64 MHz (board time counts 64 MHz cycles), slow mode, the PLL
// lock time, the clock gating bits of CLKCON (every peripheral keeps its clock), STOP mode.
#include <cstdint>

#include "core/device.h"
#include "core/memory_map.h"

namespace board {

class power_t : public device_t {
public:
    static constexpr uint32_t BASE = POWER_BASE;
    static constexpr uint32_t SIZE = 0x10;
    enum : uint32_t { PLLCON = 0x0, CLKCON = 0x4, CLKSLOW = 0x8, LOCKTIME = 0xC };
    static constexpr uint32_t CLKCON_IDLE = 0x4;

    const char* name() const override { return "power"; }
    uint32_t read(uint32_t addr, unsigned size) override;
    void write(uint32_t addr, uint32_t value, unsigned size) override;
    void reset() override;
    uint32_t peek(uint32_t addr, unsigned size) const override;

    bool idle() const { return (clkcon_ & CLKCON_IDLE) != 0; }
    // An interrupt request ends idle mode; the bit reads 0 again.
    void wake() { clkcon_ &= ~CLKCON_IDLE; }
    // MCLK as PLLCON sets it up from the 8 MHz crystal (slow mode not modelled).
    uint32_t mclk_hz() const;

private:
    // The register's value, shared by read and peek; false for an offset with no register.
    bool value_at(uint32_t off, uint32_t& v) const;
    uint32_t pllcon_, clkcon_, clkslow_, locktime_;
};

// Registers a model only stores (SYSCFG, SBUSCON, the watchdog while disabled): what is
// written reads back; nothing else happens.
// Not modelled: what they control (the cache, bus priorities; the watchdog neither counts nor
// resets the board).
class stored_regs_t : public device_t {
public:
    stored_regs_t(const char* name, uint32_t base, uint32_t size, uint32_t reset_value = 0)
        : name_(name), base_(base), size_(size), reset_value_(reset_value) { reset(); }
    const char* name() const override { return name_; }
    uint32_t read(uint32_t addr, unsigned size) override;
    void write(uint32_t addr, uint32_t value, unsigned size) override;
    void reset() override;
    uint32_t peek(uint32_t addr, unsigned size) const override;
    uint32_t base() const { return base_; }
    uint32_t size() const { return size_; }

private:
    static constexpr unsigned WORDS = 16;
    const char* name_;
    uint32_t base_, size_, reset_value_;
    uint32_t regs_[WORDS];
};

}  // namespace board
