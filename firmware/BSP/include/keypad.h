/*
 * Declares scanning, waiting and handler installation for the keypad, with a key named by the
 * value of its hex digit.
 */
#ifndef KEYPAD_H
#define KEYPAD_H

#include "common_types.h"

// The 4 x 4 matrix keypad; its key-down line is PG1 (EINT1).

#define KEYPAD_KEY0 0x0
#define KEYPAD_KEY1 0x1
#define KEYPAD_KEY2 0x2
#define KEYPAD_KEY3 0x3
#define KEYPAD_KEY4 0x4
#define KEYPAD_KEY5 0x5
#define KEYPAD_KEY6 0x6
#define KEYPAD_KEY7 0x7
#define KEYPAD_KEY8 0x8
#define KEYPAD_KEY9 0x9
#define KEYPAD_KEYA 0xA
#define KEYPAD_KEYB 0xB
#define KEYPAD_KEYC 0xC
#define KEYPAD_KEYD 0xD
#define KEYPAD_KEYE 0xE
#define KEYPAD_KEYF 0xF
// Both special codes lie outside 0x0-0xF, so one uint8 can carry a key or an outcome. Key 0 is
// code 0, so a result must not be tested for truth.
#define KEYPAD_FAILURE 0xFF
#define KEYPAD_TIMEOUT 0xFE

#define KEY_DOWN 1
#define KEY_UP   0

void keypad_init(void);
uint8 keypad_scan(void);
uint8 keypad_status(uint8 scancode);
void keypad_wait_keydown(uint8 scancode);
void keypad_wait_keyup(uint8 scancode);
void keypad_wait_any_keydown(void);
void keypad_wait_any_keyup(void);
uint8 keypad_getchar(void);
uint8 keypad_getchartime(uint16 *ms);
uint8 keypad_timeout_getchar(uint16 ms);
void keypad_open(void (*isr)(void));
void keypad_close(void);

#endif
