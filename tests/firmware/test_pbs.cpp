// The push-button driver on the board model: scan and status, the debounced waits, the
// timed press, the time-out, and the interrupt routing under BIT_GLOBAL.
#include "pbs.h"
#include "platform_fixture.h"
#include "s3c44b0x.h"
#include "system.h"
#include "timers.h"

namespace {

using namespace board;

// The model's button indexes, for press() and release() on the board; the driver's own codes
// PB_LEFT and PB_RIGHT are a separate set and go only to pb_ calls.
constexpr int LEFT = buttons_model_t::LEFT, RIGHT = buttons_model_t::RIGHT;

// Times in these tests are milliseconds after t0, which SetUp takes once the driver is ready. A
// test that measures a second stretch must set t0 again first, since hold() and elapsed_ms() both
// count from it.
struct Pbs : Platform {
    void SetUp() override {
        sys_init();
        pbs_init();
        t0 = now();
    }
    // Schedules a press and its release instead of making them now, so they happen while the
    // driver call under test is blocking. One millisecond is 64000 cycles at 64 MHz: hold(LEFT,
    // 100, 110) presses at t0 + 6400000 cycles. Holds may overlap.
    void hold(int which, double start_ms, double end_ms) {
        at(t0 + static_cast<cycles_t>(start_ms * 64000), [this, which] { b.buttons.press(which); });
        at(t0 + static_cast<cycles_t>(end_ms * 64000), [this, which] { b.buttons.release(which); });
    }
    double elapsed_ms() const { return ms_since(t0); }
    cycles_t t0 = 0;
};

TEST_F(Pbs, ScanAndStatus) {
    EXPECT_EQ(pb_scan(), PB_FAILURE);
    b.buttons.press(RIGHT);
    EXPECT_EQ(pb_scan(), PB_RIGHT);
    b.buttons.press(LEFT);
    EXPECT_EQ(pb_scan(), PB_LEFT);                     // the left one wins
    b.buttons.release(RIGHT);
    EXPECT_EQ(pb_status(PB_LEFT), PB_DOWN);
    EXPECT_EQ(pb_status(PB_RIGHT), PB_UP);
    b.buttons.release(LEFT);
    EXPECT_EQ(pb_status(PB_LEFT), PB_UP);
}

TEST_F(Pbs, GetcharAndItsDelays) {
    hold(RIGHT, 100, 250);
    EXPECT_EQ(pb_getchar(), PB_RIGHT);
    // Released at 250 ms, plus 100 ms of release debounce, makes 350.
    EXPECT_NEAR(elapsed_ms(), 350, 0.5);
    t0 = now();
    hold(LEFT, 100, 110);                              // gone before the debounce ends
    EXPECT_EQ(pb_getchar(), PB_FAILURE);
    // The press at 100 ms is scanned 30 ms later, when the button is already up, hence PB_FAILURE;
    // the 100 ms release debounce still runs, so 100 + 30 + 100 = 230.
    EXPECT_NEAR(elapsed_ms(), 230, 0.5);
}

TEST_F(Pbs, WaitKeydownForRightWaitsOutPressesThatScanAsLeft) {
    hold(LEFT, 50, 2000);
    hold(RIGHT, 100, 300);                             // scans as left: release + 100 ms
    hold(RIGHT, 1000, 1500);                           // still scans as left
    hold(RIGHT, 2500, 2800);                           // left up: this one is the right
    pb_wait_keydown(PB_RIGHT);
    // Both earlier right presses lie inside the left one's hold and never count. Only the press at
    // 2500 ms does, plus 30 ms of press debounce.
    EXPECT_NEAR(elapsed_ms(), 2530, 0.5);
    EXPECT_EQ(pb_status(PB_RIGHT), PB_DOWN);
}

TEST_F(Pbs, WaitKeydownReturnsWithTheButtonStillDown) {
    hold(LEFT, 100, 200);
    hold(RIGHT, 500, 900);
    pb_wait_keydown(PB_RIGHT);
    // The left press is waited out, then the right one at 500 ms is confirmed at 530, long before
    // its release at 900.
    EXPECT_NEAR(elapsed_ms(), 530, 0.5);
    EXPECT_EQ(pb_status(PB_RIGHT), PB_DOWN);
}

TEST_F(Pbs, WaitKeyupAndTheAnyWaits) {
    hold(LEFT, 100, 300);
    hold(RIGHT, 500, 700);
    pb_wait_keyup(PB_RIGHT);
    // The left release at 300 ms does not end the wait; the right one at 700 does, plus 100 ms of
    // debounce.
    EXPECT_NEAR(elapsed_ms(), 800, 0.5);
    t0 = now();
    hold(LEFT, 100, 400);
    pb_wait_any_keydown();
    EXPECT_NEAR(elapsed_ms(), 130, 0.5);
    pb_wait_any_keyup();                               // the same press
    EXPECT_NEAR(elapsed_ms(), 500, 0.5);
}

TEST_F(Pbs, GetchartimeMeasuresTheHeldTime) {
    hold(LEFT, 100, 600);
    uint16 ms = 0;
    EXPECT_EQ(pb_getchartime(&ms), PB_LEFT);
    // The held time is 600 - 100 ms: the 100 ms debounce after the release is left out of it,
    // though the call itself returns only at 700.
    EXPECT_NEAR(ms, 500, 1);
    EXPECT_NEAR(elapsed_ms(), 700, 0.5);
}

TEST_F(Pbs, TimeoutGetcharCases) {
    // A negative press time means no button is touched. In the held case the deadline passes at
    // 1000 ms and the 100 ms debounce still follows, hence 1100.
    const struct { const char* what; double press, release; uint16 timeout; uint8 expect; double returns_ms; } cases[] = {
        {"no press", -1, -1, 1000, PB_TIMEOUT, 1000},
        {"press and release in time", 200, 400, 1000, PB_RIGHT, 500},
        {"held past the deadline", 200, 3000, 1000, PB_TIMEOUT, 1100},
        {"longer than the timer holds: cut to 6553 ms", -1, -1, 60000, PB_TIMEOUT, 6553},
        {"0 ms: out at once", 0.5, 50, 0, PB_TIMEOUT, 0},
    };
    for (const auto& c : cases) {
        host.idle_for(ms_to_cycles(200));
        t0 = now();
        if (c.press >= 0) hold(RIGHT, c.press, c.release);
        EXPECT_EQ(pb_timeout_getchar(c.timeout), c.expect) << c.what;
        EXPECT_NEAR(elapsed_ms(), c.returns_ms, 0.5) << c.what;
        // Lets the scheduled presses and releases of this case play out, such as the release at
        // 3000 ms, so none spills into the next case.
        host.idle_for(ms_to_cycles(4000));
    }
}

unsigned g_pb_irqs;
uint32 g_pending_seen;
// Both buttons share the BIT_PB source, so EXTINTPND is what tells them apart. It has to be read
// before the write that clears it, and its bits are cleared by writing ones.
void isr_pb(void) {
    ++g_pb_irqs;
    g_pending_seen |= EXTINTPND;
    EXTINTPND = BIT_RIGHTPB | BIT_LEFTPB;
    I_ISPC = BIT_PB;
}

TEST_F(Pbs, InterruptIsRoutedOnlyOnceTheGlobalBitIsClear) {
    g_pb_irqs = 0;
    g_pending_seen = 0;
    pbs_open(isr_pb);
    // PB is source 21 in the controller, and its slot is 0x20 + 4 * 21 = 0x74.
    EXPECT_EQ(host.slot(board::VECTOR_SLOT_BASE + 0x74), isr_pb);
    EXPECT_EQ(b.intc.mask() & BIT_PB, 0u);
    EXPECT_EQ(b.intc.mask() & BIT_GLOBAL, BIT_GLOBAL);  // pbs_open leaves the global bit
    hold(LEFT, 100, 200);
    host.idle_for(ms_to_cycles(300));
    EXPECT_EQ(g_pb_irqs, 0u);                            // masked under BIT_GLOBAL
    EXPECT_TRUE(b.intc.pending() & BIT_PB);              // but requested
    // The tick's open clears the global bit: the request waiting is served at once.
    timer0_open_tick([] { I_ISPC = BIT_TIMER0; }, 100);
    EXPECT_EQ(g_pb_irqs, 1u);
    EXPECT_EQ(g_pending_seen, BIT_LEFTPB);
    g_pending_seen = 0;
    t0 = now();
    hold(RIGHT, 100, 200);
    host.idle_for(ms_to_cycles(300));
    // One more for a whole press and release: the release raises no interrupt of its own.
    EXPECT_EQ(g_pb_irqs, 2u);
    EXPECT_EQ(g_pending_seen, BIT_RIGHTPB);
    EXPECT_EQ(b.bus.read(0x01D20054, 4), 0u);            // acknowledged
    pbs_close();
    EXPECT_EQ(host.slot(board::VECTOR_SLOT_BASE + 0x74), isr_PB_dummy);
    t0 = now();
    hold(LEFT, 100, 200);
    host.idle_for(ms_to_cycles(300));
    // A request that still got through would now reach isr_PB_dummy, which halts the board, so an
    // unchanged count also means the source is masked.
    EXPECT_EQ(g_pb_irqs, 2u);
}

}  // namespace
