#pragma once
// The board's one virtual clock, in MCLK cycles (64 MHz), and its event queue.
// Events run in order of (time, priority, insertion); nothing here reads the wall clock.
#include <cstdint>
#include <functional>
#include <map>
#include <tuple>
#include <unordered_map>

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
    cycles_t now() const { return now_; }

    event_id_t at(cycles_t when, int priority, std::function<void()> fn);
    event_id_t after(cycles_t delay, int priority, std::function<void()> fn) {
        return at(now_ + delay, priority, std::move(fn));
    }
    // Cancelling an event that already ran, or id 0, does nothing.
    void cancel(event_id_t id);

    cycles_t next_event_time() const;
    // Moves board time to t (never backwards), running every event due up to t in order.
    void advance_to(cycles_t t);
    // Runs the events due at the current time.
    void run_due() { advance_to(now_); }

    // A polled status read may tell the host when its answer can next change; the host
    // then moves time there (or to the next event, if sooner) instead of spinning.
    void hint_skip_to(cycles_t t) { if (t < hint_) hint_ = t; }
    cycles_t take_hint() { cycles_t h = hint_; hint_ = NEVER; return h; }

    void reset();

private:
    using key_t = std::tuple<cycles_t, int, uint64_t>;
    cycles_t now_ = 0;
    uint64_t seq_ = 0;
    cycles_t hint_ = NEVER;
    std::map<key_t, std::function<void()>> queue_;
    std::unordered_map<event_id_t, key_t> keys_;
};

}  // namespace board
