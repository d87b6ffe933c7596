// The LCD driver's set-up and drawing primitives, checked through the picture the
// controller model rebuilds from board RAM.
#include <functional>

#include "lcd_testbench.h"
#include "s3c44b0x.h"

using namespace lcdtest;

namespace {

// Reads a controller register over the model's bus, so the checks do not depend on the driver's
// own view of it.
uint32_t reg(board::board_t& b, uint32_t addr) { return b.bus.read(addr, 4); }

}  // namespace

// Builds a bare board instead of using the LcdTest fixture, whose output is already on when a test
// body starts; here the state straight after lcd_init() is what counts.
TEST(LcdInit, ProgramsTheControllerForTheFrameBufferAndLeavesTheOutputOff) {
    board::board_t b;
    board::native_host_t host(b);
    // Bit 0 of this register is the output enable. Setting it first means the "off" checks below
    // pass because lcd_init() clears it, not because it was clear from the start.
    b.bus.write(0x01F00000, 0x1, 4);  // output left on by whoever ran before
    lcd_init();

    // The test does not fix where the buffer lies: it takes the start from the controller model
    // and derives the expected address registers from it.
    const uint32_t start = b.lcd.frame_start();
    EXPECT_EQ(start % 4, 0u);
    EXPECT_TRUE(board::board_ram_t::contains(start, LCD_BUFFER_SIZE));
    // Shifting by 22 gives the number of the 4 MB bank. The end address in LCDSADDR2 keeps just
    // the low 22 bits, so the first and the last byte must agree in the bits above.
    EXPECT_EQ(start >> 22, (start + LCD_BUFFER_SIZE - 1) >> 22) << "buffer crosses a 4 MB bank";

    // The address registers count half-words, hence the shift by one. 38400 is the buffer size,
    // 240 rows of 160 bytes, so start + 38400 is the first byte after the picture.
    const struct { uint32_t addr; uint32_t value; const char* name; } want[] = {
        {0x01F00044, 0x12210, "DITHMODE"},   {0x01F00020, 0xA5A5, "DP1_2"},
        {0x01F00024, 0xBA5DA65, "DP4_7"},    {0x01F00028, 0xA5A5F, "DP3_5"},
        {0x01F0002C, 0xD6B, "DP2_3"},        {0x01F00030, 0xEB7B5ED, "DP5_7"},
        {0x01F00034, 0x7DBE, "DP3_4"},       {0x01F00038, 0x7EBDF, "DP4_5"},
        {0x01F0003C, 0x7FDFBFE, "DP6_7"},    {0x01F00014, 0, "REDLUT"},
        {0x01F00018, 0, "GREENLUT"},         {0x01F0001C, 0, "BLUELUT"},
        {0x01F00000, 0x1C020, "LCDCON1"},    {0x01F00004, 0x13CEF, "LCDCON2"},
        {0x01F00040, 0, "LCDCON3"},          {0x01F00008, 0x10000000 | (start >> 1), "LCDSADDR1"},
        {0x01F0000C, 0x20000000 | (((start + 38400) & 0x3FFFFF) >> 1), "LCDSADDR2"},
        {0x01F00010, 0x50, "LCDSADDR3"},
    };
    for (const auto& w : want) EXPECT_EQ(reg(b, w.addr), w.value) << w.name;
    EXPECT_FALSE(b.lcd.enabled());
    EXPECT_EQ(lcd_status(), OFF);
}

TEST_F(LcdTest, OnAndOffToggleOnlyTheOutputAndKeepTheBuffer) {
    EXPECT_TRUE(b.lcd.enabled());
    EXPECT_EQ(lcd_status(), ON);
    lcd_putpixel(5, 5, BLACK);

    lcd_off();
    EXPECT_FALSE(b.lcd.enabled());
    EXPECT_EQ(lcd_status(), OFF);
    // Differs from the value after lcd_on(), 0x1C021, in bit 0 alone: switching the output must
    // leave the other control bits as they were.
    EXPECT_EQ(reg(b, 0x01F00000), 0x1C020u);
    // diff() gives an empty string when the pictures agree, and a default picture_t is all white.
    // On a mismatch its text becomes the failure message.
    EXPECT_EQ(diff(screen(), picture_t{}), "") << "the panel shows nothing while the output is off";
    lcd_putpixel(6, 5, DARKGRAY);  // drawing works while off

    lcd_on();
    EXPECT_EQ(reg(b, 0x01F00000), 0x1C021u);
    EXPECT_EQ(diff(screen(), picture_t{}.set(5, 5, BLACK).set(6, 5, DARKGRAY)), "");
}

