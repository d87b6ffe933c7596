/*
 * Keeps the interrupt controller's registers and works out from them whether the core sees an IRQ
 * and from which source. Sources latch bits in intpnd_ through request and set_level, and firmware
 * clears them by writing I_ISPC or F_ISPC. Each of these paths, like reset, ends in update_irq,
 * because irq_ is a cached result that goes stale if a change to the pending, mask, mode or
 * control bits skips it.
 */
#include "chip/intc.h"

#include <cstdio>

namespace board {

const char* int_source_name(int bit) {
    // Indexed by int_source_t, so the order must match that enum.
    static const char* const names[INT_SOURCES] = {
        "ADC", "RTC", "UTXD1", "UTXD0", "SIO", "IIC", "URXD1", "URXD0", "TIMER5", "TIMER4",
        "TIMER3", "TIMER2", "TIMER1", "TIMER0", "UERR01", "WDT", "BDMA1", "BDMA0", "ZDMA1",
        "ZDMA0", "TICK", "PB", "ETHERNET", "TS", "KEYPAD", "USB",
    };
    return bit >= 0 && bit < INT_SOURCES ? names[bit] : "?";
}

void intc_t::reset() {
    // Values after a reset, as the user's manual gives them.
    intcon_ = 0x7;
    intpnd_ = 0;
    intmod_ = 0;
    // Bit 26, the global mask, is set too, so no IRQ can reach the core until firmware clears it.
    intmsk_ = 0x07FFFFFF;
    i_pslv_ = PSLV_DEFAULT;
    i_pmst_ = PMST_DEFAULT;
    levels_ = 0;
    clear_reads_ = 0;
    update_irq();
}

// Has no side effects, so peek can share it; v becomes 0 for an unknown offset, which lets peek
// ignore the result.
bool intc_t::value_at(uint32_t off, uint32_t& v) const {
    switch (off) {
    case INTCON: v = intcon_; return true;
    case INTPND: v = intpnd_; return true;
    case INTMOD: v = intmod_; return true;
    case INTMSK: v = intmsk_; return true;
    case I_PSLV: v = i_pslv_; return true;
    case I_PMST: v = i_pmst_; return true;
    case I_CSLV: v = i_pslv_; return true;
    case I_CMST: v = i_pmst_ & 0x3F; return true;
    case I_ISPR: v = intpnd_ & ~intmsk_ & ~intmod_; return true;
    case F_ISPR: v = intpnd_ & ~intmsk_ & intmod_; return true;
    case I_ISPC:
    case F_ISPC: v = intpnd_; return true;
    default: v = 0; return false;
    }
}

uint32_t intc_t::peek(uint32_t addr, unsigned) const {
    uint32_t v;
    value_at(addr - BASE, v);
    return v;
}

uint32_t intc_t::read(uint32_t addr, unsigned) {
    const uint32_t off = addr - BASE;
    uint32_t v;
    if (!value_at(off, v)) {
        unmodelled_read(addr);
        return 0;
    }
    // The offset test comes first, so only these two registers count, and the message appears once
    // per reset.
    if ((off == I_ISPC || off == F_ISPC) && clear_reads_++ == 0)
        std::fprintf(stderr, "board: read of %s (0x%08X), a write-only register: the chip gives no "
                             "defined value, and writing it back clears other pending requests\n",
                     off == I_ISPC ? "I_ISPC" : "F_ISPC", addr);
    return v;
}

void intc_t::write(uint32_t addr, uint32_t value, unsigned) {
    switch (addr - BASE) {
    case INTCON: intcon_ = value & 0x7; break;
    case INTPND: case I_CSLV: case I_CMST: case I_ISPR: case F_ISPR: break;  // read only
    case INTMOD:
        intmod_ = value & 0x03FFFFFF;
        if (intmod_) unmodelled_write(addr, value, "FIQ sources (no FIQ reaches the core)");
        break;
    case INTMSK: intmsk_ = value & 0x07FFFFFF; break;
    case I_PSLV:
        i_pslv_ = value;
        if (i_pslv_ != PSLV_DEFAULT) unmodelled_write(addr, value, "priorities other than the default order");
        break;
    case I_PMST:
        i_pmst_ = value & 0x1FFF;
        if (i_pmst_ != PMST_DEFAULT) unmodelled_write(addr, value, "priorities other than the default order");
        break;
    case I_ISPC:
    case F_ISPC:
        // A held level request sets its bit again at once.
        intpnd_ &= ~(value & 0x03FFFFFF);
        // With EINT0 held (levels_ 0x02000000), writing 0x02000001 clears bit 0 but leaves bit 25
        // pending.
        intpnd_ |= levels_;
        break;
    default: unmodelled_write(addr, value); break;
    }
    update_irq();
}

// A masked source is latched as well and raises the IRQ once unmasked; repeated requests before a
// clear merge into one.
void intc_t::request(int bit) {
    intpnd_ |= 1u << bit;
    update_irq();
}

void intc_t::set_level(int bit, bool active) {
    if (active) {
        levels_ |= 1u << bit;
        intpnd_ |= 1u << bit;
    } else {
        // Releasing the line leaves the pending bit set until firmware clears it.
        levels_ &= ~(1u << bit);
    }
    update_irq();
}

int intc_t::vector_source() const {
    // With the fixed default arbitration (I_PMST and I_PSLV at their reset values) the order is
    // EINT0 first down to ADC last, i.e. by descending bit number.
    const uint32_t req = intpnd_ & ~intmsk_ & ~intmod_ & 0x03FFFFFF;
    if ((intmsk_ & INT_GLOBAL) || req == 0) return -1;
    // With TIMER0 (13) and TIMER5 (8) both requesting, 13 is returned.
    for (int bit = INT_SOURCES - 1; bit >= 0; --bit)
        if (req & (1u << bit)) return bit;
    return -1;
}

}  // namespace board
