#pragma once
// ARM (ARMv4T, ARM state) instruction words as the Dynarmic core sorts them: which it hands to
// the JIT as they are and which it emulates itself (arm_core_dynarmic.h), and the few
// properties of an instruction the core needs (its condition, whether it may reach a device,
// whether it ends a translated block).
#include <cstdint>

namespace board {

constexpr uint32_t ARM_COND_AL = 0xE;
constexpr uint32_t ARM_COND_NV = 0xF;
constexpr uint32_t ARM_INSN_B_SELF = 0xEAFFFFFE;  // b .
constexpr uint32_t ARM_INSN_B_NEXT = 0xEAFFFFFF;  // b .+4

// CPSR: the mode field, the Thumb and IRQ-disable bits, and the modes the hosts switch to.
constexpr uint32_t CPSR_MODE = 0x1F;
constexpr uint32_t CPSR_T = 0x20;
constexpr uint32_t CPSR_I = 0x80;
constexpr uint32_t MODE_USR = 0x10;
constexpr uint32_t MODE_FIQ = 0x11;
constexpr uint32_t MODE_IRQ = 0x12;
constexpr uint32_t MODE_SVC = 0x13;

inline uint32_t arm_cond(uint32_t insn) { return insn >> 28; }

// Whether the condition holds for the flags in CPSR.
bool arm_cond_passed(uint32_t cond, uint32_t cpsr);

enum arm_insn_kind_t {
    INSN_PLAIN,       // the JIT runs it
    INSN_MEMORY,      // a load or store that may reach a device: the JIT runs it once it is known to stay in RAM
    INSN_PRIVILEGED,  // mrs, msr, an exception return, a user-bank ldm/stm: emulated
    INSN_SELF_LOOP,   // b . : emulated (a wait for an interrupt, a fatal handler's end)
    INSN_COND_FLAGS,  // a conditional instruction that sets the flags: emulated where it starts a block (arm_block.h)
    INSN_COPROCESSOR  // none on the board: a fault
};

// What kind of instruction the word is. Stack accesses (through sp) and literal loads
// (through pc) stay in RAM: plain.
arm_insn_kind_t arm_insn_kind(uint32_t insn);

// Whether the instruction is a plain single load or store: ldr, str, ldrb, strb, ldrh, strh,
// ldrsb, ldrsh, always run (no condition), neither PC as a register nor a writeback into the
// loaded register, no user-mode t form. It leaves PC alone and runs the same in any mode.
bool arm_plain_transfer(uint32_t insn);

// Whether the instruction writes PC (a branch, a load of PC, data processing into PC).
bool arm_writes_pc(uint32_t insn);
// Whether the instruction sets the condition flags (or writes CPSR).
bool arm_writes_flags(uint32_t insn);

}  // namespace board
