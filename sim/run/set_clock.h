#pragma once
// Setting the clock through its own dialogue, as a person does it: key E, then the twelve
// digits of DDMMYYhhmmss, each press waiting until the clock reads it (the session's press
// queue, run/press.h), so that each field's digits come when the clock asks for them. Unlike
// setting the real-time clock's registers (rtc), the clock then runs as after any setting:
// its time on the screen, a time line on the console every second.
#include <string>

#include "run/rtc_date.h"
#include "run/session.h"

namespace sim {

// How long the clock may take from the first press to writing its time.
constexpr cycles_t SET_CLOCK_LIMIT = board::s_to_cycles(120);
// Board time from key E on a quiet clock to its writing of its time, about: the dialogue's
// speech and the presses' holds (11.7 s on either host).
constexpr cycles_t SET_CLOCK_TAKES = board::s_to_cycles(12);

// Presses the keys and lets board time pass until the clock has written its time, the
// presses are all over and the speaker has fallen silent. False, with error, when the
// clock did not write its time within SET_CLOCK_LIMIT (it is in chronometer mode, say),
// or wrote another, or the run ended first (then error is empty).
bool set_clock_run(session_t& session, const rtc_date_t& date, std::string& error);

// The clock set to the PC's local time: once the clock has been quiet for a second (its
// welcome over), the time it will be SET_CLOCK_TAKES later is typed, so the clock shows the
// PC's time when the setting ends (at real time; at other speeds board time runs apart).
// date says which was typed.
bool set_clock_now(session_t& session, rtc_date_t& date, std::string& error);

// The keys for the date: "E" and DDMMYYhhmmss, each a key number (run/press.h).
std::string set_clock_keys(const rtc_date_t& date);

}  // namespace sim
