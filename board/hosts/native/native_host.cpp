#include "hosts/native/native_host.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

uint32_t host_delay_credit = 0;
uint32_t host_held_addr = 0, host_held_value = 0, host_held_credit = 0, host_held_tail = 0, host_held_next = 0;
uint32_t host_queued_addr = 0, host_queued_credit = 0, host_queued_value[board::native_host_t::QUEUED_WRITES] = {};

namespace board {

native_host_t::native_host_t(board_t& b) : board_(b), core_(b) {
    if (current_) {
        std::fprintf(stderr, "torivel: only one native host can run at a time\n");
        std::abort();
    }
    current_ = this;
    board_.clock.want_next_values(true);  // for the held reads the register layer answers
}

native_host_t::~native_host_t() {
    context_.end();  // a started firmware is unwound while the host is still whole
    current_ = nullptr;
    board_.clock.want_next_values(false);
}

isr_fn_t& native_host_t::slot(uint32_t addr) {
    const uint32_t i = (addr - SLOT_BASE) / 4;
    if (addr < SLOT_BASE || i >= SLOTS || (addr & 3)) {
        std::fprintf(stderr, "torivel: 0x%08X is not a vector slot\n", addr);
        std::abort();
    }
    return slots_[i];
}

void native_host_t::service() {
    for (;;) {
        const cycles_t now = board_.clock.now();
        if (now >= stop_ && on_firmware_thread()) {
            yield();
            continue;
        }
        if (now >= deadline_ && !on_firmware_thread())
            throw deadline_reached_t("board time reached the deadline while the firmware was still running");
        if (board_.power.idle()) {
            if (core_.sleep_until(limit_) == host_core_t::NO_WAKE)
                throw std::logic_error(host_core_t::NEVER_WAKES);
            continue;  // woken, or at the limit: looked at again above
        }
        if (board_.intc.irq_asserted() && !(cpsr_ & 0x80)) {
            take_irq();
            continue;
        }
        return;
    }
}

void native_host_t::grant_delay_passes() {
    if (!on_firmware_thread()) return;
    const cycles_t now = board_.clock.now();
    const cycles_t end = std::min(board_.clock.next_event_time(), limit_);
    if (end <= now) return;
    const cycles_t passes = (end - now - 1) / DELAY_PASS_CYCLES;
    delay_granted_ = static_cast<uint32_t>(std::min<cycles_t>(passes, UINT32_MAX));
    host_delay_credit = delay_granted_;
}

void native_host_t::grant_held_reads() {
    board_clock_t& clock = board_.clock;
    // Held no more (an interrupt or a hand-over came in the read), or an event was scheduled.
    if (held_.until == 0 || !firmware_running_ || !held_reads_ || clock.events_scheduled() != held_.events) return;
    const cycles_t next = std::min(clock.next_event_time(), limit_);
    const cycles_t until = held_.until;
    // Where a confirmed loop skips to (0: nowhere, a read with no time of its own).
    const cycles_t skip_to = held_.hint != NEVER ? std::min(held_.hint, next) : 0;
    cycles_t t = clock.now();
    unsigned seen = core_.poll_seen();
    unsigned n = 0;
    bool past = false;  // the loop reached the held time
    while (n < HELD_READS) {
        if (t >= until) {
            past = true;
            break;
        }
        // As read() would: poll_read sees it once more, advance moves time on.
        t = ++seen >= 2 ? std::max(t + BUS_ACCESS_CYCLES, skip_to) : t + BUS_ACCESS_CYCLES;
        if (t >= next) break;
        held_time_[n++] = t;
    }
    // The read past it goes through the bus, and gives what the model told.
    unsigned tail = 0;
    if (past && t >= held_.hint && t < held_.next_until && t + BUS_ACCESS_CYCLES < next) {
        held_time_[n++] = t + BUS_ACCESS_CYCLES;
        tail = 1;
    }
    if (n == 0) return;
    held_granted_ = n;
    host_held_addr = held_.addr;
    host_held_value = held_.value;
    host_held_next = held_.next;
    host_held_tail = tail;
    host_held_credit = n;
    if (!tail || !held_.queue) return;
    // The writes into the room the last read found, each moving board time on by an access,
    // as long as none would reach an event, the stop or the deadline.
    t = held_time_[n - 1];
    const cycles_t room = t < next ? (next - t - 1) / BUS_ACCESS_CYCLES : 0;
    const unsigned w = static_cast<unsigned>(std::min<cycles_t>(room, QUEUED_WRITES));
    queued_granted_ = w;
    host_queued_addr = held_.queue_addr;
    host_queued_credit = w;
}

void native_host_t::take_irq() {
    // IRQ entry: SPSR keeps the interrupted CPSR; IRQ mode with IRQs disabled.
    const uint32_t spsr = cpsr_;
    cpsr_ = (cpsr_ & ~0x3Fu) | 0x80 | 0x12;
    const host_core_t::irq_entry_t entry = core_.irq_entry();
    isr_fn_t handler = slot(entry.slot);
    const int outer = current_source_;
    current_source_ = entry.source;
    ++irqs_;
    held_.until = 0;
    core_.poll_break();
    if (!handler) {
        halt_report_ = core_.empty_slot_report(entry);
        halt();
    }
    handler();
    settle_credits();  // what the handler's last accesses were granted stays in the handler
    held_.until = 0;
    core_.poll_break();
    current_source_ = outer;
    cpsr_ = spsr;
}

void native_host_t::halt() {
    if (halt_report_.empty()) halt_report_ = core_.halt_report(current_source_);
    core_.record_stop(halt_report_);
    state_ = HALTED;
    if (!on_firmware_thread()) throw firmware_halted_t(halt_report_);
    for (;;) yield();  // the core stays in the handler's loop; only teardown ends it
}

void native_host_t::idle_until(cycles_t t) {
    while (board_.clock.now() < t) {
        const cycles_t next = std::min(board_.clock.next_event_time(), t);
        board_.clock.advance_to(next);
        service();
    }
}

// ---- started mode ----

void native_host_t::start(int (*entry)(void)) {
    if (state_ != NOT_STARTED) return;
    state_ = RUNNING;
    entry_ = entry;
    context_.start(&native_host_t::firmware_body, this);
}

void native_host_t::firmware_body(void* self) {
    native_host_t& h = *static_cast<native_host_t*>(self);
    h.firmware_running_ = true;
    h.entry_();
    h.settle_credits();
    h.state_ = RETURNED;
    for (;;) h.yield();
}

void native_host_t::yield() {
    firmware_running_ = false;
    context_.yield();
    firmware_running_ = true;
    held_.until = 0;  // the caller may have changed the board meanwhile
}

void native_host_t::run_until(cycles_t t) {
    if (state_ != RUNNING) {
        board_.clock.advance_to(t);
        return;
    }
    stop_ = t;
    limit_ = std::min(stop_, deadline_);
    context_.resume();
    // Whatever state the firmware stopped in, board time has reached t.
    if (board_.clock.now() < t) board_.clock.advance_to(t);
}

}  // namespace board
