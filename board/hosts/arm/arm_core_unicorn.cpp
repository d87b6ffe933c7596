#include "hosts/arm/arm_core_unicorn.h"

#include "hosts/arm/unicorn_lib.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "hosts/arm/arm_core_unicorn_debug_state.h"
#include "hosts/arm/arm_insn.h"

namespace board {

namespace {

constexpr uint32_t INSN_B_SELF = 0xEAFFFFFE;  // b .
constexpr uint32_t CLKCON_ADDR = power_t::BASE + power_t::CLKCON;
constexpr uint32_t CORE_PAGE = 0x1000;  // the core maps memory in pages of 4 KB

std::string hex32(uint32_t v) { return arm_hex32(v); }

std::string at_time(cycles_t t) { return host_time_text(t); }

const char* exception_name(uint32_t intno) {
    switch (intno) {
    case 1: return "undefined instruction";
    case 2: return "SWI";
    case 3: return "prefetch abort";
    case 4: return "data abort";
    case 7: return "breakpoint";
    default: return "exception";
    }
}

}  // namespace

arm_core_unicorn_t::arm_core_unicorn_t(board_t& b) : arm_core_t(b) {
    regions_[0] = {this, REGISTER_WINDOW_BASE, REGISTER_WINDOW_SIZE};  // the S3C44B0X's special registers
    // Each external device in whole pages of the core (accesses past the device reach the
    // bus, which reports them).
    for (unsigned i = 1; i < MMIO_REGIONS; ++i) {
        const ext_device_t& d = EXT_DEVICES[i - 1];
        regions_[i] = {this, d.base, (d.size + CORE_PAGE - 1) & ~(CORE_PAGE - 1)};
    }
}

arm_core_unicorn_t::~arm_core_unicorn_t() {
    if (uc_) lib_->close(uc_);
}

bool arm_core_unicorn_t::fail(const std::string& what) {
    error_ = what;
    if (uc_) {
        lib_->close(uc_);
        uc_ = nullptr;
    }
    state_ = NOT_LOADED;
    return false;
}

bool arm_core_unicorn_t::load(const board_image_t& image) {
    if (uc_) return fail("the core is already loaded; use a new host for a new image");

    std::string why;
    lib_ = unicorn_lib_load(why);
    if (!lib_) return fail(why);
    uc_err err = lib_->open(UC_ARCH_ARM, UC_MODE_ARM, &uc_);
    if (err != UC_ERR_OK) {
        uc_ = nullptr;
        return fail(std::string("cannot open the ARM core: ") + lib_->strerror(err));
    }
    // ARMv4T as the ARM7TDMI: no blx, no Thumb switch on ldr pc.
    err = lib_->ctl(uc_, UC_CTL_WRITE(UC_CTL_CPU_MODEL, 1), UC_CPU_ARM_TI925T);
    if (err != UC_ERR_OK) return fail(std::string("cannot select the ARMv4T core: ") + lib_->strerror(err));

    // Board RAM in three regions: below the image's file bytes, those bytes, above them.
    // Debian's Unicorn 2.0.1 keeps no record of which RAM holds no translated code, so every
    // store to writable RAM takes its self-modifying-code path (a page set built, searched and
    // freed). Code runs only from the image's file bytes (and the return stub, written before
    // the core starts), so the RAM around them, the zero-filled data (.bss, the frame buffer)
    // included, is read-only for the core: its stores come to on_store, which writes board
    // RAM, and cost a third as much. An ELF and the raw image of one build map alike.
    ram_ = board_.ram.at(RAM_BASE);
    uint32_t page = 0;
    err = lib_->ctl(uc_, UC_CTL_READ(UC_CTL_UC_PAGE_SIZE, 1), &page);
    if (err != UC_ERR_OK || page == 0 || (page & (page - 1)) != 0) return fail("cannot learn the core's page size");
    uint32_t image_top = LOAD_ADDR;
    for (const image_segment_t& s : image.segments)
        image_top = std::max(image_top, s.addr + (plain_data_ ? s.mem_size : static_cast<uint32_t>(s.bytes.size())));
    const uint32_t image_end = (image_top + page - 1) & ~(page - 1);
    const struct { uint32_t base, end; bool stores_hooked; } ram_regions[] = {
        {RAM_BASE, LOAD_ADDR, true}, {LOAD_ADDR, image_end, false}, {image_end, RAM_BASE + RAM_SIZE, true}};
    for (const auto& r : ram_regions) {
        if (r.end <= r.base) continue;
        err = lib_->mem_map_ptr(uc_, r.base, r.end - r.base, UC_PROT_ALL, board_.ram.at(r.base));
        // Protected as a whole region, so that Unicorn does not split (and copy) it.
        if (err == UC_ERR_OK && r.stores_hooked)
            err = lib_->mem_protect(uc_, r.base, r.end - r.base, UC_PROT_READ | UC_PROT_EXEC);
        if (err != UC_ERR_OK) return fail("cannot map board RAM at " + hex32(r.base) + ": " + lib_->strerror(err));
    }
    block_kinds_.assign((image_end - LOAD_ADDR) / 4, BLOCK_UNKNOWN);
    for (mmio_region_t& r : regions_) {
        err = lib_->mmio_map(uc_, r.base, r.size, &arm_core_unicorn_t::on_mmio_read, &r, &arm_core_unicorn_t::on_mmio_write, &r);
        if (err != UC_ERR_OK) return fail("cannot map the registers at " + hex32(r.base) + ": " + lib_->strerror(err));
    }
    uc_hook h;
    err = lib_->hook_add(uc_, &h, UC_HOOK_BLOCK, reinterpret_cast<void*>(&arm_core_unicorn_t::on_block), this, 1, 0);
    if (err == UC_ERR_OK)
        err = lib_->hook_add(uc_, &h, UC_HOOK_MEM_WRITE_PROT, reinterpret_cast<void*>(&arm_core_unicorn_t::on_store), this, 1, 0);
    if (err == UC_ERR_OK)
        err = lib_->hook_add(uc_, &h, UC_HOOK_INTR, reinterpret_cast<void*>(&arm_core_unicorn_t::on_intr), this, 1, 0);
    if (err != UC_ERR_OK) return fail(std::string("cannot hook the core: ") + lib_->strerror(err));

    // What the monitor does before it enters main: the image in place (its zero-filled data
    // lies in RAM that is zero already), the stacks set, supervisor mode with IRQ and FIQ off.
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
void arm_core_unicorn_t::enter_main() {
    board_.ram.write32(RETURN_ADDR, INSN_B_SELF);
    for (int r = UC_ARM_REG_R0; r <= UC_ARM_REG_R12; ++r) write_reg(r, 0);
    write_reg(UC_ARM_REG_CPSR, 0xC0 | MODE_IRQ);
    write_reg(UC_ARM_REG_SP, IRQ_SP);
    write_reg(UC_ARM_REG_LR, 0);
    write_reg(UC_ARM_REG_SPSR, 0);
    write_reg(UC_ARM_REG_CPSR, 0xC0 | MODE_SVC);
    write_reg(UC_ARM_REG_SP, SVC_SP);
    write_reg(UC_ARM_REG_LR, RETURN_ADDR);
    write_reg(UC_ARM_REG_SPSR, 0);
    write_reg(UC_ARM_REG_PC, image_.entry);
}

void arm_core_unicorn_t::restart() {
    if (!uc_) return;
    flush_code(RAM_BASE, RAM_SIZE);
    forget_blocks();
    restart_counts();
    stopping_ = false;
    paused_at_ = NO_PAUSE;
    pending_skip_ = NEVER;
    quiet_until_ = 0;
    current_source_ = -1;
    if (debug_) {
        // Whatever stop was in the middle of a block belongs to the run before.
        debug_->mid_block = false;
        debug_->watch_hit = false;
        debug_->stop_requested = false;
    }
    enter_main();
}

uint32_t arm_core_unicorn_t::read_reg(int id) const {
    uint32_t v = 0;
    if (uc_) lib_->reg_read(uc_, id, &v);
    return v;
}

void arm_core_unicorn_t::write_reg(int id, uint32_t v) { lib_->reg_write(uc_, id, &v); }

namespace {

// Unicorn's register ids, in the debugger's order: r0..r12 are consecutive, sp, lr and pc not.
int reg_id(unsigned i) {
    if (i < 13) return UC_ARM_REG_R0 + static_cast<int>(i);
    static const int HIGH[] = {UC_ARM_REG_SP, UC_ARM_REG_LR, UC_ARM_REG_PC, UC_ARM_REG_CPSR};
    return HIGH[i - 13];
}

}  // namespace

uint32_t arm_core_unicorn_t::reg(unsigned i) const { return i < DEBUG_REGS ? read_reg(reg_id(i)) : 0; }

void arm_core_unicorn_t::set_reg(unsigned i, uint32_t value) {
    if (uc_ && i < DEBUG_REGS) write_reg(reg_id(i), value);
}

void arm_core_unicorn_t::code_changed(uint32_t addr, uint32_t len) {
    flush_code(addr, len);
    forget_blocks();
}

void arm_core_unicorn_t::forget_translations() {
    flush_code(RAM_BASE, RAM_SIZE);
    forget_blocks();
}

void arm_core_unicorn_t::forget_translations(uint32_t addr, uint32_t len) {
    flush_code(addr, len);
    forget_blocks();
}

// What was learnt of the blocks holds only for the code it was learnt from.
void arm_core_unicorn_t::forget_blocks() {
    std::fill(block_kinds_.begin(), block_kinds_.end(), BLOCK_UNKNOWN);
    block_stores_.clear();
}

void arm_core_unicorn_t::run_until(cycles_t t) {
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
bool arm_core_unicorn_t::run_core(cycles_t t) {
    board_clock_t& clock = board_.clock;
    while (state_ == RUNNING && clock.now() < t) {
        // A stop for the debugger is served here, board time standing still.
        if (debug_ && debug_serve()) return false;
        stopping_ = false;
        quiet_until_ = 0;  // the test bench may have changed the board since the last run
        uint32_t pc = read_reg(UC_ARM_REG_PC);
        if (read_reg(UC_ARM_REG_CPSR) & CPSR_T) pc |= 1;
        // Always unlimited: a count-limited start would throw every translated block away.
        const uc_err err = lib_->emu_start(uc_, pc, 0, 0, 0);
        // Stopped by the block hook before the block ran. With a code hook anywhere (a
        // debugger's breakpoint) Unicorn 2.0.1 may leave a stale PC then: the block's address
        // is where the core resumes.
        if (paused_at_ != NO_PAUSE) write_reg(UC_ARM_REG_PC, paused_at_);
        paused_at_ = NO_PAUSE;
        if (err != UC_ERR_OK && state_ == RUNNING)
            stop_core(FAULTED, std::string("core fault at ") + at_time(clock.now()) + ", PC " +
                                   hex32(read_reg(UC_ARM_REG_PC)) + ": " + lib_->strerror(err));
        else if (!stopping_ && state_ == RUNNING)
            stop_core(FAULTED, "the core stopped by itself at PC " + hex32(read_reg(UC_ARM_REG_PC)));
    }
    return true;
}

void arm_core_unicorn_t::stop_core(state_t why, const std::string& report) {
    // In the block hook the PC may be stale (see run_until); it is set once the core is out.
    const uint32_t pc = paused_at_ != NO_PAUSE ? paused_at_ : read_reg(UC_ARM_REG_PC);
    set_stop_report(why, report, pc);
    if (debug_) debug_core_stopped(why, pc);
    stopping_ = true;
    lib_->emu_stop(uc_);
}

void arm_core_unicorn_t::on_block(uc_struct*, uint64_t address, uint32_t size, void* self) {
    arm_core_unicorn_t& h = *static_cast<arm_core_unicorn_t*>(self);
    const uint32_t addr = static_cast<uint32_t>(address);
    // Most blocks only count: before quiet_until_ no event is due, no interrupt is asserted,
    // the core is not idle and the previous block touched no register (so no polling skip is
    // pending), and nothing but a register access or a stop can change that. A block that
    // stores still breaks a polling loop.
    const uint32_t n = size / 4;  // the image is ARM code throughout (no Thumb)
    const cycles_t end = h.board_.clock.now() + n * CYCLES_PER_INSN;
    // A debugger or an observer (profile, trace) sees every block; the return stub lies
    // below the image, so its address is never one of the image's words.
    const uint32_t word = (addr - LOAD_ADDR) / 4;
    if (end < h.quiet_until_ && word < h.block_kinds_.size() && !h.debug_ && !h.observer_) {
        uint8_t kind = h.block_kinds_[word];
        if (kind == BLOCK_UNKNOWN) kind = h.learn_block(addr, size);
        if (!(kind & BLOCK_SELF_LOOP)) {
            if (kind & BLOCK_STORES) h.core_.poll_break();
            h.block_addr_ = addr;
            h.block_size_ = size;
            h.insns_ += n;
            h.board_.clock.advance_to(end);
            return;
        }
    }
    h.block(addr, size);
    h.update_quiet();
}

// Until the next event or the stop nothing changes by itself, unless the core is stopping,
// an interrupt is asserted, the core is idle or a polling skip is pending.
void arm_core_unicorn_t::update_quiet() {
    quiet_until_ = state_ == RUNNING && !stopping_ && !board_.intc.irq_asserted() && !board_.power.idle() &&
                           pending_skip_ == NEVER
                       ? std::min(board_.clock.next_event_time(), stop_)
                       : 0;
}

// A store to the read-only part of RAM: it goes to board RAM (little-endian, as the core),
// and the core then drops it.
bool arm_core_unicorn_t::on_store(uc_struct*, int, uint64_t addr, int size, int64_t value, void* self) {
    uint8_t* const ram = static_cast<arm_core_unicorn_t*>(self)->ram_;
    const uint64_t off = addr - RAM_BASE;
    if (size != 1 && size != 2 && size != 4) return false;
    if (off > RAM_SIZE - static_cast<uint64_t>(size)) return false;
    const uint32_t v = static_cast<uint32_t>(value);
    std::memcpy(ram + off, &v, static_cast<size_t>(size));
    return true;
}

void arm_core_unicorn_t::on_intr(uc_struct*, uint32_t intno, void* self) {
    arm_core_unicorn_t& h = *static_cast<arm_core_unicorn_t*>(self);
    // The monitor's exception vectors are not modelled: an exception ends the run.
    h.stop_core(FAULTED, std::string("the core raised a ") + exception_name(intno) + " (exception " +
                             std::to_string(intno) + ") at " + at_time(h.board_.clock.now()) + ", PC " +
                             hex32(h.read_reg(UC_ARM_REG_PC)));
}

uint64_t arm_core_unicorn_t::on_mmio_read(uc_struct*, uint64_t offset, unsigned size, void* r) {
    const mmio_region_t& reg = *static_cast<mmio_region_t*>(r);
    arm_core_unicorn_t& h = *reg.host;
    const uint32_t addr = reg.base + static_cast<uint32_t>(offset);
    board_clock_t& clock = h.board_.clock;
    clock.take_hint();
    const uint32_t value = h.board_.bus.read(addr, size);
    // A confirmed polling loop: at the next block, board time goes to where its answer can
    // change, so that the next pass reads it then.
    h.pending_skip_ = h.core_.poll_read(addr, value, clock.take_hint());
    // A read may change a device (its interrupt, its next event) and it may confirm a
    // polling loop: the blocks after it need only counting if none of that happened.
    h.update_quiet();
    return value;
}

void arm_core_unicorn_t::on_mmio_write(uc_struct*, uint64_t offset, unsigned size, uint64_t value, void* r) {
    const mmio_region_t& reg = *static_cast<mmio_region_t*>(r);
    const uint32_t addr = reg.base + static_cast<uint32_t>(offset);
    arm_core_unicorn_t& h = *reg.host;
    h.core_.poll_break();
    h.pending_skip_ = NEVER;
    h.board_.bus.write(addr, static_cast<uint32_t>(value), size);
    if (addr == CLKCON_ADDR && h.board_.power.idle()) h.resume_after_store(addr);
    h.update_quiet();
}

// The core stops at the store that sets IDLE: the rest of its block must not run before
// the interrupt. The store is found among the block's single-register stores by its
// effective address, and the core resumes after it (at the next block the clock moves on).
void arm_core_unicorn_t::resume_after_store(uint32_t store_addr) {
    for (uint32_t a = block_addr_; a + 4 <= block_addr_ + block_size_; a += 4) {
        const uint32_t insn = board_.ram.read32(a);
        if ((insn >> 28) == 0xF || ((insn >> 26) & 3) != 1 || (insn & (1u << 20))) continue;  // not a str/strb
        if (insn & (1u << 25)) continue;  // register offset: not how a register address is built
        const unsigned rn = (insn >> 16) & 0xF;
        uint32_t base = rn == 15 ? a + 8 : read_reg(UC_ARM_REG_R0 + static_cast<int>(rn));
        const uint32_t off = insn & 0xFFF;
        const bool pre = insn & (1u << 24), up = insn & (1u << 23);
        const uint32_t ea = pre ? (up ? base + off : base - off) : base;
        if (ea == store_addr) {
            write_reg(UC_ARM_REG_PC, a + 4);
            return;
        }
    }
}

// Whether the block holds a store (str, strb, strh, stm, swp): a loop that writes memory
// is not only waiting.
bool arm_core_unicorn_t::stores_to_memory(uint32_t addr, uint32_t size) {
    // Blocks of the image: learnt once per word; elsewhere (the return stub) a map.
    const uint32_t word = (addr - LOAD_ADDR) / 4;
    if (word < block_kinds_.size()) {
        const uint8_t kind = block_kinds_[word];
        return (kind == BLOCK_UNKNOWN ? learn_block(addr, size) : kind) & BLOCK_STORES;
    }
    const auto found = block_stores_.find(addr);
    if (found != block_stores_.end()) return found->second;
    return block_stores_[addr] = block_stores(addr, size);
}

// Learns the block at a word of the image.
uint8_t arm_core_unicorn_t::learn_block(uint32_t addr, uint32_t size) {
    uint8_t kind = BLOCK_KNOWN;
    if (block_stores(addr, size)) kind |= BLOCK_STORES;
    if (branches_to_itself(addr, size)) kind |= BLOCK_SELF_LOOP;
    return block_kinds_[(addr - LOAD_ADDR) / 4] = kind;
}

bool arm_core_unicorn_t::block_stores(uint32_t addr, uint32_t size) const {
    for (uint32_t a = addr; a + 4 <= addr + size && board_ram_t::contains(a, 4); a += 4) {
        const uint32_t insn = board_.ram.read32(a);
        const bool load = insn & (1u << 20);
        if ((insn >> 28) == 0xF) continue;
        if (((insn >> 26) & 3) == 1 && !load) return true;                          // str, strb
        if (((insn >> 25) & 7) == 4 && !load) return true;                          // stm
        if ((insn & 0x0E0000F0) == 0x000000B0 && !load) return true;                // strh
        if ((insn & 0x0FB00FF0) == 0x01000090) return true;                         // swp, swpb
    }
    return false;
}

bool arm_core_unicorn_t::branches_to_itself(uint32_t addr, uint32_t size) const {
    if (size != 4 || addr - RAM_BASE > RAM_SIZE - 4) return false;
    uint32_t insn;
    std::memcpy(&insn, ram_ + (addr - RAM_BASE), 4);  // little-endian, as the board
    return insn == INSN_B_SELF;
}

void arm_core_unicorn_t::block(uint32_t addr, uint32_t size) {
    if (debug_ && debug_block(addr, size)) return;
    if (observer_) observer_->on_block(addr);
    board_clock_t& clock = board_.clock;
    // Stops before this block runs; it is counted when the core resumes here. Nothing below
    // changes the polling record before that, so a run in slices takes the course of one run.
    auto pause_here = [&] {
        paused_at_ = addr;
        stopping_ = true;
        lib_->emu_stop(uc_);
    };
    // A loop that stores to memory is not only waiting.
    if (stores_to_memory(addr, size)) {
        core_.poll_break();
        pending_skip_ = NEVER;
    }
    block_addr_ = addr;
    block_size_ = size;
    if (addr == RETURN_ADDR) {
        paused_at_ = addr;
        stop_core(RETURNED, "main returned at " + at_time(clock.now()));
        return;
    }
    // Idle: nothing runs until an interrupt request; board time goes from event to event.
    if (board_.power.idle()) {
        const cycles_t slept_from = clock.now();
        const host_core_t::sleep_end_t woke = core_.sleep_until(stop_, debug_ ? &debug_->stop_requested : nullptr);
        idle_cycles_ += clock.now() - slept_from;
        switch (woke) {
        case host_core_t::LIMIT: return pause_here();
        case host_core_t::NO_WAKE: return stop_core(FAULTED, host_core_t::NEVER_WAKES);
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
    if (clock.now() >= stop_) return pause_here();
    const uint32_t n = size / 4;  // the image is ARM code throughout (no Thumb)
    insns_ += n;
    clock.advance_to(clock.now() + n * CYCLES_PER_INSN);

    const bool self_loop = branches_to_itself(addr, size);
    if (!board_.intc.irq_asserted() && !self_loop) return;
    const uint32_t cpsr = read_reg(UC_ARM_REG_CPSR);
    if (board_.intc.irq_asserted() && !(cpsr & CPSR_I)) {
        take_irq(addr);
        return;
    }
    if (!self_loop) return;
    if (cpsr & CPSR_I) {
        // A fatal handler's endless loop: nothing but a reset gets the core out.
        const int source = (cpsr & CPSR_MODE) == MODE_IRQ ? current_source_ : -1;
        paused_at_ = addr;
        stop_core(HALTED, core_.halt_report(source) + ", PC " + hex32(addr));
        return;
    }
    // Waiting for an interrupt in a loop of its own: board time goes to the next event.
    const cycles_t next = std::min(clock.next_event_time(), stop_);
    if (next != NEVER && next > clock.now()) clock.advance_to(next);
}

void arm_core_unicorn_t::take_irq(uint32_t return_pc) {
    const host_core_t::irq_entry_t entry = core_.irq_entry();
    const int source = entry.source;
    const uint32_t handler = board_.ram.read32(entry.slot);
    if (handler == 0) {
        stop_core(HALTED, core_.empty_slot_report(entry));
        return;
    }
    core_.poll_break();
    // IRQ entry: SPSR_irq keeps the interrupted CPSR; IRQ mode, ARM state, IRQs off; the
    // handler returns with subs pc, lr, #4 to the instruction that had not run yet.
    const uint32_t cpsr = read_reg(UC_ARM_REG_CPSR);
    write_reg(UC_ARM_REG_CPSR, (cpsr & ~0x3Fu) | CPSR_I | MODE_IRQ);
    write_reg(UC_ARM_REG_SPSR, cpsr);
    write_reg(UC_ARM_REG_LR, return_pc + 4);
    write_reg(UC_ARM_REG_PC, handler);
    if (observer_) observer_->on_irq(source, handler, return_pc);
    current_source_ = source;
    count_irq(source);
}

}  // namespace board
