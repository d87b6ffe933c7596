#pragma once
// The native host: runs the firmware, compiled for the PC, against the board model.
// Board time advances by a fixed cost per bus access and per delay-loop pass; interrupts
// are taken between bus accesses; sleep moves board time to the next event.
//
// Two ways to drive it:
//  - direct: a test calls firmware functions on its own thread; idle_until() lets board
//    time pass between calls, and set_deadline() bounds a call that could wait for ever;
//  - started: start(entry) runs the firmware's main in a context of its own (a thread on
//    the PC, a fiber in the browser: firmware_context.h), and run_until(t) hands it control
//    until board time t, then takes control back. Only one side runs at a time, so a run is
//    as deterministic as the direct mode.
#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "board.h"
#include "hosts/host.h"
#include "hosts/host_core.h"
#include "hosts/native/firmware_context.h"

// Passes of a delay loop the firmware may run without calling the host (the register layer's
// DELAY_PASS counts them down): granted when nothing can happen before they are over, and
// settled (board time moved on by them) at the firmware's next call into the host.
extern uint32_t host_delay_credit;
// The steps of a polling loop the register layer may take without calling the host: step i a
// read of a held status at host_step_read[i] (answered host_step_value[i]) or a write into the
// FIFO the loop feeds at host_step_write[i] (its value kept in host_step_value[i]), the other
// address NO_STEP. Granted after a read whose value holds, while nothing can happen before
// they are over; the register layer takes them in order from host_step_at while the firmware
// makes them, up to a step with both addresses NO_STEP; settled at the firmware's next call.
extern uint32_t host_step_read[], host_step_write[], host_step_value[], host_step_at;

namespace board {

using isr_fn_t = void (*)(void);

// Thrown on the caller's thread in direct mode when the firmware halts (a fatal handler).
struct firmware_halted_t : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// Thrown in direct mode when board time reaches the deadline while the firmware still runs.
struct deadline_reached_t : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class native_host_t : public host_t {
public:
    // Board time one register access stands for (the access and the instructions around it).
    static constexpr cycles_t BUS_ACCESS_CYCLES = 4;
    // Board time one pass of a calibrated busy loop stands for (load, subtract, store,
    // load, compare, branch, from uncached RAM).
    static constexpr cycles_t DELAY_PASS_CYCLES = 16;
    static constexpr uint32_t SLOT_BASE = VECTOR_SLOT_BASE;
    static constexpr unsigned SLOTS = VECTOR_SLOTS;
    // Steps of a polling loop granted at most at once; the host_step_ arrays hold one more,
    // past the last granted, where host_step_at stands while none is.
    static constexpr unsigned STEPS = 48;
    static constexpr uint32_t NO_STEP = 0xFFFFFFFFu;  // an address no 4-byte access makes

    enum state_t { NOT_STARTED, RUNNING, HALTED, RETURNED };

    explicit native_host_t(board_t& b);
    ~native_host_t();
    native_host_t(const native_host_t&) = delete;
    native_host_t& operator=(const native_host_t&) = delete;

    // The host the register layer talks to (asked on every access: inline).
    static native_host_t* current() { return current_; }
    board_t& board() { return board_; }

    // Started mode.
    void start(int (*entry)(void));
    void run_until(cycles_t t) override;
    state_t state() const { return state_; }
    // Why the firmware stopped: which handler was running, at what board time.
    const std::string& halt_report() const override { return halt_report_; }
    bool stopped_fatally() const override { return state_ == HALTED; }

    // Direct mode.
    void idle_until(cycles_t t);
    void idle_for(cycles_t d) { idle_until(board_.clock.now() + d); }
    void set_deadline(cycles_t t) {
        deadline_ = t;
        limit_ = std::min(stop_, deadline_);
    }

    // Whether the register layer may answer held reads itself (host_held_credit; on unless
    // turned off): without, every read reaches the host, which a run with them must equal.
    void set_held_reads(bool on) { held_reads_ = on; }