TEST_F(LcdTest, PixelsAreNibblesEvenColumnHigh) {
    // Looks at the raw bytes as well as the picture, so that a nibble order swapped in both
    // lcd_putpixel() and lcd_getpixel() would still be noticed.
    uint8_t* buf = b.ram.at(buffer_addr());
    lcd_putpixel(0, 0, BLACK);
    EXPECT_EQ(buf[0], 0xF0);
    lcd_putpixel(1, 0, BLACK);
    EXPECT_EQ(buf[0], 0xFF);
    EXPECT_EQ(lcd_getpixel(0, 0), 0xF);
    EXPECT_EQ(lcd_getpixel(1, 0), 0xF);
    EXPECT_EQ(lcd_getpixel(2, 0), 0x0);

    lcd_putpixel(0, 0, LIGHTGRAY);  // one nibble changes, its neighbour stays
    EXPECT_EQ(buf[0], 0x5F);
    lcd_putpixel(1, 0, DARKGRAY);
    EXPECT_EQ(buf[0], 0x5A);

    lcd_putpixel(319, 239, BLACK);
    // Last byte of the buffer: 239 * 160 + 319 / 2 = 38399. Column 319 is odd, so the ink is in
    // the low nibble.
    EXPECT_EQ(buf[38399], 0x0F);
    lcd_putpixel(2, 1, 0x7);
    // Row 1 starts at byte 160 and columns 2 and 3 share its second byte, 161.
    EXPECT_EQ(buf[161], 0x70);

    // A value above 15 is a grey level's four bits; it does not spill into the neighbour.
    lcd_putpixel(3, 1, 0xF3);
    // The 7 written before stays in the high nibble and 0xF3 gives its low four bits, 3. Without
    // the mask the byte would become 0xF3.
    EXPECT_EQ(buf[161], 0x73);
    EXPECT_EQ(diff(screen(), picture_t{}
                                 .set(0, 0, LIGHTGRAY)
                                 .set(1, 0, DARKGRAY)
                                 .set(319, 239, BLACK)
                                 .set(2, 1, 7)
                                 .set(3, 1, 3)),
              "");
}

TEST_F(LcdTest, ClearWhitensEveryPixel) {
    uint8_t* buf = b.ram.at(buffer_addr());
    // 37 is odd, so each run of 256 bytes takes on all 256 values. A stretch that lcd_clear()
    // skipped would therefore show up as ink.
    for (unsigned i = 0; i < LCD_BUFFER_SIZE; ++i) buf[i] = static_cast<uint8_t>(i * 37 + 1);
    lcd_clear();
    EXPECT_EQ(diff(screen(), picture_t{}), "");
    // Samples the same result through lcd_getpixel(), since the comparison above goes through the
    // controller model and not through the driver's read path.
    for (uint16_t y = 0; y < H; y += 7)
        for (uint16_t x = 0; x < W; x += 3) ASSERT_EQ(lcd_getpixel(x, y), 0) << x << "," << y;
}

