// The large seven-segment digits, the BMP wallpaper, and the clock screen against its
// golden picture.
#include <cstdlib>
#include <cstring>
#include <map>

#include "lcd_testbench.h"

using namespace lcdtest;

namespace {

// A rectangle with both corners inclusive, in the argument order of picture_t::fill().
struct rect_t {
    unsigned x0, y0, x1, y1;
};

// The pixels of each segment of a digit drawn in the rectangle (xleft, yup, xright, ydown).
std::map<char, rect_t> segments(unsigned xleft, unsigned yup, unsigned xright, unsigned ydown) {
    // Segments b and c hang from the right edge and the others from the left; a, g, f and b are
    // measured from the top, d, e and c from the bottom. In (0, 59, 79, 179) b covers columns 65
    // to 67 and rows 74 to 113.
    return {
        {'a', {xleft + 19, yup + 10, xleft + 59, yup + 11}},
        {'g', {xleft + 19, yup + 60, xleft + 59, yup + 61}},
        {'d', {xleft + 19, ydown - 10, xleft + 59, ydown - 9}},
        {'f', {xleft + 14, yup + 15, xleft + 16, yup + 54}},
        {'e', {xleft + 14, ydown - 55, xleft + 16, ydown - 16}},
        {'b', {xright - 14, yup + 15, xright - 12, yup + 54}},
        {'c', {xright - 14, ydown - 55, xright - 12, ydown - 16}},
    };
}

// Paints all seven segments, the unlit ones in white, because drawing a digit must also erase what
// the previous digit left there.
void paint_digit(picture_t& p, unsigned xleft, unsigned yup, unsigned xright, unsigned ydown,
                 const std::string& lit, uint8_t color) {
    for (const auto& [name, r] : segments(xleft, yup, xright, ydown))
        p.fill(r.x0, r.y0, r.x1, r.y1, lit.find(name) != std::string::npos ? color : WHITE);
}

// Lit segments, indexed by digit. The 7 has four of them, with f lit as well as a, b and c.
const char* const LIT[] = {"abcdef", "bc", "abdeg", "abcdg", "bcfg", "acdfg", "acdefg", "abcf", "abcdefg", "abcdfg"};

}  // namespace

// The coordinates are written out instead of taken from segments(), so a mistake in that helper
// cannot hide here.
TEST_F(LcdTest, SegmentsOfTheFirstClockDigitLieWhereTheScreenHasThem) {
    lcd_putdisplay(0, 59, 79, 179, BLACK, 8);
    picture_t want;
    want.fill(19, 69, 59, 70, BLACK).fill(19, 119, 59, 120, BLACK).fill(19, 169, 59, 170, BLACK);
    want.fill(14, 74, 16, 113, BLACK).fill(14, 124, 16, 163, BLACK);
    want.fill(65, 74, 67, 113, BLACK).fill(65, 124, 67, 163, BLACK);
    EXPECT_EQ(diff(screen(), want), "");
}

// Every value on each of the clock's four rectangles, drawn over a background that fills
// the rectangle everywhere but on the segments: the segments show the value and nothing
// else changes.
TEST_F(LcdTest, DigitsLightTheirSegmentsAndTouchNothingElse) {
    // Neighbours share a border column, and the first rectangle is one column narrower than the
    // rest. Segment b therefore starts 65 columns from the left edge in the first and 66 in the
    // others.
    const rect_t rects[] = {{0, 59, 79, 179}, {79, 59, 159, 179}, {159, 59, 239, 179}, {239, 59, 319, 179}};
    const uint32_t values[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 99, 0xFFFFFFFF};
    for (const rect_t& r : rects)
        for (uint32_t v : values) {
            SCOPED_TRACE("digit " + std::to_string(v) + " at x " + std::to_string(r.x0));
            lcd_clear();
            picture_t want;
            want.fill(r.x0, r.y0, r.x1, r.y1, DARKGRAY);
            // With the segments already white, this test shows which ones light up and that the
            // surroundings stay; the erasing of old ink is left to the next test.
            paint_digit(want, r.x0, r.y0, r.x1, r.y1, "abcdefg", WHITE);
            // Copies the expected background to the screen pixel by pixel, so both start equal and
            // a later difference comes from lcd_putdisplay().
            for (unsigned y = r.y0; y <= r.y1; ++y)
                for (unsigned x = r.x0; x <= r.x1; ++x) lcd_putpixel(x, y, want.at(x, y));
            lcd_putdisplay(r.x0, r.y0, r.x1, r.y1, BLACK, v);
            // Values above 9 are shown as 0, up to 0xFFFFFFFF.
            paint_digit(want, r.x0, r.y0, r.x1, r.y1, LIT[v <= 9 ? v : 0], BLACK);
            EXPECT_EQ(diff(screen(), want), "");
        }
}

