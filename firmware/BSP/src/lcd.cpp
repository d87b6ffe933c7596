#include "lcd.h"

#include "font8x16.h"
#include "s3c44b0x.h"

// The frame buffer, scanned by the controller: pixel (x, y) is byte y * 160 + x / 2, the
// even pixel in the high nibble. Word-aligned and far from a 4 MB boundary, as the
// controller takes the bank bits (27 to 22) once for the start and the end.
BOARD_STATIC_ARRAY(uint8, lcd_buffer, LCD_BUFFER_SIZE);

static uint8 state;

#define LCD_ROW_BYTES (LCD_WIDTH / 2)

void lcd_init(void)
{
    DITHMODE = 0x12210;
    DP1_2 = 0xA5A5;
    DP4_7 = 0xBA5DA65;
    DP3_5 = 0xA5A5F;
    DP2_3 = 0xD6B;
    DP5_7 = 0xEB7B5ED;
    DP3_4 = 0x7DBE;
    DP4_5 = 0x7EBDF;
    DP6_7 = 0x7FDFBFE;

    REDLUT = 0;
    GREENLUT = 0;
    BLUELUT = 0;

    LCDCON1 = 0x1C020;  // CLKVAL 28, 4-bit single-scan panel, video output off
    LCDCON2 = 0x13CEF;  // HOZVAL 79 (320 / 4 - 1), LINEVAL 239
    LCDCON3 = 0;

    const uint32 start = BOARD_ADDR(lcd_buffer);
    const uint32 end = start + LCD_BUFFER_SIZE;
    LCDSADDR1 = 0x10000000 | (start >> 1);               // 16 grey levels; bank and base
    LCDSADDR2 = 0x20000000 | ((end & 0x003FFFFF) >> 1);  // byte swap: bytes in address order
    LCDSADDR3 = 0x50;                                    // 80 half-words a row, no gap

    lcd_off();
}

void lcd_on(void)
{
    LCDCON1 |= 0x1;
    state = ON;
}

void lcd_off(void)
{
    LCDCON1 &= ~0x1u;
    state = OFF;
}

uint8 lcd_status(void)
{
    return state;
}

void lcd_clear(void)
{
    for (uint32 i = 0; i < LCD_BUFFER_SIZE; i++)
        lcd_buffer[i] = 0;
}

// Writes outside the screen are dropped here, the one place every figure passes through,
// so a band or a text that runs past an edge (or wraps below 0 in 16-bit arithmetic)
// changes neither the picture nor the memory around the buffer.
void lcd_putpixel(uint16 x, uint16 y, uint8 c)
{
    if (x >= LCD_WIDTH || y >= LCD_HEIGHT)
        return;
    const uint16 i = (uint16)(x / 2 + y * LCD_ROW_BYTES);
    const uint8 s = (x & 1) ? 0 : 4;
    // A grey level has four bits: a larger c must not spill into the neighbouring pixel.
    lcd_buffer[i] = (uint8)((lcd_buffer[i] & ~(0xF << s)) | ((c & 0xF) << s));
}

uint8 lcd_getpixel(uint16 x, uint16 y)
{
    if (x >= LCD_WIDTH || y >= LCD_HEIGHT)
        return WHITE;
    const uint16 i = (uint16)(x / 2 + y * LCD_ROW_BYTES);
    const uint8 s = (x & 1) ? 0 : 4;
    return (uint8)((lcd_buffer[i] >> s) & 0xF);
}

// A band of `width` rows; it grows downwards from y, or upwards to end on y where it would
// reach the bottom row.
void lcd_draw_hline(uint16 xleft, uint16 xright, uint16 y, uint8 color, uint16 width)
{
    const uint16 top = (y + width <= LCD_HEIGHT - 1) ? y : (uint16)(y - width + 1);
    for (uint32 r = 0; r < width; r++)
        for (uint32 x = xleft; x <= xright; x++)
            lcd_putpixel((uint16)x, (uint16)(top + r), color);
}

// A band of width + 1 columns over rows yup to ydown - 1, growing rightwards from x; or,
// where it would reach the right column, of `width` columns over rows yup to ydown,
// growing leftwards to end on x.
void lcd_draw_vline(uint16 yup, uint16 ydown, uint16 x, uint8 color, uint16 width)
{
    uint16 left;
    uint32 columns, ylast;
    if (x + width <= LCD_WIDTH - 1) {
        if (yup >= ydown)
            return;
        left = x;
        columns = (uint32)width + 1;
        ylast = (uint32)ydown - 1;
    } else {
        left = (uint16)(x - width + 1);
        columns = width;
        ylast = ydown;
    }
    for (uint32 y = yup; y <= ylast; y++)
        for (uint32 c = 0; c < columns; c++)
            lcd_putpixel((uint16)(left + c), (uint16)y, color);
}

