#pragma once
// Board times as people write them: a number with ms, s, m, h or d ("1.5s", "300ms", "30d"),
// or parts from the largest unit down ("1h30m", "2d12h"); and board times printed the same
// ways, for the files and for messages.
#include <string>

#include "core/clock.h"

namespace sim {

using board::cycles_t;

// Parses TIME into board cycles (rounded to the nearest cycle). error says what is wrong.
bool time_parse(const std::string& text, cycles_t& out, std::string& error);
// Board time in seconds with microseconds: "12.345678" (the files' time column).
std::string time_format(cycles_t t);
// Board time as people write it, to the microsecond: "300 ms", "5 s", "1.25 s", "01:30:00",
// "1d 02:03:04".
std::string time_text(cycles_t t);

}  // namespace sim
