#ifndef LCD_H
#define LCD_H

// The 320 x 240 panel with 16 grey levels, scanned by the S3C44B0X's LCD controller from a
// frame buffer in RAM, and everything drawn on it: pixels, bands, boxes, text in the 8 x 16
// font (normal and double size), the large seven-segment digits and a BMP wallpaper.
#include "common_types.h"

#define LCD_WIDTH       320
#define LCD_HEIGHT      240
#define LCD_BUFFER_SIZE (LCD_WIDTH * LCD_HEIGHT / 2)

// Grey levels: 0 is the background, 15 full ink.
#define BLACK     0xF
#define DARKGRAY  0xA
#define LIGHTGRAY 0x5
#define WHITE     0x0

void lcd_init(void);
void lcd_on(void);
void lcd_off(void);
uint8 lcd_status(void);
void lcd_clear(void);

// Pixels outside the screen are not part of the picture: writing one changes nothing,
// reading one gives WHITE.
void lcd_putpixel(uint16 x, uint16 y, uint8 c);
uint8 lcd_getpixel(uint16 x, uint16 y);

void lcd_draw_hline(uint16 xleft, uint16 xright, uint16 y, uint8 color, uint16 width);
void lcd_draw_vline(uint16 yup, uint16 ydown, uint16 x, uint8 color, uint16 width);
void lcd_draw_box(uint16 xleft, uint16 yup, uint16 xright, uint16 ydown, uint8 color, uint16 width);

void lcd_putchar(uint16 x, uint16 y, uint8 color, char ch);
void lcd_puts(uint16 x, uint16 y, uint8 color, const char *s);
void lcd_putint(uint16 x, uint16 y, uint8 color, int32 i);
void lcd_puthex(uint16 x, uint16 y, uint8 color, uint32 i);
void lcd_putchar_x2(uint16 x, uint16 y, uint8 color, char ch);
void lcd_puts_x2(uint16 x, uint16 y, uint8 color, const char *s);
void lcd_putint_x2(uint16 x, uint16 y, uint8 color, int32 i);
void lcd_puthex_x2(uint16 x, uint16 y, uint8 color, uint32 i);

void lcd_putdisplay(uint16 xleft, uint16 yup, uint16 xright, uint16 ydown, uint8 color, uint32 num);
void lcd_putWallpaper(const uint8 *bmp);

#endif