TEST_F(LcdTest, ADigitReplacesThePreviousOneAndWhiteBlanksIt) {
    lcd_putdisplay(79, 59, 159, 179, BLACK, 8);
    // The 8 lit all seven segments, so drawing the 1 has to turn off a, d, e, f and g.
    lcd_putdisplay(79, 59, 159, 179, BLACK, 1);
    picture_t want;
    paint_digit(want, 79, 59, 159, 179, "bc", BLACK);
    EXPECT_EQ(diff(screen(), want), "") << "1 over 8 leaves only b and c";

    // In white, lit and unlit segments look alike, so the value passed must not matter, not even
    // 42, which is no digit.
    for (uint32_t v : {0u, 1u, 8u, 42u}) {
        lcd_putdisplay(79, 59, 159, 179, BLACK, 8);
        lcd_putdisplay(79, 59, 159, 179, WHITE, v);
        EXPECT_EQ(diff(screen(), picture_t{}), "") << "white " << v;
    }
    lcd_putdisplay(79, 59, 159, 179, LIGHTGRAY, 7);
    // want still holds the black 1. Repainting all seven segments turns b and c grey too, so no
    // reset is needed.
    paint_digit(want, 79, 59, 159, 179, "abcf", LIGHTGRAY);
    EXPECT_EQ(diff(screen(), want), "") << "any grey level";
}

// A 320 x 240 4-bit BMP in board RAM: bottom-up rows, bytes inverted into the buffer.
TEST_F(LcdTest, WallpaperIsCopiedBottomUpAndInverted) {
    // 118 is 14 + 40 header bytes plus 16 palette entries of 4. The other two need more than the
    // low byte of the offset field: 0x0102 shows a swapped byte order, and 0x11170 cut to 16 bits
    // would become 0x1170.
    for (const uint32_t offset : {118u, 0x0102u, 0x11170u}) {
        SCOPED_TRACE("data offset " + std::to_string(offset));
        uint8_t* bmp = b.ram.at(0x0C300000);
        // Fills the header and the 64 bytes after the data with a constant, so that reading from a
        // wrong offset gives a different picture.
        std::memset(bmp, 0xEE, offset + LCD_BUFFER_SIZE + 64);
        bmp[0] = 'B';
        bmp[1] = 'M';
        // A BMP keeps the offset of its pixel data in bytes 10 to 13, lowest byte first.
        for (int i = 0; i < 4; ++i) bmp[10 + i] = static_cast<uint8_t>(offset >> (8 * i));
        uint8_t* data = bmp + offset;
        // Neighbouring bytes differ by 5 and neighbouring rows by 3, so a copy shifted by a byte
        // or a row does not match.
        for (unsigned row = 0; row < 240; ++row)
            for (unsigned i = 0; i < 160; ++i) data[row * 160 + i] = static_cast<uint8_t>(row * 3 + i * 5 + 1);
        data[0] = 0x0F;

        lcd_putWallpaper(bmp);

        const uint8_t* buf = b.ram.at(buffer_addr());
        // 38240 is 239 * 160, the start of the bottom row, and 0x0F inverted is 0xF0.
        EXPECT_EQ(buf[38240], 0xF0) << "first data byte: row 239, a black pixel and a white one";
        picture_t want;
        for (unsigned row = 0; row < 240; ++row)
            for (unsigned i = 0; i < 160; ++i) {
                const uint8_t v = data[row * 160 + i];
                // The high nibble is the left pixel. Taking it from 15 is the same as inverting
                // its four bits, and 239 - row turns the bottom-up order round.
                want.set(2 * i, 239 - row, static_cast<uint8_t>(15 - (v >> 4)));
                want.set(2 * i + 1, 239 - row, static_cast<uint8_t>(15 - (v & 0xF)));
            }
        // These two check the expected picture itself, against the byte 0x0F set by hand above.
        EXPECT_EQ(want.at(0, 239), 15);
        EXPECT_EQ(want.at(1, 239), 0);
        EXPECT_EQ(diff(screen(), want), "");
    }
}

