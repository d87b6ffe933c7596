// The 8 x 16 font and the text operations: characters, double size, strings, numbers.
#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>

#include "lcd_testbench.h"

using namespace lcdtest;

namespace {

// The glyph rows the font must hold byte for byte.
const struct {
    uint8_t code;
    uint8_t rows[16];
} REFERENCE_GLYPHS[] = {
    {0x30, {0x00, 0x00, 0x00, 0x7C, 0xC6, 0xCE, 0xDE, 0xF6, 0xE6, 0xC6, 0xC6, 0x7C, 0x00, 0x00, 0x00, 0x00}},
    {0x41, {0x00, 0x00, 0x00, 0x10, 0x38, 0x6C, 0xC6, 0xC6, 0xFE, 0xC6, 0xC6, 0xC6, 0x00, 0x00, 0x00, 0x00}},
    {0x2F, {0x00, 0x00, 0x00, 0x02, 0x06, 0x0C, 0x18, 0x30, 0x60, 0xC0, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00}},
    {0x5F, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFE, 0x00, 0x00}},
    {0xF1, {0x00, 0x00, 0x76, 0xDC, 0x00, 0x00, 0xDC, 0x66, 0x66, 0x66, 0x66, 0x66, 0x00, 0x00, 0x00, 0x00}},
};

// First and last row with ink, or -1, -1 for a blank glyph.
std::pair<int, int> ink_rows(unsigned code) {
    int first = -1, last = -1;
    for (int r = 0; r < 16; ++r)
        if (font[code * 16 + r]) {
            if (first < 0) first = r;
            last = r;
        }
    return {first, last};
}

bool has_glyph(unsigned code) { return (code >= 0x21 && code <= 0x7E) || code == 0xD1 || code == 0xF1; }

}  // namespace

TEST(Font, HoldsTheReferenceGlyphsByteForByte) {
    EXPECT_EQ(sizeof font, 4096u);
    for (const auto& g : REFERENCE_GLYPHS)
        for (unsigned r = 0; r < 16; ++r)
            EXPECT_EQ(font[g.code * 16 + r], g.rows[r]) << "code 0x" << std::hex << unsigned{g.code} << " row " << r;
    EXPECT_EQ(std::memcmp(&font[0xD1 * 16], &font[0xF1 * 16], 16), 0) << "both n with tilde share one glyph";
}

TEST(Font, KeepsItsMetrics) {
    const std::string caps_digits = "ABCDEFGHIJKLMNOPRSTUVWXYZ0123456789";  // Q has a tail below
    const std::string x_height = "acemnorsuvwxz", ascenders = "bdfhkl", descenders = "gjpqy";
    for (unsigned code = 0; code < 256; ++code) {
        const auto [first, last] = ink_rows(code);
        SCOPED_TRACE("code 0x" + std::to_string(code));
        if (!has_glyph(code)) {
            EXPECT_EQ(first, -1) << "codes without a glyph are blank";
            continue;
        }
        EXPECT_GE(first, 1);
        EXPECT_LE(last, 13) << "rows 14 and 15 stay blank";
        if (first == 1) {
            EXPECT_TRUE(code == '$' || code == '^');
        }
        if (first == 2) {
            EXPECT_TRUE(code == 0xD1 || code == 0xF1);
        }
        const char ch = static_cast<char>(code);
        if (caps_digits.find(ch) != std::string::npos) {
            EXPECT_EQ(first, 3);
            EXPECT_EQ(last, 11);
        }
        if (x_height.find(ch) != std::string::npos) {
            EXPECT_EQ(first, 6);
            EXPECT_EQ(last, 11);
        }
        if (ascenders.find(ch) != std::string::npos) {
            EXPECT_EQ(first, 3);
        }
        if (descenders.find(ch) != std::string::npos) {
            EXPECT_EQ(last, 13);
        }
        // Letters and digits keep the rightmost column free: the gap between characters.
        if (std::isalnum(static_cast<unsigned char>(code))) {
            for (unsigned r = 0; r < 16; ++r) EXPECT_EQ(font[code * 16 + r] & 1, 0) << "row " << r;
        }
    }
    EXPECT_EQ(ink_rows(0xF1), std::make_pair(2, 11));
}

