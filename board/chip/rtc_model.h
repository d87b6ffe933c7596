#pragma once
// The real-time clock: BCD time registers counting in board time, alarm registers (stored),
// round reset (stored) and the tick interrupt.
//
// The seconds count at every whole second of board time; the registers are brought up to
// date from elapsed time when they are read or written, never ticked one by one. Rollovers
// as the chip counts: seconds and minutes at 60, hours at 24, the day of the month after
// the month's last day (February has 29 days when the two-digit year is a multiple of 4,
// year 00 included), months after 12, years after 99; the day of the week runs 1 to 7.
// A field holding a value beyond its range rolls over on its next count, as if it held
// the last value of the range.
//
// RTCCON bit 0 enables writes to the time registers; while it is clear they are ignored
// (reads always give the time). TICNT bit 7 enables the tick interrupt (INT_TICK), one
// every (n + 1)/128 s for n in bits 6..0, counted from the write that enables it or
// changes n. The alarm is stored but raises no interrupt.
// Not modelled: the alarm interrupt, the round reset (RTCRST), the test modes of RTCCON.
//
// Test bench: set_time() sets the registers as a bench tool sets the battery-backed clock,
// whatever RTCCON says. The firmware has set the time when it has written a time register
// with RTCCON bit 0 set and then cleared the bit again: on_time_set() listeners hear each
// such write as it is locked (the start-up's write of its fixed date is the first).
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/device.h"
#include "core/memory_map.h"

#include "core/signals.h"

namespace board {

class rtc_model_t : public device_t {
public:
    static constexpr uint32_t BASE = RTC_BASE;
    static constexpr uint32_t SIZE = 0x50;
    enum : uint32_t {
        RTCCON = 0x40, RTCALM = 0x50, ALMSEC = 0x54, ALMMIN = 0x58, ALMHOUR = 0x5C,
        ALMDAY = 0x60, ALMMON = 0x64, ALMYEAR = 0x68, RTCRST = 0x6C, BCDSEC = 0x70,
        BCDMIN = 0x74, BCDHOUR = 0x78, BCDDAY = 0x7C, BCDDATE = 0x80, BCDMON = 0x84,
        BCDYEAR = 0x88, TICNT = 0x8C,
    };
    // BCDDAY holds the day of the month and BCDDATE the day of the week.
    static constexpr cycles_t TICK_UNIT = MCLK_HZ / 128;  // cycles per 1/128 s

    // tick: the line of the tick interrupt.
    rtc_model_t(board_clock_t& clock, irq_line_t tick);
    const char* name() const override { return "rtc"; }
    uint32_t read(uint32_t addr, unsigned size) override;
    void write(uint32_t addr, uint32_t value, unsigned size) override;
    void reset() override;
    // The time registers as they stand at the current board time, left as they are.
    uint32_t peek(uint32_t addr, unsigned size) const override;

    // Test-bench face: the time now, in plain numbers.
    struct fields_t { unsigned sec, min, hour, mday, wday, mon, year; };
    fields_t time() const;
    // Writes the seven time registers at once (each field in its register's range, year
    // in two digits); the seconds go on counting at the next whole second of board time.
    void set_time(const fields_t& f);
    // Times the firmware has set the time so far, and a listener called each time, as the
    // firmware clears RTCCON bit 0 after writing time registers.
    uint64_t time_sets() const { return time_sets_; }
    void on_time_set(std::function<void()> fn) { time_set_listeners_.push_back(std::move(fn)); }
    // "yy/mm/dd hh:mm:ss", for reports.
    std::string text() const;
    uint64_t ticks() const { return ticks_; }
    // Reads of the seven time registers so far.
    uint64_t time_reads() const { return time_reads_; }

private:
    enum field_t { SEC, MIN, HOUR, MDAY, WDAY, MON, YEAR, FIELDS };
    static unsigned value(uint32_t bcd) { return (bcd & 0xF) + 10 * ((bcd >> 4) & 0xF); }
    static uint32_t to_bcd(unsigned v) { return ((v / 10) << 4) | (v % 10); }
    static unsigned days_in(unsigned mon, unsigned year);
    static int field_of(uint32_t off);

    // The counting, on a set of time registers: the model's own (sync) or a copy (peek).
    static void advance(uint32_t* bcd, uint64_t seconds);
    static void step_second(uint32_t* bcd);
    static void step_day(uint32_t* bcd);
    void sync() const;
    // The register's value, shared by read and peek; false for an offset with no register.
    bool value_at(uint32_t off, uint32_t& v) const;
    void write_ticnt(uint32_t value);
    void tick();

    board_clock_t& clock_;
    irq_line_t tick_irq_;
    mutable uint32_t bcd_[FIELDS];
    mutable uint64_t synced_second_ = 0;
    uint32_t rtccon_ = 0, rtcalm_ = 0, rtcrst_ = 0, ticnt_ = 0;
    uint32_t alm_[6] = {};
    event_id_t tick_event_ = 0;
    uint64_t ticks_ = 0;
    uint64_t time_reads_ = 0;
    bool time_written_ = false;  // a time register written since RTCCON bit 0 was set
    uint64_t time_sets_ = 0;
    std::vector<std::function<void()>> time_set_listeners_;
};

}  // namespace board
