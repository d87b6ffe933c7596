#include "hosts/arm/arm_poll_book.h"

#include "hosts/arm/arm_insn.h"

namespace board {

namespace {

uint32_t bit(uint32_t insn, unsigned n) { return (insn >> n) & 1; }
uint32_t field(uint32_t insn, unsigned hi, unsigned lo) { return (insn >> lo) & ((1u << (hi - lo + 1)) - 1); }
uint32_t reg_bit(uint32_t r) { return 1u << r; }

// What an unconditional data processing instruction reads and writes; false for anything
// else, and for one that reads or writes pc.
bool data_processing(uint32_t insn, uint32_t& reads, uint32_t& writes) {
    if (arm_cond(insn) != ARM_COND_AL || field(insn, 27, 26) != 0) return false;
    const bool imm = bit(insn, 25), s = bit(insn, 20);
    if (!imm && bit(insn, 4) && bit(insn, 7)) return false;  // multiplies, halfword and swap transfers
    const uint32_t opcode = field(insn, 24, 21);
    const bool compare = opcode >= 0x8 && opcode <= 0xB;
    if (compare && !s) return false;  // mrs, msr, bx
    const bool logical = opcode <= 0x1 || opcode == 0x8 || opcode == 0x9 || opcode >= 0xC;
    reads = writes = 0;
    if (opcode != 0xD && opcode != 0xF) {
        const uint32_t rn = field(insn, 19, 16);
        if (rn == 15) return false;
        reads |= reg_bit(rn);
    }
    bool rrx = false;
    if (!imm) {
        const uint32_t rm = insn & 0xF;
        if (rm == 15) return false;
        reads |= reg_bit(rm);
        if (bit(insn, 4)) {
            const uint32_t rs = field(insn, 11, 8);
            if (rs == 15) return false;
            reads |= reg_bit(rs);
        } else {
            rrx = field(insn, 6, 5) == 3 && field(insn, 11, 7) == 0;
        }
    }
    // adc, sbc and rsc add the carry; rrx shifts it in; a logical op that sets the flags
    // keeps V (and C, where the shifter passes it on).
    if ((opcode >= 0x5 && opcode <= 0x7) || rrx || (s && logical)) reads |= ARM_POLL_FLAGS;
    if (!compare) {
        const uint32_t rd = field(insn, 15, 12);
        if (rd == 15) return false;
        writes |= reg_bit(rd);
    }
    if (s) writes |= ARM_POLL_FLAGS;
    return true;
}

}  // namespace

bool arm_poll_pass(const uint32_t* code, unsigned insns, arm_poll_pass_t& out) {
    if (insns < 2) return false;
    const uint32_t load = code[0];
    if ((load & 0xFF300000) != 0xE5100000) return false;  // ldr or ldrb rd, [rn, #imm]
    const uint32_t rn = field(load, 19, 16), rd = field(load, 15, 12);
    if (rn == 15 || rd == 15 || rn == rd) return false;
    uint32_t reads = reg_bit(rn), writes = reg_bit(rd);
    for (unsigned i = 1; i + 1 < insns; ++i) {
        uint32_t r = 0, w = 0;
        if (!data_processing(code[i], r, w)) return false;
        reads |= r & ~writes;
        writes |= w;
    }
    // A conditional b (not bl) back to the load: the offset counts words from the branch + 8.
    const uint32_t branch = code[insns - 1];
    if (field(branch, 27, 24) != 0xA || arm_cond(branch) >= ARM_COND_AL) return false;
    const int32_t offset = static_cast<int32_t>(branch << 8) >> 8;
    if (offset != -static_cast<int32_t>(insns + 1)) return false;
    reads |= ARM_POLL_FLAGS & ~writes;
    out.reads = reads;
    out.writes = writes;
    return true;
}

void arm_poll_book_t::learn(const loop_t& loop) {
    for (loop_t& e : loops_)
        if (e.site == loop.site && e.value == loop.value) {
            e = loop;
            return;
        }
    loops_[next_] = loop;
    next_ = (next_ + 1) % ENTRIES;
    if (used_ < ENTRIES) ++used_;
}

void arm_poll_book_t::forget(uint32_t addr, uint32_t len) {
    const uint64_t end = uint64_t{addr} + len;
    for (loop_t& e : loops_)
        if (e.site != 0 && e.site < end && uint64_t{e.site} + 4 * e.insns > addr) e = loop_t{};
}

}  // namespace board
