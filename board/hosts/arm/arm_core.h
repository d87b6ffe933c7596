#pragma once
// The ARM host's CPU core: the emulated ARM7TDMI that runs the board image against the board
// model. Two implementations behind one interface: Dynarmic (a JIT that counts instructions
// per translated block; arm_core_dynarmic.cpp) and Unicorn (QEMU's translator with a hook at
// every block; arm_core_unicorn.cpp). Both take interrupts through the monitor's vector slots,
// sleep in IDLE, skip confirmed polling loops and keep board time by a fixed cost per
// instruction (host_core.h); what the firmware does is the same on either.
#include <cstdint>
#include <memory>
#include <string>

#include "hosts/arm/arm_debug.h"
#include "board.h"
#include "hosts/board_image.h"
#include "hosts/host_core.h"

namespace board {

enum arm_core_kind_t { CORE_DYNARMIC, CORE_UNICORN };

// "dynarmic", "unicorn".
const char* arm_core_name(arm_core_kind_t kind);
// False when the name is neither.
bool arm_core_from_name(const std::string& name, arm_core_kind_t& out);
// The core a host runs when none is named.
// Dynarmic: the JIT is the faster core on every workload of the bench, and with LLVM left out of
// its load (arm_jit_llvm_stand_in.c) its peak, about 44 MB against Unicorn's 38, stays under 64 MB.
constexpr arm_core_kind_t ARM_CORE_DEFAULT = CORE_DYNARMIC;

// What the host and its cores share: the states a core can be in and the board's layout as
// the monitor leaves it.
struct arm_core_defs_t {
    enum state_t { NOT_LOADED, RUNNING, HALTED, RETURNED, FAULTED };
    // Where the monitor loads the image and enters it.
    static constexpr uint32_t LOAD_ADDR = IMAGE_BASE;
    // The image must end below the first preloaded sound.
    static constexpr uint32_t LOAD_LIMIT = IMAGE_LIMIT;
    // Stacks as the monitor leaves them: supervisor mode and IRQ mode, below the vector slots.
    static constexpr uint32_t SVC_SP = SVC_STACK_TOP;
    static constexpr uint32_t IRQ_SP = IRQ_STACK_TOP;
    static constexpr uint32_t SLOT_BASE = VECTOR_SLOT_BASE;
    // Where main returns to: a branch to itself in the monitor's area, below the image.
    static constexpr uint32_t RETURN_ADDR = MONITOR_RETURN_ADDR;
    // Board time one instruction stands for (an average over loads, stores and branches
    // from uncached RAM, and register accesses).
    static constexpr cycles_t CYCLES_PER_INSN = 2;
    // r0..r15, then CPSR.
    static constexpr unsigned DEBUG_REGS = 17;
    static constexpr unsigned MAX_BREAKPOINTS = 64;
    static constexpr unsigned MAX_WATCHPOINTS = 16;
    static constexpr uint32_t MAX_WATCH_LEN = 4096;
};

class arm_core_t : public arm_core_defs_t {
public:
    explicit arm_core_t(board_t& b) : board_(b), core_(b) {}
    virtual ~arm_core_t() = default;
    arm_core_t(const arm_core_t&) = delete;
    arm_core_t& operator=(const arm_core_t&) = delete;

    // Whether the core can run here (the Dynarmic core's module is found and loads); false
    // with error saying what is missing.
    virtual bool ready(std::string& error) {
        (void)error;
        return true;
    }
    // Places the image and sets the core up as the monitor enters main (supervisor mode,
    // IRQ and FIQ off, the stacks set, LR at RETURN_ADDR). False (error() says why) when the
    // core cannot be set up or is loaded already.
    virtual bool load(const board_image_t& image) = 0;
    // Runs the core until board time t (a stop within a block of t); after a halt, a return
    // from main or a fault only the peripherals go on to t.
    virtual void run_until(cycles_t t) = 0;
    // r0..r15 of the current mode, then CPSR (i == 16).
    virtual uint32_t reg(unsigned i) const = 0;
    virtual void set_reg(unsigned i, uint32_t value) = 0;
    // Board RAM changed behind the core (a debugger's write): code translated from it goes.
    virtual void code_changed(uint32_t addr, uint32_t len) = 0;
    // All translated code goes (as when the code cache fills up). The run goes on as it
    // would have: where it stops and where it takes interrupts hang on the program and board
    // time only, never on what had been translated.
    virtual void forget_translations() = 0;
    // A debugger's store to a register: through the bus as a store of the core's, at the
    // current board time. What the core had learnt of a polling loop goes, as after its own.
    virtual void device_write(uint32_t addr, uint32_t value, unsigned size) {
        core_.poll_break();
        board_.bus.write(addr, value, size);
    }
    // The board was reset under the core (a debugger's reset): the core starts again as the
    // monitor enters main, at the image's entry, with RAM as the host left it. Every
    // translation, what was learnt of the code, the stop report and the counts go.
    virtual void restart() = 0;

    // ---- debugging (arm_debug.h) ----
    virtual void set_debugger(arm_debugger_t* debugger) = 0;
    virtual void debug_request_stop() = 0;
    virtual bool add_breakpoint(uint32_t addr) = 0;
    virtual bool remove_breakpoint(uint32_t addr) = 0;
    virtual bool add_watchpoint(uint32_t addr, uint32_t len, watch_kind_t kind) = 0;
    virtual bool remove_watchpoint(uint32_t addr, uint32_t len, watch_kind_t kind) = 0;
    virtual void clear_debug_points() = 0;
    // Profile and trace: every block the core enters, every interrupt; nullptr: none.
    virtual void set_observer(arm_observer_t* observer) { observer_ = observer; }

    state_t state() const { return state_; }
    const std::string& error() const { return error_; }
    const std::string& halt_report() const { return halt_report_; }
    const board_image_t& image() const { return image_; }
    uint64_t interrupts_taken() const { return irqs_; }
    uint64_t interrupts_taken(int source) const {
        return source >= 0 && source < INT_SOURCES ? irqs_by_source_[source] : 0;
    }
    uint64_t instructions() const { return insns_; }
    cycles_t idle_cycles() const { return idle_cycles_; }
    // r0..pc and CPSR, for reports.
    std::string registers_text() const;

protected:
    // Ends the run of the core: the report, with the function and the registers for a fatal
    // stop, goes to the board's events.
    void set_stop_report(state_t why, const std::string& report, uint32_t pc);
    // The counts and the stop report of a core that starts again.
    void restart_counts();
    void count_irq(int source) {
        ++irqs_;
        if (source >= 0) ++irqs_by_source_[source];
    }

    board_t& board_;
    host_core_t core_;
    state_t state_ = NOT_LOADED;
    board_image_t image_;
    std::string error_;
    std::string halt_report_;
    uint64_t irqs_ = 0;
    uint64_t irqs_by_source_[INT_SOURCES] = {};
    uint64_t insns_ = 0;
    cycles_t idle_cycles_ = 0;
    arm_observer_t* observer_ = nullptr;
};

std::unique_ptr<arm_core_t> arm_core_make(arm_core_kind_t kind, board_t& b);

// "0x0C100000".
std::string arm_hex32(uint32_t v);

}  // namespace board
