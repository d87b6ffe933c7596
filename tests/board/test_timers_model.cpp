// The PWM timers at register level, in board time: counts derived from elapsed time,
// prescaler and divider, manual update, one-shot end, auto-reload and timer 0's interrupt.
#include <gtest/gtest.h>

#include "board.h"

namespace {

using namespace board;

constexpr uint32_t TCFG0 = 0x01D50000, TCFG1 = 0x01D50004, TCON = 0x01D50008;
constexpr uint32_t TCNTB0 = 0x01D5000C, TCNTO0 = 0x01D50014;
constexpr uint32_t TCNTB3 = 0x01D50030, TCNTO3 = 0x01D50038;
constexpr uint32_t INTPND = 0x01E00004, I_ISPC = 0x01E00024;
constexpr uint32_t BIT_TIMER0 = 1u << 13, BIT_TIMER3 = 1u << 10;

struct TimersModel : ::testing::Test {
    board_t b;
    uint32_t rd(uint32_t a) { return b.bus.read(a, 4); }
    void wr(uint32_t a, uint32_t v) { b.bus.write(a, v, 4); }
    void at(cycles_t t) { b.clock.advance_to(t); }

    // Timer 3 one-shot from count n at prescaler p, divider selector m; returns start time.
    cycles_t start3(uint32_t p, uint32_t m, uint32_t n) {
        wr(TCFG0, (rd(TCFG0) & ~0xFF00u) | (p << 8));
        wr(TCFG1, (rd(TCFG1) & ~0xF000u) | (m << 12));
        wr(TCNTB3, n);
        wr(TCON, (rd(TCON) & ~0xF0000u) | 0x20000);
        wr(TCON, (rd(TCON) & ~0xF0000u) | 0x10000);
        return b.clock.now();
    }
};

TEST_F(TimersModel, TimerClockIsMclkOverPrescalerPlusOneOverDivider) {
    struct { uint32_t prescaler, mux; cycles_t cycles_per_count; } cases[] = {
        {0x00, 0, 2}, {0x00, 1, 4}, {0x07, 0, 16}, {0x3F, 4, 2048}, {0x4F, 0, 160},
        {0xC7, 2, 1600}, {0xC7, 4, 6400}, {0xFF, 4, 8192},
    };
    for (const auto& c : cases) {
        wr(TCFG0, c.prescaler << 8);
        wr(TCFG1, c.mux << 12);
        EXPECT_EQ(b.timers.period(3), c.cycles_per_count) << "prescaler " << c.prescaler << " mux " << c.mux;
        EXPECT_EQ(b.timers.period(2), (c.prescaler + 1) * 2u);  // timer 2: same prescaler, own divider
    }
    // Timers 0 and 1 keep their own prescaler; the external clock (mux 5) does not count.
    EXPECT_EQ(b.timers.period(0), 2u);
    wr(TCFG1, 5u << 12);
    EXPECT_EQ(b.timers.period(3), 0u);
}

TEST_F(TimersModel, OneShotCountsDownOncePerPeriodAndRestsAtZero) {
    const cycles_t t0 = start3(0xC7, 4, 100);  // 6400 cycles per count
    EXPECT_EQ(rd(TCNTO3), 100u);
    at(t0 + 6400 - 1);
    EXPECT_EQ(rd(TCNTO3), 100u);
    at(t0 + 6400);
    EXPECT_EQ(rd(TCNTO3), 99u);
    at(t0 + 100 * 6400 - 1);
    EXPECT_EQ(rd(TCNTO3), 1u);
    EXPECT_FALSE(rd(INTPND) & BIT_TIMER3);
    at(t0 + 100 * 6400);
    EXPECT_EQ(rd(TCNTO3), 0u);
    EXPECT_TRUE(rd(INTPND) & BIT_TIMER3);
    EXPECT_FALSE(b.timers.running(3));
    wr(I_ISPC, BIT_TIMER3);
    at(t0 + 1000 * 6400);
    EXPECT_EQ(rd(TCNTO3), 0u);                  // stays at 0, no reload
    EXPECT_FALSE(rd(INTPND) & BIT_TIMER3);      // and no second interrupt
    // Rewriting TCON with the start bit still set does not restart an ended one-shot.
    wr(TCON, rd(TCON));
    at(t0 + 1001 * 6400);
    EXPECT_EQ(rd(TCNTO3), 0u);
}

TEST_F(TimersModel, ManualUpdateLoadsAndHoldsStopFreezesStartResumes) {
    wr(TCFG0, 0xC7u << 8);
    wr(TCFG1, 4u << 12);
    wr(TCNTB3, 500);
    EXPECT_EQ(rd(TCNTO3), 0u);                  // the buffer is not the counter
    wr(TCON, 0x20000);                          // manual update
    at(b.clock.now() + 100 * 6400);
    EXPECT_EQ(rd(TCNTO3), 500u);                // held while the update bit is set
    wr(TCON, 0x10000);
    const cycles_t t0 = b.clock.now();
    at(t0 + 10 * 6400);
    EXPECT_EQ(rd(TCNTO3), 490u);
    wr(TCON, 0);                                // stop: frozen
    at(t0 + 50 * 6400);
    EXPECT_EQ(rd(TCNTO3), 490u);
    wr(TCON, 0x10000);                          // start again without update: resumes
    const cycles_t t1 = b.clock.now();
    at(t1 + 6400);
    EXPECT_EQ(rd(TCNTO3), 489u);
}

TEST_F(TimersModel, AutoReloadInterruptsEveryCountPeriodsAtTheExactCycle) {
    // The 100 Hz tick: prescaler 0x4F, 1/2, count 4000: 160 x 4000 = 640000 cycles (10 ms).
    wr(TCFG0, 0x4F);
    wr(TCFG1, 0x0);
    wr(TCNTB0, 4000);
    wr(TCON, 0xA);
    wr(TCON, 0x9);
    const cycles_t t0 = b.clock.now();
    for (int n = 1; n <= 3; ++n) {
        const cycles_t due = t0 + n * ms_to_cycles(10);
        at(due - 1);
        EXPECT_FALSE(rd(INTPND) & BIT_TIMER0) << "interrupt " << n << " early";
        EXPECT_EQ(rd(TCNTO0), 1u);
        at(due);
        EXPECT_TRUE(rd(INTPND) & BIT_TIMER0) << "interrupt " << n << " missing";
        EXPECT_EQ(rd(TCNTO0), 4000u);           // reloaded in the same period
        wr(I_ISPC, BIT_TIMER0);
    }
    // A new buffer value is taken at the next reload.
    wr(TCNTB0, 1000);
    const cycles_t t3 = t0 + 3 * ms_to_cycles(10);
    at(t3 + ms_to_cycles(10));
    wr(I_ISPC, BIT_TIMER0);
    at(t3 + ms_to_cycles(10) + 160 * 1000 - 1);
    EXPECT_FALSE(rd(INTPND) & BIT_TIMER0);
    at(t3 + ms_to_cycles(10) + 160 * 1000);
    EXPECT_TRUE(rd(INTPND) & BIT_TIMER0);
}

TEST_F(TimersModel, ReprogrammingTimer3LeavesTimer0sPhaseAlone) {
    wr(TCFG0, 0x4F);
    wr(TCNTB0, 4000);
    wr(TCON, 0xA);
    wr(TCON, 0x9);
    const cycles_t t0 = b.clock.now();
    at(t0 + 12345);
    start3(0xC7, 4, 0xFFFF);                    // stopwatch, as timer3_start does
    at(t0 + 333333);
    start3(0x00, 0, 32000);                     // a millisecond delay
    at(t0 + ms_to_cycles(10) - 1);
    EXPECT_FALSE(rd(INTPND) & BIT_TIMER0);
    at(t0 + ms_to_cycles(10));
    EXPECT_TRUE(rd(INTPND) & BIT_TIMER0);
    EXPECT_EQ(rd(TCON) & 0xF, 0x9u);
}

TEST_F(TimersModel, ChangingARunningTimersClockKeepsItsCountAndGoesOnAtTheNewRate) {
    const cycles_t t0 = start3(0xC7, 4, 1000);  // 6400 cycles per count
    at(t0 + 10 * 6400 + 100);
    EXPECT_EQ(rd(TCNTO3), 990u);
    wr(TCFG1, 2u << 12);                        // 1/8: 1600 cycles per count from the last count
    EXPECT_EQ(rd(TCNTO3), 990u);
    at(t0 + 10 * 6400 + 1600 - 1);
    EXPECT_EQ(rd(TCNTO3), 990u);
    at(t0 + 10 * 6400 + 1600);
    EXPECT_EQ(rd(TCNTO3), 989u);
}

TEST_F(TimersModel, ZeroCountsEndAtOnceAndReloadOfZeroCannotStormInOnePeriod) {
    // One-shot from 0: ends at once.
    start3(0xC7, 4, 0);
    b.clock.run_due();
    EXPECT_EQ(rd(TCNTO3), 0u);
    EXPECT_FALSE(b.timers.running(3));
    // Auto-reload from 0: one interrupt per timer period at most.
    wr(TCFG0, 0x4F);
    wr(TCNTB0, 0);
    wr(TCON, 0xA);
    wr(TCON, 0x9);
    const cycles_t t0 = b.clock.now();
    b.clock.run_due();
    EXPECT_TRUE(rd(INTPND) & BIT_TIMER0);
    wr(I_ISPC, BIT_TIMER0);
    at(t0 + 160 - 1);
    EXPECT_FALSE(rd(INTPND) & BIT_TIMER0);
    at(t0 + 160);
    EXPECT_TRUE(rd(INTPND) & BIT_TIMER0);
}

TEST_F(TimersModel, TimersInitSequenceStopsEverything) {
    start3(0xC7, 4, 0xFFFF);
    wr(TCNTB0, 4000);
    wr(TCON, rd(TCON) | 0xA);
    wr(TCON, (rd(TCON) & ~0xFu) | 0x9);
    // The firmware's start-up: zero buffers, manual update of all six, then TCON 0.
    for (uint32_t a = 0x01D5000C; a <= 0x01D50048; a += 4) wr(a, 0);
    wr(TCON, 0);
    wr(TCON, rd(TCON) | 0x2222202);
    wr(TCON, 0);
    for (int n = 0; n < timers_model_t::TIMERS; ++n) {
        EXPECT_FALSE(b.timers.running(n)) << n;
        EXPECT_EQ(b.timers.count(n), 0u) << n;
    }
    at(s_to_cycles(1));
    EXPECT_FALSE(rd(INTPND) & (BIT_TIMER0 | BIT_TIMER3));
}

}  // namespace
