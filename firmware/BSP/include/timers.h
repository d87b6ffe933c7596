#ifndef TIMERS_H
#define TIMERS_H

#include "common_types.h"

// The PWM timers: timer 0 for a periodic or one-shot interrupt, timer 3 for delays, a
// stopwatch and time-outs (100 us units), and software delays calibrated on timer 3.

#define TIMER_ONE_SHOT 0
#define TIMER_INTERVAL 1

// The longest time-out or timer-0 period in ms that a 16-bit count at 10 kHz can hold.
#define TIMER_MAX_MS 6553

void timers_init(void);

void sw_delay_ms(uint16 n);
void sw_delay_s(uint16 n);

void timer3_delay_ms(uint16 n);
void timer3_delay_s(uint16 n);
void timer3_start(void);
uint16 timer3_stop(void);
void timer3_start_timeout(uint16 n);
uint16 timer3_timeout(void);

void timer0_open_tick(void (*isr)(void), uint16 tps);
void timer0_open_ms(void (*isr)(void), uint16 ms, uint8 mode);
void timer0_close(void);

#endif
