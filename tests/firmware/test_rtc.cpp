// The real-time clock driver on the board model: the start-up date, BCD both ways, the
// re-read when the seconds come out 0, the write lock between calls, the tick interrupt.
#include "platform_fixture.h"
#include "rtc.h"
#include "s3c44b0x.h"
#include "system.h"

namespace {

using namespace board;

constexpr uint32_t RTCCON_ADDR = 0x01D70040, BCDSEC_ADDR = 0x01D70070, BCDMIN_ADDR = 0x01D70074;

struct Rtc : Platform {
    void SetUp() override { sys_init(); }
    uint32_t reg(uint32_t a) { return b.bus.read(a, 4); }
};

bool same(const rtc_time_t& a, const rtc_time_t& b) {
    return a.sec == b.sec && a.min == b.min && a.hour == b.hour && a.mday == b.mday && a.wday == b.wday &&
           a.mon == b.mon && a.year == b.year;
}

std::string show(const rtc_time_t& t) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%02u/%02u/%02u w%u %02u:%02u:%02u", t.year, t.mon, t.mday, t.wday, t.hour,
                  t.min, t.sec);
    return buf;
}

TEST_F(Rtc, InitStartsAtTheFixedDateAndCounts) {
    host.idle_until(ms_to_cycles(400));
    rtc_init();
    EXPECT_EQ(reg(RTCCON_ADDR) & 0x1, 0u);
    EXPECT_EQ(reg(0x01D7008C), 0u);                   // TICNT: tick off
    EXPECT_EQ(reg(0x01D70050), 0u);                   // RTCALM: alarm off
    rtc_time_t t;
    rtc_gettime(&t);
    EXPECT_EQ(show(t), "13/01/01 w2 00:00:00");
    host.idle_until(ms_to_cycles(3500));
    rtc_gettime(&t);
    EXPECT_EQ(show(t), "13/01/01 w2 00:00:03");
    EXPECT_EQ(reg(RTCCON_ADDR) & 0x1, 0u);
}

TEST_F(Rtc, PutThenGetOneSecondLaterAddsTheSecond) {
    rtc_time_t t = {58, 59, 23, 31, 5, 12, 99};
    rtc_puttime(&t);
    EXPECT_EQ(reg(RTCCON_ADDR) & 0x1, 0u);
    host.idle_for(s_to_cycles(1));
    rtc_time_t got;
    rtc_gettime(&got);
    rtc_time_t expect = t;
    expect.sec = 59;
    EXPECT_TRUE(same(got, expect)) << show(got);
    host.idle_for(s_to_cycles(1));
    rtc_gettime(&got);
    EXPECT_EQ(show(got), "00/01/01 w6 00:00:00");
}

TEST_F(Rtc, BcdBothWays) {
    const struct { uint8 v; uint32_t bcd; } cases[] = {{0, 0x00}, {7, 0x07}, {10, 0x10}, {45, 0x45}, {59, 0x59}, {99, 0x99}};
    for (const auto& c : cases) {
        rtc_time_t t = {static_cast<uint8>(c.v % 60), 0, 0, 1, 1, 1, c.v};
        rtc_puttime(&t);
        EXPECT_EQ(reg(0x01D70088), c.bcd) << "year " << unsigned(c.v);
    }
    rtc_time_t t = {59, 7, 13, 28, 3, 2, 24};
    rtc_puttime(&t);
    EXPECT_EQ(reg(BCDSEC_ADDR), 0x59u);
    EXPECT_EQ(reg(BCDMIN_ADDR), 0x07u);
    EXPECT_EQ(reg(0x01D70078), 0x13u);
    EXPECT_EQ(reg(0x01D7007C), 0x28u);                // BCDDAY: day of the month
    EXPECT_EQ(reg(0x01D70080), 0x03u);                // BCDDATE: day of the week
    EXPECT_EQ(reg(0x01D70084), 0x02u);
    // The other way: 0x45 in BCDMIN reads as 45.
    b.bus.write(RTCCON_ADDR, 1, 4);
    b.bus.write(BCDMIN_ADDR, 0x45, 4);
    b.bus.write(RTCCON_ADDR, 0, 4);
    rtc_time_t got;
    rtc_gettime(&got);
    EXPECT_EQ(got.min, 45u);
    EXPECT_EQ(got.hour, 13u);
}

