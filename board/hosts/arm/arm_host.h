#pragma once
// The ARM host: the board image (torivel.elf or torivel.bin, built for the ARM7TDMI) runs on
// an emulated ARMv4T core (arm_core.h: Dynarmic or Unicorn) against the same board model the
// native host drives.
//
//   board::board_t b;
//   board::arm_host_t host(b);                    // or arm_host_t(b, board::CORE_UNICORN)
//   if (!host.load_file("build/arm/torivel.elf")) ... host.error() ...
//   host.run_until(board::s_to_cycles(1));   // may be called again to continue
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "hosts/arm/arm_core.h"
#include "hosts/arm/arm_debug.h"
#include "board.h"
#include "hosts/board_image.h"
#include "hosts/host.h"

namespace board {

class arm_host_t : public host_t, public arm_core_defs_t {
public:
    explicit arm_host_t(board_t& b, arm_core_kind_t kind = ARM_CORE_DEFAULT);
    ~arm_host_t() override;
    arm_host_t(const arm_host_t&) = delete;
    arm_host_t& operator=(const arm_host_t&) = delete;

    arm_core_kind_t core_kind() const { return kind_; }
    // The Unicorn core only, before loading: the image's zero-filled data as plain RAM, as the
    // host mapped it before (the bench's figure of before).
    void map_data_as_plain_ram();
    // Whether the core can run here (the Dynarmic core needs its module); false, error()
    // saying what is missing, when not. load() asks too.
    bool core_ready() { return core_->ready(error_); }

    // An ELF (its loadable segments, its entry) or a raw image placed at LOAD_ADDR; the core
    // set up as the monitor enters main. Refused (error() says why) before anything is
    // loaded when the file cannot be read, is empty, not ARM, truncated, too large or lies
    // outside the image window, or when the core cannot be set up.
    bool load_file(const std::string& path);
    bool load(const std::vector<uint8_t>& file);
    bool load(const board_image_t& image);
    const board_image_t& image() const { return core_->image(); }
    // r0..pc and CPSR, for reports.
    std::string registers_text() const { return core_->registers_text(); }
    const std::string& error() const { return error_; }

    // Runs the core until board time t. After a halt, a return from main or a fault the
    // core stays where it is and only the peripherals go on to t.
    void run_until(cycles_t t) override { core_->run_until(t); }

    state_t state() const { return core_->state(); }
    // Why the core stopped: the fatal handler's interrupt, a return from main, a fault.
    const std::string& halt_report() const override { return core_->halt_report(); }
    bool stopped_fatally() const override { return state() == HALTED || state() == FAULTED; }

    uint64_t interrupts_taken() const override { return core_->interrupts_taken(); }
    // Interrupts taken, per source (INTPND bit numbers).
    uint64_t interrupts_taken(int source) const { return core_->interrupts_taken(source); }
    uint64_t instructions() const { return core_->instructions(); }
    // Board time the core spent in IDLE (CLKCON), waiting for an interrupt: the rest of the
    // run is the firmware's CPU load.
    cycles_t idle_cycles() const { return core_->idle_cycles(); }
    uint32_t reg_pc() const { return core_->reg(15); }
    uint32_t reg_cpsr() const { return core_->reg(16); }

    // ---- run observers (profile, trace): they see blocks and interrupts, change nothing ----
    void set_observer(arm_observer_t* observer) { core_->set_observer(observer); }
    // The core's translated code goes; the run is the same with or without it.
    void forget_translations() { core_->forget_translations(); }
    void forget_translations(uint32_t addr, uint32_t len) { core_->forget_translations(addr, len); }
    // The core's own counts of how it ran (empty: none).
    std::string core_counts() const { return core_->counts_text(); }

    // ---- debugging ----
    // The debugger is told of every stop (arm_debug.h); nullptr: none, every point cleared.
    void set_debugger(arm_debugger_t* debugger) { core_->set_debugger(debugger); }
    // Stop at the next block boundary and tell the debugger (callable from its poll()).
    void debug_request_stop() { core_->debug_request_stop(); }
    // r0..r15, then CPSR (DEBUG_REGS).
    uint32_t debug_reg(unsigned i) const { return i < DEBUG_REGS && state() != NOT_LOADED ? core_->reg(i) : 0; }
    bool debug_set_reg(unsigned i, uint32_t value);
    // Board RAM, and the registers of the models on the bus. A register is read with the
    // model's peek, so a debugger's look changes nothing of the run; it is written through
    // the bus as the core's store, with the register's own effect. Registers go in the
    // accesses the core would make: each as wide (4, 2, 1 bytes) as its alignment, the
    // rest of the range and the model's window allow. False, with nothing written, when a
    // byte lies where neither RAM nor a model is. The debugger's writes into the image
    // window are part of the image a restart() enters (gdb's load, a patch); a write of
    // more than one word at LOAD_ADDR starts a new image (gdb's load writes the code first,
    // and main opens it), so the rest of the window is zero for it, as the monitor leaves it.
    bool debug_read(uint32_t addr, uint8_t* out, uint32_t n) const;
    bool debug_write(uint32_t addr, const uint8_t* in, uint32_t n);
    // After the board's reset (board_t::reset, which clears RAM): the image window as it
    // was loaded, by load() and by the debugger's writes, and the core entering main again.
    // Called while the core is stopped for the debugger: it stays stopped until resumed.
    void restart();
    // False when the table is full, the address is not in RAM, or (remove) no such point.
    bool add_breakpoint(uint32_t addr) { return core_->add_breakpoint(addr); }
    bool remove_breakpoint(uint32_t addr) { return core_->remove_breakpoint(addr); }
    bool add_watchpoint(uint32_t addr, uint32_t len, watch_kind_t kind) { return core_->add_watchpoint(addr, len, kind); }
    bool remove_watchpoint(uint32_t addr, uint32_t len, watch_kind_t kind) {
        return core_->remove_watchpoint(addr, len, kind);
    }
    void clear_debug_points() { core_->clear_debug_points(); }

private:
    board_t& board_;
    arm_core_kind_t kind_;
    std::unique_ptr<arm_core_t> core_;
    std::string error_;
    // The image window as loaded: what restart() puts back.
    std::vector<uint8_t> image_ram_;
};

}  // namespace board
