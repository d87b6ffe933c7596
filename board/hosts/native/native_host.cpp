#include "hosts/native/native_host.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

uint32_t host_delay_credit = 0;
namespace {
constexpr unsigned STEP_SLOTS = board::native_host_t::STEPS + 1;
}  // namespace
uint32_t host_step_read[STEP_SLOTS] = {}, host_step_write[STEP_SLOTS] = {}, host_step_value[STEP_SLOTS] = {};
// Nothing granted: host_step_at stands at the last slot, which never holds a step.
uint32_t host_step_at = board::native_host_t::STEPS;
namespace {
const bool STEP_SLOTS_PARKED = [] {
    host_step_read[board::native_host_t::STEPS] = host_step_write[board::native_host_t::STEPS] =
        board::native_host_t::NO_STEP;
    return true;
}();
}  // namespace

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

void native_host_t::grant_steps() {
    board_clock_t& clock = board_.clock;
    // Held no more (an interrupt or a hand-over came in the read), or an event was scheduled.
    if (held_.until == 0 || !firmware_running_ || !held_reads_ || clock.events_scheduled() != held_.events) return;
    const cycles_t now = clock.now();
    const cycles_t next = std::min(clock.next_event_time(), limit_);
    const unsigned seen = core_.poll_seen() + 1;  // how often the next read has been seen so far
    // The steps depend on where board time stands from the held time, on what the read said
    // and on where the next event cuts them off. A loop in its stride asks for the same steps
    // read after read: when all the last grant's steps come before the next event, and it
    // was cut off by their number only, they stand as they are.
    const step_key_t key{held_.addr, held_.value, held_.next, held_.queue ? held_.queue_addr : 0,
                         held_.queue ? held_.refill : 0, seen, held_.hint - now,
                         held_.next_until ? held_.next_until - held_.hint : 0};
    if (steps_full_ && key == steps_key_ && now + step_time_[steps_n_ - 1] < next) {
        step_base_ = now;
        steps_granted_ = steps_n_;
        host_step_at = 0;
        return;
    }
    // The held value's time, how long it holds, and how long the next value holds after it:
    // one period later each time the writes have refilled the FIFO.
    cycles_t hint = held_.hint;
    cycles_t until = held_.until;
    cycles_t next_until = held_.next_until;
    cycles_t t = now;
    unsigned count = seen;
    unsigned n = 0;  // the steps so far
    bool full = false;  // cut off by the number of steps
    // Each step with the board time after it, and a read's hint, from the grant's time.
    unsigned writes = 0;
    auto add = [&](uint32_t step_addr, uint32_t step_value, bool write, cycles_t read_hint) {
        if (write) step_writes_[writes++] = n;
        host_step_read[n] = write ? NO_STEP : step_addr;
        host_step_write[n] = write ? step_addr : NO_STEP;
        host_step_value[n] = step_value;
        step_hint_[n] = read_hint == NEVER ? NEVER : read_hint - now;
        step_time_[n++] = t - now;
    };
    for (;;) {
        const unsigned begin = n;
        bool past = false;  // the loop reached the held time
        while ((full = n == STEPS) == false) {
            if (t >= until) {
                past = true;
                break;
            }
            // As read() would: poll_read sees it once more, advance moves time on (to where
            // a confirmed loop skips, with a time of its own).
            const cycles_t skip_to = hint != NEVER ? std::min(hint, next) : 0;
            const cycles_t after = count++ >= 2 ? std::max(t + BUS_ACCESS_CYCLES, skip_to) : t + BUS_ACCESS_CYCLES;
            if (after >= next) break;
            t = after;
            add(key.addr, key.value, false, hint);
        }
        // The read past it would go through the bus, and give what the model told.
        if (!past || (full = n == STEPS) || t < hint || t >= next_until || t + BUS_ACCESS_CYCLES >= next) break;
        t += BUS_ACCESS_CYCLES;
        add(key.addr, key.next, false, NEVER);
        if (key.refill == 0) break;
        // The writes into the room it found, each before the frame after.
        unsigned w = 0;
        while (w < key.refill && !(full = n == STEPS) && t < next_until && t + BUS_ACCESS_CYCLES < next) {
            t += BUS_ACCESS_CYCLES;
            add(key.fifo, 0, true, NEVER);
            ++w;
        }
        if (w < key.refill) break;
        // Whole periods only, so that the next grant begins where this one did.
        if (n + (n - begin) > STEPS) {
            full = true;
            break;
        }
        // The FIFO waits on the frame after as it waited on this one; a write broke the loop,
        // so the next read starts it anew.
        const cycles_t period = next_until - hint;
        hint = next_until;
        next_until += period;
        until = std::min(hint, clock.next_event_time());
        count = 0;
    }
    step_base_ = now;
    steps_key_ = key;
    steps_n_ = n;
    steps_writes_ = writes;
    steps_full_ = full && n != 0;
    if (n == 0) return;
    host_step_read[n] = host_step_write[n] = NO_STEP;  // the register layer stops there
    steps_granted_ = n;
    host_step_at = 0;
}

void native_host_t::settle_steps() {
    const uint32_t used = host_step_at;
    host_step_at = STEPS;
    steps_granted_ = 0;
    if (used == 0) return;
    board_clock_t& clock = board_.clock;
    const cycles_t base = step_base_;
    // None reaches an event, the stop or the deadline: board time only moves on, and no
    // step needs service(). The model's writes hint nothing.
    uint32_t from = 0;  // the reads after the last write are what the polling shortcut has seen
    for (unsigned k = 0; k < steps_writes_ && step_writes_[k] < used; ++k) {
        const unsigned i = step_writes_[k];
        if (i > 0) clock.advance_to(base + step_time_[i - 1]);
        board_.bus.write(host_step_write[i], host_step_value[i], 4);
        from = i + 1;
    }
    if (from != 0) {
        clock.take_hint();
        core_.poll_break();
    }
    for (uint32_t i = from; i < used; ++i)
        core_.poll_read(host_step_read[i], host_step_value[i], step_hint_[i] == NEVER ? NEVER : base + step_hint_[i]);
    clock.advance_to(base + step_time_[used - 1]);
    // What the bus would give now, it gives again: the next read asks the model.
    held_.until = 0;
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
