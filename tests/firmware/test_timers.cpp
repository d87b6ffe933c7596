// Timers and delays on the board model: the calibrated software delay against board time,
// timer 0's settings and period for the tps table, the stopwatch and its saturation, the
// time-outs, the timer-3 delays and the points the interface leaves open.
#include <cstdio>
#include <vector>

#include "platform_fixture.h"
#include "s3c44b0x.h"
#include "system.h"
#include "timers.h"

namespace {

using namespace board;

// Board times at which timer 0 interrupted. It is global because the handler is a plain function
// without access to the fixture, so it outlives each test and the constructor of Timers empties
// it.
std::vector<cycles_t> g_irq_times;

void isr_record(void) {
    g_irq_times.push_back(board_now());
    I_ISPC = BIT_TIMER0;
}

struct Timers : Platform {
    Timers() { g_irq_times.clear(); }
    // timers_init() calibrates the software delay against the clock that sys_init() sets, so the
    // order matters. It takes about 250 ms of board time, which is why tests read now()
    // afterwards.
    void SetUp() override {
        sys_init();
        timers_init();
    }
    uint32_t reg(uint32_t a) { return b.bus.read(a, 4); }
};

TEST_F(Timers, SoftwareDelayLastsTheAskedTimeWithinOnePercent) {
    for (uint16 n : {1, 2, 10, 30, 100, 1000, 5000}) {
        const cycles_t t0 = now();
        sw_delay_ms(n);
        const double ms = ms_since(t0);
        // The margin scales with the request: for 1 ms it is 10 us, or 640 cycles, and the cost of
        // the call itself has to fit in it.
        EXPECT_NEAR(ms, n, n * 0.01) << "sw_delay_ms(" << n << ")";
        std::printf("sw_delay_ms(%u): %.4f ms (%+.3f %%)\n", n, ms, (ms - n) / n * 100);
    }
    for (uint16 n : {1, 3}) {
        const cycles_t t0 = now();
        sw_delay_s(n);
        const double s = ms_since(t0) / 1000;
        EXPECT_NEAR(s, n, n * 0.01) << "sw_delay_s(" << n << ")";
        std::printf("sw_delay_s(%u): %.5f s (%+.3f %%)\n", n, s, (s - n) / n * 100);
    }
}

TEST_F(Timers, ZeroDelaysReturnAtOnce) {
    cycles_t t0 = now();
    sw_delay_ms(0);
    sw_delay_s(0);
    timer3_delay_ms(0);
    timer3_delay_s(0);
    // The bound covers all four calls together: 100 cycles is about 1.6 us, far below one 100 us
    // timer count.
    EXPECT_LT(now() - t0, 100u);
}

TEST_F(Timers, Timer3DelaysCountOnTheTimer) {
    cycles_t t0 = now();
    timer3_delay_ms(5);
    EXPECT_NEAR(ms_since(t0), 5.0, 0.01);
    t0 = now();
    timer3_delay_s(2);
    EXPECT_NEAR(ms_since(t0), 2000.0, 0.1);
    EXPECT_EQ(reg(0x01D50038), 0u);                    // left stopped at 0
}

TEST_F(Timers, TickSettingsAndPeriodFollowTheTable) {
    // The rates sit on both sides of each change of prescaler. The count is 64 MHz / ((prescaler +
    // 1) * divider) / tps, truncated: for 11 it is 64000000 / (80 * 2) / 11 = 36363. The slowest
    // rate of each band gives the largest count, which must fit in 16 bits.
    const struct { uint16 tps; uint32_t prescaler, mux, count, divider; } cases[] = {
        {1, 0xC7, 2, 40000, 8},      {10, 0xC7, 2, 4000, 8},   {11, 0x4F, 0, 36363, 2},
        {100, 0x4F, 0, 4000, 2},     {101, 0x07, 0, 39603, 2}, {1000, 0x07, 0, 4000, 2},
        {1001, 0x00, 0, 31968, 2},   {65535, 0x00, 0, 488, 2},
    };
    for (const auto& c : cases) {
        g_irq_times.clear();
        timer0_open_tick(isr_record, c.tps);
        EXPECT_EQ(reg(0x01D50000) & 0xFF, c.prescaler) << "tps " << c.tps;
        EXPECT_EQ(reg(0x01D50004) & 0xF, c.mux) << "tps " << c.tps;
        EXPECT_EQ(reg(0x01D5000C), c.count) << "tps " << c.tps;
        // Started with auto-reload, and the manual update bit cleared again.
        EXPECT_EQ(reg(0x01D50008) & 0xF, 0x9u) << "tps " << c.tps;
        EXPECT_EQ(host.slot(board::VECTOR_SLOT_BASE + 0x54), isr_record);
        EXPECT_EQ(b.intc.mask() & (BIT_GLOBAL | BIT_TIMER0), 0u);
        SET_IRQFLAG(0);
        const cycles_t period = cycles_t{c.count} * (c.prescaler + 1) * c.divider;
        host.idle_for(3 * period + 1);
        ASSERT_GE(g_irq_times.size(), 3u) << "tps " << c.tps;
        // The gap between two later interrupts leaves out the time spent opening the timer, so it
        // can be compared exactly.
        EXPECT_EQ(g_irq_times[2] - g_irq_times[1], period) << "tps " << c.tps;
        // Truncating the count costs most at 65535, where 488.28 becomes 488, about 0.06 % and
        // well inside the 1 %.
        EXPECT_NEAR(cycles_to_seconds(period), 1.0 / c.tps, 0.01 / c.tps) << "tps " << c.tps;
        timer0_close();
    }
}

TEST_F(Timers, TickOfZeroPerSecondLeavesTimer0Closed) {
    timer0_open_tick(isr_record, 100);
    // Opened over a running tick, so the zero rate has something to stop; at 100 per second the
    // idle second below would record about 100 interrupts.
    timer0_open_tick(isr_record, 0);
    SET_IRQFLAG(0);
    host.idle_for(s_to_cycles(1));
    EXPECT_TRUE(g_irq_times.empty());
    EXPECT_FALSE(b.timers.running(0));
    EXPECT_EQ(b.intc.mask() & BIT_TIMER0, BIT_TIMER0);
    EXPECT_EQ(host.slot(board::VECTOR_SLOT_BASE + 0x54), isr_TIMER0_dummy);
}

TEST_F(Timers, OpenMsGivesOneShotOrIntervalAndKeepsItsCountIn16Bits) {
    SET_IRQFLAG(0);
    cycles_t t0 = now();
    timer0_open_ms(isr_record, 5, TIMER_ONE_SHOT);
    host.idle_for(ms_to_cycles(50));
    // A repeating timer would have interrupted about ten times in these 50 ms.
    ASSERT_EQ(g_irq_times.size(), 1u);
    EXPECT_NEAR(cycles_to_seconds(g_irq_times[0] - t0), 0.005, 1e-6);

    g_irq_times.clear();
    timer0_open_ms(isr_record, 5, TIMER_INTERVAL);
    host.idle_for(ms_to_cycles(21));
    // At 5, 10, 15 and 20 ms; the extra millisecond of idling keeps the fourth clear of the edge.
    ASSERT_EQ(g_irq_times.size(), 4u);
    EXPECT_EQ(g_irq_times[3] - g_irq_times[2], ms_to_cycles(5));
    timer0_close();

    // 0 ms would interrupt on every 100 us count; more than 6553 ms would wrap the count.
    const struct { uint16 ms; uint32_t count; } limits[] = {{0, 10}, {6553, 65530}, {7000, 65530}, {65535, 65530}};
    // There are 10 counts to the millisecond: 6553 ms gives 65530, while 6554 would need 65540,
    // beyond 65535. Zero is treated as 1 ms.
    for (const auto& l : limits) {
        timer0_open_ms(isr_record, l.ms, TIMER_INTERVAL);
        EXPECT_EQ(reg(0x01D5000C), l.count) << l.ms;
        timer0_close();
    }
}

TEST_F(Timers, CloseStopsMasksAndRestoresTheDefaultHandler) {
    timer0_open_tick(isr_record, 100);
    SET_IRQFLAG(0);
    host.idle_for(ms_to_cycles(25));
    // Ticks at 10 and 20 ms; the one due at 30 must not arrive after the close.
    EXPECT_EQ(g_irq_times.size(), 2u);
    timer0_close();
    host.idle_for(ms_to_cycles(100));
    EXPECT_EQ(g_irq_times.size(), 2u);
    EXPECT_EQ(reg(0x01D50008) & 0xF, 0u);
    EXPECT_EQ(b.intc.mask() & BIT_TIMER0, BIT_TIMER0);
    EXPECT_EQ(host.slot(board::VECTOR_SLOT_BASE + 0x54), isr_TIMER0_dummy);
}

TEST_F(Timers, StopwatchCountsHundredsOfMicrosecondsAndSaturates) {
    // 0xFFFF is both the last exact count and the saturated value, so it reads as 6.5535 s or
    // more.
    const struct { cycles_t held; uint16 expect; } cases[] = {
        {ms_to_cycles(250), 2500},
        {us_to_cycles(65534 * 100), 65534},
        {us_to_cycles(65535 * 100), 0xFFFF},
        {s_to_cycles(10), 0xFFFF},
    };
    for (const auto& c : cases) {
        timer3_start();
        host.idle_for(c.held);
        EXPECT_EQ(timer3_stop(), c.expect) << cycles_to_seconds(c.held) << " s";
    }
}

TEST_F(Timers, TimeoutRunsOutAfterNTimesHundredMicrosecondsAndSurvivesTheStop) {
    timer3_start_timeout(50);
    const cycles_t armed = now();
    EXPECT_EQ(timer3_timeout(), 0u);
    // Measured from the armed time, not from the check in between. 64 cycles is 1 us, so the
    // time-out is pinned to the last microsecond of its 5 ms.
    host.idle_until(armed + us_to_cycles(5000) - 64);
    EXPECT_EQ(timer3_timeout(), 0u);
    host.idle_until(armed + us_to_cycles(5000));
    EXPECT_EQ(timer3_timeout(), 1u);

    timer3_start_timeout(100);                          // stopped before it ran out
    host.idle_for(ms_to_cycles(5));
    timer3_stop();
    host.idle_for(ms_to_cycles(20));
    // 25 ms have passed against the 10 asked, but the stop at 5 ms froze the count: a stopped
    // time-out keeps the answer it had, in either direction.
    EXPECT_EQ(timer3_timeout(), 0u);

    timer3_start_timeout(10);                           // stopped after it ran out
    host.idle_for(ms_to_cycles(2));
    timer3_stop();
    EXPECT_EQ(timer3_timeout(), 1u);
}

TEST_F(Timers, TimeoutOfZeroHasRunOutAtOnce) {
    const cycles_t t0 = now();
    timer3_start_timeout(0);
    EXPECT_EQ(timer3_timeout(), 1u);
    // 200 cycles is about 3 us, so not even one 100 us count is waited for.
    EXPECT_LT(now() - t0, 200u);
}

TEST_F(Timers, InitStopsARunningTickAndRecalibrates) {
    timer0_open_tick(isr_record, 100);
    SET_IRQFLAG(0);
    host.idle_for(ms_to_cycles(15));
    EXPECT_EQ(g_irq_times.size(), 1u);
    const cycles_t t0 = now();
    timers_init();
    EXPECT_NEAR(ms_since(t0), 250, 1);                  // the calibration: 10^6 passes
    EXPECT_FALSE(b.timers.running(0));
    // Taken after timers_init() returns, so the check covers only ticks that come once it is done.
    const size_t before = g_irq_times.size();
    host.idle_for(ms_to_cycles(100));
    EXPECT_EQ(g_irq_times.size(), before);
    const cycles_t t1 = now();
    sw_delay_ms(100);
    // The new calibration has to be usable at once: 10^6 passes in 250 ms make 0.25 us each, so
    // 100 ms is about 400000 passes.
    EXPECT_NEAR(ms_since(t1), 100, 1);
}

}  // namespace
