#include "hosts/arm/arm_insn.h"

namespace board {

namespace {

constexpr uint32_t FLAG_N = 1u << 31, FLAG_Z = 1u << 30, FLAG_C = 1u << 29, FLAG_V = 1u << 28;
constexpr unsigned REG_SP = 13, REG_PC = 15;

unsigned bits(uint32_t v, unsigned hi, unsigned lo) { return (v >> lo) & ((1u << (hi - lo + 1)) - 1); }

bool is_single_transfer(uint32_t insn) {  // ldr, str, ldrb, strb (and the t forms)
    return bits(insn, 27, 26) == 1 && !((insn & (1u << 25)) && (insn & (1u << 4)));
}
bool is_halfword_transfer(uint32_t insn) {  // ldrh, strh, ldrsb, ldrsh
    return bits(insn, 27, 25) == 0 && (insn & 0x90) == 0x90 && bits(insn, 6, 5) != 0;
}
bool is_block_transfer(uint32_t insn) { return bits(insn, 27, 25) == 4; }  // ldm, stm
bool is_swap(uint32_t insn) { return (insn & 0x0FB00FF0) == 0x01000090; }
bool is_mrs(uint32_t insn) { return (insn & 0x0FBF0FFF) == 0x010F0000; }
bool is_msr(uint32_t insn) {
    return (insn & 0x0DB0F000) == 0x0120F000 && ((insn & (1u << 25)) || (insn & 0xFF0) == 0);
}
bool is_data_processing(uint32_t insn) {
    if (bits(insn, 27, 26) != 0) return false;
    if (!(insn & (1u << 25)) && (insn & 0x90) == 0x90) return false;  // multiplies, swaps, halfword transfers
    return true;
}

}  // namespace

bool arm_cond_passed(uint32_t cond, uint32_t cpsr) {
    const bool n = cpsr & FLAG_N, z = cpsr & FLAG_Z, c = cpsr & FLAG_C, v = cpsr & FLAG_V;
    switch (cond) {
    case 0x0: return z;
    case 0x1: return !z;
    case 0x2: return c;
    case 0x3: return !c;
    case 0x4: return n;
    case 0x5: return !n;
    case 0x6: return v;
    case 0x7: return !v;
    case 0x8: return c && !z;
    case 0x9: return !c || z;
    case 0xA: return n == v;
    case 0xB: return n != v;
    case 0xC: return !z && n == v;
    case 0xD: return z || n != v;
    case 0xE: return true;
    default: return false;  // NV: never, on ARMv4
    }
}

arm_insn_kind_t arm_insn_kind(uint32_t insn) {
    if (arm_cond(insn) == ARM_COND_NV) return INSN_PLAIN;  // the JIT raises it as unpredictable
    if (insn == ARM_INSN_B_SELF) return INSN_SELF_LOOP;
    if (bits(insn, 27, 24) == 0xE || bits(insn, 27, 25) == 6) return INSN_COPROCESSOR;  // cdp, mcr, mrc, ldc, stc
    if (is_mrs(insn) || is_msr(insn)) return INSN_PRIVILEGED;
    const unsigned rn = bits(insn, 19, 16);
    if (is_block_transfer(insn)) {
        if (insn & (1u << 22)) return INSN_PRIVILEGED;  // ^: the user bank, or an exception return
        return rn == REG_SP ? INSN_PLAIN : INSN_MEMORY;
    }
    if (is_single_transfer(insn) || is_halfword_transfer(insn)) {
        const bool load = insn & (1u << 20);
        if (rn == REG_SP) return INSN_PLAIN;
        // A literal: pc with an immediate offset (halfword forms: bit 22), read only.
        const bool immediate = is_single_transfer(insn) ? !(insn & (1u << 25)) : (insn & (1u << 22));
        if (rn == REG_PC && load && immediate) return INSN_PLAIN;
        return INSN_MEMORY;
    }
    if (is_swap(insn)) return INSN_MEMORY;
    // <op>s pc, ...: returns from an exception, CPSR from SPSR.
    if (is_data_processing(insn) && (insn & (1u << 20)) && bits(insn, 15, 12) == REG_PC && bits(insn, 24, 23) != 2)
        return INSN_PRIVILEGED;
    // Alone at a block's start it ends the block with a link the JIT does not check, and no
    // sync can go before a block's first instruction: the JIT runs it only where that link
    // goes into a translated block (arm_core_dynarmic.cpp, read_code()).
    if (arm_cond(insn) != ARM_COND_AL && arm_writes_flags(insn)) return INSN_COND_FLAGS;
    return INSN_PLAIN;
}

bool arm_plain_transfer(uint32_t insn) {
    if (arm_cond(insn) != ARM_COND_AL) return false;
    const bool single = is_single_transfer(insn), halfword = is_halfword_transfer(insn);
    if (!single && !halfword) return false;
    const bool pre = insn & (1u << 24), writeback = insn & (1u << 21), load = insn & (1u << 20);
    const unsigned rn = bits(insn, 19, 16), rd = bits(insn, 15, 12);
    if (rn == REG_PC || rd == REG_PC) return false;
    if (!pre && writeback) return false;                               // ldrt, strt (unpredictable for halfwords)
    if ((!pre || writeback) && rn == rd) return false;                 // unpredictable
    const bool register_offset = single ? (insn & (1u << 25)) : !(insn & (1u << 22));
    if (register_offset && bits(insn, 3, 0) == REG_PC) return false;
    if (halfword && !load && bits(insn, 6, 5) != 1) return false;      // ldrd, strd: not on ARMv4
    return true;
}

bool arm_writes_pc(uint32_t insn) {
    if (bits(insn, 27, 25) == 5) return true;                             // b, bl
    if ((insn & 0x0FFFFFF0) == 0x012FFF10) return true;                   // bx
    if (is_block_transfer(insn)) return (insn & (1u << 20)) && (insn & (1u << 15));  // ldm {.., pc}
    if (is_single_transfer(insn)) return (insn & (1u << 20)) && bits(insn, 15, 12) == REG_PC;
    if (is_data_processing(insn)) return bits(insn, 15, 12) == REG_PC && bits(insn, 24, 23) != 2;
    return false;
}

bool arm_writes_flags(uint32_t insn) {
    if (is_msr(insn)) return true;
    if (is_data_processing(insn)) return insn & (1u << 20);        // the S forms; tst, teq, cmp, cmn
    if (bits(insn, 27, 23) <= 1 && (insn & 0xF0) == 0x90) return insn & (1u << 20);  // mul, mla, and the long forms, with S
    return false;
}

}  // namespace board