    // The core's view, for tests: CPSR and the vector slots.
    uint32_t cpsr() const { return cpsr_; }
    isr_fn_t& slot(uint32_t addr);
    uint64_t interrupts_taken() const override { return irqs_; }

    // Called by the register layer, on every access the firmware makes: inline.
    uint32_t read(uint32_t addr, unsigned size) {
        board_clock_t& clock = board_.clock;
        uint32_t v;
        cycles_t hint;
        bool grant = false;
        if (held_.addr == addr && held_.size == size && clock.now() < held_.until &&
            clock.events_scheduled() == held_.events) {
            v = held_.value;  // a status the firmware spins on, as the model last gave it
            hint = held_.hint;
        } else {
            v = board_.bus.read(addr, size);
            const board_clock_t::hints_t h = clock.take_hints();
            hint = h.skip;
            held_.until = 0;
            if (h.holds) {
                held_ = {addr, size, v, hint, std::min(hint, clock.next_event_time()), clock.events_scheduled(),
                         h.next, h.next_until, h.queue, h.queue_addr, h.refill};
                grant = size == 4;
            }
        }
        const cycles_t skip = core_.poll_read(addr, v, hint);
        advance(BUS_ACCESS_CYCLES, skip);
        if (grant) grant_steps();
        return v;
    }
    void write(uint32_t addr, uint32_t value, unsigned size) {
        held_.until = 0;
        core_.poll_break();
        board_.bus.write(addr, value, size);
        board_.clock.take_hint();
        advance(BUS_ACCESS_CYCLES, NEVER);
    }
    void delay_pass() {
        held_.until = 0;
        core_.poll_break();
        // A pass of a delay loop touches no device: while no event, stop, deadline or
        // interrupt is due, board time only moves on (the common case, and the cheap one).
        board_clock_t& clock = board_.clock;
        const cycles_t t = clock.now() + DELAY_PASS_CYCLES;
        if (t < clock.next_event_time() && t < limit_ && !board_.intc.irq_asserted() && !board_.power.idle()) {
            clock.advance_to(t);
            grant_delay_passes();
            return;
        }
        advance(DELAY_PASS_CYCLES, NEVER);
    }
    // What the register layer did on its own since the host last ran (delay passes, the
    // steps of a polling loop), as if each had come here: every call the firmware makes into
    // the host settles it first.
    void settle_credits() {
        if ((delay_granted_ | steps_granted_) == 0) return;
        settle_delay_passes();
        if (steps_granted_ != 0) settle_steps();
    }
    // The passes counted down since the grant.
    void settle_delay_passes() {
        if (delay_granted_ == 0) return;
        const uint32_t used = delay_granted_ - host_delay_credit;
        host_delay_credit = 0;
        delay_granted_ = 0;
        if (used == 0) return;
        held_.until = 0;
        core_.poll_break();
        board_.clock.advance_to(board_.clock.now() + cycles_t{used} * DELAY_PASS_CYCLES);
    }
    // The steps taken since the grant: the writes handed to the model at their board times,
    // board time where the last step had left it, and the polling shortcut as the steps had.
    void settle_steps();
    [[noreturn]] void halt();
    void write_cpsr_control(uint32_t v) { cpsr_ = (cpsr_ & ~0xFFu) | (v & 0xFF); }

private:
    // Board time moves on by an access's cost, or to where a confirmed polling loop may skip.
    void advance(cycles_t cost, cycles_t skip) {
        board_clock_t& clock = board_.clock;
        cycles_t target = clock.now() + cost;
        if (skip != NEVER) {
            // A confirmed polling loop: its answer can change no sooner than this.
            const cycles_t to = core_.skip_target(skip, limit_);
            target = std::max(target, to == NEVER ? target : to);
        }
        clock.advance_to(target);
        if (needs_service()) service();
    }
    // Whether service() has anything to do: the common access finds no stop, deadline, sleep
    // or interrupt to take, and costs these few tests.
    bool needs_service() const {
        return board_.clock.now() >= limit_ || board_.power.idle() ||
               (board_.intc.irq_asserted() && !(cpsr_ & 0x80));
    }
    void service();
    // After a pass with nothing due: the further passes that would find nothing due either
    // (no event, stop or deadline before their end; the interrupt and sleep state only
    // change at one). Only a started firmware gets them: in direct mode the caller reads
    // board time between its calls.
    void grant_delay_passes();
    // After a read whose value holds: the steps of the loop that would follow, as long as
    // none would reach an event, the stop or the deadline (so none would run an event or take
    // an interrupt): the same reads, each found in held_ with board time moving on by an
    // access (or, once the loop is confirmed, to where the shortcut skips); the one read past
    // the held time whose value the model told (held_.next); where the model said so, the
    // writes that refill the FIFO, and then the same again a period later. Only a started
    // firmware gets them, as with delay passes.
    void grant_steps();
    void take_irq();
    void yield();
    static void firmware_body(void* self);
    bool on_firmware_thread() const { return context_.in_body(); }
    // The same while the firmware runs, kept by firmware_body and yield: cheap enough for
    // every held read.
    bool firmware_running_ = false;
    bool held_reads_ = true;

