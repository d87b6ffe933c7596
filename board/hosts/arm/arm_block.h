#pragma once
// How the JIT's translator cuts ARM code into blocks, as far as the Dynarmic core needs it to
// keep board time exact with linked blocks. A block whose condition changes, or whose
// conditional part sets the flags, ends with a fall-through link that jumps straight on into
// the next block once that one is translated, without looking at the ticks left; while it is
// not, the host syncs its ticks before the link (arm_core_dynarmic.h), so that the run never
// stops there.
#include <cstdint>

namespace board {

struct arm_block_former_t {
    enum verdict_t {
        GOES_ON,          // the block goes on after the instruction
        ENDS_AFTER,       // the instruction ends the block (a write of PC, an svc, an exception)
        ENDS_BEFORE_FAST, // the block ends before the instruction, with a fall-through link to it
        ENDS_AFTER_FAST   // the block ends after the instruction, with a fall-through link
    };
    enum state_t { NONE, LEADING, TRAILING };

    state_t state = NONE;
    uint32_t cond = 0;      // the leading instructions' condition
    bool flags = false;     // the conditional part has set the flags
    unsigned count = 0;     // instructions in the block
    bool open = false;      // a block is being formed
    uint32_t next = 0;      // the address it goes on at

    void start();
    // The next instruction of the block, at pc, as the JIT sees it (an emulated one as an svc).
    verdict_t add(uint32_t pc, uint32_t word);
};

// Whether the JIT ends a block after the instruction (as it sees it) with a jump through its
// return stack buffer or its fast dispatch, neither of which looks at the ticks: bx, ldr into
// pc, ldm into pc (the host keeps the buffer's entries pointing at translated code,
// arm_core_dynarmic.h).
bool arm_block_jumps_unchecked(uint32_t word);

}  // namespace board
