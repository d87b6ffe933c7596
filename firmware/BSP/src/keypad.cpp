#include "keypad.h"

#include "s3c44b0x.h"
#include "s3cev40.h"
#include "system.h"
#include "timers.h"

#define KEYDOWN_LINE 0x2u   // PDATG bit 1: 0 while any key is down

// Row addresses (one of address bits 1..4 low selects the row), in scancode order.
static const uint8 row_offset[4] = {0x1C, 0x1A, 0x16, 0x0E};

static uint8 keypad_row(uint8 row)
{
    return REG8(KEYPAD_ADDR + row_offset[row]) & 0xF;
}

static void wait_down(void)
{
    while (PDATG & KEYDOWN_LINE)
        ;
}

static void wait_up(void)
{
    while (!(PDATG & KEYDOWN_LINE))
        ;
}

// A key-down, its bounce let settle for that long: whether the matrix then scans as that key.
static boolean pressed_as(uint8 scancode, uint16 settle_ms)
{
    wait_down();
    sw_delay_ms(settle_ms);
    return keypad_scan() == scancode;
}

// Every key up again, the bounce let settle.
static void released(void)
{
    wait_up();
    sw_delay_ms(KEYPAD_KEYUP_DELAY);
}

void keypad_init(void)
{
    timers_init();
}

// The first row with a key down, and in it the first column from bit 3 down: with several
// keys down the smallest scancode wins.
uint8 keypad_scan(void)
{
    for (uint8 row = 0; row < 4; row++) {
        const uint8 cols = keypad_row(row);
        if (cols != 0xF) {
            for (uint8 col = 0; col < 4; col++)
                if (!(cols & (0x8 >> col)))
                    return (uint8)(4 * row + col);
        }
    }
    return KEYPAD_FAILURE;
}

// A scancode above 0xF names no key of the matrix: it is never down, and the matrix is
// not read for it.
uint8 keypad_status(uint8 scancode)
{
    if (PDATG & KEYDOWN_LINE)
        return KEY_UP;
    if (scancode > KEYPAD_KEYF)
        return KEY_UP;
    const uint8 mask = (uint8)(0x8 >> (scancode % 4));
    return (keypad_row(scancode / 4) & mask) ? KEY_UP : KEY_DOWN;
}

void keypad_wait_keydown(uint8 scancode)
{
    while (!pressed_as(scancode, KEYPAD_KEYDOWN_DELAY))
        released();
}

// The key-down settles for the longer delay too.
void keypad_wait_keyup(uint8 scancode)
{
    for (;;) {
        const boolean match = pressed_as(scancode, KEYPAD_KEYUP_DELAY);
        released();
        if (match)
            return;
    }
}

void keypad_wait_any_keydown(void)
{
    wait_down();
    sw_delay_ms(KEYPAD_KEYDOWN_DELAY);
}

void keypad_wait_any_keyup(void)
{
    keypad_wait_any_keydown();
    released();
}

uint8 keypad_getchar(void)
{
    uint8 c;

    keypad_wait_any_keydown();
    c = keypad_scan();
    released();
    return c;
}

uint8 keypad_getchartime(uint16 *ms)
{
    uint8 c;

    wait_down();
    timer3_start();
    sw_delay_ms(KEYPAD_KEYDOWN_DELAY);
    c = keypad_scan();
    wait_up();
    *ms = timer3_stop() / 10;
    sw_delay_ms(KEYPAD_KEYUP_DELAY);
    return c;
}

// No key can be pressed and released within 0 ms: that call times out at once, without
// taking timer 3. Longer than TIMER_MAX_MS is cut to it, the longest time-out timer 3
// holds, rather than wrapping the tenfold count to a far shorter one.
uint8 keypad_timeout_getchar(uint16 ms)
{
    uint8 c;

    if (ms == 0)
        return KEYPAD_TIMEOUT;
    if (ms > TIMER_MAX_MS)
        ms = TIMER_MAX_MS;

    timer3_start_timeout((uint16)(10 * ms));
    while ((PDATG & KEYDOWN_LINE) && !timer3_timeout())
        ;
    if (timer3_timeout())
        return KEYPAD_TIMEOUT;
    sw_delay_ms(KEYPAD_KEYDOWN_DELAY);
    c = keypad_scan();
    while (!(PDATG & KEYDOWN_LINE) && !timer3_timeout())
        ;
    timer3_stop();
    sw_delay_ms(KEYPAD_KEYUP_DELAY);
    return timer3_timeout() ? KEYPAD_TIMEOUT : c;
}

void keypad_open(void (*isr)(void))
{
    pISR_KEYPAD = isr;
    // I_ISPC is write-only: a plain write clears this request alone.
    I_ISPC = BIT_KEYPAD;
    INTMSK = INTMSK & ~(BIT_GLOBAL | BIT_KEYPAD);
}

void keypad_close(void)
{
    pISR_KEYPAD = isr_KEYPAD_dummy;
    INTMSK = INTMSK | BIT_KEYPAD;
}
