#include "arm_host.h"

#include <unicorn/unicorn.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace board {

namespace {

constexpr uint32_t CPSR_MODE = 0x1F;
constexpr uint32_t CPSR_T = 0x20;
constexpr uint32_t CPSR_I = 0x80;
constexpr uint32_t MODE_IRQ = 0x12;
constexpr uint32_t MODE_SVC = 0x13;
constexpr uint32_t INSN_B_SELF = 0xEAFFFFFE;  // b .
constexpr uint32_t CLKCON_ADDR = power_t::BASE + power_t::CLKCON;

std::string hex32(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", v);
    return buf;
}

std::string at_time(cycles_t t) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.6f s", cycles_to_seconds(t));
    return buf;
}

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

arm_host_t::arm_host_t(board_t& b) : board_(b) {
    regions_[0] = {this, 0x01C00000, 0x00400000};  // the S3C44B0X's special registers
    regions_[1] = {this, 0x02140000, 0x00001000};  // the 7-segment digit (SEGS)
    regions_[2] = {this, 0x06000000, 0x00001000};  // the keypad's rows
}

arm_host_t::~arm_host_t() {
    if (uc_) uc_close(uc_);
}

bool arm_host_t::fail(const std::string& what) {
    error_ = what;
    if (uc_) {
        uc_close(uc_);
        uc_ = nullptr;
    }
    state_ = NOT_LOADED;
    return false;
}

bool arm_host_t::load_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return fail("cannot open the board image " + path);
    std::vector<uint8_t> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return fail("cannot read the board image " + path);
    return load(image);
}

bool arm_host_t::load(const std::vector<uint8_t>& image) {
    if (uc_) return fail("the core is already loaded; use a new host for a new image");
    if (image.empty()) return fail("the board image is empty");
    if (image.size() > LOAD_LIMIT - LOAD_ADDR)
        return fail("the board image (" + std::to_string(image.size()) + " bytes) passes " + hex32(LOAD_LIMIT));

    uc_err err = uc_open(UC_ARCH_ARM, UC_MODE_ARM, &uc_);
    if (err != UC_ERR_OK) {
        uc_ = nullptr;
        return fail(std::string("cannot open the ARM core: ") + uc_strerror(err));
    }
    // ARMv4T as the ARM7TDMI: no blx, no Thumb switch on ldr pc.
    err = uc_ctl_set_cpu_model(uc_, UC_CPU_ARM_TI925T);
    if (err != UC_ERR_OK) return fail(std::string("cannot select the ARMv4T core: ") + uc_strerror(err));

    // Board RAM in three regions: below the image, the image, above it. Debian's Unicorn 2.0.1
    // keeps no record of which RAM holds no translated code, so every store to writable RAM
    // takes its self-modifying-code path (a page set built, searched and freed). Code runs
    // only from the image (and the return stub, written before the core starts), so the RAM
    // around it is read-only for the core: its stores come to on_store, which writes board
    // RAM, and cost a third as much. The image keeps the usual path.
    ram_ = board_.ram.at(RAM_BASE);
    uint32_t page = 0;
    err = uc_ctl_get_page_size(uc_, &page);
    if (err != UC_ERR_OK || page == 0 || (page & (page - 1)) != 0)
        return fail("cannot learn the core's page size");
    const uint32_t image_end = (LOAD_ADDR + static_cast<uint32_t>(image.size()) + page - 1) & ~(page - 1);
    const struct { uint32_t base, end; bool stores_hooked; } ram_regions[] = {
        {RAM_BASE, LOAD_ADDR, true}, {LOAD_ADDR, image_end, false}, {image_end, RAM_BASE + RAM_SIZE, true}};
    for (const auto& r : ram_regions) {
        if (r.end == r.base) continue;
        err = uc_mem_map_ptr(uc_, r.base, r.end - r.base, UC_PROT_ALL, board_.ram.at(r.base));
        // Protected as a whole region, so that Unicorn does not split (and copy) it.
        if (err == UC_ERR_OK && r.stores_hooked)
            err = uc_mem_protect(uc_, r.base, r.end - r.base, UC_PROT_READ | UC_PROT_EXEC);
        if (err != UC_ERR_OK) return fail("cannot map board RAM at " + hex32(r.base) + ": " + uc_strerror(err));
    }
    for (mmio_region_t& r : regions_) {
        err = uc_mmio_map(uc_, r.base, r.size, &arm_host_t::on_mmio_read, &r, &arm_host_t::on_mmio_write, &r);
        if (err != UC_ERR_OK) return fail("cannot map the registers at " + hex32(r.base) + ": " + uc_strerror(err));
    }
    uc_hook h;
    err = uc_hook_add(uc_, &h, UC_HOOK_BLOCK, reinterpret_cast<void*>(&arm_host_t::on_block), this, 1, 0);
    if (err == UC_ERR_OK)
        err = uc_hook_add(uc_, &h, UC_HOOK_MEM_WRITE_PROT, reinterpret_cast<void*>(&arm_host_t::on_store), this, 1, 0);
    if (err == UC_ERR_OK)
        err = uc_hook_add(uc_, &h, UC_HOOK_INTR, reinterpret_cast<void*>(&arm_host_t::on_intr), this, 1, 0);
    if (err != UC_ERR_OK) return fail(std::string("cannot hook the core: ") + uc_strerror(err));

    // What the monitor does before it enters main: the image in place (its zero-filled data
    // lies in RAM that is zero already), the stacks set, supervisor mode with IRQ and FIQ off.
    std::copy(image.begin(), image.end(), board_.ram.at(LOAD_ADDR));
    board_.ram.write32(RETURN_ADDR, INSN_B_SELF);
    write_reg(UC_ARM_REG_CPSR, 0xC0 | MODE_IRQ);
    write_reg(UC_ARM_REG_SP, IRQ_SP);
    write_reg(UC_ARM_REG_CPSR, 0xC0 | MODE_SVC);
    write_reg(UC_ARM_REG_SP, SVC_SP);
    write_reg(UC_ARM_REG_LR, RETURN_ADDR);
    write_reg(UC_ARM_REG_PC, LOAD_ADDR);
    state_ = RUNNING;
    error_.clear();
    return true;
}

