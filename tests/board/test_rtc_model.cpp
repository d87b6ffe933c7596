// The real-time clock at register level: BCD time counted from board time, every rollover
// stepped to one cycle before and after, the write enable, long skips, the tick interrupt.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "board.h"

namespace {

using namespace board;

constexpr uint32_t RTCCON = 0x01D70040, RTCALM = 0x01D70050, ALMSEC = 0x01D70054;
constexpr uint32_t BCDSEC = 0x01D70070, BCDMIN = 0x01D70074, BCDHOUR = 0x01D70078;
constexpr uint32_t BCDDAY = 0x01D7007C, BCDDATE = 0x01D70080, BCDMON = 0x01D70084;
constexpr uint32_t BCDYEAR = 0x01D70088, TICNT = 0x01D7008C;
constexpr uint32_t INTPND = 0x01E00004, I_ISPC = 0x01E00024, BIT_TICK = 1u << 20;

struct RtcModel : ::testing::Test {
    board_t b;
    uint32_t rd(uint32_t a) { return b.bus.read(a, 4); }
    void wr(uint32_t a, uint32_t v) { b.bus.write(a, v, 4); }

    // yy mm dd wd hh mm ss, in BCD as the registers hold them.
    void set(uint32_t yy, uint32_t mo, uint32_t dd, uint32_t wd, uint32_t hh, uint32_t mi, uint32_t ss) {
        wr(RTCCON, 1);
        wr(BCDYEAR, yy); wr(BCDMON, mo); wr(BCDDAY, dd); wr(BCDDATE, wd);
        wr(BCDHOUR, hh); wr(BCDMIN, mi); wr(BCDSEC, ss);
        wr(RTCCON, 0);
    }
    std::string regs() {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%02X/%02X/%02X w%X %02X:%02X:%02X", rd(BCDYEAR), rd(BCDMON),
                      rd(BCDDAY), rd(BCDDATE), rd(BCDHOUR), rd(BCDMIN), rd(BCDSEC));
        return buf;
    }
};

TEST_F(RtcModel, EveryRolloverHappensExactlyAtTheSecondBoundary) {
    struct { const char* what; uint32_t yy, mo, dd, wd, hh, mi, ss; const char* before; const char* after; } cases[] = {
        {"second", 0x13, 0x01, 0x01, 2, 0x00, 0x00, 0x58, "13/01/01 w2 00:00:59", "13/01/01 w2 00:01:00"},
        {"minute", 0x13, 0x01, 0x01, 2, 0x00, 0x59, 0x58, "13/01/01 w2 00:59:59", "13/01/01 w2 01:00:00"},
        {"hour", 0x13, 0x01, 0x01, 2, 0x23, 0x59, 0x58, "13/01/01 w2 23:59:59", "13/01/02 w3 00:00:00"},
        {"31-day month", 0x13, 0x01, 0x31, 4, 0x23, 0x59, 0x58, "13/01/31 w4 23:59:59", "13/02/01 w5 00:00:00"},
        {"30-day month", 0x13, 0x04, 0x30, 2, 0x23, 0x59, 0x58, "13/04/30 w2 23:59:59", "13/05/01 w3 00:00:00"},
        {"February", 0x13, 0x02, 0x28, 5, 0x23, 0x59, 0x58, "13/02/28 w5 23:59:59", "13/03/01 w6 00:00:00"},
        {"leap February", 0x12, 0x02, 0x28, 3, 0x23, 0x59, 0x58, "12/02/28 w3 23:59:59", "12/02/29 w4 00:00:00"},
        {"leap day", 0x12, 0x02, 0x29, 4, 0x23, 0x59, 0x58, "12/02/29 w4 23:59:59", "12/03/01 w5 00:00:00"},
        {"year 00 is leap", 0x00, 0x02, 0x28, 1, 0x23, 0x59, 0x58, "00/02/28 w1 23:59:59", "00/02/29 w2 00:00:00"},
        {"weekday 7", 0x13, 0x01, 0x05, 7, 0x23, 0x59, 0x58, "13/01/05 w7 23:59:59", "13/01/06 w1 00:00:00"},
        {"year", 0x13, 0x12, 0x31, 3, 0x23, 0x59, 0x58, "13/12/31 w3 23:59:59", "14/01/01 w4 00:00:00"},
        {"century", 0x99, 0x12, 0x31, 5, 0x23, 0x59, 0x58, "99/12/31 w5 23:59:59", "00/01/01 w6 00:00:00"},
        {"out of range second", 0x13, 0x01, 0x01, 2, 0x10, 0x20, 0x75, "13/01/01 w2 10:21:00", "13/01/01 w2 10:21:01"},
    };
    for (const auto& c : cases) {
        b.reset();
        b.clock.advance_to(s_to_cycles(7) + 12345);  // somewhere inside a second
        set(c.yy, c.mo, c.dd, c.wd, c.hh, c.mi, c.ss);
        b.clock.advance_to(s_to_cycles(9) - 1);
        EXPECT_EQ(regs(), c.before) << c.what;
        b.clock.advance_to(s_to_cycles(9));
        EXPECT_EQ(regs(), c.after) << c.what;
    }
}

TEST_F(RtcModel, TimeRegistersAreLockedWhileRtcconBit0IsClear) {
    set(0x13, 0x01, 0x01, 2, 0x00, 0x00, 0x00);
    wr(BCDMIN, 0x30);
    wr(BCDYEAR, 0x55);
    EXPECT_EQ(rd(BCDMIN), 0x00u);
    EXPECT_EQ(rd(BCDYEAR), 0x13u);
    wr(RTCCON, 1);
    wr(BCDMIN, 0x30);
    EXPECT_EQ(rd(BCDMIN), 0x30u);
    // Writes keep only the register's width (seconds: 7 bits).
    wr(BCDSEC, 0xFF);
    EXPECT_EQ(rd(BCDSEC), 0x7Fu);
}

