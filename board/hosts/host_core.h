#pragma once
// What the two hosts (the native PC build, the board image on an emulated core) do alike,
// written once: IRQ entry through the monitor's vector slots, sleep and wake, the reports of
// fatal stops, and the polling shortcut.
//
// The polling shortcut. A model answering a register read may report the earliest board
// time at which the value it just returned can change (board_clock_t::hint_skip_to; no
// report: it may change at any time). A polling loop is confirmed when the same reads come
// back with the same values twice over, with no register write, delay-loop pass, memory
// store the host can see, or interrupt in between, and every read of the loop gave such a
// time. Only then may board time move on, to the earliest of those times, the next event and
// the host's own limit: never past any of them, so the loop sees each change when it happens
// and leaves at the board time it would leave on the board (give or take one pass).
#include <algorithm>
#include <cstdint>
#include <string>

#include "board.h"
#include "core/memory_map.h"

namespace board {

class host_core_t {
public:
    // The monitor's vector slots: a word per handler at the top of RAM. The IRQ vector
    // dispatches through the slot of the source the controller presents (vectored mode) or
    // through the one IRQ slot (non-vectored).
    static constexpr uint32_t SLOT_BASE = VECTOR_SLOT_BASE;
    static constexpr unsigned SLOTS = VECTOR_SLOTS;
    static constexpr uint32_t IRQ_SLOT = SLOT_BASE + 0x18;
    static constexpr uint32_t FIRST_SOURCE_SLOT = SLOT_BASE + 0x20;

    explicit host_core_t(board_t& b) : board_(b) {}

    struct irq_entry_t {
        int source;     // INTPND bit number, -1 when non-vectored
        uint32_t slot;  // board address of the slot
    };
    // Where the IRQ the controller presents now is dispatched.
    irq_entry_t irq_entry() const;

    // The reports of fatal stops, with the board time.
    std::string empty_slot_report(const irq_entry_t& e) const;
    std::string halt_report(int source) const;
    static constexpr const char* NEVER_WAKES = "the firmware sleeps and no event can ever wake it";
    // Adds the stop to the board's events.
    void record_stop(const std::string& report);

    // The core sleeps (CLKCON's IDLE bit): board time goes from event to event until an
    // interrupt request wakes it (the bit is cleared), or until `limit`, or (LIMIT too)
    // until an event sets *stop_asked (a debugger's stop, which comes at a board time of
    // its own); the core sleeps on when it resumes.
    enum sleep_end_t { WOKEN, LIMIT, NO_WAKE };
    sleep_end_t sleep_until(cycles_t limit, const bool* stop_asked = nullptr);

    // The polling shortcut: every register read with its value and the model's hint (NEVER:
    // none), in order; poll_break() for anything else that may end a loop. poll_read returns
    // where board time may go (NEVER: nowhere, run on).
    cycles_t poll_read(uint32_t addr, uint32_t value, cycles_t hint) {
        // A loop on one register reads it again and again. The first read after a break, or
        // the latest read again (the reads before it are left behind), leaves a loop of that
        // one read: seen once more with its value unchanged, or started anew.
        if (poll_count_ == 0 || poll_[poll_count_ - 1].addr == addr) {
            const poll_read_t& last = poll_[poll_count_ == 0 ? 0 : poll_count_ - 1];
            const unsigned seen = poll_count_ != 0 && last.value == value ? last.seen + 1 : 0;
            poll_[0] = {addr, value, seen, hint};
            poll_count_ = 1;
            return seen < 2 ? NEVER : hint;
        }
        return poll_read_other(addr, value, hint);
    }
    void poll_break() { poll_count_ = 0; }
    // The latest read, seen `times` more times with its value: what poll_read would leave
    // after being given it again that often (the results, the times, were worked out when
    // the host let those reads be answered without it).
    void poll_repeat(unsigned times) {
        poll_[0] = poll_[poll_count_ - 1];
        poll_[0].seen += times;
        poll_count_ = 1;
    }
    // How often the latest read has come back with its value so far (0: just started).
    unsigned poll_seen() const { return poll_count_ == 0 ? 0 : poll_[poll_count_ - 1].seen; }
    // The board time a confirmed loop may skip to: no further than the next event or limit.
    cycles_t skip_target(cycles_t target, cycles_t limit) const {
        return std::min(std::min(target, board_.clock.next_event_time()), limit);
    }

private:
    cycles_t poll_read_other(uint32_t addr, uint32_t value, cycles_t hint);
    // A confirmed loop: the earliest of its reads' times, or NEVER if one has none.
    cycles_t loop_target() const;

    board_t& board_;
    struct poll_read_t { uint32_t addr; uint32_t value; unsigned seen; cycles_t hint; };
    static constexpr unsigned POLL_READS = 8;
    poll_read_t poll_[POLL_READS] = {};
    unsigned poll_count_ = 0;
};

// "12.345678 s"
std::string host_time_text(cycles_t t);

}  // namespace board
