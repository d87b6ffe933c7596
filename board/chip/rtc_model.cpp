#include "chip/rtc_model.h"

#include <cstdio>

namespace board {

namespace {
// Width of each time register, in the order of rtc_model_t::field_t.
constexpr uint32_t FIELD_MASK[] = {0x7F, 0x7F, 0x3F, 0x3F, 0x07, 0x1F, 0xFF};
}  // namespace

rtc_model_t::rtc_model_t(board_clock_t& clock, irq_line_t tick) : clock_(clock), tick_irq_(tick) { reset(); }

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

void rtc_model_t::step_day() const {
    const unsigned wday = value(bcd_[WDAY]);
    bcd_[WDAY] = wday >= 7 ? 1 : wday + 1;
    const unsigned mday = value(bcd_[MDAY]);
    if (mday < days_in(value(bcd_[MON]), value(bcd_[YEAR]))) {
        bcd_[MDAY] = to_bcd(mday + 1);
        return;
    }
    bcd_[MDAY] = 0x01;
    const unsigned mon = value(bcd_[MON]);
    if (mon < 12) {
        bcd_[MON] = to_bcd(mon + 1);
        return;
    }
    bcd_[MON] = 0x01;
    const unsigned year = value(bcd_[YEAR]);
    bcd_[YEAR] = year >= 99 ? 0 : to_bcd(year + 1);
}

void rtc_model_t::step_second() const {
    const unsigned sec = value(bcd_[SEC]);
    if (sec < 59) { bcd_[SEC] = to_bcd(sec + 1); return; }
    bcd_[SEC] = 0;
    const unsigned min = value(bcd_[MIN]);
    if (min < 59) { bcd_[MIN] = to_bcd(min + 1); return; }
    bcd_[MIN] = 0;
    const unsigned hour = value(bcd_[HOUR]);
    if (hour < 23) { bcd_[HOUR] = to_bcd(hour + 1); return; }
    bcd_[HOUR] = 0;
    step_day();
}

void rtc_model_t::advance(uint64_t n) const {
    // Second by second until the time of day is in range, then whole days at once.
    while (n > 0 && (value(bcd_[SEC]) > 59 || value(bcd_[MIN]) > 59 || value(bcd_[HOUR]) > 23)) {
        step_second();
        --n;
    }
    if (n == 0) return;
    const uint64_t of_day = value(bcd_[HOUR]) * 3600u + value(bcd_[MIN]) * 60u + value(bcd_[SEC]);
    const uint64_t total = of_day + n;
    const uint64_t rest = total % 86400;
    bcd_[HOUR] = to_bcd(static_cast<unsigned>(rest / 3600));
    bcd_[MIN] = to_bcd(static_cast<unsigned>(rest / 60 % 60));
    bcd_[SEC] = to_bcd(static_cast<unsigned>(rest % 60));
    for (uint64_t d = total / 86400; d > 0; --d) step_day();
}

void rtc_model_t::sync() const {
    const uint64_t s = clock_.now() / MCLK_HZ;
    if (s > synced_second_) advance(s - synced_second_);
    synced_second_ = s;
}

rtc_model_t::fields_t rtc_model_t::time() const {
    sync();
    return {value(bcd_[SEC]), value(bcd_[MIN]), value(bcd_[HOUR]), value(bcd_[MDAY]),
            value(bcd_[WDAY]), value(bcd_[MON]), value(bcd_[YEAR])};
}

void rtc_model_t::set_time(const fields_t& f) {
    sync();
    const unsigned v[FIELDS] = {f.sec, f.min, f.hour, f.mday, f.wday, f.mon, f.year};
    for (int i = 0; i < FIELDS; ++i) bcd_[i] = to_bcd(v[i] % 100) & FIELD_MASK[i];
}

std::string rtc_model_t::text() const {
    const fields_t f = time();
    char buf[40];
    std::snprintf(buf, sizeof buf, "%02u/%02u/%02u %02u:%02u:%02u", f.year % 100, f.mon % 100,
                  f.mday % 100, f.hour % 100, f.min % 100, f.sec % 100);
    return buf;
}

void rtc_model_t::tick() {
    ++ticks_;
    tick_irq_.request();
    tick_event_ = clock_.after(((ticnt_ & 0x7F) + 1) * TICK_UNIT, PRIO_DEVICE, [this] { tick(); }, "RTC tick");
}

void rtc_model_t::write_ticnt(uint32_t value) {
    value &= 0xFF;
    if (value == ticnt_) return;
    ticnt_ = value;
    clock_.cancel(tick_event_);
    tick_event_ = 0;
    if (ticnt_ & 0x80)
        tick_event_ = clock_.after(((ticnt_ & 0x7F) + 1) * TICK_UNIT, PRIO_DEVICE, [this] { tick(); }, "RTC tick");
}

uint32_t rtc_model_t::read(uint32_t addr, unsigned) {
    const uint32_t off = addr - BASE + RTCCON;
    const int f = field_of(off);
    if (f >= 0) {
        sync();
        ++time_reads_;
        return bcd_[f];
    }
    switch (off) {
    case RTCCON: return rtccon_;
    case RTCALM: return rtcalm_;
    case RTCRST: return rtcrst_;
    case TICNT: return ticnt_;
    default: break;
    }
    if (off >= ALMSEC && off <= ALMYEAR) return alm_[(off - ALMSEC) / 4];
    unmodelled_read(addr);
    return 0;
}

void rtc_model_t::write(uint32_t addr, uint32_t value, unsigned) {
    const uint32_t off = addr - BASE + RTCCON;
    const int f = field_of(off);
    if (f >= 0) {
        if (!(rtccon_ & 0x1)) return;  // the time registers are locked
        sync();
        bcd_[f] = value & FIELD_MASK[f];
        time_written_ = true;
        return;
    }
    switch (off) {
    case RTCCON:
        rtccon_ = value & 0xF;
        if (rtccon_ & 0xE) unmodelled_write(addr, value, "the clock's test modes");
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
