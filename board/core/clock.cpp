#include "clock.h"

namespace board {

event_id_t board_clock_t::at(cycles_t when, int priority, std::function<void()> fn) {
    if (when < now_) when = now_;
    const uint64_t id = ++seq_;
    key_t key{when, priority, id};
    queue_.emplace(key, std::move(fn));
    keys_.emplace(id, key);
    return id;
}

void board_clock_t::cancel(event_id_t id) {
    auto it = keys_.find(id);
    if (it == keys_.end()) return;
    queue_.erase(it->second);
    keys_.erase(it);
}

cycles_t board_clock_t::next_event_time() const {
    return queue_.empty() ? NEVER : std::get<0>(queue_.begin()->first);
}

void board_clock_t::advance_to(cycles_t t) {
    while (!queue_.empty()) {
        auto it = queue_.begin();
        const cycles_t when = std::get<0>(it->first);
        if (when > t) break;
        if (when > now_) now_ = when;
        auto fn = std::move(it->second);
        keys_.erase(std::get<2>(it->first));
        queue_.erase(it);
        fn();
    }
    if (t > now_) now_ = t;
}

void board_clock_t::reset() {
    now_ = 0;
    seq_ = 0;
    hint_ = NEVER;
    queue_.clear();
    keys_.clear();
}

}  // namespace board
