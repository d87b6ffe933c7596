#include "hosts/arm/arm_core_dynarmic.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "hosts/arm/arm_core_dynarmic_debug.h"
#include "hosts/arm/arm_insn.h"
#include "hosts/arm/arm_jit_module.h"

namespace board {

namespace {

constexpr uint32_t PAGE = 1u << ARM_JIT_PAGE_BITS;
// The JIT's code cache. When it fills up the JIT empties it on its own, which the link book
// would learn only at the next translation of a block it held: the core empties it first,
// between runs, once its translations may have taken half of it, reckoning each block and
// each instruction at well above what the JIT makes of the longest (an ldm of 16 registers
// through the page table is some 1.5 KiB).
constexpr size_t CODE_CACHE_SIZE = size_t{64} << 20;
constexpr uint64_t CODE_PER_BLOCK = 1024, CODE_PER_INSN = 2048;
constexpr uint64_t CODE_BOUND_LIMIT = CODE_CACHE_SIZE / 2;
// The word the JIT gets for an emulated instruction: svc 0, whose call the host answers.
constexpr uint32_t INSN_SVC_HOST = 0xEF000000;

unsigned bank_of(uint32_t mode) {
    switch (mode & CPSR_MODE) {
    case 0x11: return 1;
    case 0x12: return 2;
    case 0x13: return 3;
    case 0x17: return 4;
    case 0x1B: return 5;
    default: return 0;  // user, system
    }
}

}  // namespace

arm_core_dynarmic_t::arm_core_dynarmic_t(board_t& b) : arm_core_t(b) {}

arm_core_dynarmic_t::~arm_core_dynarmic_t() = default;

bool arm_core_dynarmic_t::fail(const std::string& what) {
    error_ = what;
    jit_.reset();
    state_ = NOT_LOADED;
    return false;
}

bool arm_core_dynarmic_t::ready(std::string& error) {
    std::string why;
    if (arm_jit_module_load(why)) return true;
    error = "the Dynarmic core is not installed (" + why + "): use --core unicorn";
    return false;
}

bool arm_core_dynarmic_t::load(const board_image_t& image) {
    if (jit_) return fail("the core is already loaded; use a new host for a new image");
    std::string why;
    if (!ready(why)) return fail(why);
    const arm_jit_make_fn make = arm_jit_module_load(why);
    ram_ = board_.ram.at(RAM_BASE);
    // 8 MiB of page table and 2 MiB of sites, nearly all of it never used: fresh zero pages,
    // of which only those written or read are touched.
    static_assert(SITE_UNKNOWN == 0, "a fresh site table says unknown");
    page_table_ = zeroed_make<arm_jit_page_table_t>();
    for (uint32_t off = 0; off < RAM_SIZE; off += PAGE) (*page_table_)[(RAM_BASE + off) / PAGE] = ram_ + off;
    site_ = zeroed_bytes_t(RAM_SIZE / 4);

    arm_jit_config_t config;
    config.callbacks = this;
    config.page_table = page_table_.get();
    // Unaligned word and halfword accesses come to the host, which does what the ARM7TDMI does.
    config.misaligned_sizes = 16 | 32;
    config.code_cache_size = CODE_CACHE_SIZE;  // reserved: only what is translated is touched
    char error[256] = "";
    jit_.reset(make(ARM_JIT_ABI, &config, error, sizeof error));
    if (!jit_) return fail(std::string("the Dynarmic core did not start: ") + error);
    regs_ = &jit_->regs();

    // What the monitor does before it enters main: the image in place (its zero-filled data
    // included), the stacks set, supervisor mode with IRQ and FIQ off.
    for (const image_segment_t& s : image.segments) {
        std::copy(s.bytes.begin(), s.bytes.end(), board_.ram.at(s.addr));
        std::fill(board_.ram.at(s.addr) + s.bytes.size(), board_.ram.at(s.addr) + s.mem_size, 0);
    }
    image_ = image;
    enter_main();
    state_ = RUNNING;
    error_.clear();
    return true;
}

// The registers as the monitor leaves them when it enters main, and its return stub.
void arm_core_dynarmic_t::enter_main() {
    board_.ram.write32(RETURN_ADDR, ARM_INSN_B_SELF);
    regs().fill(0);
    jit_->set_cpsr(0xC0 | MODE_SVC);
    std::fill(std::begin(bank_sp_), std::end(bank_sp_), 0);
    std::fill(std::begin(bank_lr_), std::end(bank_lr_), 0);
    std::fill(std::begin(spsr_), std::end(spsr_), 0);
    std::fill(std::begin(fiq_r8_r12_), std::end(fiq_r8_r12_), 0);
    std::fill(std::begin(usr_r8_r12_), std::end(usr_r8_r12_), 0);
    bank_sp_[bank_of(MODE_IRQ)] = IRQ_SP;
    regs()[13] = SVC_SP;
    regs()[14] = RETURN_ADDR;
    regs()[15] = image_.entry;
}

void arm_core_dynarmic_t::restart() {
    if (!jit_) return;
    std::fill(site_.begin(), site_.end(), SITE_UNKNOWN);
    forget_all_code();
    restart_counts();
    coprocessor_used_ = false;
    pending_skip_ = NEVER;
    current_source_ = -1;
    touched_device_ = touched_ram_ = false;
    // A block stepped into belongs to the run before.
    stepper_ = stepper_t{};
    if (debug_) {
        debug_->watch_hit = false;
        debug_->stop_requested = false;
    }
    enter_main();
}

// ---- registers ----

uint32_t arm_core_dynarmic_t::cpsr() const { return jit_->cpsr(); }

// Mode changes swap the banked registers the JIT does not keep.
void arm_core_dynarmic_t::set_cpsr(uint32_t value) {
    const uint32_t old = jit_->cpsr();
    auto& r = regs();
    const unsigned from = bank_of(old), to = bank_of(value);
    if (from != to) {
        bank_sp_[from] = r[13];
        bank_lr_[from] = r[14];
        const bool fiq_before = (old & CPSR_MODE) == MODE_FIQ, fiq_after = (value & CPSR_MODE) == MODE_FIQ;
        if (fiq_before != fiq_after) {
            uint32_t* save = fiq_before ? fiq_r8_r12_ : usr_r8_r12_;
            const uint32_t* load = fiq_after ? fiq_r8_r12_ : usr_r8_r12_;
            for (unsigned i = 0; i < 5; ++i) {
                save[i] = r[8 + i];
                r[8 + i] = load[i];
            }
        }
        r[13] = bank_sp_[to];
        r[14] = bank_lr_[to];
    }
    jit_->set_cpsr(value);
}

uint32_t& arm_core_dynarmic_t::spsr() { return spsr_[bank_of(jit_->cpsr())]; }

// The user bank's r8-r14 from any mode (ldm/stm ^).
uint32_t arm_core_dynarmic_t::user_reg(unsigned r) const {
    const uint32_t mode = jit_->cpsr() & CPSR_MODE;
    if (r >= 8 && r <= 12 && mode == MODE_FIQ) return usr_r8_r12_[r - 8];
    if ((r == 13 || r == 14) && bank_of(mode) != 0) return r == 13 ? bank_sp_[0] : bank_lr_[0];
    return regs()[r];
}

void arm_core_dynarmic_t::set_user_reg(unsigned r, uint32_t v) {
    const uint32_t mode = jit_->cpsr() & CPSR_MODE;
    if (r >= 8 && r <= 12 && mode == MODE_FIQ) usr_r8_r12_[r - 8] = v;
    else if ((r == 13 || r == 14) && bank_of(mode) != 0) (r == 13 ? bank_sp_[0] : bank_lr_[0]) = v;
    else regs()[r] = v;
}

uint32_t arm_core_dynarmic_t::reg(unsigned i) const {
    if (!jit_ || i >= DEBUG_REGS) return 0;
    return i == 16 ? jit_->cpsr() : regs()[i];
}

void arm_core_dynarmic_t::set_reg(unsigned i, uint32_t value) {
    if (!jit_ || i >= DEBUG_REGS) return;
    if (i == 16) set_cpsr(value);
    else regs()[i] = i == 15 ? value & ~3u : value;
}

// ---- code ----

// INSN_PLAIN for what the JIT runs itself; a memory access known to stay in RAM is one.
arm_insn_kind_t arm_core_dynarmic_t::emulated_kind(uint32_t addr, uint32_t insn) const {
    // The same few words come back at every pass of a loop: each is sorted once while it
    // stays what it was.
    kind_memo_t& memo = kind_memo_[(addr / 4) % KIND_MEMO_SIZE];
    if (memo.addr != addr || memo.insn != insn) memo = {addr, insn, arm_insn_kind(insn)};
    const arm_insn_kind_t kind = memo.kind;
    if (kind == INSN_MEMORY && site_[(addr - RAM_BASE) / 4] == SITE_RAM) return INSN_PLAIN;
    return kind;
}

uint32_t arm_core_dynarmic_t::code_word(uint32_t addr) const {
    const uint32_t insn = board_.ram.read32(addr);
    const arm_insn_kind_t kind = emulated_kind(addr, insn);
    if (kind == INSN_PLAIN) return insn;
    // A conditional flag-setter keeps its condition, and so the blocks the JIT forms around it.
    return kind == INSN_COND_FLAGS ? (insn & 0xF0000000) | SVC_FLAGS : INSN_SVC_HOST;
}

// A conditional flag-setter ends its block with a fall-through link. The JIT runs it itself
// where the host can sync before that link (after leading instructions of its condition) or
// where the link goes into a translated block; the host runs it where it would start a block
// whose link goes back to the dispatcher, and the block comes back for the JIT to run once
// the link's target is translated (translating()). Stepping, the host runs it.
//
// A bl pushes its return address to the JIT's return stack buffer, with the block there, or
// the dispatcher where that is not translated yet: the return would then stop where it
// otherwise jumps on. The JIT runs a bl only where its return address is translated (and the
// block goes when that does); elsewhere the host runs it, as an svc of its condition, whose
// own push the svc's end pops at once, and the block comes back for the JIT once the return
// address is translated. The svc of any other emulated instruction carries its block's
// instruction count, for the check at the block's end (ticks_remaining()).
bool arm_core_dynarmic_t::read_code(uint32_t addr, uint32_t& word) {
    if (!board_ram_t::contains(addr, 4)) return false;
    word = code_word(addr);
    const uint32_t insn = board_.ram.read32(addr);
    const bool continues = former_.open && addr == former_.next;
    const bool joins = continues && former_.state == arm_block_former_t::LEADING && former_.cond == arm_cond(word);
    const uint32_t count = std::min((arm_cond(word) == ARM_COND_AL ? continues : joins) ? former_.count + 1 : 1, SVC_COUNT);
    if (flags_svc(word)) {
        if (!jit_stepping_ && (joins || links_.holds(addr + 4))) word = insn;
    } else if (word == INSN_SVC_HOST) {
        word |= SVC_COUNTED | count;
    } else if (is_call(insn) && !jit_stepping_ && !links_.holds(addr + 4)) {
        word = (insn & 0xF0000000) | 0x0F000000 | SVC_CALL | count;
    }
    // Single steps see the svc: no call goes in before an instruction stepped.
    if (!jit_stepping_ && linked_device_at(addr)) word = ARM_INSN_B_NEXT;
    read_addr_ = addr;
    read_word_ = word;
    return true;
}

// What goes takes with it the sync-less blocks linking into it. Called between runs, or from
// an emulated instruction, whose block ends the run at once when the JIT is asked to throw
// code away: no other block runs before it is gone.
void arm_core_dynarmic_t::forget_code(uint32_t addr, uint32_t len) {
    if (!jit_) return;
    for (const arm_link_book_t::range_t& r : links_.forget(addr, len)) jit_->invalidate(r.addr, r.len);
}

void arm_core_dynarmic_t::forget_all_code() {
    if (!jit_) return;
    jit_->clear();
    links_.clear();
    code_bound_ = 0;
    clear_code_ = false;
    ++link_counts_.cache_clears;
}

void arm_core_dynarmic_t::settle_translations() {
    if (clear_code_ || code_bound_ >= CODE_BOUND_LIMIT) {
        forget_all_code();
        return;
    }
    if (!links_.has_due()) return;
    for (const arm_link_book_t::range_t& r : links_.take_due()) {
        jit_->invalidate(r.addr, r.len);
        ++link_counts_.retranslated;
    }
}

std::string arm_core_dynarmic_t::counts_text() const {
    const link_counts_t& c = link_counts_;
    return "syncs " + std::to_string(c.syncs) + ", host flag-setters " + std::to_string(c.flag_setters) +
           ", blocks translated again " + std::to_string(c.retranslated) + ", code cache emptied " +
           std::to_string(c.cache_clears) + " (by the JIT: " + std::to_string(c.cache_lost) + ")";
}

void arm_core_dynarmic_t::code_changed(uint32_t addr, uint32_t len) {
    // What was learnt of the changed words goes too.
    for (uint32_t a = addr & ~3u; a < addr + len && board_ram_t::contains(a, 4); a += 4) site_[(a - RAM_BASE) / 4] = SITE_UNKNOWN;
    forget_code(addr, len);
}

// ---- time ----

void arm_core_dynarmic_t::count_ticks(uint64_t ticks) {
    if (ticks == 0) return;
    insns_ += ticks;
    board_.clock.advance_to(board_.clock.now() + ticks * CYCLES_PER_INSN);
}

void arm_core_dynarmic_t::add_ticks(uint64_t ticks) {
    // Stepping, a block's ticks count at its end (arm_core_dynarmic_debug.cpp).
    if (stepper_.in_block) {
        stepper_.ticks += ticks;
    } else {
        budget_ -= static_cast<int64_t>(ticks);
        count_ticks(ticks);
    }
}

uint64_t arm_core_dynarmic_t::ticks_left() const {
    if (state_ != RUNNING || pending_skip_ != NEVER || board_.power.idle() || coprocessor_used_) return 0;
    if (debug_ && debug_stop_pending()) return 0;
    if (board_.intc.irq_asserted() && !(jit_->cpsr() & CPSR_I)) return 0;
    const cycles_t now = board_.clock.now();
    const cycles_t until = std::min(board_.clock.next_event_time(), stop_);
    if (until <= now) return 0;
    return (until - now + CYCLES_PER_INSN - 1) / CYCLES_PER_INSN;
}

uint64_t arm_core_dynarmic_t::ticks_remaining() {
    if (!stepper_.in_block) {
        // At a sync before a fall-through link the JIT keeps its ticks, but at least enough
        // to pass the link: that block end is never where the run stops, linked or not.
        // Board events and interrupts change only at the host's own asks and at the ticks'
        // end, so what is left is the last budget less the ticks told since.
        // A conditional flag-setter the host ran asks the same: it changes nothing
        // ticks_left() looks at, and the JIT running it would not have asked.
        if (sync_min_) {
            budget_ = state_ == RUNNING ? std::max(budget_, sync_min_) : 0;
            sync_min_ = 0;
        } else {
            budget_ = static_cast<int64_t>(ticks_left());
        }
        // An emulated instruction's block end is checked, as the dispatcher checks it: the JIT
        // halts there when its ticks do not reach past it (the return stack buffer, where the
        // svc's end goes, would jump on). It halts there too after a call, where the svc's end
        // would leave the return address its svc pushed (not translated) in the buffer, for
        // the host to take out; with ticks left, the run then goes on as if it had not stopped.
        // (Another svc's push, left when the JIT halts before its end pops it, is no return
        // address: no return can hit it.)
        if (svc_block_) {
            if (budget_ <= svc_block_ || svc_called_) jit_->halt();
            if (svc_called_) stale_returns_ = true;
            svc_block_ = 0;
            svc_called_ = false;
        }
        return static_cast<uint64_t>(budget_);
    }
    return step_ticks_remaining();
}

// Stepping: the JIT asks before every step; only the ask after an emulated instruction is
// the one a run would make (arm_core_dynarmic_debug.cpp). Out of the way of the run's asks,
// which come several times a sample while the clock speaks.
__attribute__((noinline)) uint64_t arm_core_dynarmic_t::step_ticks_remaining() {
    svc_block_ = 0;
    if (stepper_.emulated) {
        stepper_.emulated = false;
        stepper_.set_until(ticks_left(), board_.clock.now());
    }
    return 1;
}

// ---- the run ----

void arm_core_dynarmic_t::stop_core(state_t why, const std::string& report, uint32_t pc) {
    set_stop_report(why, report, pc);
    if (debug_) debug_core_stopped(why, pc);
    if (jit_->executing()) jit_->halt();
}

void arm_core_dynarmic_t::fault(const std::string& what, uint32_t pc) {
    stop_core(FAULTED, what + " at " + host_time_text(board_.clock.now()) + ", PC " + arm_hex32(pc), pc);
}

void arm_core_dynarmic_t::take_irq(uint32_t return_pc) {
    const host_core_t::irq_entry_t entry = core_.irq_entry();
    const int source = entry.source;
    const uint32_t handler = board_.ram.read32(entry.slot);
    if (handler == 0) {
        stop_core(HALTED, core_.empty_slot_report(entry), return_pc);
        return;
    }
    core_.poll_break();
    // IRQ entry: SPSR_irq keeps the interrupted CPSR; IRQ mode, ARM state, IRQs off; the
    // handler returns with subs pc, lr, #4 to the instruction that had not run yet.
    const uint32_t old = cpsr();
    set_cpsr((old & ~0x3Fu) | CPSR_I | MODE_IRQ);
    spsr() = old;
    regs()[14] = return_pc + 4;
    regs()[15] = handler;
    if (observer_) observer_->on_irq(source, handler, return_pc);
    current_source_ = source;
    count_irq(source);
}

bool arm_core_dynarmic_t::boundary() {
    board_clock_t& clock = board_.clock;
    // Idle: nothing runs until an interrupt request; board time goes from event to event.
    if (board_.power.idle()) {
        const cycles_t slept_from = clock.now();
        const host_core_t::sleep_end_t woke = core_.sleep_until(stop_, debug_ ? &debug_->stop_requested : nullptr);
        idle_cycles_ += clock.now() - slept_from;
        switch (woke) {
        case host_core_t::LIMIT: return false;
        case host_core_t::NO_WAKE: stop_core(FAULTED, host_core_t::NEVER_WAKES, regs()[15]); return false;
        case host_core_t::WOKEN: break;
        }
    }
    if (pending_skip_ != NEVER) {
        // Left where it is when the run stops first: the rest is skipped on resuming.
        const bool stops_short = stop_ < pending_skip_ && stop_ < clock.next_event_time();
        const cycles_t to = core_.skip_target(pending_skip_, stop_);
        if (to != NEVER && to > clock.now()) clock.advance_to(to);
        if (!stops_short) pending_skip_ = NEVER;
    }
    if (clock.now() >= stop_) return false;
    if (board_.intc.irq_asserted() && !(cpsr() & CPSR_I)) {
        take_irq(regs()[15]);
        if (state_ != RUNNING) return false;
    }
    return true;
}

void arm_core_dynarmic_t::run_until(cycles_t t) {
    board_clock_t& clock = board_.clock;
    stop_ = t;
    // The debugger may reset the board at a stop, one at the core's own end too: the core
    // then runs again from board time 0.
    for (;;) {
        if (!run_core(t)) return;
        // The core's own end (a fatal handler, a fault, main's return) is shown to the debugger too.
        if (debug_ && debug_serve()) return;
        if (state_ != RUNNING || clock.now() >= t) break;
    }
    // A stopped core leaves the peripherals running.
    if (clock.now() < t) clock.advance_to(t);
}

// False when the debugger ends the run.
bool arm_core_dynarmic_t::run_core(cycles_t t) {
    board_clock_t& clock = board_.clock;
    while (state_ == RUNNING && clock.now() < t) {
        // A stop for the debugger is served here, board time standing still.
        if (debug_ && debug_serve()) return false;
        // Stepping inside a block, the block goes on first.
        if (!stepper_.in_block) {
            if (!boundary()) break;  // asleep to the limit, at the limit, or stopped
            if (ticks_left() == 0) continue;  // something came up at the boundary: look again
        }
        if (stepping_mode()) {
            step_run();
            continue;
        }
        settle_translations();
        if (stale_returns_) {
            stale_returns_ = false;
            jit_->forget_returns();
        }
        jit_->run();
        if (coprocessor_used_ && state_ == RUNNING) fault("the core used a coprocessor (none is on the board)", regs()[15]);
    }
    return true;
}

// ---- what the JIT hands over ----

uint32_t arm_core_dynarmic_t::translating(uint32_t pc) {
    if (jit_stepping_) {
        former_.open = false;
        return 0;
    }
    if (!former_.open || pc != former_.next) {
        former_.start();
        block_start_ = pc;
        code_bound_ += CODE_PER_BLOCK;
        if (!links_.started(pc)) {
            // A block the book held, translated again: the JIT emptied its cache itself, and
            // the blocks translated since may lack a sync they need. All goes before the next run.
            ++link_counts_.cache_lost;
            clear_code_ = true;
        }
    }
    code_bound_ += CODE_PER_INSN;
    const uint32_t word = pc == read_addr_ ? read_word_ : board_ram_t::contains(pc, 4) ? code_word(pc) : 0;
    const arm_block_former_t::verdict_t verdict = former_.add(pc, word);
    if (verdict != arm_block_former_t::ENDS_BEFORE_FAST) links_.grown(block_start_, pc + 4);
    switch (verdict) {
    case arm_block_former_t::ENDS_BEFORE_FAST: return links_.links(block_start_, pc) ? 0 : ARM_JIT_SYNC_SVC | former_.count;
    case arm_block_former_t::ENDS_AFTER_FAST:
        // No sync before a block's first instruction (the translator would take the call for
        // a block of its own): the JIT runs a flag-setter there only when its link goes into
        // a translated block (read_code()).
        if (former_.count <= 1) {
            links_.links(block_start_, pc + 4);
            return 0;
        }
        return links_.links(block_start_, pc + 4) ? 0 : ARM_JIT_SYNC_SVC | former_.count;
    case arm_block_former_t::ENDS_AFTER:
        // A flag-setter the host runs, waiting for the JIT to run it instead; a bl, whose
        // return address the JIT's bl pushes (read_code()).
        if ((flags_svc(word) && former_.count == 1) || (board_ram_t::contains(pc, 4) && is_call(board_.ram.read32(pc))))
            links_.links(block_start_, pc + 4);
        break;
    default: break;
    }
    // The branch that stands for a known device access ends the block where its svc did,
    // with a link that looks at the ticks left: the call before it makes the access and then
    // asks them, as the svc's call does.
    return linked_device_at(pc) ? ARM_JIT_DEVICE_SVC | (pc - RAM_BASE) / 4 : 0;
}

void arm_core_dynarmic_t::call_svc(uint32_t swi) {
    if ((swi & ARM_JIT_CALL_MASK) == ARM_JIT_DEVICE_SVC) return linked_device(RAM_BASE + 4 * (swi & ~ARM_JIT_CALL_MASK));
    if ((swi & ARM_JIT_SYNC_MASK) == ARM_JIT_SYNC_SVC) {
        sync_min_ = (swi & 0xFFFF) + 1;
        ++link_counts_.syncs;
        return;
    }
    handed_over(swi);
}

// Out of the way of the host's own calls, the most frequent ones.
__attribute__((noinline)) void arm_core_dynarmic_t::handed_over(uint32_t swi) {
    // The JIT has moved PC past the svc.
    const uint32_t addr = regs()[15] - 4;
    if (swi & SVC_CALL) {
        emulate_call(addr, board_.ram.read32(addr));
        svc_block_ = swi & SVC_COUNT;
        svc_called_ = true;
        return;
    }
    // Its block's end is checked (ticks_remaining()).
    if (swi & SVC_COUNTED) svc_block_ = swi & SVC_COUNT;
    if (stepper_.in_block) stepper_.emulated = true;
    const uint32_t insn = board_ram_t::contains(addr, 4) ? board_.ram.read32(addr) : 0;
    if (insn && emulate_device_register(addr, insn)) return;
    const arm_insn_kind_t kind = board_ram_t::contains(addr, 4) ? emulated_kind(addr, insn) : INSN_PLAIN;
    if (kind == INSN_PLAIN) {
        fault("the core raised a SWI", addr);
        return;
    }
    emulate(addr, insn, kind);
    if (kind == INSN_COND_FLAGS) {
        // Its condition held: as the JIT's fall-through link after it, the block's end is not
        // where the run stops (its block is the flag-setter alone, read_code()).
        ++link_counts_.flag_setters;
        if (!stepper_.in_block) sync_min_ = 2;
    } else {
        // A load of pc may be a call (after mov lr, pc).
        svc_called_ = (swi & SVC_COUNTED) && kind == INSN_MEMORY && regs()[15] != addr + 4;
    }
}

// bl, its condition held (the svc kept it).
void arm_core_dynarmic_t::emulate_call(uint32_t addr, uint32_t insn) {
    const int32_t offset = static_cast<int32_t>(insn << 8) >> 6;  // the 24-bit field, in words
    regs()[14] = addr + 4;
    regs()[15] = addr + 8 + static_cast<uint32_t>(offset);
}

void arm_core_dynarmic_t::exception_raised(uint32_t pc, const char* what) {
    fault(std::string("the core raised an ") + what, pc);
}

void arm_core_dynarmic_t::interpreter_fallback(uint32_t pc) {
    fault("an instruction the core cannot run (" + arm_hex32(board_ram_t::contains(pc, 4) ? board_.ram.read32(pc) : 0) + ")", pc);
}

}  // namespace board
