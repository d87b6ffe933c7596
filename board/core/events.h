#pragma once
// What the board shows besides the console and the screen: LED and digit changes, codec
// commands, fatal halts, each stamped with its board time.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace board {

struct board_event_t {
    uint64_t time;      // board time in cycles
    std::string kind;   // "led", "segs", "codec", "halt", ...
    std::string text;
};

class board_events_t {
public:
    void add(uint64_t time, std::string kind, std::string text);
    const std::vector<board_event_t>& all() const { return events_; }
    void on_event(std::function<void(const board_event_t&)> fn) { sinks_.push_back(std::move(fn)); }
    void clear() { events_.clear(); }
    // A long run that streams its events to a sink need not keep them all in memory.
    void set_keep(bool keep) { keep_ = keep; }

private:
    bool keep_ = true;
    std::vector<board_event_t> events_;
    std::vector<std::function<void(const board_event_t&)>> sinks_;
};

}  // namespace board
