#pragma once
// The board's one virtual clock, in MCLK cycles (64 MHz), and its event queue.
// Events run in order of (time, priority, insertion); nothing here reads the wall clock.
//
// The queue allocates nothing once it has grown to the run's largest number of pending
// events: a binary heap of small entries in a vector, and the callbacks in a table of slots
// reused through a free list. A callback of at most 16 bytes that copies as plain bytes
// (`this` and an int, as the models capture) is held inside its std::function, so
// scheduling one allocates nothing either. An event id
// names a slot and the slot's generation, so an id kept after its event ran or was cancelled
// never reaches the event that reuses the slot.
#include <cstdint>
#include <functional>
#include <vector>

namespace board {

using cycles_t = uint64_t;
using event_id_t = uint64_t;

constexpr cycles_t MCLK_HZ = 64000000;
constexpr cycles_t NEVER = UINT64_MAX;

constexpr cycles_t us_to_cycles(uint64_t us) { return us * (MCLK_HZ / 1000000); }
constexpr cycles_t ms_to_cycles(uint64_t ms) { return ms * (MCLK_HZ / 1000); }
constexpr cycles_t s_to_cycles(uint64_t s) { return s * MCLK_HZ; }
inline double cycles_to_seconds(cycles_t c) { return static_cast<double>(c) / MCLK_HZ; }

// Lower runs first among events due at the same cycle.
enum event_priority_t : int {
    PRIO_DEVICE = 0,     // device state changes (counters, FIFOs)
    PRIO_TESTBENCH = 10, // scenario steps and test-bench actions
};

class board_clock_t {
public:
    board_clock_t();

    cycles_t now() const { return now_; }

    // An event due before now runs at now. Returns its id (never 0). `what` names it for
    // the debugger's list of upcoming events: a string that lives as long as the program.
    event_id_t at(cycles_t when, int priority, std::function<void()> fn, const char* what = "event");
    event_id_t after(cycles_t delay, int priority, std::function<void()> fn, const char* what = "event") {
        return at(delay > NEVER - now_ ? NEVER : now_ + delay, priority, std::move(fn), what);
    }
    // Cancelling an event that already ran, or was cancelled, or id 0, does nothing.
    void cancel(event_id_t id);

    cycles_t next_event_time() const { return next_; }
    // Moves board time to t (never backwards), running every event due up to t in order,
    // the events they schedule included. The hosts call this on every bus access, so the
    // common case (nothing due) stays here.
    void advance_to(cycles_t t) {
        if (t >= next_) run_events_to(t);
        else if (t > now_) now_ = t;
    }
    // Runs the events due at the current time.
    void run_due() { advance_to(now_); }
    // Events scheduled and not yet run or cancelled.
    size_t pending() const { return live_; }
    // The next `max` of them, in the order they will run.
    struct upcoming_t {
        cycles_t time;
        const char* what;
    };
    std::vector<upcoming_t> upcoming(size_t max) const;

    // A polled status read may tell the host when its answer can next change; the host
    // then moves time there (or to the next event, if sooner) instead of spinning.
    void hint_skip_to(cycles_t t) { if (t < hint_) hint_ = t; }
    // A read that changes nothing, and whose value stands until its hinted time, says so as
    // well: until then, and while no event is scheduled, the host may answer the same read
    // again with the same value without asking the model.
    void hint_value_holds() { hint_holds_ = true; }
    // And a read that holds may say what the same read will give from its hinted time on,
    // until `until`, reporting no time of its own then (the FIFO a frame will have drained):
    // the host may answer that read too without asking the model. Only a host that answers
    // reads itself asks for it (want_next_values), so the others' reads do not work it out.
    void want_next_values(bool on) { want_next_ = on; }
    bool next_values_wanted() const { return want_next_; }
    void hint_value_next(uint32_t value, cycles_t until) {
        hint_next_ = value;
        hint_next_until_ = until;
    }
    // With the next value a read may say that writes to `addr` (the data register of the FIFO
    // the loop waits on) made after that value is read, and before the next value's `until`,
    // only fill the FIFO, for as long as no other register is touched: they move no event and
    // change no line. After `refill` of them the read gives the held value again, and all it
    // said holds one period (`until` less the hinted time) later. The host may take such
    // writes itself and hand them to the model later, each at its own board time.
    void hint_queued_writes(uint32_t addr, unsigned refill) {
        hint_queue_ = true;
        hint_queue_addr_ = addr;
        hint_refill_ = refill;
    }
    cycles_t take_hint() {
        const cycles_t h = hint_;
        hint_ = NEVER;
        hint_holds_ = false;
        hint_next_until_ = 0;
        hint_queue_ = false;
        return h;
    }
    // Everything the last read said, for a host that answers reads and takes writes itself.
    struct hints_t {
        cycles_t skip;         // hint_skip_to (NEVER: none)
        bool holds;            // hint_value_holds
        uint32_t next;         // hint_value_next (next_until 0: none)
        cycles_t next_until;
        bool queue;            // hint_queued_writes
        uint32_t queue_addr;
        unsigned refill;
    };
    hints_t take_hints() {
        hints_t h{NEVER, hint_holds_, hint_next_, hint_next_until_, hint_queue_, hint_queue_addr_, hint_refill_};
        h.skip = take_hint();
        return h;
    }
    // How many events were ever scheduled: tells a host whether one came since it looked.
    uint64_t events_scheduled() const { return seq_; }

    // Board time back to 0 and every pending event dropped; ids given out before stay harmless.
    void reset();

private:
    struct entry_t {
        cycles_t time;
        uint64_t seq;   // insertion order; also tells a live entry from a cancelled one
        int priority;
        uint32_t slot;
    };
    struct slot_t {
        std::function<void()> fn;
        const char* what = nullptr;
        uint64_t seq = 0;         // of the event held; 0 when free
        uint64_t generation = 0;  // counts the events the slot has held
        uint32_t next_free = 0;
    };
    // Slot index in the low bits of an id, the generation above it.
    static constexpr unsigned SLOT_BITS = 24;
    static constexpr uint32_t NO_SLOT = UINT32_MAX;

    static bool before(const entry_t& a, const entry_t& b) {
        if (a.time != b.time) return a.time < b.time;
        if (a.priority != b.priority) return a.priority < b.priority;
        return a.seq < b.seq;
    }
    bool stale(const entry_t& e) const { return slots_[e.slot].seq != e.seq; }
    void run_events_to(cycles_t t);
    void push(cycles_t time, uint64_t seq, int priority, uint32_t slot);
    void sift_down(size_t i, entry_t e);
    void pop_top();
    void drop_stale_top();  // and notes the top's time
    void free_slot(uint32_t slot);

    cycles_t now_ = 0;
    uint64_t seq_ = 0;
    cycles_t hint_ = NEVER;
    bool hint_holds_ = false;
    uint32_t hint_next_ = 0;
    cycles_t hint_next_until_ = 0;
    bool hint_queue_ = false;
    uint32_t hint_queue_addr_ = 0;
    unsigned hint_refill_ = 0;
    bool want_next_ = false;
    std::vector<entry_t> heap_;   // a binary heap by before(); its top is never stale
    cycles_t next_ = NEVER;       // the top's time, kept for the hosts' every access
    std::vector<slot_t> slots_;
    uint32_t free_head_ = NO_SLOT;
    size_t live_ = 0;
};

}  // namespace board
