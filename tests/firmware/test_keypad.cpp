// The keypad driver on the board model: the scan with several keys down, the status of a
// key, the debounced waits, the timed press, the time-outs and the key-down interrupt.
#include <vector>

#include "keypad.h"
#include "platform_fixture.h"
#include "s3c44b0x.h"
#include "system.h"
#include "timers.h"

namespace {

using namespace board;

// Fixture for the driver tests. The system and the keypad are initialised first and t0 is taken
// last, so times given to hold() and read from elapsed_ms() exclude the set-up.
struct Keypad : Platform {
    void SetUp() override {
        sys_init();
        keypad_init();
        t0 = now();
    }
    // Key k down from start_ms to end_ms after t0.
    void hold(int key, double start_ms, double end_ms) {
        // Only schedules the events: 64000 cycles make one millisecond, so 100 ms is t0 +
        // 6,400,000. They run after hold() has returned, hence the key captured by copy.
        at(t0 + static_cast<cycles_t>(start_ms * 64000), [this, key] { b.keypad.press(key); });
        at(t0 + static_cast<cycles_t>(end_ms * 64000), [this, key] { b.keypad.release(key); });
    }
    double elapsed_ms() const { return ms_since(t0); }
    cycles_t t0 = 0;
};

TEST_F(Keypad, ScanGivesTheSmallestScancodeDown) {
    const struct { std::vector<int> keys; uint8 expect; } cases[] = {
        {{}, KEYPAD_FAILURE}, {{0x0, 0xF}, 0x0}, {{0x6, 0x5}, 0x5}, {{0xF}, 0xF}, {{0xC, 0x9}, 0x9},
        {{0xE, 0xD}, 0xD},    {{0xB, 0x4}, 0x4}, {{0x3, 0x2, 0x1}, 0x1}, {{0xA, 0xB, 0xE, 0xF}, 0xA},
    };
    for (const auto& c : cases) {
        // The board is kept from case to case, so a smaller key left down by an earlier one would
        // win the scan.
        b.keypad.release_all();
        for (int k : c.keys) b.keypad.press(k);
        EXPECT_EQ(keypad_scan(), c.expect) << c.keys.size() << " keys, first " << (c.keys.empty() ? -1 : c.keys[0]);
    }
    for (int k = 0; k < 16; ++k) {
        b.keypad.release_all();
        b.keypad.press(k);
        EXPECT_EQ(keypad_scan(), k);
    }
}

TEST_F(Keypad, StatusReadsTheKeysRowOnlyWhileTheLineIsLow) {
    uint64_t reads = b.keypad.reads();
    EXPECT_EQ(keypad_status(0x9), KEY_UP);
    EXPECT_EQ(b.keypad.reads(), reads);                // no key down: matrix not read
    b.keypad.press(0x9);
    EXPECT_EQ(keypad_status(0x9), KEY_DOWN);
    EXPECT_EQ(keypad_status(0x8), KEY_UP);
    EXPECT_EQ(keypad_status(0x5), KEY_UP);             // same column, other row
    EXPECT_EQ(keypad_status(0xD), KEY_UP);
    // A scancode that names no key is never down, and the matrix is not read for it.
    reads = b.keypad.reads();
    // Key 0x9 is still held here, so 0x19 would read as KEY_DOWN if the driver kept just the low
    // four bits.
    for (uint8 s : {0x10, 0x19, 0xFE, 0xFF}) EXPECT_EQ(keypad_status(s), KEY_UP) << unsigned(s);
    EXPECT_EQ(b.keypad.reads(), reads);
}

TEST_F(Keypad, GetcharWaitsForPressAndReleaseWithTheDebounceDelays) {
    hold(0xA, 100, 300);
    EXPECT_EQ(keypad_getchar(), 0xA);
    EXPECT_NEAR(elapsed_ms(), 400, 1);                 // release + 100 ms
}

TEST_F(Keypad, KeyGoneDuringTheDebounceScansAsFailure) {
    hold(0x2, 100, 110);
    // The press at 100 is scanned 30 ms later, at 130, when the key has been up since 110. With no
    // key down to wait for, the 100 ms release delay ends at 230.
    EXPECT_EQ(keypad_getchar(), KEYPAD_FAILURE);
    EXPECT_NEAR(elapsed_ms(), 230, 1);                 // the release wait ends at once
}

TEST_F(Keypad, WaitAnyKeydownAndKeyupDelays) {
    hold(0x1, 100, 600);
    keypad_wait_any_keydown();
    EXPECT_NEAR(elapsed_ms(), 130, 0.5);
    EXPECT_TRUE(b.keypad.any_down());
    keypad_wait_any_keyup();                           // the same press: down now, up at 600
    EXPECT_NEAR(elapsed_ms(), 700, 0.5);
}

TEST_F(Keypad, WaitKeydownIgnoresOtherKeysAndReturnsWithTheKeyDown) {
    hold(0x5, 100, 200);
    hold(0x7, 400, 450);
    hold(0x3, 700, 2000);
    // The wait must outlast the presses of 0x5 and 0x7 and end at 700 + 30 ms.
    keypad_wait_keydown(0x3);
    EXPECT_NEAR(elapsed_ms(), 730, 0.5);
    EXPECT_TRUE(b.keypad.down(0x3));
}

TEST_F(Keypad, WaitKeyupReturnsAfterTheReleaseOfThatKey) {
    hold(0x8, 100, 300);
    hold(0xC, 500, 800);
    keypad_wait_keyup(0xC);
    EXPECT_NEAR(elapsed_ms(), 900, 0.5);
    EXPECT_FALSE(b.keypad.any_down());
}

TEST_F(Keypad, GetchartimeMeasuresTheHeldTime) {
    // A hold beyond the timer's range is reported as the limit and does not wrap: 8000 ms gives
    // 6553, not 1447.
    const struct { double held_ms; uint16 expect; } cases[] = {{1000, 1000}, {250, 250}, {8000, 6553}};
    for (const auto& c : cases) {
        t0 = now();
        hold(0xE, 50, 50 + c.held_ms);
        uint16 ms = 0;
        EXPECT_EQ(keypad_getchartime(&ms), 0xE);
        EXPECT_NEAR(ms, c.expect, 1) << c.held_ms;
    }
}

TEST_F(Keypad, TimeoutGetcharCases) {
    // A negative press means no key. returns_ms counts from t0: a release at 1500 plus the 100 ms
    // delay gives 1600, and a key still down at the 2000 ms deadline gives 2100.
    const struct { const char* what; double press, release; uint16 timeout; uint8 expect; double returns_ms; } cases[] = {
        {"no key", -1, -1, 2000, KEYPAD_TIMEOUT, 2000},
        {"press and release in time", 1000, 1500, 2000, 0x6, 1600},
        {"held past the deadline", 1000, 3000, 2000, KEYPAD_TIMEOUT, 2100},
        {"longer than the timer holds: cut to 6553 ms", -1, -1, 7000, KEYPAD_TIMEOUT, 6553},
        {"0 ms: out at once", 0.5, 100, 0, KEYPAD_TIMEOUT, 0},
    };
    for (const auto& c : cases) {
        b.keypad.release_all();
        host.idle_for(ms_to_cycles(200));
        t0 = now();
        if (c.press >= 0) hold(0x6, c.press, c.release);
        const uint32_t tcntb3 = b.bus.read(0x01D50030, 4);
        EXPECT_EQ(keypad_timeout_getchar(c.timeout), c.expect) << c.what;
        EXPECT_NEAR(elapsed_ms(), c.returns_ms, 0.5) << c.what;
        if (c.timeout == 0) {
            EXPECT_EQ(b.bus.read(0x01D50030, 4), tcntb3) << "timer 3 untouched";
        }
        // Lets leftover events run before the next case: the 0 ms call returns before its press at
        // 0.5 ms, and the long hold ends at 3000, after the return at 2100.
        host.idle_for(ms_to_cycles(4000));
    }
}

unsigned g_keydown_irqs;
void isr_keypad(void) {
    ++g_keydown_irqs;
    // Clears the pending request; left set, it would enter the handler again and spoil the count.
    I_ISPC = BIT_KEYPAD;
}

TEST_F(Keypad, OpenRoutesTheKeyDownInterruptAndCloseRestoresTheDefault) {
    g_keydown_irqs = 0;
    keypad_open(isr_keypad);
    EXPECT_EQ(b.intc.mask() & (BIT_GLOBAL | BIT_KEYPAD), 0u);
    hold(0x4, 100, 200);
    hold(0x4, 300, 400);
    host.idle_for(ms_to_cycles(500));
    EXPECT_EQ(g_keydown_irqs, 2u);                     // one per falling edge
    keypad_close();
    EXPECT_EQ(host.slot(board::VECTOR_SLOT_BASE + 0x80), isr_KEYPAD_dummy);
    hold(0x4, 600, 700);
    // Runs from 500 to 800 ms after t0, so the press at 600 falls inside the wait.
    host.idle_for(ms_to_cycles(300));
    EXPECT_EQ(g_keydown_irqs, 2u);
}

}  // namespace
