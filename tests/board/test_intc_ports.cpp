// The interrupt controller and the ports at register level: pending, masking, the global
// bit, priority, acknowledgement; EXTINT edges and levels stepped to the exact cycle.
#include <gtest/gtest.h>

#include "board.h"

namespace {

using namespace board;

constexpr uint32_t INTCON = 0x01E00000, INTPND = 0x01E00004, INTMOD = 0x01E00008, INTMSK = 0x01E0000C;
constexpr uint32_t I_ISPR = 0x01E00020, I_ISPC = 0x01E00024;
constexpr uint32_t PCONG = 0x01D20040, PDATG = 0x01D20044, EXTINT = 0x01D20050, EXTINTPND = 0x01D20054;

struct Core : ::testing::Test {
    board_t b;
    uint32_t rd(uint32_t a) { return b.bus.read(a, 4); }
    void wr(uint32_t a, uint32_t v) { b.bus.write(a, v, 4); }
    void vectored_irq() {
        wr(INTMOD, 0);
        wr(INTCON, 0x1);
    }
};

TEST_F(Core, PendingSourcesReachTheCoreOnlyUnmaskedAndUnderAClearGlobalBit) {
    vectored_irq();
    b.intc.request(INT_TIMER0);
    EXPECT_EQ(rd(INTPND), 1u << INT_TIMER0);
    EXPECT_FALSE(b.intc.irq_asserted());                        // reset mask: all masked
    wr(INTMSK, ~(1u << INT_TIMER0) & 0x07FFFFFF);               // source open, global still set
    EXPECT_FALSE(b.intc.irq_asserted());
    wr(INTMSK, ~((1u << INT_TIMER0) | INT_GLOBAL) & 0x07FFFFFF);
    EXPECT_TRUE(b.intc.irq_asserted());
    EXPECT_EQ(rd(I_ISPR), 1u << INT_TIMER0);
    wr(INTCON, 0x3);                                            // IRQ line disabled
    EXPECT_FALSE(b.intc.irq_asserted());
    wr(INTCON, 0x1);
    wr(INTMOD, 1u << INT_TIMER0);                               // routed to FIQ: not an IRQ
    EXPECT_FALSE(b.intc.irq_asserted());
    wr(INTMOD, 0);
    wr(I_ISPC, 1u << INT_TIMER0);                               // acknowledged
    EXPECT_EQ(rd(INTPND), 0u);
    EXPECT_FALSE(b.intc.irq_asserted());
    wr(INTMSK, ~((1u << INT_EINT0) | INT_GLOBAL) & 0x07FFFFFF);
    b.intc.set_level(INT_EINT0, true);                          // a level held
    EXPECT_TRUE(b.intc.irq_asserted());
    wr(I_ISPC, 1u << INT_EINT0);                                // pending again at once
    EXPECT_TRUE(b.intc.irq_asserted());
    b.intc.set_level(INT_EINT0, false);
    EXPECT_TRUE(b.intc.irq_asserted()) << "still pending until acknowledged";
    wr(I_ISPC, 1u << INT_EINT0);
    EXPECT_FALSE(b.intc.irq_asserted());
    b.intc.set_level(INT_EINT0, true);
    b.reset();
    EXPECT_FALSE(b.intc.irq_asserted());
}

TEST_F(Core, HigherPriorityPendingSourceIsVectoredFirst) {
    vectored_irq();
    wr(INTMSK, 0);
    struct { int a, b_, winner; } cases[] = {
        {INT_TIMER0, INT_ADC, INT_TIMER0},   {INT_EINT0, INT_TIMER0, INT_EINT0},
        {INT_EINT4567, INT_TIMER0, INT_EINT4567}, {INT_EINT1, INT_EINT4567, INT_EINT1},
        {INT_TICK, INT_BDMA0, INT_TICK},     {INT_BDMA0, INT_TIMER0, INT_BDMA0},
    };
    for (const auto& c : cases) {
        wr(I_ISPC, 0x03FFFFFF);
        b.intc.request(c.b_);
        b.intc.request(c.a);
        EXPECT_EQ(b.intc.vector_source(), c.winner) << int_source_name(c.a) << " vs " << int_source_name(c.b_);
        wr(I_ISPC, 1u << c.winner);                             // served: the other is next
        EXPECT_EQ(b.intc.vector_source(), c.winner == c.a ? c.b_ : c.a);
    }
    wr(INTMSK, INT_GLOBAL);
    EXPECT_EQ(b.intc.vector_source(), -1);
}

// The clear registers are write-only: a read is counted (and reported once), and answers
// the pending bits, so that a read-modify-write shows the requests it would lose.
TEST_F(Core, AReadOfTheWriteOnlyClearRegisterIsCountedAndShowsItsHarm) {
    b.intc.request(INT_TIMER0);
    b.intc.request(INT_UTXD1);
    EXPECT_EQ(b.intc.clear_register_reads(), 0u);
    wr(I_ISPC, rd(I_ISPC) | (1u << INT_TIMER0));
    EXPECT_EQ(b.intc.clear_register_reads(), 1u);
    EXPECT_EQ(rd(INTPND), 0u) << "the write-back cleared UTXD1's request too";
    rd(0x01E0003C);  // F_ISPC
    EXPECT_EQ(b.intc.clear_register_reads(), 2u);
    b.reset();
    EXPECT_EQ(b.intc.clear_register_reads(), 0u);
}

struct Extint : Core {
    void SetUp() override {
        vectored_irq();
        wr(PCONG, 0xF5FF);             // PG0-3, PG6, PG7 external interrupts
        wr(EXTINT, 0x22000220);        // EINT1, 2, 6, 7 falling edge; 0, 3, 4, 5 low level
        wr(INTMSK, 0);
    }
    // Drive PG<pin> to level at board time t, as the test bench does.
    void drive_at(cycles_t t, int pin, bool high) {
        b.clock.at(t, PRIO_TESTBENCH, [this, pin, high] { b.ports.set_input(PORT_G, pin, high); });
    }
};

TEST_F(Extint, FallingEdgeOfEint1RequestsOnceAtTheEdge) {
    drive_at(1000, 1, false);
    b.clock.advance_to(999);
    EXPECT_EQ(rd(INTPND), 0u);
    EXPECT_EQ(rd(PDATG) & 0x2, 0x2u);
    b.clock.advance_to(1000);
    EXPECT_EQ(rd(INTPND), 1u << INT_EINT1);
    EXPECT_EQ(rd(PDATG) & 0x2, 0u);
    wr(I_ISPC, 1u << INT_EINT1);
    EXPECT_EQ(rd(INTPND), 0u);                               // an edge does not come back
    drive_at(2000, 1, true);                                 // the rising edge requests nothing
    b.clock.advance_to(3000);
    EXPECT_EQ(rd(INTPND), 0u);
}

TEST_F(Extint, PushButtonEdgesPendInExtintpndAndTheSharedBit) {
    drive_at(500, 6, false);
    b.clock.advance_to(499);
    EXPECT_EQ(rd(EXTINTPND), 0u);
    b.clock.advance_to(500);
    EXPECT_EQ(rd(EXTINTPND), 0x4u);
    EXPECT_EQ(rd(INTPND), 1u << INT_EINT4567);
    b.ports.set_input(PORT_G, 7, false);
    EXPECT_EQ(rd(EXTINTPND), 0xCu);
    wr(EXTINTPND, 0x4);                                      // writing 1 clears that request only
    EXPECT_EQ(rd(EXTINTPND), 0x8u);
    wr(EXTINTPND, 0xF);
    wr(I_ISPC, 1u << INT_EINT4567);
    EXPECT_EQ(rd(EXTINTPND), 0u);
    EXPECT_EQ(rd(INTPND), 0u);
}

TEST_F(Extint, LowLevelRequestsForAsLongAsTheLineIsHeld) {
    drive_at(100, 0, false);
    b.clock.advance_to(99);
    EXPECT_EQ(rd(INTPND), 0u);
    b.clock.advance_to(100);
    EXPECT_EQ(rd(INTPND), 1u << INT_EINT0);
    wr(I_ISPC, 1u << INT_EINT0);
    EXPECT_EQ(rd(INTPND), 1u << INT_EINT0);                  // still held: back at once
    drive_at(200, 0, true);
    b.clock.advance_to(200);
    wr(I_ISPC, 1u << INT_EINT0);
    EXPECT_EQ(rd(INTPND), 0u);                               // released: the clear sticks
    // EINT4 at low level through EXTINTPND.
    wr(PCONG, 0xFFFF);
    b.ports.set_input(PORT_G, 4, false);
    EXPECT_EQ(rd(EXTINTPND) & 0x1, 0x1u);
    wr(EXTINTPND, 0x1);
    EXPECT_EQ(rd(EXTINTPND) & 0x1, 0x1u);
    b.ports.set_input(PORT_G, 4, true);
    wr(EXTINTPND, 0x1);
    EXPECT_EQ(rd(EXTINTPND) & 0x1, 0u);
}

TEST_F(Extint, APinThatIsNotAnExternalInterruptRequestsNothing) {
    wr(PCONG, 0x0);                                          // all inputs
    b.ports.set_input(PORT_G, 1, false);
    b.ports.set_input(PORT_G, 6, false);
    b.ports.set_input(PORT_G, 0, false);
    EXPECT_EQ(rd(INTPND), 0u);
    EXPECT_EQ(rd(EXTINTPND), 0u);
    EXPECT_EQ(rd(PDATG) & 0x43, 0u);                         // the pins still read low
}

TEST_F(Extint, EdgeTriggerFieldsSelectRisingAndBothEdges) {
    wr(EXTINT, 0x4u << 4 | 0x6u << 8);                       // EINT1 rising, EINT2 both edges
    b.ports.set_input(PORT_G, 1, false);
    b.ports.set_input(PORT_G, 2, false);
    EXPECT_EQ(rd(INTPND), 1u << INT_EINT2);
    wr(I_ISPC, 0x03FFFFFF);
    b.ports.set_input(PORT_G, 1, true);
    b.ports.set_input(PORT_G, 2, true);
    EXPECT_EQ(rd(INTPND), (1u << INT_EINT1) | (1u << INT_EINT2));
}

}  // namespace
