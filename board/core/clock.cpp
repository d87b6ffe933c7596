#include "core/clock.h"

#include <algorithm>
#include <stdexcept>

namespace board {

namespace {
// Room for the pending events of a busy board without growing during a run.
constexpr size_t INITIAL_EVENTS = 64;
}  // namespace

board_clock_t::board_clock_t() {
    heap_.reserve(INITIAL_EVENTS);
    slots_.reserve(INITIAL_EVENTS);
}

event_id_t board_clock_t::at(cycles_t when, int priority, std::function<void()> fn, const char* what) {
    if (when < now_) when = now_;
    uint32_t slot = free_head_;
    if (slot != NO_SLOT) {
        free_head_ = slots_[slot].next_free;
    } else {
        if (slots_.size() >= (size_t{1} << SLOT_BITS) - 1) throw std::length_error("board clock: too many pending events");
        slot = static_cast<uint32_t>(slots_.size());
        slots_.emplace_back();
    }
    slot_t& s = slots_[slot];
    s.fn.swap(fn);  // the slot's own function is empty
    s.what = what;
    s.seq = ++seq_;
    push(when, s.seq, priority, slot);
    next_ = heap_.front().time;
    ++live_;
    return (s.generation << SLOT_BITS) | (slot + 1);
}

void board_clock_t::cancel(event_id_t id) {
    const uint64_t low = id & ((uint64_t{1} << SLOT_BITS) - 1);
    if (low == 0 || low > slots_.size()) return;
    const uint32_t slot = static_cast<uint32_t>(low - 1);
    const slot_t& s = slots_[slot];
    if (s.seq == 0 || s.generation != id >> SLOT_BITS) return;
    // Its heap entry stays behind, stale, until it reaches the top or the heap is rebuilt.
    free_slot(slot);
    drop_stale_top();
    if (heap_.size() > 2 * live_ + INITIAL_EVENTS) {
        // More stale entries than live ones (events cancelled far ahead of their time):
        // rebuild, so the heap stays as large as the events pending.
        heap_.erase(std::remove_if(heap_.begin(), heap_.end(), [this](const entry_t& e) { return stale(e); }),
                    heap_.end());
        for (size_t i = heap_.size() / 2; i-- > 0;) sift_down(i, heap_[i]);
        drop_stale_top();
    }
}

void board_clock_t::free_slot(uint32_t slot) {
    slot_t& s = slots_[slot];
    s.fn = nullptr;  // what the callback captured goes now, not when the slot is reused
    s.seq = 0;
    s.generation = (s.generation + 1) & ((uint64_t{1} << (64 - SLOT_BITS)) - 1);
    s.next_free = free_head_;
    free_head_ = slot;
    --live_;
}

void board_clock_t::push(cycles_t time, uint64_t seq, int priority, uint32_t slot) {
    // Up from a hole at the end; the entry is written once, where it belongs.
    const entry_t e{time, seq, priority, slot};
    size_t i = heap_.size();
    heap_.emplace_back();
    while (i > 0) {
        const size_t parent = (i - 1) / 2;
        if (!before(e, heap_[parent])) break;
        heap_[i] = heap_[parent];
        i = parent;
    }
    heap_[i] = e;
}

void board_clock_t::sift_down(size_t i, const entry_t e) {
    // Down from a hole at i, as push goes up.
    const size_t n = heap_.size();
    for (;;) {
        size_t child = 2 * i + 1;
        if (child >= n) break;
        if (child + 1 < n && before(heap_[child + 1], heap_[child])) ++child;
        if (!before(heap_[child], e)) break;
        heap_[i] = heap_[child];
        i = child;
    }
    heap_[i] = e;
}

void board_clock_t::pop_top() {
    const entry_t last = heap_.back();
    heap_.pop_back();
    if (!heap_.empty()) sift_down(0, last);
}

void board_clock_t::drop_stale_top() {
    while (!heap_.empty() && stale(heap_.front())) pop_top();
    next_ = heap_.empty() ? NEVER : heap_.front().time;
}

void board_clock_t::run_events_to(cycles_t t) {
    while (!heap_.empty() && heap_.front().time <= t) {
        const entry_t e = heap_.front();
        pop_top();
        if (e.time > now_) now_ = e.time;
        // Taken out and its slot freed first: the callback may schedule (and so grow the
        // slot table) or cancel its own id, which then does nothing.
        std::function<void()> fn = std::move(slots_[e.slot].fn);
        free_slot(e.slot);
        drop_stale_top();
        fn();
    }
    if (t > now_) now_ = t;
}

std::vector<board_clock_t::upcoming_t> board_clock_t::upcoming(size_t max) const {
    std::vector<entry_t> live;
    for (const entry_t& e : heap_)
        if (!stale(e)) live.push_back(e);
    std::sort(live.begin(), live.end(), before);
    if (live.size() > max) live.resize(max);
    std::vector<upcoming_t> out;
    for (const entry_t& e : live) out.push_back({e.time, slots_[e.slot].what});
    return out;
}

void board_clock_t::reset() {
    now_ = 0;
    hint_ = NEVER;
    hint_holds_ = false;
    hint_next_until_ = 0;
    hint_queue_ = false;
    heap_.clear();
    next_ = NEVER;
    for (uint32_t i = 0; i < slots_.size(); ++i)
        if (slots_[i].seq != 0) free_slot(i);
}

}  // namespace board
