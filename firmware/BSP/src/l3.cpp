// L3 bus writer. Port B also carries the two LEDs, and every write here is a whole-word
// write of PDATB, so each word is rebuilt with the LED bits as the LED driver last left them.
#include "l3.h"

#include "leds.h"
#include "s3c44b0x.h"

#define L3_MODE  (1u << 4)   // PDATB
#define L3_CLOCK (1u << 5)   // PDATB
#define L3_DATA_SHIFT 9      // PDATA

#define LEFT_LED_BIT  (1u << 9)    // PDATB, high = dark
#define RIGHT_LED_BIT (1u << 10)

// The only timing of the bus: four passes of an empty loop (1 us or so at 64 MHz), well above
// the codec's minimum clock high and low times. The counter is volatile so that the loop is
// kept on the board.
#define SHORT_DELAY { volatile int8 j; for (j = 0; j < 4; j++) DELAY_PASS(); }

void L3_init(void)
{
    PDATB |= L3_CLOCK;
    PDATB |= L3_MODE;
}

void L3_putByte(uint8 byte, uint8 mode)
{
    // Only the lowest bit of mode reaches the mode line: any other value would touch the clock.
    const uint32 m = (uint32)(mode & 0x1) << 4;
    const uint32 leds = (led_status(RIGHT_LED) ? 0 : RIGHT_LED_BIT) |
                        (led_status(LEFT_LED) ? 0 : LEFT_LED_BIT);
    int i;

    PDATB = m | L3_CLOCK | leds;
    SHORT_DELAY;

    for (i = 0; i < 8; i++) {
        PDATB = m | leds;                                        // clock low
        PDATA = (uint32)((byte >> i) & 0x1) << L3_DATA_SHIFT;    // bit i, least significant first
        SHORT_DELAY;
        PDATB = m | L3_CLOCK | leds;                             // rising edge: the codec takes the bit
        SHORT_DELAY;
    }

    PDATB = leds | L3_MODE | L3_CLOCK;   // idle; the data line keeps the last bit
}
