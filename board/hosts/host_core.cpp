/*
 * Works out where an interrupt is dispatched, moves board time while the core sleeps, and finds
 * how far a polling loop may skip. The sleep and dispatch parts ask the board's clock and
 * interrupt controller afresh at each call; only the polling part keeps state, a short table of
 * recent reads ordered from oldest to latest.
 */
#include "hosts/host_core.h"

#include <algorithm>
#include <cstdio>

namespace board {

std::string host_time_text(cycles_t t) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.6f s", cycles_to_seconds(t));
    return buf;
}

// Slots are one word apart: source 5 in vectored mode gives FIRST_SOURCE_SLOT + 20. With no source
// presented, even vectored mode falls back to the IRQ slot.
host_core_t::irq_entry_t host_core_t::irq_entry() const {
    const int source = board_.intc.vector_source();
    if (board_.intc.vectored() && source >= 0)
        return {source, FIRST_SOURCE_SLOT + 4 * static_cast<uint32_t>(source)};
    return {source, IRQ_SLOT};
}

std::string host_core_t::empty_slot_report(const irq_entry_t& e) const {
    char buf[160];
    std::snprintf(buf, sizeof buf, "the vector slot of %s (0x%08X) holds no handler",
                  e.source >= 0 ? int_source_name(e.source) : "IRQ", e.slot);
    return buf;
}

std::string host_core_t::halt_report(int source) const {
    std::string r = "firmware halted at " + host_time_text(board_.clock.now());
    if (source >= 0)
        r += std::string(" in the handler of the ") + int_source_name(source) + " interrupt (pISR_" +
             int_source_name(source) + ")";
    return r;
}

void host_core_t::record_stop(const std::string& report) { board_.events.add(board_.clock.now(), "halt", report); }

host_core_t::sleep_end_t host_core_t::sleep_until(cycles_t limit, const bool* stop_asked) {
    board_clock_t& clock = board_.clock;
    // The request is tested before the limit, so an event exactly at the limit that raises an
    // interrupt still ends the sleep as WOKEN.
    while (!board_.intc.irq_asserted()) {
        if (clock.now() >= limit || (stop_asked && *stop_asked)) return LIMIT;
        const cycles_t next = std::min(clock.next_event_time(), limit);
        if (next == NEVER) return NO_WAKE;
        clock.advance_to(next);
    }
    board_.power.wake();
    return WOKEN;
}

// Takes the reads that poll_read does not settle itself, those of loops over several registers.
// With A and B read in turn and unchanged, A's third read has seen = 2 and is the first to get a
// target.
cycles_t host_core_t::poll_read_other(uint32_t addr, uint32_t value, cycles_t hint) {
    // The loop is what was read since this address's last read. Reads before that belong to
    // the code before the loop; this one moves to the end, the latest read.
    unsigned i = 0;
    while (i < poll_count_ && poll_[i].addr != addr) ++i;
    if (i < poll_count_ && poll_[i].value != value) {
        poll_count_ = 0;  // something changed: the loop may be about to leave
        i = 0;
    }
    if (i == poll_count_) {
        // A full table starts over, so a loop reading nine different registers in turn is not
        // confirmed.
        if (poll_count_ == POLL_READS) poll_count_ = 0;
        poll_[poll_count_++] = {addr, value, 0, hint};
        return NEVER;
    }
    poll_read_t e = poll_[i];
    for (unsigned k = i + 1; k < poll_count_; ++k) poll_[k - i - 1] = poll_[k];
    poll_count_ -= i + 1;
    e.hint = hint;
    ++e.seen;
    poll_[poll_count_++] = e;
    if (e.seen < 2) return NEVER;
    return loop_target();
}

cycles_t host_core_t::loop_target() const {
    cycles_t target = NEVER;
    for (unsigned k = 0; k < poll_count_; ++k) {
        // Taking the minimum alone would hide such a read behind another one's earlier time.
        if (poll_[k].hint == NEVER) return NEVER;  // a read that may change at any time
        target = std::min(target, poll_[k].hint);
    }
    return target;
}


}  // namespace board
