#ifndef SEGS_H
#define SEGS_H

#include "common_types.h"

// The seven-segment digit: an 8-bit latch, a segment lit while its bit is 0.
#define SEGS_OFF 0xFF

void segs_init(void);
void segs_off(void);
void segs_putchar(uint8 n);
uint8 segs_status(void);

#endif
