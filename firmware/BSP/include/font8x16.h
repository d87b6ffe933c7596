#ifndef FONT8X16_H
#define FONT8X16_H

// The 8 x 16 bitmap font: glyph of code c (taken as an unsigned byte) in bytes c * 16 to
// c * 16 + 15, row 0 at the top, bit 7 of a row the leftmost pixel.
#include "common_types.h"

#define FONT_GLYPH_ROWS 16
#define FONT_SIZE       (256 * FONT_GLYPH_ROWS)

extern const uint8 font[FONT_SIZE];

#endif
