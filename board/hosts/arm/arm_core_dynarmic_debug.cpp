// The Dynarmic core's debugging and observing (arm_debug.h).
//
// A normal run pays nothing for it. With breakpoints, watchpoints, a step asked for or an
// observer the core runs one instruction a JIT step, and the host follows the blocks the JIT
// would have formed from the same code (the same rules: a block ends after a write of PC, an
// emulated or faulting instruction, a change of the condition that the block cannot carry,
// a write of the flags in a conditional block, or the last of its leading conditional
// instructions when their condition failed). A block's ticks count at its end, the host's
// syncs before fall-through links fall where the JIT's would, and the run stops at the
// block end where a run of the JIT would stop; so interrupts, board time
// and every device access fall where they fall without a debugger, whatever it stops for.
// Watched pages leave the JIT's page table: their accesses come to the host.
#include <algorithm>

#include "hosts/arm/arm_core_dynarmic.h"
#include "hosts/arm/arm_core_dynarmic_debug.h"
#include "hosts/arm/arm_insn.h"

namespace board {

namespace {

constexpr uint32_t INSN_BYTES = 4;
constexpr uint32_t PAGE = 1u << ARM_JIT_PAGE_BITS;

bool ram_holds(uint32_t addr, uint32_t n) { return board_ram_t::contains(addr, n == 0 ? 1 : n); }

bool overlaps(uint32_t a, uint32_t an, uint32_t b, uint32_t bn) {
    return uint64_t{a} < uint64_t{b} + bn && uint64_t{b} < uint64_t{a} + an;
}

// Whether an instruction (as the JIT sees it) ends the block after it: the rules of the
// JIT's translator for ARM state.
bool ends_block(uint32_t word, bool conditional_block) {
    const uint32_t cond = arm_cond(word);
    if (cond == ARM_COND_NV) return true;                 // raised as unpredictable
    if ((word & 0x0F000000) == 0x0F000000) return true;   // svc: an emulated instruction
    if (arm_writes_pc(word)) return true;
    return conditional_block && arm_writes_flags(word);
}

// Whether a block that ends after the instruction ends there for setting the flags only.
bool ends_by_flags(uint32_t word) {
    return arm_cond(word) != ARM_COND_NV && (word & 0x0F000000) != 0x0F000000 && !arm_writes_pc(word) &&
           arm_writes_flags(word);
}

}  // namespace

void arm_core_dynarmic_t::set_debugger(arm_debugger_t* debugger) {
    if (!debugger) {
        if (debug_) clear_debug_points();
        debug_.reset();
        update_page_table();
        return;
    }
    if (!debug_) debug_ = std::make_unique<arm_dynarmic_debug_t>();
    debug_->debugger = debugger;
}

void arm_core_dynarmic_t::set_observer(arm_observer_t* observer) { observer_ = observer; }

void arm_core_dynarmic_t::debug_request_stop() {
    if (debug_) debug_->stop_requested = true;
}

bool arm_core_dynarmic_t::debug_stop_pending() const {
    return debug_ && (debug_->stop_pending || debug_->stop_requested || debug_->watch_hit);
}

// ---- breakpoints and watchpoints ----

bool arm_core_dynarmic_t::breakpoint_at(uint32_t addr) const {
    return debug_ && std::find(debug_->breakpoints.begin(), debug_->breakpoints.end(), addr) != debug_->breakpoints.end();
}

bool arm_core_dynarmic_t::add_breakpoint(uint32_t addr) {
    if (!debug_ || !jit_ || !ram_holds(addr, INSN_BYTES)) return false;
    if (breakpoint_at(addr)) return true;
    if (debug_->breakpoints.size() >= MAX_BREAKPOINTS) return false;
    debug_->breakpoints.push_back(addr);
    return true;
}

bool arm_core_dynarmic_t::remove_breakpoint(uint32_t addr) {
    if (!debug_) return false;
    auto& bps = debug_->breakpoints;
    const auto it = std::find(bps.begin(), bps.end(), addr);
    if (it == bps.end()) return false;
    bps.erase(it);
    return true;
}

bool arm_core_dynarmic_t::add_watchpoint(uint32_t addr, uint32_t len, watch_kind_t kind) {
    if (!debug_ || !jit_ || len == 0 || len > MAX_WATCH_LEN || !ram_holds(addr, len)) return false;
    auto& wps = debug_->watchpoints;
    for (const auto& w : wps)
        if (w.addr == addr && w.len == len && w.kind == kind) return true;
    if (wps.size() >= MAX_WATCHPOINTS) return false;
    wps.push_back({addr, len, kind});
    update_page_table();
    return true;
}

bool arm_core_dynarmic_t::remove_watchpoint(uint32_t addr, uint32_t len, watch_kind_t kind) {
    if (!debug_) return false;
    auto& wps = debug_->watchpoints;
    const auto it = std::find_if(wps.begin(), wps.end(),
                                 [&](const auto& w) { return w.addr == addr && w.len == len && w.kind == kind; });
    if (it == wps.end()) return false;
    wps.erase(it);
    update_page_table();
    return true;
}

void arm_core_dynarmic_t::clear_debug_points() {
    if (!debug_) return;
    debug_->breakpoints.clear();
    debug_->watchpoints.clear();
    debug_->watch_hit = false;
    update_page_table();
}

// Every page of RAM in the JIT's page table but the watched ones.
void arm_core_dynarmic_t::update_page_table() {
    if (!page_table_) return;
    for (uint32_t off = 0; off < RAM_SIZE; off += PAGE) (*page_table_)[(RAM_BASE + off) / PAGE] = ram_ + off;
    if (!debug_) return;
    for (const auto& w : debug_->watchpoints)
        for (uint32_t p = w.addr & ~(PAGE - 1); p < w.addr + w.len; p += PAGE) (*page_table_)[p / PAGE] = nullptr;
}

void arm_core_dynarmic_t::watch_access(uint32_t addr, unsigned size, bool write) {
    if (!debug_ || debug_->watch_hit || !stepper_.in_block) return;
    for (const auto& w : debug_->watchpoints) {
        const bool kind_ok = w.kind == WATCH_ACCESS || (w.kind == WATCH_WRITE) == write;
        if (!kind_ok || !overlaps(addr, size, w.addr, w.len)) continue;
        arm_stop_t& s = debug_->watch_stop;
        s.kind = arm_stop_t::WATCHPOINT;
        s.data_addr = std::max(addr, w.addr);
        s.watch = w.kind;
        debug_->watch_hit = true;  // the stop comes before the next instruction
        return;
    }
}

// ---- stops ----

void arm_core_dynarmic_t::debug_stop(arm_stop_t::kind_t kind, uint32_t pc) {
    arm_stop_t s = kind == arm_stop_t::WATCHPOINT ? debug_->watch_stop : arm_stop_t{};
    s.kind = kind;
    s.pc = pc;
    debug_->stop = s;
    debug_->stop_pending = true;
}

void arm_core_dynarmic_t::debug_core_stopped(state_t why, uint32_t pc) {
    if (!debug_) return;
    debug_stop(why == HALTED ? arm_stop_t::HALTED : why == RETURNED ? arm_stop_t::RETURNED : arm_stop_t::FAULTED, pc);
}

bool arm_core_dynarmic_t::debug_serve() {
    arm_dynarmic_debug_t& d = *debug_;
    if (d.debugger && !d.stop_pending) d.debugger->poll();
    // A requested stop comes at a block boundary.
    if (d.stop_requested && !stepper_.in_block && !d.stop_pending) {
        d.stop_requested = false;
        debug_stop(arm_stop_t::REQUESTED, regs()[15]);
    }
    if (!d.stop_pending || !d.debugger) return false;
    d.stop_pending = false;
    d.stepping = false;
    const arm_resume_t how = d.debugger->on_stop(d.stop);
    if (!debug_) return how == RESUME_END_RUN;  // the debugger went away
    const uint32_t pc = regs()[15];
    if (pc != d.stop.pc && stepper_.in_block) {
        // Moved elsewhere in the middle of a block: that block ends here.
        end_block();
    }
    d.skip_breakpoint = true;
    d.resume_pc = pc;
    d.stepping = how == RESUME_STEP;
    d.step_started = false;
    d.step_from = pc;
    return how == RESUME_END_RUN;
}

// ---- stepping ----

bool arm_core_dynarmic_t::stepping_mode() const {
    if (stepper_.in_block || observer_) return true;
    return debug_ && (debug_->stepping || !debug_->breakpoints.empty() || !debug_->watchpoints.empty());
}

// The end of a block the JIT would have formed: its ticks count now, and the run stops
// where a run of the JIT would stop.
bool arm_core_dynarmic_t::end_block() {
    stepper_.in_block = false;
    const uint64_t ticks = stepper_.ticks;
    stepper_.ticks = 0;
    count_ticks(ticks);
    return state_ == RUNNING && board_.clock.now() < stepper_.until;
}

// The sync before a fall-through link (arm_core_dynarmic.cpp, ticks_remaining): the run
// goes on at least past this block's end.
void arm_core_dynarmic_t::sync_block() {
    const cycles_t past = board_.clock.now() + (cycles_t{stepper_.count} + 1) * CYCLES_PER_INSN;
    stepper_.until = state_ == RUNNING ? std::max(stepper_.until, past) : 0;
}

void arm_core_dynarmic_t::step_run() {
    if (!stepper_.in_block) stepper_.set_until(ticks_left(), board_.clock.now());
    while (state_ == RUNNING) {
        const uint32_t pc = regs()[15];
        const uint32_t word = board_ram_t::contains(pc, 4) ? code_word(pc) : 0;
        const uint32_t cond = arm_cond(word);
        const bool conditional = cond != ARM_COND_AL && cond != ARM_COND_NV;
        // A condition the block cannot carry starts a block of its own; and a block whose
        // leading condition failed ends with its leading instructions (the JIT skips them all
        // and goes on in a new block).
        const bool leading_goes_on = stepper_.cond_state == stepper_t::COND_LEADING && cond == stepper_.cond;
        const bool body_ran = !(stepper_.cond_state == stepper_t::COND_LEADING && !stepper_.cond_passed);
        if (stepper_.in_block && ((conditional && !leading_goes_on) || (!conditional && !body_ran))) {
            // A block that ran and ends before a change of condition goes on through a
            // fall-through link, with the sync before it; one whose leading condition failed
            // ends through a checked link.
            if (conditional && body_ran) sync_block();
            if (!end_block()) break;
        }
        if (!stepper_.in_block) {
            stepper_.in_block = true;
            stepper_.start = pc;
            stepper_.count = 0;
            stepper_.cond_state = stepper_t::COND_NONE;
            if (observer_) observer_->on_block(pc);
            if (debug_ && --debug_->poll_countdown == 0) {
                debug_->poll_countdown = arm_dynarmic_debug_t::POLL_BLOCKS;
                if (debug_->debugger) debug_->debugger->poll();
            }
        }
        if (debug_) {
            arm_dynarmic_debug_t& d = *debug_;
            const bool skip = d.skip_breakpoint && pc == d.resume_pc;
            d.skip_breakpoint = false;
            if (d.stepping) {
                // The first instruction runs; the one after it stops. An interrupt taken
                // before the first one ran ends the step at the handler's first instruction.
                if (d.step_started || pc != d.step_from) {
                    debug_stop(arm_stop_t::STEPPED, pc);
                    break;
                }
                d.step_started = true;
            } else if (!skip && breakpoint_at(pc)) {
                debug_stop(arm_stop_t::BREAKPOINT, pc);
                break;
            }
        }
        // The block's conditions, as the JIT's translator keeps them.
        if (stepper_.count == 0) {
            stepper_.cond_state = conditional ? stepper_t::COND_LEADING : stepper_t::COND_NONE;
            stepper_.cond = cond;
            stepper_.cond_passed = !conditional || arm_cond_passed(cond, cpsr());
        } else if (stepper_.cond_state == stepper_t::COND_LEADING && !conditional) {
            stepper_.cond_state = stepper_t::COND_TRAILING;
        }
        ++stepper_.count;
        jit_stepping_ = true;
        jit_->step();
        jit_stepping_ = false;
        if (coprocessor_used_ && state_ == RUNNING) fault("the core used a coprocessor (none is on the board)", pc);
        const bool ends = ends_block(word, stepper_.cond_state != stepper_t::COND_NONE);
        // A conditional block that ran and set the flags ends through a fall-through link too.
        if (ends && stepper_.cond_state != stepper_t::COND_NONE && stepper_.count > 1 && ends_by_flags(word) &&
            !(stepper_.cond_state == stepper_t::COND_LEADING && !stepper_.cond_passed))
            sync_block();
        if (debug_ && debug_->watch_hit) {
            debug_->watch_hit = false;
            if (ends) end_block();
            debug_stop(arm_stop_t::WATCHPOINT, regs()[15]);
            break;
        }
        if (ends && !end_block()) break;
        if (debug_ && debug_->stop_pending) break;
    }
}

}  // namespace board
