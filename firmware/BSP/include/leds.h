#ifndef LEDS_H
#define LEDS_H

#include "common_types.h"

// The board's two LEDs: left on PB9, right on PB10, lit while the pin is low.
#define LEFT_LED  1
#define RIGHT_LED 2

void leds_init(void);
void led_on(uint8 led);
void led_off(uint8 led);
void led_toggle(uint8 led);
uint8 led_status(uint8 led);

#endif