uint32_t arm_host_t::read_reg(int id) const {
    uint32_t v = 0;
    if (uc_) uc_reg_read(uc_, id, &v);
    return v;
}

void arm_host_t::write_reg(int id, uint32_t v) { uc_reg_write(uc_, id, &v); }

uint32_t arm_host_t::reg_pc() const { return read_reg(UC_ARM_REG_PC); }
uint32_t arm_host_t::reg_cpsr() const { return read_reg(UC_ARM_REG_CPSR); }

uint64_t arm_host_t::interrupts_taken(int source) const {
    return source >= 0 && source < INT_SOURCES ? irqs_by_source_[source] : 0;
}

void arm_host_t::run_until(cycles_t t) {
    board_clock_t& clock = board_.clock;
    stop_ = t;
    while (state_ == RUNNING && clock.now() < t) {
        stopping_ = false;
        quiet_until_ = 0;  // the test bench may have changed the board since the last run
        uint32_t pc = read_reg(UC_ARM_REG_PC);
        if (read_reg(UC_ARM_REG_CPSR) & CPSR_T) pc |= 1;
        // Always unlimited: a count-limited start would throw every translated block away.
        const uc_err err = uc_emu_start(uc_, pc, 0, 0, 0);
        if (err != UC_ERR_OK && state_ == RUNNING)
            stop_core(FAULTED, std::string("core fault at ") + at_time(clock.now()) + ", PC " +
                                   hex32(read_reg(UC_ARM_REG_PC)) + ": " + uc_strerror(err));
        else if (!stopping_ && state_ == RUNNING)
            stop_core(FAULTED, "the core stopped by itself at PC " + hex32(read_reg(UC_ARM_REG_PC)));
    }
    // A stopped core leaves the peripherals running.
    if (clock.now() < t) clock.advance_to(t);
}

void arm_host_t::stop_core(state_t why, const std::string& report) {
    state_ = why;
    halt_report_ = report;
    board_.events.add(board_.clock.now(), "halt", report);
    stopping_ = true;
    uc_emu_stop(uc_);
}


void arm_host_t::on_intr(uc_struct*, uint32_t intno, void* self) {
    arm_host_t& h = *static_cast<arm_host_t*>(self);
    // The monitor's exception vectors are not modelled: an exception ends the run.
    h.stop_core(FAULTED, std::string("the core raised a ") + exception_name(intno) + " (exception " +
                             std::to_string(intno) + ") at " + at_time(h.board_.clock.now()) + ", PC " +
                             hex32(h.read_reg(UC_ARM_REG_PC)));
}

