/*
 * Keeps a BCD calendar that costs no clock event per second. Each access through sync() compares
 * the whole seconds of board time with synced_second_ and lets advance() add the difference, which
 * carries through step_second() and step_day(). peek() does the same on a copy, so looking changes
 * nothing. The periodic tick is separate: write_ticnt() arms a clock event and tick() re-arms it.
 * Writes to the time registers need RTCCON bit 0, and clearing that bit afterwards reports one
 * time set to the listeners.
 */
#include "chip/rtc_model.h"

#include <cstdio>

namespace board {

namespace {
// Width of each time register, in the order of rtc_model_t::field_t.
constexpr uint32_t FIELD_MASK[] = {0x7F, 0x7F, 0x3F, 0x3F, 0x07, 0x1F, 0xFF};
}  // namespace

rtc_model_t::rtc_model_t(board_clock_t& clock, irq_line_t tick) : clock_(clock), tick_irq_(tick) { reset(); }

// Also run by the constructor, where tick_event_ is still 0 and nothing is cancelled. Listeners
// stay registered across a reset.
void rtc_model_t::reset() {
    if (tick_event_) clock_.cancel(tick_event_);
    tick_event_ = 0;
    // Contents after power-up (the battery-backed clock is undefined on a fresh board;
    // the model starts at 00/01/01, 00:00:00, weekday 7).
    bcd_[SEC] = 0; bcd_[MIN] = 0; bcd_[HOUR] = 0;
    bcd_[MDAY] = 0x01; bcd_[WDAY] = 0x07; bcd_[MON] = 0x01; bcd_[YEAR] = 0x00;
    synced_second_ = 0;
    rtccon_ = rtcalm_ = rtcrst_ = ticnt_ = 0;
    for (uint32_t& a : alm_) a = 0;
    ticks_ = 0;
    time_reads_ = 0;
    time_written_ = false;
    time_sets_ = 0;
}

unsigned rtc_model_t::days_in(unsigned mon, unsigned year) {
    switch (mon) {
    case 2: return year % 4 == 0 ? 29 : 28;
    case 4: case 6: case 9: case 11: return 30;
    default: return 31;  // the 31-day months, and a month register out of range
    }
}

// Maps a register offset to its index in bcd_; -1 sends the caller on to the control and alarm
// registers.
int rtc_model_t::field_of(uint32_t off) {
    switch (off) {
    case BCDSEC: return SEC;
    case BCDMIN: return MIN;
    case BCDHOUR: return HOUR;
    case BCDDAY: return MDAY;
    case BCDDATE: return WDAY;
    case BCDMON: return MON;
    case BCDYEAR: return YEAR;
    default: return -1;
    }
}

// The weekday moves on by itself, whatever the date does. For 28 February of year 24, days_in()
// gives 29, so the day becomes 29; the next step sets day 1 and month 3.
void rtc_model_t::step_day(uint32_t* bcd) {
    const unsigned wday = value(bcd[WDAY]);
    bcd[WDAY] = wday >= 7 ? 1 : wday + 1;
    const unsigned mday = value(bcd[MDAY]);
    if (mday < days_in(value(bcd[MON]), value(bcd[YEAR]))) {
        bcd[MDAY] = to_bcd(mday + 1);
        return;
    }
    bcd[MDAY] = 0x01;
    const unsigned mon = value(bcd[MON]);
    if (mon < 12) {
        bcd[MON] = to_bcd(mon + 1);
        return;
    }
    bcd[MON] = 0x01;
    const unsigned year = value(bcd[YEAR]);
    bcd[YEAR] = year >= 99 ? 0 : to_bcd(year + 1);
}

void rtc_model_t::step_second(uint32_t* bcd) {
    const unsigned sec = value(bcd[SEC]);
    if (sec < 59) { bcd[SEC] = to_bcd(sec + 1); return; }
    bcd[SEC] = 0;
    const unsigned min = value(bcd[MIN]);
    if (min < 59) { bcd[MIN] = to_bcd(min + 1); return; }
    bcd[MIN] = 0;
    const unsigned hour = value(bcd[HOUR]);
    if (hour < 23) { bcd[HOUR] = to_bcd(hour + 1); return; }
    bcd[HOUR] = 0;
    step_day(bcd);
}

// With 23:59:50 and n = 20, of_day is 86390 and total 86410: rest is 10, giving 00:00:10, and one
// step_day() runs.
void rtc_model_t::advance(uint32_t* bcd, uint64_t n) {
    // Second by second until the time of day is in range, then whole days at once.
    while (n > 0 && (value(bcd[SEC]) > 59 || value(bcd[MIN]) > 59 || value(bcd[HOUR]) > 23)) {
        step_second(bcd);
        --n;
    }
    // The loop may use up n while a field is still out of range, for instance minutes at 75; the
    // arithmetic below would then normalise that field too early.
    if (n == 0) return;
    const uint64_t of_day = value(bcd[HOUR]) * 3600u + value(bcd[MIN]) * 60u + value(bcd[SEC]);
    const uint64_t total = of_day + n;
    const uint64_t rest = total % 86400;
    bcd[HOUR] = to_bcd(static_cast<unsigned>(rest / 3600));
    bcd[MIN] = to_bcd(static_cast<unsigned>(rest / 60 % 60));
    bcd[SEC] = to_bcd(static_cast<unsigned>(rest % 60));
    for (uint64_t d = total / 86400; d > 0; --d) step_day(bcd);
}

// Const because reading the time must bring the mutable registers up to date first.
void rtc_model_t::sync() const {
    const uint64_t s = clock_.now() / MCLK_HZ;
    if (s > synced_second_) advance(bcd_, s - synced_second_);
    synced_second_ = s;
}

rtc_model_t::fields_t rtc_model_t::time() const {
    sync();
    return {value(bcd_[SEC]), value(bcd_[MIN]), value(bcd_[HOUR]), value(bcd_[MDAY]),
            value(bcd_[WDAY]), value(bcd_[MON]), value(bcd_[YEAR])};
}

void rtc_model_t::set_time(const fields_t& f) {
    // Moves synced_second_ to now; otherwise the seconds already elapsed would be added to the new
    // time at the next sync.
    sync();
    const unsigned v[FIELDS] = {f.sec, f.min, f.hour, f.mday, f.wday, f.mon, f.year};
    for (int i = 0; i < FIELDS; ++i) bcd_[i] = to_bcd(v[i] % 100) & FIELD_MASK[i];
}

std::string rtc_model_t::text() const {
    const fields_t f = time();
    char buf[40];
    // A nibble above 9 lets value() exceed 99 (0xFF gives 165), so % 100 keeps each column at two
    // digits.
    std::snprintf(buf, sizeof buf, "%02u/%02u/%02u %02u:%02u:%02u", f.year % 100, f.mon % 100,
                  f.mday % 100, f.hour % 100, f.min % 100, f.sec % 100);
    return buf;
}

void rtc_model_t::tick() {
    ++ticks_;
    tick_irq_.request();
    // The event fires once, so each tick books the next. With n = 127 the wait is 128 units, one
    // second.
    tick_event_ = clock_.after(((ticnt_ & 0x7F) + 1) * TICK_UNIT, PRIO_DEVICE, [this] { tick(); }, "RTC tick");
}

void rtc_model_t::write_ticnt(uint32_t value) {
    value &= 0xFF;
    // Rewriting the same value keeps the running period; a restart here would delay the next tick.
    if (value == ticnt_) return;
    ticnt_ = value;
    clock_.cancel(tick_event_);
    tick_event_ = 0;
    if (ticnt_ & 0x80)
        tick_event_ = clock_.after(((ticnt_ & 0x7F) + 1) * TICK_UNIT, PRIO_DEVICE, [this] { tick(); }, "RTC tick");
}

bool rtc_model_t::value_at(uint32_t off, uint32_t& v) const {
    v = 0;
    switch (off) {
    case RTCCON: v = rtccon_; return true;
    case RTCALM: v = rtcalm_; return true;
    case RTCRST: v = rtcrst_; return true;
    case TICNT: v = ticnt_; return true;
    default: break;
    }
    // The six alarm registers lie 4 bytes apart: ALMHOUR gives (0x5C - 0x54) / 4 = 2.
    if (off >= ALMSEC && off <= ALMYEAR) {
        v = alm_[(off - ALMSEC) / 4];
        return true;
    }
    return false;
}

uint32_t rtc_model_t::peek(uint32_t addr, unsigned) const {
    // Offsets in the enum start at RTCCON = 0x40, which sits at BASE, so BASE + 0x30 becomes 0x70,
    // BCDSEC.
    const uint32_t off = addr - BASE + RTCCON;
    const int f = field_of(off);
    if (f >= 0) {
        // The seconds since the registers were last brought up to date, counted on a copy.
        uint32_t bcd[FIELDS];
        for (int i = 0; i < FIELDS; ++i) bcd[i] = bcd_[i];
        const uint64_t s = clock_.now() / MCLK_HZ;
        if (s > synced_second_) advance(bcd, s - synced_second_);
        return bcd[f];
    }
    uint32_t v;
    value_at(off, v);
    return v;
}

uint32_t rtc_model_t::read(uint32_t addr, unsigned) {
    const uint32_t off = addr - BASE + RTCCON;
    const int f = field_of(off);
    if (f >= 0) {
        sync();
        ++time_reads_;
        return bcd_[f];
    }
    uint32_t v;
    if (!value_at(off, v)) unmodelled_read(addr);
    return v;
}

void rtc_model_t::write(uint32_t addr, uint32_t value, unsigned) {
    const uint32_t off = addr - BASE + RTCCON;
    const int f = field_of(off);
    if (f >= 0) {
        if (!(rtccon_ & 0x1)) return;  // the time registers are locked
        // Carries due before this write must reach the other fields first, and the written field
        // must not receive seconds that have already passed.
        sync();
        bcd_[f] = value & FIELD_MASK[f];
        time_written_ = true;
        return;
    }
    switch (off) {
    case RTCCON:
        rtccon_ = value & 0xF;
        if (rtccon_ & 0xE) unmodelled_write(addr, value, "the clock's test modes");
        // Several registers written under one unlock count as a single set, and locking without a
        // write counts as none.
        if (!(rtccon_ & 0x1) && time_written_) {
            time_written_ = false;
            ++time_sets_;
            for (const auto& fn : time_set_listeners_) fn();
        }
        return;
    case RTCALM:
        rtcalm_ = value & 0x7F;
        if (rtcalm_ & 0x40) unmodelled_write(addr, value, "the alarm");
        return;
    case RTCRST:
        rtcrst_ = value & 0xF;
        if (rtcrst_ & 0x8) unmodelled_write(addr, value, "the round reset");
        return;
    case TICNT: write_ticnt(value); return;
    default: break;
    }
    if (off >= ALMSEC && off <= ALMYEAR) alm_[(off - ALMSEC) / 4] = value & 0xFF;
    else unmodelled_write(addr, value);
}

}  // namespace board