TEST_F(LcdTest, CharacterPaintsItsWholeCell) {
    lcd_draw_hline(0, 20, 0, BLACK, 20);  // ink under the cell: the background must be painted too
    lcd_putchar(0, 0, BLACK, 'A');
    picture_t want;
    want.fill(0, 0, 20, 19, BLACK);
    for (unsigned r = 0; r < 16; ++r)
        for (unsigned c = 0; c < 8; ++c)
            want.set(c, r, ((REFERENCE_GLYPHS[1].rows[r] >> (7 - c)) & 1) ? BLACK : WHITE);
    EXPECT_EQ(diff(screen(), want), "");

    lcd_putchar(0, 0, BLACK, ' ');  // a blank glyph whitens the cell
    want.fill(0, 0, 7, 15, WHITE);
    EXPECT_EQ(diff(screen(), want), "");
}

TEST_F(LcdTest, DoubleSizeCharacterIsTwoByTwoBlocks) {
    lcd_draw_hline(30, 50, 194, BLACK, 36);
    lcd_putchar_x2(32, 196, BLACK, 'C');
    picture_t want;
    want.fill(30, 194, 50, 229, BLACK);
    glyph(want, 32, 196, 'C', BLACK, 2);
    EXPECT_EQ(diff(screen(), want), "");

    // The glyph's ink lies on rows 202 to 219; the 16 x 32 cell from (32, 196) to (47, 227).
    unsigned top = 999, bottom = 0;
    for (unsigned y = 196; y <= 227; ++y)
        for (unsigned x = 32; x <= 47; ++x)
            if (b.lcd.pixel(x, y)) top = std::min(top, y), bottom = std::max(bottom, y);
    EXPECT_EQ(top, 202u);
    EXPECT_EQ(bottom, 219u);
}

TEST_F(LcdTest, StringsAdvanceOneCellPerByteWithoutLineBreaks) {
    lcd_puts(16, 40, BLACK, "Ho\nla\xF1");
    lcd_puts_x2(0, 100, DARKGRAY, "a\nZ");
    picture_t want;
    text(want, 16, 40, std::string("Ho") + '\x00' + "la\xF1", BLACK);  // the line feed is a blank cell
    text(want, 0, 100, std::string("a") + '\x00' + "Z", DARKGRAY, 2);
    EXPECT_EQ(diff(screen(), want), "");
}

TEST_F(LcdTest, TextDrawnAgainInWhiteIsErased) {
    lcd_puts(120, 16, BLACK, "Bienvenido");
    EXPECT_GT(picture_t{screen()}.count(BLACK), 100u);
    lcd_puts(120, 16, WHITE, "Bienvenido");
    EXPECT_EQ(diff(screen(), picture_t{}), "");
}

// Numbers: exactly the cells of their text, nothing to either side. The area is first
// filled with LIGHTGRAY so that a cell too many or too few shows.
TEST_F(LcdTest, NumbersDrawTheirDigitsOnly) {
    const struct {
        bool hex;
        int64_t value;
        const char* shown;
    } cases[] = {
        {false, 21, "21"},
        {false, 5, "5"},
        {false, 0, "0"},
        {false, 10, "10"},
        {false, 1000000007, "1000000007"},
        {false, INT32_MAX, "2147483647"},
        {false, -7, "-7"},
        {false, INT32_MIN, "-2147483648"},
        {true, 0x1F, "1f"},
        {true, 0, "0"},
        {true, 0xFFFFFFFF, "ffffffff"},
        {true, 0x0ABCDEF0, "abcdef0"},
        {true, 0x10, "10"},
    };
    for (unsigned scale = 1; scale <= 2; ++scale)
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.shown) + (scale == 2 ? " x2" : ""));
            const uint16_t x = 8, y = 32;
            lcd_draw_hline(0, 319, 24, LIGHTGRAY, 48);
            if (c.hex) {
                (scale == 1 ? lcd_puthex : lcd_puthex_x2)(x, y, BLACK, static_cast<uint32_t>(c.value));
            } else {
                (scale == 1 ? lcd_putint : lcd_putint_x2)(x, y, BLACK, static_cast<int32_t>(c.value));
            }
            picture_t want;
            want.fill(0, 24, 319, 71, LIGHTGRAY);
            text(want, x, y, c.shown, BLACK, scale);
            EXPECT_EQ(diff(screen(), want), "");
        }
}

TEST_F(LcdTest, DateFieldsOfTheClockScreen) {
    // Two-digit fields blanked with 10 in white, then redrawn: no stale digit remains.
    lcd_putint(118, 32, BLACK, 25);
    lcd_putint(118, 32, WHITE, 10);
    lcd_putint(118, 32, BLACK, 5);
    lcd_puts(134, 32, BLACK, "/");
    picture_t want;
    text(want, 118, 32, "5", BLACK);
    text(want, 134, 32, "/", BLACK);
    EXPECT_EQ(diff(screen(), want), "");
}
