#pragma once
// Dates and times for setting the board's real-time clock from a scenario or the command
// line: checked against the calendar, the weekday worked out. The clock keeps the year in
// two digits and counts every year that is a multiple of 4 as a leap year, so the years it
// can be set to are 2000 to 2099, where that holds.
#include <string>

#include "board.h"

namespace sim {

struct rtc_date_t {
    unsigned year = 2000, mon = 1, mday = 1, hour = 0, min = 0, sec = 0;
};

// "YYYY-MM-DD" and "HH:MM:SS" (24-hour). error says what is wrong: "2025-02-29: February
// 2025 has 28 days".
bool rtc_date_parse(const std::string& date, const std::string& time, rtc_date_t& out, std::string& error);
// "YYYY-MM-DDTHH:MM:SS".
bool rtc_date_parse_iso(const std::string& text, rtc_date_t& out, std::string& error);
// The PC's local time now (the only wall-clock reading of a run: its starting date).
rtc_date_t rtc_date_now();

// Day of the week as the board's clock counts it: 1 Monday to 7 Sunday (the firmware's
// start-up writes 2 for Tuesday, 1 January 2013).
unsigned rtc_weekday(const rtc_date_t& d);
// The registers' seven fields, the year in two digits.
board::rtc_model_t::fields_t rtc_fields(const rtc_date_t& d);
// "2024-12-31 23:59:55".
std::string rtc_date_text(const rtc_date_t& d);
// The date `seconds` later (past 2099 it stays at the last second the clock can hold).
rtc_date_t rtc_date_later(const rtc_date_t& d, unsigned seconds);

}  // namespace sim
