#pragma once
// The Dynarmic core's debugging state (arm_core_dynarmic_debug.cpp).
#include <cstdint>
#include <vector>

#include "hosts/arm/arm_debug.h"

namespace board {

struct arm_dynarmic_debug_t {
    // The debugger is asked to poll every so many blocks while the core steps.
    static constexpr unsigned POLL_BLOCKS = 4096;

    arm_debugger_t* debugger = nullptr;
    unsigned poll_countdown = POLL_BLOCKS;
    bool stop_requested = false;  // stop at the next block boundary
    bool stop_pending = false;    // the core stopped: run_until serves the debugger
    arm_stop_t stop;

    std::vector<uint32_t> breakpoints;
    struct watchpoint_t { uint32_t addr; uint32_t len; watch_kind_t kind; };
    std::vector<watchpoint_t> watchpoints;

    bool stepping = false;      // one instruction, then a stop
    bool step_started = false;
    uint32_t step_from = 0;
    // The breakpoint at the address the core resumes at does not stop it again at once.
    bool skip_breakpoint = false;
    uint32_t resume_pc = 0;
    bool watch_hit = false;     // an access hit a watchpoint: stop before the next instruction
    arm_stop_t watch_stop;
};

}  // namespace board
