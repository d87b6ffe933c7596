/*
 * Keeps the clock and power registers as plain stored values, and reports settings the board's
 * fixed timing does not follow. No write here changes board time; the PLL formula serves only to
 * compare the programmed clock with the expected one. A second device type is a bare array of
 * words with one common reset value.
 */
#include "chip/power.h"

#include "core/clock.h"

namespace board {

// This PLLCON works out to 51.2 MHz, which goes unreported because only a write makes the
// comparison.
void power_t::reset() {
    pllcon_ = 0x38080;
    clkcon_ = 0x7FF8;
    clkslow_ = 0x9;
    locktime_ = 0xFFF;
}

bool power_t::value_at(uint32_t off, uint32_t& v) const {
    switch (off) {
    case PLLCON: v = pllcon_; return true;
    case CLKCON: v = clkcon_; return true;
    case CLKSLOW: v = clkslow_; return true;
    case LOCKTIME: v = locktime_; return true;
    default: v = 0; return false;
    }
}

uint32_t power_t::peek(uint32_t addr, unsigned) const {
    uint32_t v;
    value_at(addr - BASE, v);
    return v;
}

uint32_t power_t::read(uint32_t addr, unsigned) {
    uint32_t v;
    // value_at sets v to 0 for an unknown offset, so the result is defined either way.
    if (!value_at(addr - BASE, v)) unmodelled_read(addr);
    return v;
}

void power_t::write(uint32_t addr, uint32_t value, unsigned) {
    switch (addr - BASE) {
    case PLLCON:
        // Stored first, because mclk_hz works from pllcon_.
        pllcon_ = value & 0xFFFFF;
        if (mclk_hz() != MCLK_HZ) unmodelled_write(addr, value, "an MCLK other than 64 MHz (board time stays at 64 MHz)");
        break;
    case CLKCON: clkcon_ = value & 0x7FFF; break;
    case CLKSLOW:
        clkslow_ = value & 0x3F;
        if (clkslow_ & 0x10) unmodelled_write(addr, value, "slow mode");
        break;
    case LOCKTIME: locktime_ = value & 0xFFF; break;
    default: unmodelled_write(addr, value); break;
    }
}

uint32_t power_t::mclk_hz() const {
    const uint32_t mdiv = (pllcon_ >> 12) & 0xFF, pdiv = (pllcon_ >> 4) & 0x3F, sdiv = pllcon_ & 0x3;
    // With 0x48080, mdiv is 72, pdiv 8 and sdiv 0: 80 * 8 MHz / 10 = 64 MHz. The added 2 keeps the
    // divisor from being zero.
    return static_cast<uint32_t>((uint64_t{mdiv} + 8) * 8000000 / ((pdiv + 2) << sdiv));
}

void stored_regs_t::reset() {
    for (uint32_t& r : regs_) r = reset_value_;
}

uint32_t stored_regs_t::read(uint32_t addr, unsigned size) { return peek(addr, size); }

uint32_t stored_regs_t::peek(uint32_t addr, unsigned) const {
    // The access size is ignored: any byte address within a word reaches the whole word.
    const uint32_t i = (addr - base_) / 4;
    return i < WORDS ? regs_[i] : 0;
}

void stored_regs_t::write(uint32_t addr, uint32_t value, unsigned) {
    const uint32_t i = (addr - base_) / 4;
    if (i < WORDS) regs_[i] = value;
}

}  // namespace board
