#include "leds.h"

#include "s3c44b0x.h"

// PDATB pins of the two LEDs; a LED is lit while its pin is driven low.
#define LEFT_LED_PIN  (0x1u << 9)
#define RIGHT_LED_PIN (0x1u << 10)

// 1 while the LED is lit. The codec's L3 writer rebuilds PDATB from these, so every change
// of a LED goes through led_on or led_off and the bytes always match the pins.
static uint8 stateL;
static uint8 stateR;

void leds_init(void)
{
    led_off(LEFT_LED);
    led_off(RIGHT_LED);
}

void led_on(uint8 led)
{
    if (led == LEFT_LED) {
        stateL = 1;
        PDATB &= ~LEFT_LED_PIN;
    } else {
        stateR = 1;
        PDATB &= ~RIGHT_LED_PIN;
    }
}

void led_off(uint8 led)
{
    if (led == LEFT_LED) {
        stateL = 0;
        PDATB |= LEFT_LED_PIN;
    } else {
        stateR = 0;
        PDATB |= RIGHT_LED_PIN;
    }
}

void led_toggle(uint8 led)
{
    if (led_status(led) == 1)
        led_off(led);
    else
        led_on(led);
}

uint8 led_status(uint8 led)
{
    return led == LEFT_LED ? stateL : stateR;
}
