#pragma once
// The S3C44B0X interrupt controller: sources set pending bits, I_ISPC clears them, and an
// unmasked pending IRQ source is presented to the core, highest priority first.
// I_ISPC and F_ISPC are write-only: the chip gives no defined value for a read. The model
// answers the pending bits (what a read-modify-write would then clear by mistake), counts
// the read and reports the first one.
// Not modelled: FIQ (sources INTMOD sends there never reach the core), priorities other than
// the reset order of I_PMST and I_PSLV.
#include <cstdint>

#include "core/device.h"
#include "core/memory_map.h"
#include "core/signals.h"

namespace board {

constexpr int INT_SOURCES = 26;
constexpr uint32_t INT_GLOBAL = 1u << 26;
// Interrupt bit numbers, as in INTPND.
enum int_source_t : int {
    INT_ADC = 0, INT_RTC, INT_UTXD1, INT_UTXD0, INT_SIO, INT_IIC, INT_URXD1, INT_URXD0,
    INT_TIMER5, INT_TIMER4, INT_TIMER3, INT_TIMER2, INT_TIMER1, INT_TIMER0, INT_UERR01,
    INT_WDT, INT_BDMA1, INT_BDMA0, INT_ZDMA1, INT_ZDMA0, INT_TICK, INT_EINT4567,
    INT_EINT3, INT_EINT2, INT_EINT1, INT_EINT0,
};
const char* int_source_name(int bit);  // the vector slot name: "TIMER0", "PB", "KEYPAD"...

class intc_t : public device_t, public interrupt_input_t {
public:
    static constexpr uint32_t BASE = INTC_BASE;
    static constexpr uint32_t SIZE = 0x40;
    // Register offsets
    enum : uint32_t {
        INTCON = 0x00, INTPND = 0x04, INTMOD = 0x08, INTMSK = 0x0C, I_PSLV = 0x10,
        I_PMST = 0x14, I_CSLV = 0x18, I_CMST = 0x1C, I_ISPR = 0x20, I_ISPC = 0x24,
        F_ISPR = 0x38, F_ISPC = 0x3C,
    };

    const char* name() const override { return "intc"; }
    uint32_t read(uint32_t addr, unsigned size) override;
    void write(uint32_t addr, uint32_t value, unsigned size) override;
    void reset() override;
    uint32_t peek(uint32_t addr, unsigned size) const override;

    // The line of the source on `bit`, for the board to hand to that source.
    irq_line_t line(int bit) { return {this, bit}; }
    // Edge request from a source: its pending bit is set.
    void request(int bit) override;
    // A level source (EINT0..3 in low-level mode) requests for as long as its line is held.
    void set_level(int bit, bool active) override;
    // The IRQ line towards the core (asked after every access: kept up to date).
    bool irq_asserted() const { return irq_; }
    // The source the vectored controller would dispatch now, or -1.
    int vector_source() const;
    bool vectored() const { return (intcon_ & 0x4) == 0; }

    uint32_t pending() const { return intpnd_; }
    uint32_t mask() const { return intmsk_; }
    // Reads of the write-only I_ISPC and F_ISPC since the reset.
    uint64_t clear_register_reads() const { return clear_reads_; }

private:
    // The register's value, shared by read and peek; false for an offset with no register.
    bool value_at(uint32_t off, uint32_t& v) const;
    static constexpr uint32_t PSLV_DEFAULT = 0x1B1B1B1B, PMST_DEFAULT = 0x1F1B;  // the reset order
    // The one place the IRQ line is worked out, after every change of its inputs.
    void update_irq() {
        irq_ = !(intmsk_ & INT_GLOBAL) && !(intcon_ & 0x2) &&  // not masked, the line enabled
               (intpnd_ & ~intmsk_ & ~intmod_ & 0x03FFFFFF) != 0;
    }

    uint32_t intcon_, intpnd_, intmod_, intmsk_, i_pslv_, i_pmst_, levels_;
    bool irq_ = false;
    uint64_t clear_reads_ = 0;
};

}  // namespace board