void lcd_draw_box(uint16 xleft, uint16 yup, uint16 xright, uint16 ydown, uint8 color, uint16 width)
{
    lcd_draw_hline(xleft, xright, yup, color, width);
    lcd_draw_hline(xleft, (uint16)(xright + width), ydown, color, width);
    lcd_draw_vline(yup, ydown, xleft, color, width);
    lcd_draw_vline(yup, (uint16)(ydown + width), xright, color, width);
}

// ---- text ----

void lcd_putchar(uint16 x, uint16 y, uint8 color, char ch)
{
    const uint8 *glyph = &font[(uint8)ch * 16];
    for (uint16 r = 0; r < 16; r++) {
        const uint8 bits = glyph[r];
        for (uint16 c = 0; c < 8; c++)
            lcd_putpixel((uint16)(x + c), (uint16)(y + r), ((bits >> (7 - c)) & 1) ? color : WHITE);
    }
}

void lcd_putchar_x2(uint16 x, uint16 y, uint8 color, char ch)
{
    const uint8 *glyph = &font[(uint8)ch * 16];
    for (uint16 r = 0; r < 16; r++) {
        const uint8 bits = glyph[r];
        for (uint16 c = 0; c < 8; c++) {
            const uint8 ink = ((bits >> (7 - c)) & 1) ? color : WHITE;
            const uint16 px = (uint16)(x + 2 * c);
            const uint16 py = (uint16)(y + 2 * r);
            lcd_putpixel(px, py, ink);
            lcd_putpixel((uint16)(px + 1), py, ink);
            lcd_putpixel(px, (uint16)(py + 1), ink);
            lcd_putpixel((uint16)(px + 1), (uint16)(py + 1), ink);
        }
    }
}

static void lcd_putstring(uint16 x, uint16 y, uint8 color, const char *s, uint8 size)
{
    for (; *s; s++) {
        if (size == 2)
            lcd_putchar_x2(x, y, color, *s);
        else
            lcd_putchar(x, y, color, *s);
        x = (uint16)(x + 8 * size);
    }
}

void lcd_puts(uint16 x, uint16 y, uint8 color, const char *s)
{
    lcd_putstring(x, y, color, s, 1);
}

void lcd_puts_x2(uint16 x, uint16 y, uint8 color, const char *s)
{
    lcd_putstring(x, y, color, s, 2);
}

// Decimal, most significant digit first, no leading zeros. The value 0 is drawn as the
// digit 0 (as the console prints it), so a 0 field never leaves its cell empty; a negative
// value gets a minus sign in front of its magnitude (INT32_MIN included).
static void lcd_putdecimal(uint16 x, uint16 y, uint8 color, int32 i, uint8 size)
{
    char buf[12];  // sign, ten digits, terminator
    uint8 n = sizeof buf;
    uint32 v = (i < 0) ? 0u - (uint32)i : (uint32)i;
    buf[--n] = '\0';
    do {
        buf[--n] = (char)('0' + v % 10);
        v /= 10;
    } while (v != 0);
    if (i < 0)
        buf[--n] = '-';
    lcd_putstring(x, y, color, &buf[n], size);
}

void lcd_putint(uint16 x, uint16 y, uint8 color, int32 i)
{
    lcd_putdecimal(x, y, color, i, 1);
}

void lcd_putint_x2(uint16 x, uint16 y, uint8 color, int32 i)
{
    lcd_putdecimal(x, y, color, i, 2);
}

// Small letters, no prefix, no leading zeros; 0 gives the single digit 0.
static void lcd_puthexadecimal(uint16 x, uint16 y, uint8 color, uint32 i, uint8 size)
{
    char buf[9];
    uint8 n = sizeof buf;
    buf[--n] = '\0';
    do {
        const uint8 d = (uint8)(i & 0xF);
        buf[--n] = (char)(d < 10 ? '0' + d : 'a' + d - 10);
        i >>= 4;
    } while (i != 0);
    lcd_putstring(x, y, color, &buf[n], size);
}

