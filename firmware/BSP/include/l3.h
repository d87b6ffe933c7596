#ifndef L3_H
#define L3_H

// The L3 control bus of the audio codec, driven by software on three pins:
// mode on PB4, clock on PB5, data on PA9.
#include "common_types.h"

#define L3_ADDR_MODE 0
#define L3_DATA_MODE 1

void L3_init(void);
void L3_putByte(uint8 byte, uint8 mode);

#endif
