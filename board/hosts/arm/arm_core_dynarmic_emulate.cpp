// The instructions the Dynarmic core runs itself (arm_core_dynarmic.h): loads and stores
// that may reach a device, the privileged instructions and exception returns of a core
// whose banked registers the host keeps, and b . . Each is called with PC already past it,
// at the board time of the start of its block.
#include <algorithm>
#include <cstring>

#include "hosts/arm/arm_core_dynarmic.h"
#include "hosts/arm/arm_core_dynarmic_debug.h"
#include "hosts/arm/arm_insn.h"

namespace board {

namespace {


uint32_t bit(uint32_t insn, unsigned n) { return (insn >> n) & 1; }
uint32_t field(uint32_t insn, unsigned hi, unsigned lo) { return (insn >> lo) & ((1u << (hi - lo + 1)) - 1); }
uint32_t ror(uint32_t v, unsigned r) {
    r &= 31;
    return r ? (v >> r) | (v << (32 - r)) : v;
}

// An immediate shift of Rm (data processing, and the register offset of ldr/str).
uint32_t shifted(uint32_t rm, unsigned type, unsigned amount, uint32_t cpsr) {
    switch (type) {
    case 0: return rm << amount;
    case 1: return amount ? rm >> amount : 0;
    case 2: return static_cast<uint32_t>(static_cast<int32_t>(rm) >> (amount ? amount : 31));
    default: return amount ? ror(rm, amount) : ((cpsr >> 29 & 1) << 31) | (rm >> 1);  // ror, rrx
    }
}

constexpr uint32_t FLAG_N = 1u << 31, FLAG_Z = 1u << 30, FLAG_C = 1u << 29, FLAG_V = 1u << 28;

struct shifted_t {
    uint32_t value;
    bool carry;
};

// The shifter operand of data processing, with its carry out.
shifted_t shifter_operand(uint32_t insn, uint32_t rm, uint32_t rs, bool c) {
    if (bit(insn, 25)) {
        const unsigned rot = 2 * field(insn, 11, 8);
        const uint32_t v = ror(insn & 0xFF, rot);
        return {v, rot ? bool(v >> 31) : c};
    }
    const unsigned type = field(insn, 6, 5);
    const bool by_reg = bit(insn, 4);
    const unsigned n = by_reg ? (rs & 0xFF) : field(insn, 11, 7);
    if (by_reg && n == 0) return {rm, c};
    switch (type) {
    case 0:  // lsl
        if (n == 0) return {rm, c};
        if (n < 32) return {rm << n, bool((rm >> (32 - n)) & 1)};
        return {0, n == 32 ? bool(rm & 1) : false};
    case 1: {  // lsr (#0: #32)
        const unsigned k = n == 0 ? 32 : n;
        if (k < 32) return {rm >> k, bool((rm >> (k - 1)) & 1)};
        return {0, k == 32 ? bool(rm >> 31) : false};
    }
    case 2: {  // asr (#0: #32)
        const unsigned k = n == 0 ? 32 : n;
        if (k < 32) return {static_cast<uint32_t>(static_cast<int32_t>(rm) >> k), bool((rm >> (k - 1)) & 1)};
        return {rm >> 31 ? 0xFFFFFFFFu : 0u, bool(rm >> 31)};
    }
    default:  // ror; rrx for #0
        if (!by_reg && n == 0) return {(uint32_t{c} << 31) | (rm >> 1), bool(rm & 1)};
        if ((n & 31) == 0) return {rm, bool(rm >> 31)};
        return {ror(rm, n & 31), bool((rm >> ((n & 31) - 1)) & 1)};
    }
}

uint32_t nz(uint32_t flags, uint32_t result) {
    flags &= ~(FLAG_N | FLAG_Z);
    if (result >> 31) flags |= FLAG_N;
    if (result == 0) flags |= FLAG_Z;
    return flags;
}

}  // namespace

void arm_core_dynarmic_t::emulate(uint32_t addr, uint32_t insn, arm_insn_kind_t kind) {
    if (kind == INSN_SELF_LOOP) return emulate_self_loop(addr);
    if (kind == INSN_COPROCESSOR) return fault("the core used a coprocessor (none is on the board)", addr);
    // Most handed-over instructions always run: CPSR is put together only for the others.
    if (arm_cond(insn) != ARM_COND_AL && !arm_cond_passed(arm_cond(insn), cpsr())) return;
    if (kind == INSN_MEMORY) return emulate_memory(addr, insn);
    if (kind == INSN_PRIVILEGED) return emulate_privileged(addr, insn);
    if (kind == INSN_COND_FLAGS) return emulate_flags(addr, insn);
    fault("an instruction the host does not emulate (" + arm_hex32(insn) + ")", addr);
}

// A register as an operand: pc reads as the instruction's address + 8.
uint32_t arm_core_dynarmic_t::operand_reg(unsigned r, uint32_t addr) const { return r == 15 ? addr + 8 : regs()[r]; }

// ---- memory ----

uint32_t arm_core_dynarmic_t::ram_read(uint32_t addr, unsigned size) const {
    uint32_t v = 0;
    std::memcpy(&v, ram_ + (addr - RAM_BASE), size);  // little-endian, as the board
    return v;
}

void arm_core_dynarmic_t::ram_write(uint32_t addr, uint32_t value, unsigned size) {
    std::memcpy(ram_ + (addr - RAM_BASE), &value, size);
}

uint32_t arm_core_dynarmic_t::timed_read(uint32_t addr, unsigned size) {
    if (board_ram_t::contains(addr, size)) {
        touched_ram_ = true;
        if (debug_) watch_access(addr, size, false);
        return ram_read(addr, size);
    }
    touched_device_ = true;
    board_clock_t& clock = board_.clock;
    clock.take_hint();
    const uint32_t value = board_.bus.read(addr, size);
    const board_clock_t::hints_t hints = clock.take_hints();
    read_hint_ = hints.skip;
    read_holds_ = hints.holds;
    // A confirmed polling loop: at the next boundary, board time goes to where its answer
    // can change, so that the next pass reads it then.
    pending_skip_ = core_.poll_read(addr, value, read_hint_);
    return value;
}

void arm_core_dynarmic_t::timed_write(uint32_t addr, uint32_t value, unsigned size) {
    if (board_ram_t::contains(addr, size)) {
        touched_ram_ = true;
        if (debug_) watch_access(addr, size, true);
        return ram_write(addr, value, size);
    }
    touched_device_ = true;
    core_.poll_break();
    pending_skip_ = NEVER;
    board_.bus.write(addr, value, size);
}

// The JIT's own loads and stores that left its page table: unaligned ones in RAM, watched
// pages, and (never in the board image) a device reached by an access that had stayed in
// RAM before.
uint32_t arm_core_dynarmic_t::untimed_read(uint32_t addr, unsigned size) {
    const uint32_t aligned = addr & ~(size - 1);
    if (board_ram_t::contains(aligned, size)) {
        if (debug_) watch_access(addr, size, false);
        const uint32_t v = ram_read(aligned, size);
        return size == 4 ? ror(v, 8 * (addr & 3)) : v;  // the ARM7TDMI rotates an unaligned word
    }
    ++untimed_device_accesses_;
    return timed_read(addr, size);
}

void arm_core_dynarmic_t::untimed_write(uint32_t addr, uint32_t value, unsigned size) {
    const uint32_t aligned = addr & ~(size - 1);
    if (board_ram_t::contains(aligned, size)) {
        if (debug_) watch_access(aligned, size, true);
        return ram_write(aligned, value, size);
    }
    ++untimed_device_accesses_;
    timed_write(addr, value, size);
}

// A known device access of the commonest form, a register read or write at an immediate
// offset from a base (ldr, str, ldrb, strb, always run; no writeback, no pc), takes the
// short way: the status reads of a polling loop come several times a sample while the clock
// speaks. False for any other instruction.
__attribute__((always_inline)) inline bool arm_core_dynarmic_t::device_register(uint32_t addr, uint32_t insn) {
    if ((insn & 0xFF200000) != 0xE5000000) return false;
    const uint8_t site = site_[(addr - RAM_BASE) / 4];
    if (site != SITE_DEVICE && site != SITE_DEVICE_LINKED) return false;
    const unsigned rn = field(insn, 19, 16), rd = field(insn, 15, 12);
    if (rn == 15 || rd == 15) return false;
    auto& r = regs();
    const uint32_t offset = insn & 0xFFF;
    const uint32_t ea = bit(insn, 23) ? r[rn] + offset : r[rn] - offset;
    if (bit(insn, 22)) {
        if (bit(insn, 20)) r[rd] = timed_read(ea, 1);
        else timed_write(ea, r[rd] & 0xFF, 1);
    } else {
        if (bit(insn, 20)) r[rd] = ror(timed_read(ea & ~3u, 4), 8 * (ea & 3));
        else timed_write(ea & ~3u, r[rd], 4);
    }
    return true;
}

bool arm_core_dynarmic_t::emulate_device_register(uint32_t addr, uint32_t insn) { return device_register(addr, insn); }

// A known device access made from the call before its branch, the commonest call of all
// while the clock speaks: the short way in line. PC is written at the block's end, not
// here: the call names the instruction, which leaves PC alone (a plain transfer).
void arm_core_dynarmic_t::linked_device(uint32_t addr, uint32_t before) {
    const uint32_t insn = ram_read(addr, 4);
    touched_device_ = false;
    if (!device_register(addr, insn)) return emulate(addr, insn, INSN_MEMORY);
    if (bit(insn, 20) && touched_device_) polled(addr, insn, before);
}

// A wait on a register is confirmed at its third read (host_core.h). The second and third
// reads of a wait at a site are watched: where the pass between them left every register as
// the second read found it, and it is a straight one (arm_poll_pass) of the board time it
// took, the loop is learnt for that value. A later wait there, at its first read
// of that value, then skips the two passes (skip_confirming_passes).
void arm_core_dynarmic_t::polled(uint32_t addr, uint32_t insn, uint32_t before) {
    const uint32_t value = regs()[field(insn, 15, 12)];
    if (core_.poll_seen() == 0) {
        if (skip_confirming_passes(addr, value, before)) {
            watch_.stage = 0;
            return;
        }
        watch_.stage = 1;
        watch_.site = addr;
        watch_.value = value;
        return;
    }
    // The reads that confirm a loop start their blocks (the loop's branch goes to the load),
    // so that the time between them is a pass.
    if (watch_.stage != 0) {
        if (before == 0) watch_poll(addr, value);
        else watch_.stage = 0;
    }
}

__attribute__((noinline)) void arm_core_dynarmic_t::watch_poll(uint32_t addr, uint32_t value) {
    poll_watch_t& w = watch_;
    const cycles_t now = board_.clock.now();
    const unsigned stage = w.stage;
    w.stage = 0;
    if (w.site != addr || w.value != value) return;
    if (stage == 1 && core_.poll_seen() == 1) {
        w.stage = 2;
        w.time = now;
        std::copy(regs().begin(), regs().begin() + 15, w.regs.begin());
        w.cpsr = cpsr();
        return;
    }
    const cycles_t pass = now - w.time;
    if (stage != 2 || core_.poll_seen() != 2 || pass % CYCLES_PER_INSN != 0) return;
    if (pending_skip_ != read_hint_ || read_hint_ == NEVER || !read_holds_) return;
    if (!std::equal(w.regs.begin(), w.regs.end(), regs().begin()) || w.cpsr != cpsr()) return;
    const cycles_t insns = pass / CYCLES_PER_INSN;
    if (insns > MAX_POLL_PASS || !board_ram_t::contains(addr, static_cast<uint32_t>(4 * insns))) return;
    uint32_t code[MAX_POLL_PASS];
    for (unsigned i = 0; i < insns; ++i) code[i] = board_.ram.read32(addr + 4 * i);
    arm_poll_book_t::loop_t loop;
    if (!arm_poll_pass(code, static_cast<unsigned>(insns), loop.pass)) return;
    loop.site = addr;
    loop.value = value;
    loop.insns = static_cast<unsigned>(insns);
    loop.regs = w.regs;
    loop.cpsr = w.cpsr;
    polls_.learn(loop);
    ++link_counts_.polls_learnt;
}

// At the first read of a wait on a loop learnt for this value, the host does what the third
// read would do: the registers the two passes leave (those the pass reads are as they were
// when it was learnt, so it writes what it wrote then), their instructions and board time,
// and the skip. Only where the two passes would run as they ran then: the model says the
// value holds past the third read, no event and no stop come before it, no interrupt is
// waiting, and no debugger, observer or step looks at the passes.
bool arm_core_dynarmic_t::skip_confirming_passes(uint32_t addr, uint32_t value, uint32_t before) {
    const arm_poll_book_t::loop_t* loop = polls_.find(addr, value);
    if (!loop || !read_holds_ || read_hint_ == NEVER || before == ARM_JIT_DEVICE_BEFORE_MAX) return false;
    if (debug_ || observer_ || stepper_.in_block || state_ != RUNNING || board_.power.idle() || coprocessor_used_) return false;
    if (board_.intc.irq_asserted() && !(cpsr() & CPSR_I)) return false;
    // This read's board time is its block's start: the rest of the block comes before the
    // passes, and the block's ticks come at its end.
    const cycles_t third = board_.clock.now() + (before + 2 * loop->insns) * CYCLES_PER_INSN;
    if (read_hint_ <= third || board_.clock.next_event_time() <= third || stop_ <= third) return false;
    const arm_poll_pass_t& pass = loop->pass;
    if ((pass.reads & ARM_POLL_FLAGS) && ((cpsr() ^ loop->cpsr) & ARM_POLL_NZCV)) return false;
    auto& r = regs();
    for (uint32_t m = pass.reads & ARM_POLL_REGS; m; m &= m - 1)
        if (r[__builtin_ctz(m)] != loop->regs[__builtin_ctz(m)]) return false;
    for (uint32_t m = pass.writes & ARM_POLL_REGS; m; m &= m - 1) r[__builtin_ctz(m)] = loop->regs[__builtin_ctz(m)];
    count_ticks(2 * loop->insns);
    core_.poll_repeat(2);
    ++link_counts_.polls_skipped;
    // The boundary after the branch that ends this block would skip to the hint or the next
    // event. Where both lie past that branch's board time and before the run's stop, the skip
    // is made here, and the block's ticks are counted in it: the JIT goes on into the pass at
    // once, unless an event there asks for an interrupt, which the boundary then takes where
    // it would have.
    const cycles_t to = std::min(read_hint_, board_.clock.next_event_time());
    if (to > third + CYCLES_PER_INSN && stop_ > to) {
        skipped_ticks_ = before + 1;
        board_.clock.advance_to(to);
        if (!board_.intc.irq_asserted() || (cpsr() & CPSR_I)) return true;
    } else {
        pending_skip_ = read_hint_;
    }
    // Flags the pass reads are as the passes leave them. Those it only writes are dead where
    // the JIT goes on into the pass, which writes them before it reads them: they go in only
    // where the boundary does something else first (settle_flags).
    if ((pass.writes & ARM_POLL_FLAGS) && !(pass.reads & ARM_POLL_FLAGS)) {
        flags_due_ = true;
        due_nzcv_ = loop->cpsr & ARM_POLL_NZCV;
    }
    return true;
}

void arm_core_dynarmic_t::emulate_memory(uint32_t addr, uint32_t insn) {
    touched_device_ = touched_ram_ = false;
    auto& r = regs();
    const unsigned rn = field(insn, 19, 16), rd = field(insn, 15, 12);
    const bool pre = bit(insn, 24), up = bit(insn, 23), writeback = bit(insn, 21), load = bit(insn, 20);
    const uint32_t base = operand_reg(rn, addr);
    const uint32_t stored = rd == 15 ? addr + 12 : r[rd];  // the ARM7TDMI stores pc + 12
    auto finish_load = [&](uint32_t value, bool wb, uint32_t wb_value) {
        if (wb && rn != 15) r[rn] = wb_value;
        if (rd == 15) r[15] = value & ~3u;  // no switch to Thumb on ARMv4
        else r[rd] = value;
    };
    if (field(insn, 27, 26) == 1) {  // ldr, str, ldrb, strb
        uint32_t offset = insn & 0xFFF;
        if (bit(insn, 25)) offset = shifted(r[insn & 0xF], field(insn, 6, 5), field(insn, 11, 7), cpsr());
        const uint32_t moved = up ? base + offset : base - offset;
        const uint32_t ea = pre ? moved : base;
        const bool wb = !pre || writeback;
        if (bit(insn, 22)) {
            if (load) finish_load(timed_read(ea, 1), wb, moved);
            else {
                timed_write(ea, stored & 0xFF, 1);
                if (wb && rn != 15) r[rn] = moved;
            }
        } else if (load) {
            finish_load(ror(timed_read(ea & ~3u, 4), 8 * (ea & 3)), wb, moved);
        } else {
            timed_write(ea & ~3u, stored, 4);
            if (wb && rn != 15) r[rn] = moved;
        }
    } else if (field(insn, 27, 25) == 4) {
        emulate_block_transfer(addr, insn);
    } else if ((insn & 0x0FB00FF0) == 0x01000090) {  // swp, swpb
        const uint32_t ea = r[rn];
        const uint32_t source = r[insn & 0xF];
        if (bit(insn, 22)) {
            const uint32_t old = timed_read(ea, 1);
            timed_write(ea, source & 0xFF, 1);
            r[rd] = old;
        } else {
            const uint32_t old = ror(timed_read(ea & ~3u, 4), 8 * (ea & 3));
            timed_write(ea & ~3u, source, 4);
            r[rd] = old;
        }
    } else {  // ldrh, strh, ldrsb, ldrsh
        const uint32_t offset = bit(insn, 22) ? (field(insn, 11, 8) << 4 | (insn & 0xF)) : r[insn & 0xF];
        const uint32_t moved = up ? base + offset : base - offset;
        const uint32_t ea = pre ? moved : base;
        const bool wb = !pre || writeback;
        const unsigned sh = field(insn, 6, 5);
        if (!load && sh != 1) return fault("a doubleword transfer (not on ARMv4)", addr);
        if (!load) {
            timed_write(ea & ~1u, stored & 0xFFFF, 2);
            if (wb && rn != 15) r[rn] = moved;
        } else if (sh == 1) {
            finish_load(timed_read(ea & ~1u, 2), wb, moved);
        } else if (sh == 2) {
            finish_load(static_cast<uint32_t>(static_cast<int8_t>(timed_read(ea, 1))), wb, moved);
        } else {
            finish_load(static_cast<uint32_t>(static_cast<int16_t>(timed_read(ea & ~1u, 2))), wb, moved);
        }
    }
    // What the first run found: a load or store that stayed in RAM goes back to the JIT; one
    // that reached a device stays emulated, a plain one from a call before a branch.
    uint8_t& site = site_[(addr - RAM_BASE) / 4];
    if (site != SITE_UNKNOWN) return;
    if (touched_device_) {
        site = arm_plain_transfer(insn) ? SITE_DEVICE_LINKED : SITE_DEVICE;
        if (site == SITE_DEVICE_LINKED) forget_code(addr, 4);
    } else if (touched_ram_) {
        site = SITE_RAM;
        forget_code(addr, 4);
    }
}

// ldm, stm; with ^ the user bank's registers (or, ldm with pc, an exception return).
void arm_core_dynarmic_t::emulate_block_transfer(uint32_t addr, uint32_t insn) {
    auto& r = regs();
    const unsigned rn = field(insn, 19, 16);
    const bool pre = bit(insn, 24), up = bit(insn, 23), user = bit(insn, 22), writeback = bit(insn, 21),
               load = bit(insn, 20);
    const uint32_t list = insn & 0xFFFF;
    const unsigned n = static_cast<unsigned>(__builtin_popcount(list));
    if (n == 0) return fault("an ldm/stm with no registers", addr);
    const uint32_t base = r[rn];
    uint32_t a = up ? base + (pre ? 4 : 0) : base - 4 * n + (pre ? 0 : 4);
    const uint32_t moved = up ? base + 4 * n : base - 4 * n;
    const bool exception_return = load && user && (list & 0x8000);
    const bool user_bank = user && !exception_return;
    if (load) {
        uint32_t values[16] = {};
        for (unsigned i = 0; i < 16; ++i)
            if (list & (1u << i)) {
                values[i] = timed_read(a & ~3u, 4);
                a += 4;
            }
        if (writeback) r[rn] = moved;
        for (unsigned i = 0; i < 15; ++i)
            if (list & (1u << i)) user_bank ? set_user_reg(i, values[i]) : void(r[i] = values[i]);
        if (exception_return) return return_from_exception(values[15]);
        if (list & 0x8000) r[15] = values[15] & ~3u;
    } else {
        for (unsigned i = 0; i < 16; ++i)
            if (list & (1u << i)) {
                const uint32_t v = i == 15 ? addr + 12 : user_bank ? user_reg(i) : r[i];
                timed_write(a & ~3u, v, 4);
                a += 4;
            }
        if (writeback) r[rn] = moved;
    }
}

// CPSR from the SPSR of the mode the core leaves, and PC: the end of a handler.
void arm_core_dynarmic_t::return_from_exception(uint32_t new_pc) {
    const uint32_t saved = spsr();
    if (saved & CPSR_T) return fault("an exception return to Thumb state (not used on this board)", regs()[15] - 4);
    set_cpsr(saved);
    regs()[15] = new_pc & ~3u;
    if ((jit_->cpsr() & CPSR_MODE) != MODE_IRQ) current_source_ = -1;
}

// ---- privileged instructions ----

void arm_core_dynarmic_t::emulate_privileged(uint32_t addr, uint32_t insn) {
    auto& r = regs();
    const bool spsr_side = bit(insn, 22);
    if ((insn & 0x0FBF0FFF) == 0x010F0000) {  // mrs
        r[field(insn, 15, 12)] = spsr_side ? spsr() : cpsr();
        return;
    }
    if (field(insn, 27, 25) == 4) return emulate_block_transfer(addr, insn);  // ldm/stm ^
    const uint32_t op2 = bit(insn, 25) ? ror(insn & 0xFF, 2 * field(insn, 11, 8))
                                       : shifted(operand_reg(insn & 0xF, addr), field(insn, 6, 5), field(insn, 11, 7), cpsr());
    if ((insn & 0x0DB0F000) == 0x0120F000) {  // msr: the c, x, s and f fields
        uint32_t mask = 0;
        for (unsigned i = 0; i < 4; ++i)
            if (bit(insn, 16 + i)) mask |= 0xFFu << (8 * i);
        if (spsr_side) {
            spsr() = (spsr() & ~mask) | (op2 & mask);
        } else {
            if ((cpsr() & CPSR_MODE) == MODE_USR) mask &= 0xFF000000;  // user mode: the flags only
            set_cpsr((cpsr() & ~mask) | (op2 & mask));
        }
        return;  // an interrupt may be taken now: the host looks right after this instruction
    }
    // <op>s pc, rn, op2: an exception return with the result as PC.
    const uint32_t a = operand_reg(field(insn, 19, 16), addr);
    uint32_t result;
    switch (field(insn, 24, 21)) {
    case 0x0: result = a & op2; break;
    case 0x1: result = a ^ op2; break;
    case 0x2: result = a - op2; break;
    case 0x3: result = op2 - a; break;
    case 0x4: result = a + op2; break;
    case 0xC: result = a | op2; break;
    case 0xD: result = op2; break;
    case 0xE: result = a & ~op2; break;
    case 0xF: result = ~op2; break;
    default: return fault("an exception return the host does not emulate (" + arm_hex32(insn) + ")", addr);
    }
    return_from_exception(result);
}

// b . : a fatal handler's end with IRQs off, main's return to the monitor, or a wait for
// an interrupt (board time goes to the next event).
void arm_core_dynarmic_t::emulate_self_loop(uint32_t addr) {
    regs()[15] = addr;
    if (addr == RETURN_ADDR) return stop_core(RETURNED, "main returned at " + host_time_text(board_.clock.now()), addr);
    const uint32_t status = cpsr();
    if (status & CPSR_I) {
        // Nothing but a reset gets the core out.
        const int source = (status & CPSR_MODE) == MODE_IRQ ? current_source_ : -1;
        return stop_core(HALTED, core_.halt_report(source) + ", PC " + arm_hex32(addr), addr);
    }
    if (board_.intc.irq_asserted()) return;
    board_clock_t& clock = board_.clock;
    const cycles_t next = std::min(clock.next_event_time(), stop_);
    if (next != NEVER && next > clock.now()) clock.advance_to(next);
}


// A conditional data processing or multiply instruction that sets the flags (its condition
// held): the flags as the ARM7TDMI sets them (a multiply leaves C and V).
void arm_core_dynarmic_t::emulate_flags(uint32_t addr, uint32_t insn) {
    auto& r = regs();
    const uint32_t status = cpsr();
    uint32_t flags = status & (FLAG_N | FLAG_Z | FLAG_C | FLAG_V);
    if (field(insn, 27, 22) == 0 && field(insn, 7, 4) == 9) {  // mul, mla
        uint32_t result = r[insn & 0xF] * r[field(insn, 11, 8)];
        if (bit(insn, 21)) result += r[field(insn, 15, 12)];
        r[field(insn, 19, 16)] = result;
        flags = nz(flags, result);
    } else if (field(insn, 27, 23) == 1 && field(insn, 7, 4) == 9) {  // umull, umlal, smull, smlal
        const uint32_t rm = r[insn & 0xF], rs = r[field(insn, 11, 8)];
        uint64_t result = bit(insn, 22) ? static_cast<uint64_t>(int64_t{static_cast<int32_t>(rm)} * static_cast<int32_t>(rs))
                                        : uint64_t{rm} * rs;
        const unsigned hi = field(insn, 19, 16), lo = field(insn, 15, 12);
        if (bit(insn, 21)) result += (uint64_t{r[hi]} << 32) | r[lo];
        r[lo] = static_cast<uint32_t>(result);
        r[hi] = static_cast<uint32_t>(result >> 32);
        flags &= ~(FLAG_N | FLAG_Z);
        if (result >> 63) flags |= FLAG_N;
        if (result == 0) flags |= FLAG_Z;
    } else {
        // pc reads 8 ahead, 12 when the shift amount is in a register.
        const uint32_t pc_read = addr + (bit(insn, 25) || !bit(insn, 4) ? 8 : 12);
        auto operand = [&](unsigned i) { return i == 15 ? pc_read : r[i]; };
        const bool c = flags & FLAG_C;
        const shifted_t op2 = shifter_operand(insn, operand(insn & 0xF), r[field(insn, 11, 8)], c);
        const uint32_t a = operand(field(insn, 19, 16)), b = op2.value;
        const unsigned opcode = field(insn, 24, 21);
        uint64_t wide = 0;
        bool logical = false;
        switch (opcode) {
        case 0x0: case 0x8: wide = a & b; logical = true; break;   // and, tst
        case 0x1: case 0x9: wide = a ^ b; logical = true; break;   // eor, teq
        case 0x2: case 0xA: wide = uint64_t{a} + uint32_t(~b) + 1; break;  // sub, cmp
        case 0x3: wide = uint64_t{b} + uint32_t(~a) + 1; break;    // rsb
        case 0x4: case 0xB: wide = uint64_t{a} + b; break;         // add, cmn
        case 0x5: wide = uint64_t{a} + b + c; break;               // adc
        case 0x6: wide = uint64_t{a} + uint32_t(~b) + c; break;    // sbc
        case 0x7: wide = uint64_t{b} + uint32_t(~a) + c; break;    // rsc
        case 0xC: wide = a | b; logical = true; break;             // orr
        case 0xD: wide = b; logical = true; break;                 // mov
        case 0xE: wide = a & ~b; logical = true; break;            // bic
        default: wide = ~b & 0xFFFFFFFFu; logical = true; break;   // mvn
        }
        const uint32_t result = static_cast<uint32_t>(wide);
        flags = nz(flags, result);
        if (logical) {
            flags = (flags & ~FLAG_C) | (op2.carry ? FLAG_C : 0);
        } else {
            // The second operand as the adder saw it: b, ~b, or a (rsb, rsc).
            const bool reversed = opcode == 0x3 || opcode == 0x7;
            const bool subtracts = opcode == 0x2 || opcode == 0x3 || opcode == 0x6 || opcode == 0x7 || opcode == 0xA;
            const uint32_t x = reversed ? b : a;
            const uint32_t y = subtracts ? ~(reversed ? a : b) : b;
            const bool overflow = (~(x ^ y) & (x ^ result)) >> 31;
            flags = (flags & ~(FLAG_C | FLAG_V)) | (wide >> 32 ? FLAG_C : 0) | (overflow ? FLAG_V : 0);
        }
        if (opcode < 0x8 || opcode > 0xB) r[field(insn, 15, 12)] = result;
    }
    jit_->set_cpsr((status & ~(FLAG_N | FLAG_Z | FLAG_C | FLAG_V)) | flags);
}

}  // namespace board