// A store to the read-only part of RAM: it goes to board RAM (little-endian, as the core),
// and the core then drops it.
bool arm_host_t::on_store(uc_struct*, int, uint64_t addr, int size, int64_t value, void* self) {
    uint8_t* const ram = static_cast<arm_host_t*>(self)->ram_;
    const uint64_t off = addr - RAM_BASE;
    if (size != 1 && size != 2 && size != 4) return false;
    if (off > RAM_SIZE - static_cast<uint64_t>(size)) return false;
    const uint32_t v = static_cast<uint32_t>(value);
    if (size == 1) ram[off] = static_cast<uint8_t>(v);
    else if (size == 2) std::memcpy(ram + off, &v, 2);
    else std::memcpy(ram + off, &v, 4);
    return true;
}

uint64_t arm_host_t::on_mmio_read(uc_struct*, uint64_t offset, unsigned size, void* r) {
    const mmio_region_t& reg = *static_cast<mmio_region_t*>(r);
    arm_host_t& h = *reg.host;
    const uint32_t addr = reg.base + static_cast<uint32_t>(offset);
    h.quiet_until_ = 0;  // a read may change a device, and it makes the next block a polling pass
    h.board_.clock.take_hint();
    const uint32_t value = h.board_.bus.read(addr, size);
    const cycles_t hint = h.board_.clock.take_hint();
    pass_t& p = h.pass_;
    ++p.reads;
    if (hint == NEVER) p.unhinted = true;
    else p.hint = std::min(p.hint, hint);
    p.values = (p.values ^ (uint64_t{addr} << 32 | value)) * 0x100000001B3ull;
    return value;
}

void arm_host_t::on_mmio_write(uc_struct*, uint64_t offset, unsigned size, uint64_t value, void* r) {
    const mmio_region_t& reg = *static_cast<mmio_region_t*>(r);
    const uint32_t addr = reg.base + static_cast<uint32_t>(offset);
    reg.host->quiet_until_ = 0;
    ++reg.host->pass_.writes;
    reg.host->board_.bus.write(addr, static_cast<uint32_t>(value), size);
    if (addr == CLKCON_ADDR && reg.host->board_.power.idle()) reg.host->resume_after_store(addr);
}

