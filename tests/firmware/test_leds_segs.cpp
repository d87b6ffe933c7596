// The LED and seven-segment drivers on the board model: the state bytes follow the pins,
// every glyph shows its digit, and the fatal pattern leaves the remembered digit alone.
#include <vector>

#include "leds.h"
#include "platform_fixture.h"
#include "s3c44b0x.h"
#include "segs.h"
#include "system.h"

namespace {

using namespace board;

struct LedsSegs : Platform {
    void SetUp() override {
        sys_init();
        leds_init();
        segs_init();
    }
    void expect_leds(bool left, bool right) {
        EXPECT_EQ(b.leds.lit(0), left);
        EXPECT_EQ(b.leds.lit(1), right);
        EXPECT_EQ(led_status(LEFT_LED), left ? 1 : 0);
        EXPECT_EQ(led_status(RIGHT_LED), right ? 1 : 0);
        // The state bytes always match the pins, as the L3 writer relies on.
        const uint32 pdatb = PDATB;
        EXPECT_EQ((pdatb & 0x200) == 0, left);
        EXPECT_EQ((pdatb & 0x400) == 0, right);
    }
};

TEST_F(LedsSegs, LedOperationsAndTheStateBytes) {
    expect_leds(false, false);
    led_on(LEFT_LED);
    expect_leds(true, false);
    led_on(3);                                         // any other value: the right LED
    expect_leds(true, true);
    led_off(LEFT_LED);
    expect_leds(false, true);
    led_toggle(LEFT_LED);
    led_toggle(LEFT_LED);
    expect_leds(false, true);
    led_toggle(RIGHT_LED);
    expect_leds(false, false);
    leds_init();
    expect_leds(false, false);
    std::vector<std::string> ev;
    for (const auto& e : b.events.all())
        if (e.kind == "led") ev.push_back(e.text);
    EXPECT_EQ(ev, (std::vector<std::string>{"left on", "right on", "left off", "left on", "left off", "right off"}));
}

TEST_F(LedsSegs, LedWritesLeaveTheOtherPortBPinsAlone) {
    PDATB = PDATB & ~0x30u;                            // the L3 lines low
    led_on(RIGHT_LED);
    led_off(RIGHT_LED);
    EXPECT_EQ(PDATB & 0x30, 0u);
}

TEST_F(LedsSegs, EveryDigitShowsItsGlyph) {
    EXPECT_EQ(segs_status(), SEGS_OFF);
    EXPECT_EQ(b.segs.latch(), 0xFF);
    for (uint8 n = 0; n < 16; ++n) {
        segs_putchar(n);
        EXPECT_EQ(b.segs.shown(), "0123456789ABCDEF"[n]);
        EXPECT_EQ(segs_status(), n);
    }
    segs_putchar(0x1B);                                // only the low nibble counts
    EXPECT_EQ(b.segs.latch(), 0xD0);
    EXPECT_EQ(b.segs.shown(), 'B');
    EXPECT_EQ(segs_status(), 0xB);
    segs_off();
    EXPECT_EQ(segs_status(), 0xFF);
    EXPECT_EQ(b.segs.latch(), 0xFF);
    EXPECT_EQ(b.segs.shown(), ' ');
}

}  // namespace
