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
// Reads of a held status (the word at host_held_addr, answered host_held_value) the register
// layer may answer without calling the host: granted after such a read, while nothing can
// happen before they are over, and settled at the firmware's next call.
extern uint32_t host_held_addr, host_held_value, host_held_credit, host_held_tail, host_held_next;
// Writes to a FIFO's data register (host_queued_addr) the register layer may take after the
// last held read has found room, where the model said they only fill the FIFO: queued with
// their values (the first at host_queued_value[granted - 1], down to [host_queued_credit]),
// and handed to the model at the firmware's next call.
extern uint32_t host_queued_addr, host_queued_credit, host_queued_value[];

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
    // FIFO writes the register layer may queue at once (the size of host_queued_value).
    static constexpr unsigned QUEUED_WRITES = 4;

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
                         h.next, h.next_until, h.queue, h.queue_addr};
                grant = size == 4;
            }
        }
        const cycles_t skip = core_.poll_read(addr, v, hint);
        advance(BUS_ACCESS_CYCLES, skip);
        if (grant) grant_held_reads();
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
    // What the register layer did on its own since the host last ran (delay passes, held
    // reads), as if each had come here: every call the firmware makes into the host settles
    // it first.
    void settle_credits() {
        if ((delay_granted_ | held_granted_ | queued_granted_) == 0) return;
        settle_delay_passes();
        if (held_granted_ != 0) settle_held_reads();
        if (queued_granted_ != 0) settle_queued_writes();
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
    // The held reads answered since the grant: board time where those reads had left it,
    // and the polling shortcut as they had (each one more sight of the same read).
    void settle_held_reads() {
        const uint32_t used = held_granted_ - host_held_credit;
        const bool tail = used == held_granted_ && host_held_tail != 0;
        host_held_credit = 0;
        held_granted_ = 0;
        if (used == 0) return;
        if (tail) {
            // The last read found the changed value, as a read through the bus would have:
            // the held value is left behind.
            if (used > 1) core_.poll_repeat(used - 1);
            core_.poll_read(held_.addr, held_.next, NEVER);
            held_.until = 0;
        } else {
            core_.poll_repeat(used);
        }
        board_.clock.advance_to(held_time_[used - 1]);
    }
    // The writes queued since the grant, in order, as if each had come here: they follow the
    // last held read (the register layer takes none before it), so board time stands where
    // the first was made. What write() does besides is left out where it cannot come out
    // otherwise: the grant saw to it that none reaches an event, the stop or the deadline
    // (so none needs service()), and the model's writes hint nothing, so the hint is dropped
    // once.
    void settle_queued_writes() {
        const uint32_t granted = queued_granted_;
        const uint32_t used = granted - host_queued_credit;
        host_queued_credit = 0;
        queued_granted_ = 0;
        if (used == 0) return;
        held_.until = 0;
        core_.poll_break();
        board_clock_t& clock = board_.clock;
        for (uint32_t i = 1; i <= used; ++i) {
            board_.bus.write(host_queued_addr, host_queued_value[granted - i], 4);
            clock.advance_to(clock.now() + BUS_ACCESS_CYCLES);
        }
        clock.take_hint();
    }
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
    // After a read whose value holds: the same reads that would follow, each found in
    // held_ with board time moving on by an access (or, once the loop is confirmed, to where
    // the shortcut skips), and then the one read past the held time whose value the model
    // told (held_.next), as long as none would reach an event, the stop or the deadline (so
    // none would run an event or take an interrupt). The register layer answers those itself
    // (host_held_credit). After that last read, where the model said so, the writes into the
    // room it found, on the same terms (host_queued_credit). Only a started firmware gets
    // them, as with delay passes.
    void grant_held_reads();
    static constexpr unsigned HELD_READS = 4;  // granted at most at once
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
        // Whether writes to queue_addr after the next value's read only fill a FIFO.
        bool queue = false;
        uint32_t queue_addr = 0;
    } held_;
    uint32_t delay_granted_ = 0;   // host_delay_credit as last granted
    uint32_t held_granted_ = 0;    // host_held_credit as last granted
    uint32_t queued_granted_ = 0;  // host_queued_credit as last granted
    cycles_t held_time_[HELD_READS] = {};  // board time after each granted read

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
