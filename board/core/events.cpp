/*
 * Hands each event to the sinks first, since storing it moves its strings away.
 */
#include "core/events.h"

namespace board {

void board_events_t::add(uint64_t time, std::string kind, std::string text) {
    board_event_t e{time, std::move(kind), std::move(text)};
    for (auto& fn : sinks_) fn(e);
    if (keep_) events_.push_back(std::move(e));
}

}  // namespace board
