#ifndef S3CEV40_H
#define S3CEV40_H

// The S3CEV40 board around the S3C44B0X: its clock, memory map and external devices.
#include "common_types.h"
#include "reg_access.h"

#define CLKIN 8000000

#define ROM_START_ADDRESS 0x00000000
#define ROM_END_ADDRESS   0x001FFFFF
#define DEVICES_START     0x01C00000
#define DEVICES_END       0x0BFFFFFF
#define RAM_START_ADDRESS 0x0C000000
#define RAM_END_ADDRESS   0x0C7FFFFF

// Eight-bit devices on the external bus.
#define SEGS        REG8(0x02140000)
#define KEYPAD_ADDR 0x06000000

// Debounce delays, in milliseconds.
#define KEYPAD_KEYDOWN_DELAY 30
#define KEYPAD_KEYUP_DELAY   100
#define PB_KEYDOWN_DELAY     30
#define PB_KEYUP_DELAY       100

#endif