TEST_F(Rtc, StrayWritesBetweenCallsCannotChangeTheTime) {
    rtc_init();
    BCDMIN = 0x30;
    BCDYEAR = 0x50;
    rtc_time_t got;
    rtc_gettime(&got);
    EXPECT_EQ(show(got), "13/01/01 w2 00:00:00");
}

TEST_F(Rtc, ReadWithSecondsZeroReadsAllSevenAgainAndOtherReadsOnce) {
    rtc_time_t t = {59, 59, 23, 31, 5, 12, 99};
    host.idle_until(ms_to_cycles(9500));
    rtc_puttime(&t);
    // The second turns between the minutes and the seconds of the first read: that set
    // says 23:59:00 of the old day; the second read gives the consistent new day.
    const cycles_t boundary = s_to_cycles(10);
    host.idle_until(boundary - 8 * native_host_t::BUS_ACCESS_CYCLES);
    uint64_t reads = b.rtc.time_reads();
    rtc_time_t got;
    rtc_gettime(&got);
    EXPECT_EQ(b.rtc.time_reads() - reads, 14u);
    EXPECT_EQ(show(got), "00/01/01 w6 00:00:00");

    host.idle_for(ms_to_cycles(1500));
    reads = b.rtc.time_reads();
    rtc_gettime(&got);
    EXPECT_EQ(b.rtc.time_reads() - reads, 7u);
    EXPECT_EQ(show(got), "00/01/01 w6 00:00:01");
}

TEST_F(Rtc, WrittenFieldsRoundTrip) {
    const rtc_time_t cases[] = {
        {0, 0, 0, 1, 1, 1, 0}, {59, 59, 23, 31, 7, 12, 99}, {30, 15, 10, 25, 3, 12, 24}, {5, 9, 9, 9, 2, 9, 9},
    };
    for (rtc_time_t c : cases) {
        rtc_puttime(&c);
        rtc_time_t got;
        rtc_gettime(&got);
        EXPECT_TRUE(same(got, c)) << show(c) << " read back as " << show(got);
        host.idle_until((now() / s_to_cycles(1) + 1) * s_to_cycles(1) + 1000);  // a clean second
    }
}

unsigned g_ticks;
void isr_tick(void) {
    ++g_ticks;
    I_ISPC = BIT_TICK;
}

TEST_F(Rtc, TickInterruptAndItsCountLimit) {
    g_ticks = 0;
    rtc_init();
    rtc_open(isr_tick, 31);                            // every 32/128 s
    EXPECT_EQ(reg(0x01D7008C), 0x9Fu);
    EXPECT_EQ(b.intc.mask() & (BIT_GLOBAL | BIT_TICK), 0u);
    host.idle_for(s_to_cycles(2) + 1);
    EXPECT_EQ(g_ticks, 8u);
    // A count beyond the 7-bit field gives the slowest tick, once a second.
    rtc_open(isr_tick, 200);
    EXPECT_EQ(reg(0x01D7008C), 0xFFu);
    g_ticks = 0;
    host.idle_for(s_to_cycles(3) + 1);
    EXPECT_EQ(g_ticks, 3u);
    rtc_close();
    EXPECT_EQ(reg(0x01D7008C), 0u);
    EXPECT_EQ(b.intc.mask() & (BIT_GLOBAL | BIT_TICK), BIT_GLOBAL | BIT_TICK);
    EXPECT_EQ(host.slot(board::VECTOR_SLOT_BASE + 0x70), isr_TICK_dummy);
    host.idle_for(s_to_cycles(2));
    EXPECT_EQ(g_ticks, 3u);
}

}  // namespace
