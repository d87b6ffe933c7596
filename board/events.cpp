/*
 * Stores each board event, then passes the stored entry to every sink.
 */
#include "events.h"

namespace board {

void board_events_t::add(uint64_t time, std::string kind, std::string text) {
    events_.push_back({time, std::move(kind), std::move(text)});
    for (auto& fn : sinks_) fn(events_.back());
}

}  // namespace board
