#include "timers.h"

#include "s3c44b0x.h"
#include "system.h"

// Passes of the software delay loop per millisecond and per second (sw_delay_init).
static uint32 loop_ms;
static uint32 loop_s;

static void sw_delay_init(void);

// The one busy loop of the module, shared by the calibration and both delays so that a
// pass costs the same in all three. The counter is volatile: every pass loads, decrements,
// stores, loads again and compares it, and the optimiser can neither drop nor shorten it.
__attribute__((noinline)) static void delay_loop(uint32 passes)
{
    volatile uint32 i = passes;
    while (i != 0) {
        DELAY_PASS();
        i = i - 1;
    }
}

void timers_init(void)
{
    TCFG0 = 0;
    TCFG1 = 0;

    TCNTB0 = 0;
    TCMPB0 = 0;
    TCNTB1 = 0;
    TCMPB1 = 0;
    TCNTB2 = 0;
    TCMPB2 = 0;
    TCNTB3 = 0;
    TCMPB3 = 0;
    TCNTB4 = 0;
    TCMPB4 = 0;
    TCNTB5 = 0;

    TCON = 0;
    TCON = TCON | 0x2222202;  // manual update of all six timers: the zeros into the counters
    TCON = 0;

    sw_delay_init();
}

static void sw_delay_init(void)
{
    uint32 t;

    timer3_start();
    delay_loop(1000000);
    t = timer3_stop();        // 100 us units
    if (t == 0)               // cannot happen at 64 MHz; never divide by it
        t = 1;
    loop_s = (uint32)(10000000000ULL / t);
    loop_ms = loop_s / 1000;
}

void sw_delay_ms(uint16 n)
{
    delay_loop((uint32)n * loop_ms);
}

// One second at a time: n x loop_s would leave 32 bits for delays of some twenty minutes.
void sw_delay_s(uint16 n)
{
    while (n-- != 0)
        delay_loop(loop_s);
}

// Timer 3 alone is reprogrammed (its prescaler is shared with timer 2 only), one-shot.
static void timer3_program(uint32 prescaler, uint32 mux, uint16 count)
{
    TCFG0 = (TCFG0 & ~0xFF00u) | (prescaler << 8);
    TCFG1 = (TCFG1 & ~0xF000u) | (mux << 12);
    TCNTB3 = count;
    TCON = (TCON & ~0xF0000u) | (0x2u << 16);   // manual update, stopped
    TCON = (TCON & ~0xF0000u) | (0x1u << 16);   // start, one-shot
}

static void timer3_wait_count(void)
{
    while (TCNTO3 == 0)
        ;
    while (TCNTO3 != 0)
        ;
}

void timer3_delay_ms(uint16 n)
{
    while (n-- != 0) {
        timer3_program(0x00, 0x0, 32000);   // 32 MHz: 1 ms
        timer3_wait_count();
    }
}

void timer3_delay_s(uint16 n)
{
    while (n-- != 0) {
        timer3_program(0x3F, 0x4, 31250);   // 31.25 kHz: 1 s
        timer3_wait_count();
    }
}

void timer3_start(void)
{
    timer3_program(0xC7, 0x4, 0xFFFF);      // 10 kHz: 100 us per count
    while (TCNTO3 == 0)
        ;
}

uint16 timer3_stop(void)
{
    TCON &= ~(0x1u << 16);
    return (uint16)(0xFFFF - (TCNTO3 & 0xFFFF));
}

// A time-out of no time has run out already: the count of 0 is loaded, so timer3_timeout
// answers 1 at once, and the wait for a non-zero count, which would never end, is skipped.
void timer3_start_timeout(uint16 n)
{
    timer3_program(0xC7, 0x4, n);
    if (n == 0)
        return;
    while (TCNTO3 == 0)
        ;
}

uint16 timer3_timeout(void)
{
    return TCNTO3 == 0 ? 1 : 0;
}

static void timer0_install(void (*isr)(void))
{
    pISR_TIMER0 = isr;
    // I_ISPC is write-only: a plain write clears this request alone.
    I_ISPC = BIT_TIMER0;
    INTMSK = INTMSK & ~(BIT_GLOBAL | BIT_TIMER0);
}

static void timer0_setup(uint32 prescaler, uint32 mux, uint32 count)
{
    TCFG0 = (TCFG0 & ~0xFFu) | prescaler;
    TCFG1 = (TCFG1 & ~0xFu) | mux;
    TCNTB0 = count;
}

// tps 0 asks for no tick at all: timer 0 is left closed (stopped, masked, default handler)
// rather than started with whatever count it last had.
void timer0_open_tick(void (*isr)(void), uint16 tps)
{
    if (tps == 0) {
        timer0_close();
        return;
    }
    timer0_install(isr);
    if (tps <= 10)
        timer0_setup(0xC7, 0x2, 40000u / tps);       // 40 kHz
    else if (tps <= 100)
        timer0_setup(0x4F, 0x0, 400000u / tps);      // 400 kHz
    else if (tps <= 1000)
        timer0_setup(0x07, 0x0, 4000000u / tps);     // 4 MHz
    else
        timer0_setup(0x00, 0x0, 32000000u / tps);    // 32 MHz
    TCON = (TCON & ~0xFu) | 0xA;    // auto-reload, manual update
    TCON = (TCON & ~0xFu) | 0x9;    // auto-reload, start
}

// ms is kept to 1..TIMER_MAX_MS: a count of 0 would interrupt on every timer tick, and
// 10 x ms above 16 bits would wrap to a much shorter period.
void timer0_open_ms(void (*isr)(void), uint16 ms, uint8 mode)
{
    const uint32 m = mode ? 1 : 0;

    if (ms == 0)
        ms = 1;
    if (ms > TIMER_MAX_MS)
        ms = TIMER_MAX_MS;
    timer0_install(isr);
    timer0_setup(0xC7, 0x4, 10u * ms);               // 10 kHz
    TCON = (TCON & ~0xFu) | (m << 3) | 0x2;
    TCON = (TCON & ~0xFu) | (m << 3) | 0x1;
}

void timer0_close(void)
{
    TCON = (TCON & ~0xFu) | 0x2;
    TCON = TCON & ~0xFu;
    INTMSK = INTMSK | BIT_TIMER0;
    pISR_TIMER0 = isr_TIMER0_dummy;
}
