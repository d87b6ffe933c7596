#pragma once
// What a debugger and a run observer see of the ARM host (arm_host.h).
//
// A debugger (the GDB server) is told of every stop of the core it asked for: a breakpoint,
// a watchpoint, a finished single step, a requested stop (Ctrl-C, a client attaching), or the
// firmware ending in a fatal handler. While it looks at the core board time stands still;
// it then says how to go on. Stops change nothing the firmware can see: the instructions a
// block stands for are counted once whether or not the core stops inside it, and interrupts
// are taken at the same block boundaries as in a run without stops.
//
// An observer (profile, trace) hears of every block the core enters and every interrupt it
// takes, with board time at that moment; it changes nothing.
#include <cstdint>

namespace board {

enum watch_kind_t { WATCH_WRITE, WATCH_READ, WATCH_ACCESS };

struct arm_stop_t {
    enum kind_t { REQUESTED, BREAKPOINT, WATCHPOINT, STEPPED, HALTED, FAULTED, RETURNED };
    kind_t kind = REQUESTED;
    uint32_t pc = 0;
    uint32_t data_addr = 0;            // WATCHPOINT: the watched address the access touched
    watch_kind_t watch = WATCH_WRITE;  // WATCHPOINT: the kind of the watchpoint that hit
};

enum arm_resume_t { RESUME_CONTINUE, RESUME_STEP, RESUME_END_RUN };

class arm_debugger_t {
public:
    virtual ~arm_debugger_t() = default;
    // The core stopped; board time stands still until this returns. RESUME_STEP runs one
    // instruction (or enters an interrupt handler, when one is taken first) and stops again;
    // RESUME_END_RUN leaves run_until at once, the core where it is.
    virtual arm_resume_t on_stop(const arm_stop_t& stop) = 0;
    // Called now and then while the core runs: a chance to ask for a stop.
    virtual void poll() = 0;
};

class arm_observer_t {
public:
    virtual ~arm_observer_t() = default;
    // The core enters the block at addr (the host has not counted it yet).
    virtual void on_block(uint32_t addr) = 0;
    // An interrupt is taken: the handler from the slot, and where it returns to.
    virtual void on_irq(int source, uint32_t handler, uint32_t return_pc) = 0;
};

}  // namespace board
