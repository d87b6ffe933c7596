#include "segs.h"

#include "s3cev40.h"

// Glyphs of the hexadecimal digits. Bits: 7 a, 6 b, 5 c, 4 (no segment), 3 d, 2 e, 1 g, 0 f.
static const uint8 hex2segs[16] = {
    0x12, 0x9F, 0x31, 0x15, 0x9C, 0x54, 0x50, 0x1F,
    0x10, 0x1C, 0x18, 0xD0, 0x72, 0x91, 0x70, 0x78,
};

// The digit shown (0x0..0xF) or SEGS_OFF.
static uint8 state;

void segs_init(void)
{
    segs_off();
}

void segs_off(void)
{
    state = SEGS_OFF;
    SEGS = state;
}

void segs_putchar(uint8 n)
{
    state = n & 0xF;
    SEGS = hex2segs[state];
}

uint8 segs_status(void)
{
    return state;
}