// The clock's screen as the welcome and a refresh draw it (boxes, colon, four digits, the
// texts, the date line and a seconds bar), compared with the committed golden PNG by its
// decoded pixels. TORIVEL_UPDATE_GOLDEN=1 rewrites the golden picture.
TEST_F(LcdTest, ClockScreenMatchesTheGoldenPicture) {
    const uint16_t boxes[][4] = {{0, 0, 84, 59},      {84, 0, 234, 59},    {234, 0, 319, 59},
                                 {0, 59, 319, 179},   {0, 179, 79, 239},   {79, 179, 159, 239},
                                 {159, 179, 239, 239}, {239, 179, 319, 239}};
    for (const auto& bx : boxes) lcd_draw_box(bx[0], bx[1], bx[2], bx[3], BLACK, 1);
    lcd_draw_box(157, 87, 162, 92, BLACK, 2);
    lcd_draw_box(157, 147, 162, 152, BLACK, 2);
    const uint16_t digits[][4] = {{0, 59, 79, 179}, {79, 59, 159, 179}, {159, 59, 239, 179}, {239, 59, 319, 179}};
    const uint32_t shown[] = {1, 2, 3, 4};
    for (int i = 0; i < 4; ++i) lcd_putdisplay(digits[i][0], digits[i][1], digits[i][2], digits[i][3], BLACK, shown[i]);
    lcd_puts(5, 16, BLACK, "BOTON IZQ");
    lcd_puts(244, 16, BLACK, "BOTON DER");
    lcd_putchar_x2(32, 196, BLACK, 'C');
    lcd_putchar_x2(112, 196, BLACK, 'D');
    lcd_putchar_x2(192, 196, BLACK, 'E');
    lcd_putchar_x2(272, 196, BLACK, 'F');
    lcd_puts(3, 32, BLACK, "DECIR HORA");
    lcd_puts(244, 32, BLACK, "DECIR DIA");
    lcd_puts(25, 220, BLACK, "MODO");
    lcd_puts(98, 220, BLACK, "SONIDO");
    lcd_puts(182, 220, BLACK, "HORA");
    lcd_puts(260, 220, BLACK, "CRONO");
    lcd_puts(112, 8, BLACK, "RELOJ TORIVEL");
    lcd_putint(118, 32, BLACK, 25);
    lcd_puts(134, 32, BLACK, "/");
    lcd_putint(152, 32, BLACK, 12);
    lcd_puts(172, 32, BLACK, "/");
    lcd_putint(192, 32, BLACK, 0);
    // Each bar is two columns wide and the step is two, so they join without gaps: i = 0 covers 99
    // and 100, i = 30 covers 159 and 160.
    for (uint16_t i = 0; i <= 30; ++i) lcd_draw_vline(54, 57, (uint16_t)(99 + 2 * i), BLACK, 1);

    // A few fixed points of the layout, independent of the golden file.
    EXPECT_EQ(b.lcd.pixel(319, 60), 15) << "right side of the top-right box";
    EXPECT_EQ(b.lcd.pixel(159, 90), 15) << "colon";
    EXPECT_EQ(b.lcd.pixel(160, 90), 0) << "inside the colon box";
    EXPECT_EQ(b.lcd.pixel(160, 55), 15) << "seconds bar at second 30";
    EXPECT_EQ(b.lcd.pixel(161, 55), 0) << "seconds bar ends on column 160";

    const std::string golden = std::string(TORIVEL_SOURCE_DIR) + "/tests/firmware/golden/lcd_clock_screen.png";
    std::string error;
    // Unset, empty or "0" leaves the golden file alone. Otherwise it is rewritten first, and the
    // comparison below then reads back the new file.
    if (const char* update = std::getenv("TORIVEL_UPDATE_GOLDEN"); update && *update && std::string(update) != "0") {
        ASSERT_TRUE(b.lcd.write_png(golden, 1, error)) << error;
        std::printf("rewrote %s\n", golden.c_str());
    }
    std::vector<uint8_t> want;
    unsigned w = 0, h = 0;
    ASSERT_TRUE(board::read_png_levels(golden, want, w, h, error))
        << error << " (TORIVEL_UPDATE_GOLDEN=1 writes it)";
    // The size must be right before the levels go into a picture_t, which stands for a screen of W
    // by H.
    ASSERT_EQ(w, W);
    ASSERT_EQ(h, H);
    picture_t p;
    p.level = want;
    const std::string d = diff(screen(), p);
    // On a mismatch the current picture goes to the build directory, so it can be compared with
    // the golden one without overwriting it.
    if (!d.empty()) {
        const std::string actual = std::string(TORIVEL_BIN_DIR) + "/lcd_clock_screen.actual.png";
        b.lcd.write_png(actual, 1, error);
        ADD_FAILURE() << d << "\nthe picture drawn now is in " << actual;
    }
}
