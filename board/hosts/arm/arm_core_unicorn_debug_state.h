#pragma once
// The Unicorn core's debugging state (arm_core_unicorn_debug.cpp), kept apart from the core's own.
#include <unicorn/unicorn.h>

#include <cstdint>
#include <vector>

#include "hosts/arm/arm_debug.h"

namespace board {

struct arm_unicorn_debug_t {
    // The debugger is asked to poll every so many blocks (a client's Ctrl-C, a new client).
    static constexpr unsigned POLL_BLOCKS = 4096;

    arm_debugger_t* debugger = nullptr;
    unsigned poll_countdown = POLL_BLOCKS;

    bool stop_requested = false;  // stop at the next block boundary
    bool stop_pending = false;    // the core stopped: run_until serves the debugger
    arm_stop_t stop;

    struct breakpoint_t { uint32_t addr; uc_hook hook; };
    std::vector<breakpoint_t> breakpoints;
    struct watchpoint_t { uint32_t addr; uint32_t len; watch_kind_t kind; uc_hook hook; };
    std::vector<watchpoint_t> watchpoints;

    // A hook on every instruction, only while stepping or watching.
    bool all_code_hooked = false;
    uc_hook all_code = 0;
    bool stepping = false;
    bool step_started = false;
    uint32_t step_from = 0;
    bool watch_hit = false;       // an access hit a watchpoint: stop before the next instruction
    arm_stop_t watch_stop;

    // A stop in the middle of a block: the block was counted whole when the core entered it,
    // so the first block entered on resuming there is its rest, and is not counted again.
    bool mid_block = false;
    uint32_t resume_pc = 0;
    uint32_t block_end = 0;
    // The breakpoint at the resume address does not stop the core again at once.
    bool skip_breakpoint = false;
};

}  // namespace board
