// The board's small devices at register level: the keypad matrix and its key-down line,
// the push-buttons, the LEDs on port B and the seven-segment latch.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board.h"

namespace {

using namespace board;

constexpr uint32_t KEYPAD = board::KEYPAD_BASE, SEGS = board::SEGS_BASE;
constexpr uint32_t PCONB = 0x01D20008, PDATB = 0x01D2000C, PCONG = 0x01D20040, PDATG = 0x01D20044;

struct Devices : ::testing::Test {
    board_t b;
    // The offset itself selects the rows: address bits 1 to 4 stand for rows 0 to 3, and a row is
    // driven while its bit is 0. So 0x1C drives row 0 and 0x0E drives row 3.
    uint8_t row(uint32_t off) { return static_cast<uint8_t>(b.bus.read(KEYPAD + off, 1)); }
    std::vector<std::string> events(const char* kind) {
        std::vector<std::string> v;
        for (const auto& e : b.events.all())
            if (e.kind == kind) v.push_back(e.text);
        return v;
    }
};

TEST_F(Devices, EachKeyShowsInItsRowAndColumnOnly) {
    const uint32_t rows[4] = {0x1C, 0x1A, 0x16, 0x0E};
    for (int key = 0; key < 16; ++key) {
        b.keypad.press(key);
        for (int r = 0; r < 4; ++r) {
            // Columns run from bit 3 down to bit 0 and a pressed key reads 0. Key 6 is row 1,
            // column 2: 0x8 >> 2 is 0x2, which leaves 0xFD. The other rows must stay at 0xFF.
            const uint8_t expect = r == key / 4 ? static_cast<uint8_t>(0xF0 | (0xF & ~(0x8 >> (key % 4)))) : 0xFF;
            EXPECT_EQ(row(rows[r]), expect) << "key " << key << " row " << r;
        }
        b.keypad.release(key);
    }
    EXPECT_EQ(row(0x1C), 0xFF);
}

TEST_F(Devices, SeveralKeysAndSeveralDrivenRowsCombineActiveLow) {
    b.keypad.press(0x0);
    b.keypad.press(0x3);
    b.keypad.press(0x6);
    EXPECT_EQ(row(0x1C), 0xF6);            // keys 0 and 3: bits 3 and 0
    EXPECT_EQ(row(0x1A), 0xFD);            // key 6: bit 1
    // Rows driven together are ANDed: 0xF6 & 0xFD is 0xF4.
    EXPECT_EQ(row(0x18), 0xF4);            // rows 0 and 1 driven together
    EXPECT_EQ(row(0x1E), 0xFF);            // no row driven
}

TEST_F(Devices, KeyDownLineIsLowWhileAnyKeyIsDown) {
    b.bus.write(PCONG, 0xF5FF, 4);
    EXPECT_EQ(b.bus.read(PDATG, 4) & 0x2, 0x2u);
    b.keypad.press(5);
    b.keypad.press(9);
    EXPECT_TRUE(b.keypad.any_down());
    EXPECT_EQ(b.bus.read(PDATG, 4) & 0x2, 0u);
    b.keypad.release(5);
    // Key 9 still holds the shared line low; it rises only with the last release.
    EXPECT_EQ(b.bus.read(PDATG, 4) & 0x2, 0u);
    b.keypad.release(9);
    EXPECT_EQ(b.bus.read(PDATG, 4) & 0x2, 0x2u);
    b.keypad.press(16);                    // no such key: ignored
    b.keypad.press(-1);
    EXPECT_FALSE(b.keypad.any_down());
    b.keypad.press(1);
    b.keypad.press(2);
    b.keypad.release_all();
    EXPECT_EQ(b.bus.read(PDATG, 4) & 0x2, 0x2u);
}

TEST_F(Devices, ButtonsPullTheirPinsLow) {
    b.bus.write(PCONG, 0xF5FF, 4);
    EXPECT_EQ(b.bus.read(PDATG, 4) & 0xC0, 0xC0u);
    b.buttons.press(buttons_model_t::LEFT);
    // Left is bit 6 and right is bit 7, each low while pressed, so left alone turns 0xC0 into
    // 0x80.
    EXPECT_EQ(b.bus.read(PDATG, 4) & 0xC0, 0x80u);
    b.buttons.press(buttons_model_t::RIGHT);
    EXPECT_EQ(b.bus.read(PDATG, 4) & 0xC0, 0x00u);
    b.buttons.release(buttons_model_t::LEFT);
    EXPECT_EQ(b.bus.read(PDATG, 4) & 0xC0, 0x40u);
    b.buttons.press(7);                    // no such button: ignored
    EXPECT_FALSE(b.buttons.pressed(7));
}

TEST_F(Devices, LedsAreLitWhileTheirOutputPinsAreLow) {
    b.bus.write(PDATB, 0xFFFFFFFF, 4);
    EXPECT_FALSE(b.leds.lit(0));
    b.bus.write(PDATB, 0x7FF & ~0x200u, 4);
    EXPECT_FALSE(b.leds.lit(0));           // still a function pin: not driven
    // A clear bit in PCONB makes its pin an output, and 0x14F has bits 9 and 10 clear. The data
    // written earlier now reaches the pins, so the left LED lights without another write to PDATB.
    b.bus.write(PCONB, 0x14F, 4);          // PB9, PB10 outputs
    EXPECT_TRUE(b.leds.lit(0));
    EXPECT_FALSE(b.leds.lit(1));
    // Bit 9 goes high and bit 10 low in a single write, which gives two events, the left LED's
    // first.
    b.bus.write(PDATB, 0x7FF & ~0x400u, 4);
    EXPECT_FALSE(b.leds.lit(0));
    EXPECT_TRUE(b.leds.lit(1));
    b.bus.write(PDATB, 0x7FF & ~0x410u, 4); // another pin of port B: no LED event
    EXPECT_EQ(events("led"), (std::vector<std::string>{"left on", "left off", "right on"}));
}

TEST_F(Devices, SegsLatchDecodesEveryGlyphTheBarsAndDark) {
    // Indexed by the digit shown, so the order must match the string of hex digits in the loop.
    const uint8_t glyphs[16] = {0x12, 0x9F, 0x31, 0x15, 0x9C, 0x54, 0x50, 0x1F,
                                0x10, 0x1C, 0x18, 0xD0, 0x72, 0x91, 0x70, 0x78};
    EXPECT_EQ(b.segs.shown(), ' ');
    for (int d = 0; d < 16; ++d) {
        b.bus.write(SEGS, glyphs[d], 1);
        EXPECT_EQ(b.segs.shown(), "0123456789ABCDEF"[d]) << d;
        EXPECT_EQ(b.segs.latch(), glyphs[d]);
    }
    b.bus.write(SEGS, 0x75, 1);
    EXPECT_EQ(b.segs.shown(), '=');
    // This is 0x12 with bit 4 cleared, and a clear bit lights its segment. A pattern must match a
    // glyph exactly, so this one shows as unknown.
    b.bus.write(SEGS, 0x02, 1);            // the 0 with the extra segment bit lit
    EXPECT_EQ(b.segs.shown(), '?');
    b.bus.write(SEGS, 0x02, 1);            // no change: no event
    b.bus.write(SEGS, 0xFF, 1);
    EXPECT_EQ(b.segs.shown(), ' ');
    const auto ev = events("segs");
    // Sixteen digits, the bars, the unknown pattern and dark make 19; the repeated 0x02 adds none.
    ASSERT_EQ(ev.size(), 19u);
    EXPECT_EQ(ev[15], "F 0x78");
    EXPECT_EQ(ev[16], "= 0x75");
    // The first space is the dark glyph itself, the second separates it from the latch value.
    EXPECT_EQ(ev[18], "  0xFF");
}

}  // namespace
