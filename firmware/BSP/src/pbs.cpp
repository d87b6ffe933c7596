#include "pbs.h"

#include "s3c44b0x.h"
#include "s3cev40.h"
#include "system.h"
#include "timers.h"

#define BOTH_PINS (PB_LEFT | PB_RIGHT)

static boolean both_up(void)
{
    return (PDATG & BOTH_PINS) == BOTH_PINS;
}

static void wait_pressed(uint8 scancode)
{
    while (PDATG & scancode)
        ;
}

static void wait_released(uint8 scancode)
{
    while (!(PDATG & scancode))
        ;
}

// A press of that button, its bounce let settle: whether the buttons then scan as it.
static boolean pressed_as(uint8 scancode)
{
    wait_pressed(scancode);
    sw_delay_ms(PB_KEYDOWN_DELAY);
    return pb_scan() == scancode;
}

// The release of that button, its bounce let settle.
static void released(uint8 scancode)
{
    wait_released(scancode);
    sw_delay_ms(PB_KEYUP_DELAY);
}

void pbs_init(void)
{
    timers_init();
}

// The left button wins when both are down.
uint8 pb_scan(void)
{
    const uint32 pins = PDATG;

    if (!(pins & PB_LEFT))
        return PB_LEFT;
    if (!(pins & PB_RIGHT))
        return PB_RIGHT;
    return PB_FAILURE;
}

uint8 pb_status(uint8 scancode)
{
    return (PDATG & scancode) ? PB_UP : PB_DOWN;
}

void pb_wait_keydown(uint8 scancode)
{
    while (!pressed_as(scancode))
        released(scancode);
}

void pb_wait_keyup(uint8 scancode)
{
    for (;;) {
        const boolean match = pressed_as(scancode);
        released(scancode);
        if (match)
            return;
    }
}

void pb_wait_any_keydown(void)
{
    while (both_up())
        ;
    sw_delay_ms(PB_KEYDOWN_DELAY);
}

void pb_wait_any_keyup(void)
{
    pb_getchar();
}

uint8 pb_getchar(void)
{
    uint8 c;

    pb_wait_any_keydown();
    c = pb_scan();
    released(c);
    return c;
}

uint8 pb_getchartime(uint16 *ms)
{
    uint8 c;

    while (both_up())
        ;
    timer3_start();
    sw_delay_ms(PB_KEYDOWN_DELAY);
    c = pb_scan();
    wait_released(c);
    *ms = timer3_stop() / 10;
    sw_delay_ms(PB_KEYUP_DELAY);
    return c;
}

// As for the keypad: 0 ms times out at once without taking timer 3, and more than
// TIMER_MAX_MS is cut to the longest time-out timer 3 holds.
uint8 pb_timeout_getchar(uint16 ms)
{
    uint8 c;

    if (ms == 0)
        return PB_TIMEOUT;
    if (ms > TIMER_MAX_MS)
        ms = TIMER_MAX_MS;

    timer3_start_timeout((uint16)(10 * ms));
    while (both_up() && !timer3_timeout())
        ;
    if (timer3_timeout())
        return PB_TIMEOUT;
    sw_delay_ms(PB_KEYDOWN_DELAY);
    c = pb_scan();
    while (!(PDATG & c) && !timer3_timeout())
        ;
    timer3_stop();
    sw_delay_ms(PB_KEYUP_DELAY);
    return timer3_timeout() ? PB_TIMEOUT : c;
}

void pbs_open(void (*isr)(void))
{
    pISR_PB = isr;
    EXTINTPND = 0xF;
    // I_ISPC is write-only: a plain write clears this request alone.
    I_ISPC = BIT_PB;
    INTMSK = INTMSK & ~BIT_PB;
}

void pbs_close(void)
{
    INTMSK = INTMSK | BIT_PB;
    pISR_PB = isr_PB_dummy;
}