// Each drawing on a white screen against the exact pixels it must cover.
TEST_F(LcdTest, BandsAndBoxesCoverExactlyTheirPixels) {
    // Corners given to fill() are inclusive. A horizontal band grows down while y + width is below
    // 240, otherwise up: 236 + 3 gives rows 236 to 238, but 237 + 3 gives 235 to 237. A vertical
    // band grows right while x + width is below 320; it is then width + 1 columns wide and omits
    // row ydown. Otherwise it grows left with exactly width columns and includes ydown: 317 with
    // width 2 gives 317 to 319, 318 with width 3 gives 316 to 318.
    const struct {
        const char* what;
        std::function<void()> draw;
        std::function<void(picture_t&)> want;
    } cases[] = {
        {"hline width 1", [] { lcd_draw_hline(10, 20, 100, BLACK, 1); },
         [](picture_t& p) { p.fill(10, 100, 20, 100, BLACK); }},
        {"hline width 3 grows down", [] { lcd_draw_hline(10, 20, 100, BLACK, 3); },
         [](picture_t& p) { p.fill(10, 100, 20, 102, BLACK); }},
        {"hline at 236 width 3 still grows down", [] { lcd_draw_hline(0, 319, 236, BLACK, 3); },
         [](picture_t& p) { p.fill(0, 236, 319, 238, BLACK); }},
        {"hline at 238 width 3 grows up", [] { lcd_draw_hline(10, 20, 238, BLACK, 3); },
         [](picture_t& p) { p.fill(10, 236, 20, 238, BLACK); }},
        {"hline reaching row 240 exactly grows up", [] { lcd_draw_hline(10, 20, 237, BLACK, 3); },
         [](picture_t& p) { p.fill(10, 235, 20, 237, BLACK); }},
        {"hline on the bottom row", [] { lcd_draw_hline(0, 5, 239, DARKGRAY, 2); },
         [](picture_t& p) { p.fill(0, 238, 5, 239, DARKGRAY); }},
        {"hline single column", [] { lcd_draw_hline(7, 7, 3, BLACK, 1); },
         [](picture_t& p) { p.set(7, 3, BLACK); }},
        {"hline reversed draws nothing", [] { lcd_draw_hline(21, 20, 100, BLACK, 3); }, [](picture_t&) {}},
        {"hline width 0 draws nothing", [] { lcd_draw_hline(10, 20, 100, BLACK, 0); }, [](picture_t&) {}},
        {"vline width 1 is two columns, last row left out", [] { lcd_draw_vline(54, 57, 99, BLACK, 1); },
         [](picture_t& p) { p.fill(99, 54, 100, 56, BLACK); }},
        {"vline width 2", [] { lcd_draw_vline(74, 114, 14, BLACK, 2); },
         [](picture_t& p) { p.fill(14, 74, 16, 113, BLACK); }},
        {"vline ending on column 318 still grows right", [] { lcd_draw_vline(0, 10, 317, BLACK, 2); },
         [](picture_t& p) { p.fill(317, 0, 319, 9, BLACK); }},
        {"vline on the right column grows left, last row in", [] { lcd_draw_vline(0, 10, 319, BLACK, 1); },
         [](picture_t& p) { p.fill(319, 0, 319, 10, BLACK); }},
        {"vline near the right edge width 3", [] { lcd_draw_vline(5, 8, 318, LIGHTGRAY, 3); },
         [](picture_t& p) { p.fill(316, 5, 318, 8, LIGHTGRAY); }},
        {"vline yup = ydown draws nothing", [] { lcd_draw_vline(10, 10, 50, BLACK, 1); }, [](picture_t&) {}},
        {"vline yup = ydown at the right edge is one row", [] { lcd_draw_vline(10, 10, 319, BLACK, 1); },
         [](picture_t& p) { p.set(319, 10, BLACK); }},
        {"vline yup > ydown draws nothing", [] { lcd_draw_vline(11, 10, 319, BLACK, 1); }, [](picture_t&) {}},
        {"colon box, width 2", [] { lcd_draw_box(157, 87, 162, 92, BLACK, 2); },
         [](picture_t& p) { p.fill(157, 87, 164, 93, BLACK).fill(160, 89, 161, 91, WHITE); }},
        {"second colon box", [] { lcd_draw_box(157, 147, 162, 152, BLACK, 2); },
         [](picture_t& p) { p.fill(157, 147, 164, 153, BLACK).fill(160, 149, 161, 151, WHITE); }},
        {"panel box, width 1",
         [] { lcd_draw_box(0, 0, 84, 59, BLACK, 1); },
         [](picture_t& p) {
             // The bottom side runs on to xright + width, here 84 + 1 = 85, which closes the
             // corner under the two-column right side.
             p.fill(0, 0, 84, 0, BLACK).fill(0, 59, 85, 59, BLACK);
             // The left side stops at row 58 because a band growing right omits its last row. The
             // right side is drawn down to ydown + width = 60, so the same rule ends it at 59.
             p.fill(0, 0, 1, 58, BLACK).fill(84, 0, 85, 59, BLACK);
         }},
        {"box on the right edge: right side one column, one row longer",
         [] { lcd_draw_box(234, 0, 319, 59, BLACK, 1); },
         [](picture_t& p) {
             // The bottom side would reach column 320 and is cut at 319.
             p.fill(234, 0, 319, 0, BLACK).fill(234, 59, 319, 59, BLACK);
             // At column 319 the right side has no room to grow right, so it is one column wide
             // and includes its last row, 59 + 1 = 60.
             p.fill(234, 0, 235, 58, BLACK).fill(319, 0, 319, 60, BLACK);
         }},
        {"box in the bottom-right corner",
         [] { lcd_draw_box(239, 179, 319, 239, BLACK, 1); },
         [](picture_t& p) {
             // Row 239 with width 1 counts as growing up, but a single row looks the same either
             // way.
             p.fill(239, 179, 319, 179, BLACK).fill(239, 239, 319, 239, BLACK);
             // The right side would run to row 240 and is cut at 239.
             p.fill(239, 179, 240, 238, BLACK).fill(319, 179, 319, 239, BLACK);
         }},
        {"box ending one column short of the edge: only the bottom side reaches column 319",
         [] { lcd_draw_box(300, 100, 318, 120, BLACK, 2); },
         [](picture_t& p) {
             p.fill(300, 100, 318, 101, BLACK).fill(300, 120, 319, 121, BLACK);
             // 318 + 2 reaches 320, so the right side grows left over 317 and 318 and includes row
             // 120 + 2 = 122.
             p.fill(300, 100, 302, 119, BLACK).fill(317, 100, 318, 122, BLACK);
         }},
        {"box width 3",
         [] { lcd_draw_box(10, 20, 40, 50, DARKGRAY, 3); },
         [](picture_t& p) {
             p.fill(10, 20, 40, 22, DARKGRAY).fill(10, 50, 43, 52, DARKGRAY);
             // Width 3 gives four columns a side. The right one ends on row 52, since 50 + 3 = 53
             // is the row left out.
             p.fill(10, 20, 13, 49, DARKGRAY).fill(40, 20, 43, 52, DARKGRAY);
         }},
    };
    for (const auto& c : cases) {
        lcd_clear();
        c.draw();
        picture_t want;
        // Applied to a white picture in the order written, so a later WHITE fill can cut the
        // hollow out of a solid box.
        c.want(want);
        EXPECT_EQ(diff(screen(), want), "") << c.what;
    }
}

