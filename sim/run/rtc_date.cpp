/*
 * Reads, checks and computes calendar dates for the board's clock. Both parsers end in one routine
 * that checks the shape first, then the ranges, and fills its result only when everything passes.
 * One table of month lengths serves the range check, the weekday count and the carry of added
 * seconds. The weekday and later-date functions do not check their input, so they need a valid
 * date.
 */
#include "run/rtc_date.h"

#include <cstdio>
#include <ctime>

namespace sim {

namespace {

const char* const MONTHS[] = {"January", "February", "March",     "April",   "May",      "June",
                              "July",    "August",   "September", "October", "November", "December"};

// Reads exactly n decimal digits, so a sign or a space fails. After a failure out may hold part of
// the number.
bool digits(const std::string& s, size_t at, size_t n, unsigned& out) {
    out = 0;
    if (at + n > s.size()) return false;
    for (size_t i = at; i < at + n; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        out = out * 10 + static_cast<unsigned>(s[i] - '0');
    }
    return true;
}

// mon must be 1 to 12, as it indexes the table; rtc_date_parse rejects other months before it
// calls this.
unsigned days_in(unsigned mon, unsigned year) {
    static const unsigned DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return mon == 2 && leap ? 29 : DAYS[mon - 1];
}

}  // namespace

bool rtc_date_parse(const std::string& date, const std::string& time, rtc_date_t& out, std::string& error) {
    rtc_date_t d;
    if (date.size() != 10 || date[4] != '-' || date[7] != '-' || !digits(date, 0, 4, d.year) ||
        !digits(date, 5, 2, d.mon) || !digits(date, 8, 2, d.mday)) {
        error = "'" + date + "' is not a date (YYYY-MM-DD, such as 2024-12-31)";
        return false;
    }
    if (time.size() != 8 || time[2] != ':' || time[5] != ':' || !digits(time, 0, 2, d.hour) ||
        !digits(time, 3, 2, d.min) || !digits(time, 6, 2, d.sec)) {
        error = "'" + time + "' is not a time of day (HH:MM:SS, such as 23:59:55)";
        return false;
    }
    if (d.year < 2000 || d.year > 2099) {
        error = date + ": the board's clock keeps years 2000 to 2099";
        return false;
    }
    if (d.mon < 1 || d.mon > 12) {
        error = date + ": there is no month " + std::to_string(d.mon);
        return false;
    }
    if (d.mday < 1 || d.mday > days_in(d.mon, d.year)) {
        error = date + ": " + MONTHS[d.mon - 1] + " " + std::to_string(d.year) + " has " +
                std::to_string(days_in(d.mon, d.year)) + " days";
        return false;
    }
    if (d.hour > 23 || d.min > 59 || d.sec > 59) {
        error = time + ": a time of day runs from 00:00:00 to 23:59:59";
        return false;
    }
    out = d;
    return true;
}

bool rtc_date_parse_iso(const std::string& text, rtc_date_t& out, std::string& error) {
    // Splits at the first 'T'; a second one lands in the time part and fails the checks there.
    const size_t t = text.find('T');
    if (t == std::string::npos) {
        error = "'" + text + "' is not a date and time (YYYY-MM-DDTHH:MM:SS, such as 2024-12-31T23:59:55)";
        return false;
    }
    return rtc_date_parse(text.substr(0, t), text.substr(t + 1), out, error);
}

rtc_date_t rtc_date_now() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    rtc_date_t d;
    d.year = static_cast<unsigned>(tm.tm_year + 1900);
    d.mon = static_cast<unsigned>(tm.tm_mon + 1);
    d.mday = static_cast<unsigned>(tm.tm_mday);
    d.hour = static_cast<unsigned>(tm.tm_hour);
    d.min = static_cast<unsigned>(tm.tm_min);
    d.sec = static_cast<unsigned>(tm.tm_sec > 59 ? 59 : tm.tm_sec);  // a leap second
    return d;
}

unsigned rtc_weekday(const rtc_date_t& d) {
    // Days from 2000-01-01, a Saturday (weekday 6).
    unsigned days = 0;
    for (unsigned y = 2000; y < d.year; ++y) days += days_in(2, y) == 29 ? 366 : 365;
    for (unsigned m = 1; m < d.mon; ++m) days += days_in(m, d.year);
    days += d.mday - 1;
    // Day 0 gives 5 + 1 = 6, Saturday; day 1 gives 7, Sunday; day 2 wraps to 1, Monday.
    return (5 + days) % 7 + 1;
}

board::rtc_model_t::fields_t rtc_fields(const rtc_date_t& d) {
    return {d.sec, d.min, d.hour, d.mday, rtc_weekday(d), d.mon, d.year % 100};
}

std::string rtc_date_text(const rtc_date_t& d) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04u-%02u-%02u %02u:%02u:%02u", d.year, d.mon, d.mday, d.hour, d.min, d.sec);
    return buf;
}

rtc_date_t rtc_date_later(const rtc_date_t& d, unsigned seconds) {
    rtc_date_t r = d;
    // Widened before adding, so a large count of seconds cannot wrap. Ten seconds after 23:59:55
    // make 65: second 5 and a minute to carry, then minute 0, hour 0 and one day left for the
    // loop.
    unsigned long long s = r.sec + static_cast<unsigned long long>(seconds);
    r.sec = static_cast<unsigned>(s % 60);
    s = r.min + s / 60;
    r.min = static_cast<unsigned>(s % 60);
    s = r.hour + s / 60;
    r.hour = static_cast<unsigned>(s % 24);
    // Goes day by day, so each month's own length applies: two days after 2024-02-28, the 29th
    // passes and the 30th turns into 1 March.
    for (unsigned long long days = s / 24; days > 0; --days) {
        if (++r.mday <= days_in(r.mon, r.year)) continue;
        r.mday = 1;
        if (++r.mon <= 12) continue;
        r.mon = 1;
        if (++r.year > 2099) return {2099, 12, 31, 23, 59, 59};
    }
    return r;
}

}  // namespace sim
