// The native host in direct mode: interrupts taken between bus accesses when the core's
// I bit is clear, through the vector slots, in priority order; idle until an interrupt;
// deadlines; halts; and the skip of polling loops, which must never move time for reads
// that are not a loop.
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "hosts/native/native_host.h"
#include "s3c44b0x.h"
#include "system.h"

namespace {

using namespace board;

std::vector<int> g_order;
uint32 g_cpsr_in_handler = 0;

void isr_timer0(void) {
    g_order.push_back(INT_TIMER0);
    g_cpsr_in_handler = cpsr_read();
    I_ISPC = BIT_TIMER0;
}
void isr_eint0(void) {
    g_order.push_back(INT_EINT0);
    I_ISPC = BIT_EINT0;
}
void isr_halting(void) { HALT(); }

struct Host : ::testing::Test {
    board_t b;
    native_host_t host{b};
    Host() { g_order.clear(); }
    void open_vectored() {
        INTMOD = 0;
        INTCON = 0x1;
        pISR_TIMER0 = isr_timer0;
        pISR_EINT0_slot() = isr_eint0;
        INTMSK = 0;
    }
    isr_t& pISR_EINT0_slot() { return host.slot(board::VECTOR_SLOT_BASE + 0x20 + 4 * INT_EINT0); }
};

TEST_F(Host, InterruptWaitsForTheIBitAndIsTakenBetweenAccesses) {
    open_vectored();
    b.intc.request(INT_TIMER0);
    (void)(uint32)INTPND;                           // I set (as the monitor enters main)
    EXPECT_TRUE(g_order.empty());
    SET_IRQFLAG(0);
    EXPECT_TRUE(g_order.empty());                   // CPSR is not a bus access
    (void)(uint32)INTPND;
    ASSERT_EQ(g_order, std::vector<int>{INT_TIMER0});
    EXPECT_EQ(g_cpsr_in_handler & 0x9F, 0x92u);     // IRQ mode, IRQs disabled
    EXPECT_EQ(host.cpsr() & 0x9F, 0x13u);           // back as it was: SVC, I clear
    EXPECT_EQ(host.interrupts_taken(), 1u);
}

TEST_F(Host, PendingSourcesAreServedHighestPriorityFirst) {
    open_vectored();
    SET_IRQFLAG(0);
    INTMSK = INT_GLOBAL;
    b.intc.request(INT_TIMER0);
    b.intc.request(INT_EINT0);
    INTMSK = 0;
    EXPECT_EQ(g_order, (std::vector<int>{INT_EINT0, INT_TIMER0}));
}

TEST_F(Host, IdleEndsAtTheInterruptThatWakesIt) {
    open_vectored();
    SET_IRQFLAG(0);
    b.clock.at(ms_to_cycles(3), PRIO_DEVICE, [&] { b.intc.request(INT_TIMER0); });
    CLKCON = CLKCON | 0x4;
    EXPECT_EQ(g_order, std::vector<int>{INT_TIMER0});
    EXPECT_GE(b.clock.now(), ms_to_cycles(3));
    EXPECT_LE(b.clock.now(), ms_to_cycles(3) + 2 * native_host_t::BUS_ACCESS_CYCLES);
    EXPECT_FALSE(b.power.idle());
    // With nothing left that could wake it, idling is an error, not a hang.
    EXPECT_THROW(CLKCON = CLKCON | 0x4, std::logic_error);
}

TEST_F(Host, DeadlineStopsACallThatWouldWaitForEver) {
    host.set_deadline(ms_to_cycles(2));
    EXPECT_THROW({ for (;;) (void)(uint32)PDATG; }, deadline_reached_t);
    EXPECT_EQ(b.clock.now(), ms_to_cycles(2));
}

TEST_F(Host, FatalHandlerHaltsWithAReportNamingItsSource) {
    open_vectored();
    pISR_TIMER0 = isr_halting;
    SET_IRQFLAG(0);
    b.intc.request(INT_TIMER0);
    try {
        (void)(uint32)INTPND;
        FAIL() << "no halt";
    } catch (const firmware_halted_t& e) {
        EXPECT_NE(std::string(e.what()).find("TIMER0"), std::string::npos) << e.what();
    }
    EXPECT_EQ(host.state(), native_host_t::HALTED);
    ASSERT_FALSE(b.events.all().empty());
    EXPECT_EQ(b.events.all().back().kind, "halt");
}

TEST_F(Host, PollingLoopSkipsToTheEventThatEndsIt) {
    PCONG = 0xF5FF;
    b.clock.at(s_to_cycles(2), PRIO_TESTBENCH, [&] { b.ports.set_input(PORT_G, 1, false); });
    (void)(uint32)BCDSEC;                           // a read before the loop, no hint
    (void)(uint32)INTPND;
    unsigned reads = 0;
    while (PDATG & 0x2) ++reads;
    EXPECT_LT(reads, 10u);
    EXPECT_GE(b.clock.now(), s_to_cycles(2));
    EXPECT_LE(b.clock.now(), s_to_cycles(2) + native_host_t::BUS_ACCESS_CYCLES);
}

TEST_F(Host, ReadsThatAreNotALoopDoNotMoveTime) {
    PCONG = 0xF5FF;
    b.clock.at(s_to_cycles(2), PRIO_TESTBENCH, [&] { b.ports.set_input(PORT_G, 6, false); });
    const cycles_t t0 = b.clock.now();
    (void)(PDATG & 0x40);                           // two status checks in a row...
    (void)(PDATG & 0x80);
    EXPECT_EQ(b.clock.now(), t0 + 2 * native_host_t::BUS_ACCESS_CYCLES);
    PCONG = 0xF5FF;                                 // ...or with a write between
    (void)(uint32)PDATG;
    PDATB = 0xFFFFFFFF;
    (void)(uint32)PDATG;
    PDATB = 0xFFFFFFFF;
    (void)(uint32)PDATG;
    EXPECT_EQ(b.clock.now(), t0 + 8 * native_host_t::BUS_ACCESS_CYCLES);
}

TEST_F(Host, LoopOverARegisterThatChangesWithTimeIsNotSkipped) {
    // PDATG could skip to the event at 5 s, but the RTC's seconds change at 1 s without
    // an event: the loop must see that change when it happens.
    PCONG = 0xF5FF;
    b.clock.at(s_to_cycles(5), PRIO_TESTBENCH, [&] { b.ports.set_input(PORT_G, 1, false); });
    host.idle_until(s_to_cycles(1) - 20000);
    const uint32 sec = BCDSEC;
    while ((PDATG & 0x2) && BCDSEC == sec) {
    }
    EXPECT_GE(b.clock.now(), s_to_cycles(1));
    EXPECT_LE(b.clock.now(), s_to_cycles(1) + 3 * native_host_t::BUS_ACCESS_CYCLES);
}

}  // namespace