// Names no exact pixels: it holds when the covered area does not depend on the colour, which is
// what lets a caller erase by repeating a call in white.
TEST_F(LcdTest, WhiteErasesWhatTheSameCallDrewInInk) {
    lcd_draw_box(0, 59, 319, 179, BLACK, 1);
    lcd_draw_hline(30, 60, 100, BLACK, 4);
    lcd_draw_box(0, 59, 319, 179, WHITE, 1);
    lcd_draw_hline(30, 60, 100, WHITE, 4);
    EXPECT_EQ(diff(screen(), picture_t{}), "");
}

// Writes that fall outside 320 x 240 (the clock's right-edge boxes reach column 320 and
// row 240; 16-bit coordinates wrap below 0) change neither the picture nor the memory
// around the frame buffer.
TEST_F(LcdTest, WritesOutsideTheScreenTouchNothing) {
    const uint32_t start = buffer_addr();
    // Each guard zone of 4096 bytes spans a little over 25 rows of 160 bytes on its side of the
    // buffer.
    const uint32_t before = start - 4096, after = start + LCD_BUFFER_SIZE;
    ASSERT_TRUE(board::board_ram_t::contains(before, 4096 + LCD_BUFFER_SIZE + 4096));
    // The pattern comes from the address itself, so the check after the drawing can recompute each
    // byte without a saved copy.
    for (uint32_t a = before; a < start; ++a) b.ram.write8(a, static_cast<uint8_t>(a * 7));
    for (uint32_t a = after; a < after + 4096; ++a) b.ram.write8(a, static_cast<uint8_t>(a * 7));

    // Column 320 of row 0 would land on byte 160, the start of row 1. That is inside the buffer,
    // so it is the picture comparison and not the guard zones that would catch it.
    lcd_putpixel(320, 0, BLACK);
    // Row 240 would land on byte 38400, the first one of the upper guard zone.
    lcd_putpixel(0, 240, BLACK);
    lcd_putpixel(65535, 65535, BLACK);
    lcd_putpixel(400, 239, BLACK);
    lcd_draw_box(239, 179, 319, 239, BLACK, 1);  // bottom side to column 320, right side to row 240
    lcd_draw_box(234, 0, 319, 59, BLACK, 1);
    lcd_draw_hline(0, 319, 1, BLACK, 3);  // grows down from 1
    lcd_draw_hline(300, 330, 239, BLACK, 1);
    lcd_draw_vline(230, 250, 10, BLACK, 1);
    lcd_puts(312, 100, BLACK, "AB");          // runs past the right edge, no wrap
    lcd_putchar(100, 232, BLACK, 'g');        // below the bottom
    lcd_putchar_x2(0, 65530, BLACK, 'H');     // starts above the top (wraps in 16 bits)
    lcd_putdisplay(300, 200, 380, 320, BLACK, 8);

    for (uint32_t a = before; a < start; ++a)
        ASSERT_EQ(b.ram.read8(a), static_cast<uint8_t>(a * 7)) << "below the buffer at " << std::hex << a;
    for (uint32_t a = after; a < after + 4096; ++a)
        ASSERT_EQ(b.ram.read8(a), static_cast<uint8_t>(a * 7)) << "above the buffer at " << std::hex << a;

    picture_t want;
    want.fill(239, 179, 319, 179, BLACK).fill(239, 239, 319, 239, BLACK);
    want.fill(239, 179, 240, 238, BLACK).fill(319, 179, 319, 239, BLACK);
    want.fill(234, 0, 319, 0, BLACK).fill(234, 59, 319, 59, BLACK);
    want.fill(234, 0, 235, 58, BLACK).fill(319, 0, 319, 60, BLACK);
    // Must come before the 'H' below: its cell covers columns 0 to 15 and rows 0 to 25, and paints
    // its white background over part of these rows.
    want.fill(0, 1, 319, 3, BLACK);
    want.fill(300, 239, 319, 239, BLACK);
    // Rows 230 to 249 were asked for, and those from 240 on are dropped.
    want.fill(10, 230, 11, 239, BLACK);
    // "AB" at 312: the A's cell ends on column 319; the B lies wholly off the screen.
    text(want, 312, 100, "A", BLACK);
    // The cell starts at row 232, so 240 - 232 = 8 of its 16 rows are visible. Bit 7 of a glyph
    // row is the leftmost pixel.
    for (unsigned r = 0; r < 8; ++r)  // the part of the 'g' cell on the screen
        for (unsigned c = 0; c < 8; ++c)
            want.set(100 + c, 232 + r, ((font['g' * 16 + r] >> (7 - c)) & 1) ? BLACK : WHITE);
    // Glyph row r covers rows 2r - 6 and 2r - 5. For r = 3 the 16-bit sum 65530 + 6 wraps to 0, so
    // the lower part of the character is on the screen.
    for (unsigned r = 3; r < 16; ++r)  // rows 6 to 31 of the doubled 'H' land on rows 0 to 25
        for (unsigned c = 0; c < 8; ++c)
            want.fill(2 * c, 2 * r - 6, 2 * c + 1, 2 * r - 5,
                      ((font['H' * 16 + r] >> (7 - c)) & 1) ? BLACK : WHITE);
    // The digit at (300, 200): segment a (rows 210, 211) from column 319 on, and the top of
    // the left segments f (columns 314 to 316 from row 215).
    want.fill(319, 210, 319, 211, BLACK);
    // The segment would run to row 254 and is cut at the bottom.
    want.fill(314, 215, 316, 239, BLACK);
    EXPECT_EQ(diff(screen(), want), "");
}
