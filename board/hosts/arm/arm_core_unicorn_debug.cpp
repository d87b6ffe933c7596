// The Unicorn core's debugging interface: registers, RAM, breakpoints, watchpoints, single
// steps, and the stops a debugger is told of (arm_debug.h).
//
// A normal run pays nothing for it: a breakpoint is a code hook on its one address, a
// watchpoint a memory hook on its range, and a hook on every instruction is there only
// while stepping or watching (a watchpoint's stop comes before the instruction after the
// access). The core keeps the host's own accounting: a block is counted whole when the core
// enters it, so a stop inside a block leaves its rest counted, and the block entered on
// resuming there is not counted again, nor does it take an interrupt: the run goes on as if
// it had not stopped.
#include "hosts/arm/unicorn_lib.h"

#include <algorithm>

#include "hosts/arm/arm_core_unicorn.h"
#include "hosts/arm/arm_core_unicorn_debug_state.h"

namespace board {

namespace {

constexpr uint32_t INSN_BYTES = 4;  // the image is ARM code throughout

bool ram_holds(uint32_t addr, uint32_t n) { return n == 0 ? board_ram_t::contains(addr, 1) : board_ram_t::contains(addr, n); }

bool overlaps(uint32_t a, uint32_t an, uint32_t b, uint32_t bn) {
    return uint64_t{a} < uint64_t{b} + bn && uint64_t{b} < uint64_t{a} + an;
}

}  // namespace

void arm_core_unicorn_t::set_debugger(arm_debugger_t* debugger) {
    if (!debugger) {
        if (debug_) {
            clear_debug_points();
            debug_->stepping = false;
            update_code_hook();
        }
        debug_.reset();
        return;
    }
    if (!debug_) debug_ = std::make_unique<arm_unicorn_debug_t>();
    debug_->debugger = debugger;
}

void arm_core_unicorn_t::debug_request_stop() {
    if (debug_) debug_->stop_requested = true;
}

// ---- breakpoints and watchpoints ----

void arm_core_unicorn_t::flush_code(uint32_t addr, uint32_t len) {
    if (uc_) lib_->ctl(uc_, UC_CTL_WRITE(UC_CTL_TB_REMOVE_CACHE, 2), uint64_t{addr}, uint64_t{addr} + std::max<uint32_t>(len, 1));
}

bool arm_core_unicorn_t::breakpoint_at(uint32_t addr) const {
    for (const auto& b : debug_->breakpoints)
        if (b.addr == addr) return true;
    return false;
}

bool arm_core_unicorn_t::add_breakpoint(uint32_t addr) {
    if (!debug_ || !uc_ || !ram_holds(addr, INSN_BYTES)) return false;
    if (breakpoint_at(addr)) return true;
    if (debug_->breakpoints.size() >= MAX_BREAKPOINTS) return false;
    uc_hook h = 0;
    if (lib_->hook_add(uc_, &h, UC_HOOK_CODE, reinterpret_cast<void*>(&arm_core_unicorn_t::on_code), this, addr, addr) != UC_ERR_OK)
        return false;
    debug_->breakpoints.push_back({addr, h});
    flush_code(addr, INSN_BYTES);  // blocks translated before the hook would not call it
    return true;
}

bool arm_core_unicorn_t::remove_breakpoint(uint32_t addr) {
    if (!debug_) return false;
    auto& bps = debug_->breakpoints;
    auto it = std::find_if(bps.begin(), bps.end(), [addr](const auto& b) { return b.addr == addr; });
    if (it == bps.end()) return false;
    lib_->hook_del(uc_, it->hook);
    bps.erase(it);
    flush_code(addr, INSN_BYTES);
    return true;
}

bool arm_core_unicorn_t::add_watchpoint(uint32_t addr, uint32_t len, watch_kind_t kind) {
    if (!debug_ || !uc_ || len == 0 || len > MAX_WATCH_LEN || !ram_holds(addr, len)) return false;
    auto& wps = debug_->watchpoints;
    for (const auto& w : wps)
        if (w.addr == addr && w.len == len && w.kind == kind) return true;
    if (wps.size() >= MAX_WATCHPOINTS) return false;
    const int type = kind == WATCH_WRITE ? UC_HOOK_MEM_WRITE
                     : kind == WATCH_READ ? UC_HOOK_MEM_READ
                                          : UC_HOOK_MEM_READ | UC_HOOK_MEM_WRITE;
    // The hook sees an access by its first byte: a word access that starts a little before
    // the range still touches it.
    const uint64_t begin = addr >= RAM_BASE + 3 ? addr - 3 : RAM_BASE;
    uc_hook h;
    if (lib_->hook_add(uc_, &h, type, reinterpret_cast<void*>(&arm_core_unicorn_t::on_watch), this, begin,
                    uint64_t{addr} + len - 1) != UC_ERR_OK)
        return false;
    wps.push_back({addr, len, kind, h});
    update_code_hook();
    return true;
}

bool arm_core_unicorn_t::remove_watchpoint(uint32_t addr, uint32_t len, watch_kind_t kind) {
    if (!debug_) return false;
    auto& wps = debug_->watchpoints;
    auto it = std::find_if(wps.begin(), wps.end(),
                           [&](const auto& w) { return w.addr == addr && w.len == len && w.kind == kind; });
    if (it == wps.end()) return false;
    lib_->hook_del(uc_, it->hook);
    wps.erase(it);
    update_code_hook();
    return true;
}

void arm_core_unicorn_t::clear_debug_points() {
    if (!debug_) return;
    while (!debug_->breakpoints.empty()) remove_breakpoint(debug_->breakpoints.back().addr);
    while (!debug_->watchpoints.empty()) {
        const auto w = debug_->watchpoints.back();
        remove_watchpoint(w.addr, w.len, w.kind);
    }
    debug_->watch_hit = false;
}

// The hook on every instruction is there only while it is needed: it makes the core a few
// times slower.
void arm_core_unicorn_t::update_code_hook() {
    arm_unicorn_debug_t& d = *debug_;
    const bool want = d.stepping || !d.watchpoints.empty();
    if (want == d.all_code_hooked || !uc_) return;
    if (want) {
        if (lib_->hook_add(uc_, &d.all_code, UC_HOOK_CODE, reinterpret_cast<void*>(&arm_core_unicorn_t::on_code_all), this, 1, 0) !=
            UC_ERR_OK)
            return;
    } else {
        lib_->hook_del(uc_, d.all_code);
    }
    d.all_code_hooked = want;
    flush_code(RAM_BASE, RAM_SIZE);
}

// ---- stops ----

void arm_core_unicorn_t::debug_stop(const arm_stop_t& stop, bool mid_block) {
    arm_unicorn_debug_t& d = *debug_;
    d.stop = stop;
    d.stop_pending = true;
    d.mid_block = mid_block;
    d.resume_pc = stop.pc;
    d.block_end = block_addr_ + block_size_;
    paused_at_ = stop.pc;
    stopping_ = true;
    lib_->emu_stop(uc_);
}

void arm_core_unicorn_t::debug_core_stopped(state_t why, uint32_t pc) {
    arm_stop_t s;
    s.kind = why == HALTED ? arm_stop_t::HALTED : why == RETURNED ? arm_stop_t::RETURNED : arm_stop_t::FAULTED;
    s.pc = pc;
    debug_->stop = s;
    debug_->stop_pending = true;
    debug_->mid_block = false;
}

bool arm_core_unicorn_t::debug_block(uint32_t addr, uint32_t size) {
    arm_unicorn_debug_t& d = *debug_;
    if (d.mid_block) {
        d.mid_block = false;
        if (addr == d.resume_pc) {
            // The rest of the block the core stopped in: counted already. A block that reaches
            // further than that one did (it was cut short) has its further part counted now.
            const uint32_t end = addr + size;
            if (end > d.block_end) {
                const uint32_t n = (end - d.block_end) / INSN_BYTES;
                insns_ += n;
                board_.clock.advance_to(board_.clock.now() + n * CYCLES_PER_INSN);
            }
            return true;
        }
    }
    if (--d.poll_countdown == 0) {
        d.poll_countdown = arm_unicorn_debug_t::POLL_BLOCKS;
        if (d.debugger) d.debugger->poll();
    }
    if (d.stop_requested) {
        d.stop_requested = false;
        arm_stop_t s;
        s.kind = arm_stop_t::REQUESTED;
        s.pc = addr;
        debug_stop(s, false);
        return true;
    }
    return false;
}

bool arm_core_unicorn_t::debug_serve() {
    arm_unicorn_debug_t& d = *debug_;
    if (d.debugger && !d.stop_pending) d.debugger->poll();
    if (!d.stop_pending || !d.debugger) return false;
    d.stop_pending = false;
    d.stepping = false;
    const arm_resume_t how = d.debugger->on_stop(d.stop);
    if (!debug_) return how == RESUME_END_RUN;  // the debugger went away
    const uint32_t pc = read_reg(UC_ARM_REG_PC);
    // Moved elsewhere: the rest of the old block is not run (it stays counted).
    if (pc != d.resume_pc) d.mid_block = false;
    d.skip_breakpoint = pc == d.resume_pc;
    d.stepping = how == RESUME_STEP;
    d.step_started = false;
    d.step_from = pc;
    update_code_hook();
    return how == RESUME_END_RUN;
}

void arm_core_unicorn_t::on_code(uc_struct*, uint64_t addr, uint32_t, void* self) {
    static_cast<arm_core_unicorn_t*>(self)->debug_breakpoint(static_cast<uint32_t>(addr));
}

void arm_core_unicorn_t::on_code_all(uc_struct*, uint64_t addr, uint32_t, void* self) {
    static_cast<arm_core_unicorn_t*>(self)->debug_instruction(static_cast<uint32_t>(addr));
}

void arm_core_unicorn_t::on_watch(uc_struct*, int type, uint64_t addr, int size, int64_t, void* self) {
    arm_core_unicorn_t& h = *static_cast<arm_core_unicorn_t*>(self);
    if (!h.debug_ || h.debug_->watch_hit) return;
    const bool write = type == UC_MEM_WRITE;
    for (const auto& w : h.debug_->watchpoints) {
        const bool kind_ok = w.kind == WATCH_ACCESS || (w.kind == WATCH_WRITE) == write;
        if (!kind_ok || !overlaps(static_cast<uint32_t>(addr), static_cast<uint32_t>(size), w.addr, w.len)) continue;
        arm_stop_t& s = h.debug_->watch_stop;
        s.kind = arm_stop_t::WATCHPOINT;
        s.data_addr = std::max(static_cast<uint32_t>(addr), w.addr);
        s.watch = w.kind;
        h.debug_->watch_hit = true;  // the stop comes before the next instruction
        return;
    }
}

// A breakpoint's own hook; while every instruction is hooked that hook looks at them.
void arm_core_unicorn_t::debug_breakpoint(uint32_t addr) {
    if (!debug_ || stopping_ || debug_->all_code_hooked) return;
    arm_unicorn_debug_t& d = *debug_;
    if (d.skip_breakpoint) {
        d.skip_breakpoint = false;
        if (addr == d.resume_pc) return;
    }
    if (!breakpoint_at(addr)) return;
    arm_stop_t s;
    s.kind = arm_stop_t::BREAKPOINT;
    s.pc = addr;
    debug_stop(s, true);
}

void arm_core_unicorn_t::debug_instruction(uint32_t addr) {
    if (!debug_ || stopping_) return;
    arm_unicorn_debug_t& d = *debug_;
    if (d.watch_hit) {
        d.watch_hit = false;
        arm_stop_t s = d.watch_stop;
        s.pc = addr;
        debug_stop(s, true);
        return;
    }
    if (d.stepping) {
        // The first instruction runs; the one after it stops. An interrupt taken before the
        // first one ran ends the step at the handler's first instruction.
        if (!d.step_started && addr == d.step_from) {
            d.step_started = true;
        } else {
            arm_stop_t s;
            s.kind = arm_stop_t::STEPPED;
            s.pc = addr;
            debug_stop(s, true);
            return;
        }
    }
    const bool skip = d.skip_breakpoint && addr == d.resume_pc;
    d.skip_breakpoint = false;
    if (!skip && breakpoint_at(addr)) {
        arm_stop_t s;
        s.kind = arm_stop_t::BREAKPOINT;
        s.pc = addr;
        debug_stop(s, true);
    }
}

}  // namespace board
