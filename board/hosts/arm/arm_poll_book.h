#pragma once
// The polling loops the Dynarmic core has seen confirmed, so that a wait on a register need
// not run its confirming passes again (arm_core_dynarmic.h).
//
// The polling shortcut (host_core.h) moves board time on only at the third read of a loop
// that reads one register: reads two and three confirm the loop. Each costs the host a
// device access and the JIT a pass. A loop learnt at a site, where the model said its answer
// holds until the time it gave, lets the host do at the first read of a later wait what the
// third read would have done: the registers the two passes would have left, their
// instructions and board time counted, and the skip. That is exact only for a pass whose
// outcome hangs on nothing but the value read and registers that are as they were when it
// was learnt: so only a straight pass is learnt, the load, data processing that writes no
// pc, and a conditional branch back to the load; and only where the learnt pass left every
// register as it found it (the loop went on, and would go on for ever on that value).
#include <array>
#include <cstdint>

namespace board {

// A register mask: bits 0-14 for r0-r14, ARM_POLL_FLAGS for the condition flags.
constexpr uint32_t ARM_POLL_FLAGS = 1u << 16;
constexpr uint32_t ARM_POLL_REGS = 0x7FFF;
constexpr uint32_t ARM_POLL_NZCV = 0xF0000000;

struct arm_poll_pass_t {
    uint32_t reads = 0;   // read before the pass writes them: its outcome hangs on these
    uint32_t writes = 0;  // what the pass leaves changed
};

// Whether the words from a device load at code[0] on (ldr or ldrb rd, [rn, #imm], rn not
// rd) make a straight pass of `insns` instructions: unconditional data processing that
// writes no pc and reads it neither, then a conditional b back to the load. False for
// anything else; out says which registers the pass reads and writes.
bool arm_poll_pass(const uint32_t* code, unsigned insns, arm_poll_pass_t& out);

class arm_poll_book_t {
public:
    static constexpr unsigned ENTRIES = 4;

    // What the core saw at the third read of a loop, after the load.
    struct loop_t {
        uint32_t site = 0;    // the load's address (0: a free entry)
        uint32_t value = 0;   // the value the loop went on with
        unsigned insns = 0;   // a pass, in instructions
        arm_poll_pass_t pass;
        std::array<uint32_t, 15> regs{};  // r0-r14
        uint32_t cpsr = 0;
    };

    // The loop learnt at site for that value, or nullptr.
    const loop_t* find(uint32_t site, uint32_t value) {
        const loop_t& hit = loops_[last_];
        if (hit.site == site && hit.value == value) return &hit;
        for (unsigned i = 0; i < used_; ++i)
            if (loops_[i].site == site && loops_[i].value == value) {
                last_ = i;
                return &loops_[i];
            }
        return nullptr;
    }
    // A loop seen confirmed: it takes the place of one learnt before at its site with its
    // value, or of the oldest.
    void learn(const loop_t& loop);
    // What was learnt of code in [addr, addr + len) goes.
    void forget(uint32_t addr, uint32_t len);
    void clear() {
        loops_ = {};
        used_ = 0;
    }

private:
    std::array<loop_t, ENTRIES> loops_{};
    unsigned next_ = 0;
    unsigned last_ = 0;  // the latest found: a wait finds the loop it found before
    unsigned used_ = 0;  // entries ever filled since the book was cleared
};

}  // namespace board
