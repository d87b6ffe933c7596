#ifndef PBS_H
#define PBS_H

#include "common_types.h"

// The two push-buttons: left PG6 (EINT6), right PG7 (EINT7). A code is its PDATG bit.

#define PB_LEFT    0x40
#define PB_RIGHT   0x80
#define PB_FAILURE 0xFF
#define PB_TIMEOUT 0xFE

#define PB_DOWN 1
#define PB_UP   0

void pbs_init(void);
uint8 pb_scan(void);
uint8 pb_status(uint8 scancode);
void pb_wait_keydown(uint8 scancode);
void pb_wait_keyup(uint8 scancode);
void pb_wait_any_keydown(void);
void pb_wait_any_keyup(void);
uint8 pb_getchar(void);
uint8 pb_getchartime(uint16 *ms);
uint8 pb_timeout_getchar(uint16 ms);
void pbs_open(void (*isr)(void));
void pbs_close(void);

#endif