// The core stops at the store that sets IDLE: the rest of its block must not run before
// the interrupt. The store is found among the block's single-register stores by its
// effective address, and the core resumes after it (at the next block the clock moves on).
void arm_host_t::resume_after_store(uint32_t store_addr) {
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
bool arm_host_t::stores_to_memory(uint32_t addr, uint32_t size) {
    const auto found = block_stores_.find(addr);
    if (found != block_stores_.end()) return found->second;
    bool stores = false;
    for (uint32_t a = addr; a + 4 <= addr + size && board_ram_t::contains(a, 4); a += 4) {
        const uint32_t insn = board_.ram.read32(a);
        const bool load = insn & (1u << 20);
        if ((insn >> 28) == 0xF) continue;
        if (((insn >> 26) & 3) == 1 && !load) stores = true;                          // str, strb
        if (((insn >> 25) & 7) == 4 && !load) stores = true;                          // stm
        if ((insn & 0x0E0000F0) == 0x000000B0 && !load) stores = true;                // strh
        if ((insn & 0x0FB00FF0) == 0x01000090) stores = true;                         // swp, swpb
    }
    block_stores_[addr] = stores;
    return stores;
}

// A pass of a polling loop that changed nothing: the same block again, the same values
// read, nothing written, and every read telling when its answer can next change. Board
// time goes there (or to the next event, if sooner) instead of spinning pass by pass.
void arm_host_t::skip_polling(uint32_t addr) {
    const pass_t& p = pass_;
    const pass_t& q = prev_pass_;
    if (p.addr != addr || q.addr != addr || p.reads == 0 || p.writes != 0 || q.writes != 0 || p.unhinted ||
        p.reads != q.reads || p.values != q.values || board_.intc.irq_asserted() ||
        stores_to_memory(addr, block_size_))
        return;
    board_clock_t& clock = board_.clock;
    const cycles_t target = std::min(std::min(p.hint, clock.next_event_time()), stop_);
    if (target != NEVER && target > clock.now()) clock.advance_to(target);
}

bool arm_host_t::branches_to_itself(uint32_t addr, uint32_t size) const {
    if (size != 4 || addr - RAM_BASE > RAM_SIZE - 4) return false;
    uint32_t insn;
    std::memcpy(&insn, ram_ + (addr - RAM_BASE), 4);  // little-endian, as the board
    return insn == INSN_B_SELF;
}

void arm_host_t::on_block(uc_struct*, uint64_t address, uint32_t size, void* self) {
    arm_host_t& h = *static_cast<arm_host_t*>(self);
    const uint32_t addr = static_cast<uint32_t>(address);
    // Most blocks only count: before quiet_until_ no event is due, no interrupt is asserted
    // and the core is not idle, the previous block read no register (so this is no polling
    // pass), and nothing but a register access or a stop can change that.
    const uint32_t n = size / 4;  // the image is ARM code throughout (no Thumb)
    const cycles_t end = h.board_.clock.now() + n * CYCLES_PER_INSN;
    if (end < h.quiet_until_ && addr != RETURN_ADDR && !h.branches_to_itself(addr, size)) {
        // The previous block touched no register: its record is its address alone.
        h.prev_pass_ = pass_t{};
        h.prev_pass_.addr = h.pass_.addr;
        h.pass_.addr = addr;
        h.block_addr_ = addr;
        h.block_size_ = size;
        h.insns_ += n;
        h.board_.clock.advance_to(end);
        return;
    }
    h.block(addr, size);
    // Until the next event or the stop nothing changes by itself.
    h.quiet_until_ = h.state_ == RUNNING && !h.stopping_ && !h.board_.intc.irq_asserted() && !h.board_.power.idle()
                         ? std::min(h.board_.clock.next_event_time(), h.stop_)
                         : 0;
}

void arm_host_t::block(uint32_t addr, uint32_t size) {
    board_clock_t& clock = board_.clock;
    skip_polling(addr);
    // A stop before the block runs leaves the polling record as it was, so that a run in
    // slices takes the same course as one run.
    const pass_t last = pass_, before_last = prev_pass_;
    // Stops before this block runs; it is counted when the core resumes here.
    auto pause_here = [&] {
        pass_ = last;
        prev_pass_ = before_last;
        stopping_ = true;
        uc_emu_stop(uc_);
    };
    prev_pass_ = pass_;
    pass_ = pass_t{};
    pass_.addr = addr;
    block_addr_ = addr;
    block_size_ = size;
    if (addr == RETURN_ADDR) {
        stop_core(RETURNED, "main returned at " + at_time(clock.now()));
        return;
    }
    // Idle: nothing runs until an interrupt request; board time goes from event to event.
    if (board_.power.idle()) {
        while (!board_.intc.irq_asserted()) {
            if (clock.now() >= stop_) return pause_here();
            const cycles_t next = std::min(clock.next_event_time(), stop_);
            if (next == NEVER) {
                stop_core(FAULTED, "the firmware sleeps and no event can ever wake it");
                return;
            }
            if (next > clock.now()) idle_cycles_ += next - clock.now();
            clock.advance_to(next);
        }
        board_.power.wake();
    }
    if (clock.now() >= stop_) return pause_here();
    const uint32_t n = size / 4;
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
        std::string report = "firmware halted at " + at_time(clock.now());
        if ((cpsr & CPSR_MODE) == MODE_IRQ && current_source_ >= 0)
            report += std::string(" in the handler of the ") + int_source_name(current_source_) +
                      " interrupt (pISR_" + int_source_name(current_source_) + ")";
        stop_core(HALTED, report + ", PC " + hex32(addr));
        return;
    }
    // Waiting for an interrupt in a loop of its own: board time goes to the next event.
    const cycles_t next = std::min(clock.next_event_time(), stop_);
    if (next != NEVER && next > clock.now()) clock.advance_to(next);
}

void arm_host_t::take_irq(uint32_t return_pc) {
    const int source = board_.intc.vector_source();
    const uint32_t slot = board_.intc.vectored() && source >= 0 ? SLOT_BASE + 0x20 + 4 * static_cast<uint32_t>(source)
                                                                 : SLOT_BASE + 0x18;
    const uint32_t handler = board_.ram.read32(slot);
    if (handler == 0) {
        stop_core(HALTED, std::string("the vector slot of ") + (source >= 0 ? int_source_name(source) : "IRQ") +
                              " (" + hex32(slot) + ") holds no handler");
        return;
    }
    // IRQ entry: SPSR_irq keeps the interrupted CPSR; IRQ mode, ARM state, IRQs off; the
    // handler returns with subs pc, lr, #4 to the instruction that had not run yet.
    const uint32_t cpsr = read_reg(UC_ARM_REG_CPSR);
    write_reg(UC_ARM_REG_CPSR, (cpsr & ~0x3Fu) | CPSR_I | MODE_IRQ);
    write_reg(UC_ARM_REG_SPSR, cpsr);
    write_reg(UC_ARM_REG_LR, return_pc + 4);
    write_reg(UC_ARM_REG_PC, handler);
    current_source_ = source;
    ++irqs_;
    if (source >= 0) ++irqs_by_source_[source];
}

}  // namespace board