void lcd_puthex(uint16 x, uint16 y, uint8 color, uint32 i)
{
    lcd_puthexadecimal(x, y, color, i, 1);
}

void lcd_puthex_x2(uint16 x, uint16 y, uint8 color, uint32 i)
{
    lcd_puthexadecimal(x, y, color, i, 2);
}

// ---- large digits and wallpaper ----

// Segment bits, a to g.
#define SEG_A 0x01
#define SEG_B 0x02
#define SEG_C 0x04
#define SEG_D 0x08
#define SEG_E 0x10
#define SEG_F 0x20
#define SEG_G 0x40

static const uint8 segments_lit[10] = {
    SEG_A | SEG_B | SEG_C | SEG_D | SEG_E | SEG_F,          // 0
    SEG_B | SEG_C,                                          // 1
    SEG_A | SEG_B | SEG_D | SEG_E | SEG_G,                  // 2
    SEG_A | SEG_B | SEG_C | SEG_D | SEG_G,                  // 3
    SEG_B | SEG_C | SEG_F | SEG_G,                          // 4
    SEG_A | SEG_C | SEG_D | SEG_F | SEG_G,                  // 5
    SEG_A | SEG_C | SEG_D | SEG_E | SEG_F | SEG_G,          // 6
    SEG_A | SEG_B | SEG_C | SEG_F,                          // 7
    SEG_A | SEG_B | SEG_C | SEG_D | SEG_E | SEG_F | SEG_G,  // 8
    SEG_A | SEG_B | SEG_C | SEG_D | SEG_F | SEG_G,          // 9
};

// The seven segments in drawing order a, g, d, f, e, b, c, each a band of width 2; those of
// the segments in `lit` in color, the others in WHITE.
static void lcd_segments(uint16 xleft, uint16 yup, uint16 xright, uint16 ydown, uint8 color, uint8 lit)
{
    const uint16 hl = (uint16)(xleft + 19), hr = (uint16)(xleft + 59);
    const uint16 xl = (uint16)(xleft + 14), xr = (uint16)(xright - 14);
    const uint16 upper0 = (uint16)(yup + 15), upper1 = (uint16)(yup + 55);
    const uint16 lower0 = (uint16)(ydown - 55), lower1 = (uint16)(ydown - 15);
    lcd_draw_hline(hl, hr, (uint16)(yup + 10), (lit & SEG_A) ? color : WHITE, 2);
    lcd_draw_hline(hl, hr, (uint16)(yup + 60), (lit & SEG_G) ? color : WHITE, 2);
    lcd_draw_hline(hl, hr, (uint16)(ydown - 10), (lit & SEG_D) ? color : WHITE, 2);
    lcd_draw_vline(upper0, upper1, xl, (lit & SEG_F) ? color : WHITE, 2);
    lcd_draw_vline(lower0, lower1, xl, (lit & SEG_E) ? color : WHITE, 2);
    lcd_draw_vline(upper0, upper1, xr, (lit & SEG_B) ? color : WHITE, 2);
    lcd_draw_vline(lower0, lower1, xr, (lit & SEG_C) ? color : WHITE, 2);
}

void lcd_putdisplay(uint16 xleft, uint16 yup, uint16 xright, uint16 ydown, uint8 color, uint32 num)
{
    lcd_segments(xleft, yup, xright, ydown, WHITE, 0);
    lcd_segments(xleft, yup, xright, ydown, color, segments_lit[num <= 9 ? num : 0]);
}

// A 320 x 240, 4-bit BMP: rows stored bottom-up, 160 bytes each, the left pixel in the high
// nibble; palette index n shows as grey level 15 - n. Only the data offset is read.
void lcd_putWallpaper(const uint8 *bmp)
{
    const uint32 offset = (uint32)bmp[10] | ((uint32)bmp[11] << 8) | ((uint32)bmp[12] << 16) |
                          ((uint32)bmp[13] << 24);
    const uint8 *data = bmp + offset;
    for (uint32 ysrc = 0; ysrc < LCD_HEIGHT; ysrc++) {
        const uint8 *src = data + ysrc * LCD_ROW_BYTES;
        uint8 *dst = &lcd_buffer[(LCD_HEIGHT - 1 - ysrc) * LCD_ROW_BYTES];
        for (uint32 b = 0; b < LCD_ROW_BYTES; b++)
            dst[b] = (uint8)~src[b];
    }
}