    static inline native_host_t* current_ = nullptr;

    // The latest read whose model said its value holds (board_clock_t::hint_value_holds):
    // the same read gives it again, without the bus, until `until` (the hinted time or the
    // next event, the earlier) while no event is scheduled. Anything else the firmware does
    // (a write, a delay pass, another read, an interrupt) and any hand-over to the caller
    // forget it.
    struct held_read_t {
        uint32_t addr = 0;
        unsigned size = 0;
        uint32_t value = 0;
        cycles_t hint = NEVER;
        cycles_t until = 0;
        uint64_t events = 0;
        // What the model said the read gives from the hinted time on, until next_until
        // (0: nothing said), with no time of its own.
        uint32_t next = 0;
        cycles_t next_until = 0;
        // Whether writes to queue_addr after the next value's read only fill a FIFO, and how
        // many bring the held value back (board_clock_t::hint_queued_writes).
        bool queue = false;
        uint32_t queue_addr = 0;
        unsigned refill = 0;
    } held_;
    uint32_t delay_granted_ = 0;  // host_delay_credit as last granted
    // The steps granted: from the grant's board time, each read's hint for the polling
    // shortcut (NEVER: none) and the board time after each step; and what decided them.
    struct step_key_t {
        uint32_t addr, value, next, fifo;
        unsigned refill, seen;
        cycles_t to_hint, period;
        bool operator==(const step_key_t& o) const {
            return addr == o.addr && value == o.value && next == o.next && fifo == o.fifo && refill == o.refill &&
                   seen == o.seen && to_hint == o.to_hint && period == o.period;
        }
    };
    cycles_t step_base_ = 0;
    cycles_t step_hint_[STEPS] = {};
    cycles_t step_time_[STEPS] = {};
    step_key_t steps_key_ = {};
    unsigned steps_n_ = 0;
    unsigned steps_granted_ = 0;  // steps_n_ while the register layer may take them, else 0
    uint8_t step_writes_[STEPS] = {};  // where the writes are among the steps
    unsigned steps_writes_ = 0;
    bool steps_full_ = false;  // the grant was cut off by the number of steps only

    board_t& board_;
    host_core_t core_;
    uint32_t cpsr_ = 0xD3;  // supervisor mode, IRQ and FIQ disabled, as the monitor enters main
    isr_fn_t slots_[SLOTS] = {};
    int current_source_ = -1;
    uint64_t irqs_ = 0;
    cycles_t deadline_ = NEVER;

    state_t state_ = NOT_STARTED;
    std::string halt_report_;
    cycles_t stop_ = NEVER;
    cycles_t limit_ = NEVER;  // the earlier of stop_ and deadline_
    int (*entry_)(void) = nullptr;
    firmware_context_t context_;
};

}  // namespace board