TEST_F(RtcModel, LongSkipsAgreeWithTheCalendar) {
    // 2013-01-01 00:00:00, a Tuesday (weekday 2); 1000 days, 5 h, 6 min, 7 s later it is
    // 2015-09-28 05:06:07, a Monday (weekday 1).
    set(0x13, 0x01, 0x01, 2, 0x00, 0x00, 0x00);
    b.clock.advance_to(s_to_cycles(1000ull * 86400 + 5 * 3600 + 6 * 60 + 7));
    EXPECT_EQ(regs(), "15/09/28 w1 05:06:07");
    // The same reached in small steps.
    board_t c;
    c.bus.write(RTCCON, 1, 4);
    for (uint32_t a : {BCDYEAR, BCDMON, BCDDAY, BCDDATE, BCDHOUR, BCDMIN, BCDSEC})
        c.bus.write(a, b.bus.read(a, 4), 4);
    for (int i = 0; i < 100; ++i) {
        c.clock.advance_to(c.clock.now() + s_to_cycles(3601));
        (void)c.rtc.time();
    }
    b.clock.advance_to(b.clock.now() + s_to_cycles(100 * 3601));
    EXPECT_EQ(c.rtc.text(), b.rtc.text());
    EXPECT_EQ(b.rtc.text(), "15/10/02 09:07:47");
}

TEST_F(RtcModel, TickInterruptEveryNPlusOneOver128Seconds) {
    struct { uint32_t n; cycles_t period; } cases[] = {{0, 500000}, {127, s_to_cycles(1)}, {63, s_to_cycles(1) / 2}};
    for (const auto& c : cases) {
        b.reset();
        b.clock.advance_to(777);
        wr(TICNT, c.n);
        wr(TICNT, c.n | 0x80);
        const cycles_t t0 = b.clock.now();
        for (int k = 1; k <= 2; ++k) {
            b.clock.advance_to(t0 + k * c.period - 1);
            EXPECT_FALSE(rd(INTPND) & BIT_TICK) << "n " << c.n << " tick " << k;
            b.clock.advance_to(t0 + k * c.period);
            EXPECT_TRUE(rd(INTPND) & BIT_TICK) << "n " << c.n << " tick " << k;
            wr(I_ISPC, BIT_TICK);
        }
        wr(TICNT, 0);
        b.clock.advance_to(b.clock.now() + 10 * c.period);
        EXPECT_FALSE(rd(INTPND) & BIT_TICK);
        EXPECT_EQ(b.rtc.ticks(), 2u);
    }
}

TEST_F(RtcModel, AlarmRegistersAreStored) {
    wr(RTCALM, 0x41);
    wr(ALMSEC, 0x30);
    EXPECT_EQ(rd(RTCALM), 0x41u);
    EXPECT_EQ(rd(ALMSEC), 0x30u);
    b.clock.advance_to(s_to_cycles(40));
    EXPECT_FALSE(rd(INTPND) & 0x2);  // the alarm interrupt is not modelled
}

// The bench sets the registers whatever RTCCON says, and the clock counts on from there at
// the next whole second of board time.
TEST_F(RtcModel, BenchSettingTakesEffectAtOnceAndCountsOn) {
    b.clock.advance_to(s_to_cycles(3) + 12345);
    ASSERT_EQ(rd(RTCCON) & 1, 0u);
    b.rtc.set_time({55, 59, 23, 31, 2, 12, 24});
    EXPECT_EQ(regs(), "24/12/31 w2 23:59:55");
    b.clock.advance_to(s_to_cycles(4) - 1);
    EXPECT_EQ(regs(), "24/12/31 w2 23:59:55");
    b.clock.advance_to(s_to_cycles(8));  // five counts: 56, 57, 58, 59, 00
    EXPECT_EQ(regs(), "25/01/01 w3 00:00:00");
    EXPECT_EQ(b.rtc.time_sets(), 0u) << "the bench's setting is not the firmware's";
}

// The firmware has set the time when it locks the registers again after writing them: the
// listener hears that write, at its board time, and reads alone do not count.
TEST_F(RtcModel, TimeSetsAreCountedWhenTheWrittenRegistersAreLocked) {
    std::vector<std::pair<cycles_t, std::string>> heard;
    b.rtc.on_time_set([&] { heard.emplace_back(b.clock.now(), regs()); });

    wr(RTCCON, 1);  // a read of the time, as rtc_gettime does it
    (void)rd(BCDSEC);
    wr(RTCCON, 0);
    wr(BCDMIN, 0x30);  // locked: ignored, and no setting
    wr(RTCCON, 0);
    EXPECT_EQ(b.rtc.time_sets(), 0u);

    b.clock.advance_to(ms_to_cycles(1500));
    wr(RTCCON, 1);
    wr(BCDYEAR, 0x13);
    wr(BCDSEC, 0x00);
    EXPECT_EQ(b.rtc.time_sets(), 0u) << "not yet locked";
    wr(RTCCON, 0);
    EXPECT_EQ(b.rtc.time_sets(), 1u);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].first, ms_to_cycles(1500));
    EXPECT_EQ(heard[0].second.substr(0, 2), "13");

    set(0x24, 0x12, 0x31, 2, 0x23, 0x59, 0x55);
    EXPECT_EQ(b.rtc.time_sets(), 2u);
    EXPECT_EQ(heard.size(), 2u);
}

}  // namespace
