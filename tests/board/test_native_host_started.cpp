// The native host in started mode: the firmware's main runs on its own thread and gives
// control back at the board time the controller asks for, deterministically.
#include <gtest/gtest.h>

#include "hosts/native/native_host.h"
#include "s3c44b0x.h"

namespace {

using namespace board;

volatile uint32 g_passes = 0;

// A main that counts passes of a busy loop for ever.
int counting_main(void) {
    for (;;) {
        DELAY_PASS();
        g_passes = g_passes + 1;
    }
}

// A main that idles until the timer would wake it, which nothing arms.
int sleeping_main(void) {
    CLKCON |= 0x4;
    return 0;
}

int halting_main(void) {
    HALT();
}

int returning_main(void) { return 0; }

TEST(NativeHostStarted, RunUntilStopsAtTheAskedBoardTimeAndResumes) {
    board_t b;
    native_host_t host(b);
    host.start(counting_main);
    host.run_until(ms_to_cycles(1));
    EXPECT_EQ(b.clock.now(), ms_to_cycles(1));
    const uint32 first = g_passes;
    // One pass costs DELAY_PASS_CYCLES: the count is exact, not approximate. The pass
    // that reaches the stop time gives control back before its increment.
    const uint32 per_ms = ms_to_cycles(1) / native_host_t::DELAY_PASS_CYCLES;
    EXPECT_EQ(first, per_ms - 1);
    host.run_until(ms_to_cycles(2));
    EXPECT_EQ(g_passes, first + per_ms);
    EXPECT_EQ(host.state(), native_host_t::RUNNING);
}

// A started firmware's delay passes are only counted while nothing can happen; an event
// still runs at its own board time, inside the pass that reaches it, with the passes before
// it done and no more.
class DelayPassesMeetAnEvent : public ::testing::TestWithParam<cycles_t> {};

TEST_P(DelayPassesMeetAnEvent, AtItsOwnTime) {
    const cycles_t when = GetParam();
    board_t b;
    native_host_t host(b);
    g_passes = 0;
    uint32 passes_then = 0;
    cycles_t ran_at = 0;
    b.clock.at(when, PRIO_TESTBENCH, [&] {
        passes_then = g_passes;
        ran_at = b.clock.now();
    });
    host.start(counting_main);
    host.run_until(when + ms_to_cycles(1));
    EXPECT_EQ(ran_at, when);
    EXPECT_EQ(passes_then, (when - 1) / native_host_t::DELAY_PASS_CYCLES);
    // And the run goes on from there pass by pass, to the stop.
    EXPECT_EQ(g_passes, (when + ms_to_cycles(1) - 1) / native_host_t::DELAY_PASS_CYCLES);
}

INSTANTIATE_TEST_SUITE_P(EventTimes, DelayPassesMeetAnEvent,
                         ::testing::Values(cycles_t{1}, cycles_t{17}, cycles_t{1000}, ms_to_cycles(3) + 5));

TEST(NativeHostStarted, IdleWithNothingToWakeItStillHandsBackControl) {
    board_t b;
    native_host_t host(b);
    host.start(sleeping_main);
    host.run_until(s_to_cycles(5));
    EXPECT_EQ(b.clock.now(), s_to_cycles(5));
    EXPECT_EQ(host.state(), native_host_t::RUNNING);
}

TEST(NativeHostStarted, HaltIsReportedAndBoardTimeGoesOn) {
    board_t b;
    native_host_t host(b);
    host.start(halting_main);
    host.run_until(ms_to_cycles(10));
    EXPECT_EQ(host.state(), native_host_t::HALTED);
    EXPECT_NE(host.halt_report().find("halted"), std::string::npos);
    host.run_until(ms_to_cycles(20));
    EXPECT_EQ(b.clock.now(), ms_to_cycles(20));
    ASSERT_FALSE(b.events.all().empty());
    EXPECT_EQ(b.events.all().back().kind, "halt");
}

TEST(NativeHostStarted, MainThatReturnsIsSeen) {
    board_t b;
    native_host_t host(b);
    host.start(returning_main);
    host.run_until(ms_to_cycles(1));
    EXPECT_EQ(host.state(), native_host_t::RETURNED);
}

TEST(NativeHostDirect, InterruptIsTakenBetweenAccessesThroughItsSlot) {
    board_t b;
    native_host_t host(b);
    static int calls;
    calls = 0;
    pISR_TIMER0 = [] {
        ++calls;
        I_ISPC = BIT_TIMER0;
    };
    INTCON = 0x1;       // vectored, IRQ enabled
    INTMSK = ~(BIT_GLOBAL | BIT_TIMER0);
    cpsr_write_control(0x13);  // supervisor, I and F clear
    b.clock.after(1000, PRIO_DEVICE, [&] { b.intc.request(INT_TIMER0); });
    host.idle_for(2000);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(b.intc.pending() & BIT_TIMER0, 0u);
    EXPECT_EQ(host.cpsr() & 0xFF, 0x13u);  // CPSR restored after the handler
}

TEST(NativeHostDirect, DeadlineEndsACallThatWouldWaitForEver) {
    board_t b;
    native_host_t host(b);
    host.set_deadline(ms_to_cycles(5));
    EXPECT_THROW(
        {
            for (;;) DELAY_PASS();
        },
        deadline_reached_t);
    EXPECT_GE(b.clock.now(), ms_to_cycles(5));
}

}  // namespace
