#include "hosts/arm/arm_block.h"

#include "hosts/arm/arm_insn.h"

namespace board {

void arm_block_former_t::start() {
    state = NONE;
    cond = 0;
    flags = false;
    count = 0;
    open = true;
}

// The translator's rules: a block's leading conditional instructions share one condition,
// checked once at its entry (where it fails, a checked link goes past them); an instruction
// of another condition, or a conditional one after an unconditional one, starts a block of
// its own; a conditional block ends after an instruction that sets the flags.
arm_block_former_t::verdict_t arm_block_former_t::add(uint32_t pc, uint32_t word) {
    const uint32_t c = arm_cond(word);
    if (c == ARM_COND_NV) {  // raised as unpredictable
        open = false;
        return ENDS_AFTER;
    }
    if (state == LEADING) {
        if (c == ARM_COND_AL) {
            state = TRAILING;
        } else if (c != cond) {
            open = false;
            return ENDS_BEFORE_FAST;
        }
    } else if (c != ARM_COND_AL) {
        if (count > 0) {
            open = false;
            return ENDS_BEFORE_FAST;
        }
        state = LEADING;
        cond = c;
    }
    ++count;
    next = pc + 4;
    if ((word & 0x0F000000) == 0x0F000000 || arm_writes_pc(word)) {  // svc: an emulated instruction
        open = false;
        return ENDS_AFTER;
    }
    if (state != NONE && arm_writes_flags(word)) flags = true;
    if (flags) {
        open = false;
        return ENDS_AFTER_FAST;
    }
    return GOES_ON;
}

bool arm_block_jumps_unchecked(uint32_t word) {
    const uint32_t rd = (word >> 12) & 0xF;
    if ((word & 0x0FFFFFF0) == 0x012FFF10) return true;  // bx
    const bool single = (word & 0x0C000000) == 0x04000000 && !((word & (1u << 25)) && (word & (1u << 4)));
    if (single) return (word & (1u << 20)) && !(word & (1u << 22)) && rd == 15;  // ldr (a word) into pc
    const bool multiple = (word & 0x0E000000) == 0x08000000;
    return multiple && (word & (1u << 20)) && (word & (1u << 15)) && !(word & (1u << 22));
}

}  // namespace board
