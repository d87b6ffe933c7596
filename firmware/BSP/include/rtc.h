#ifndef RTC_H
#define RTC_H

#include "common_types.h"

// Date and time in plain numbers (not BCD).
typedef struct {
    uint8 sec;    // 0-59
    uint8 min;    // 0-59
    uint8 hour;   // 0-23
    uint8 mday;   // 1-31
    uint8 wday;   // 1-7, as the clock counts it
    uint8 mon;    // 1-12
    uint8 year;   // last two digits
} rtc_time_t;

void rtc_init(void);
void rtc_puttime(rtc_time_t *rtc_time);
void rtc_gettime(rtc_time_t *rtc_time);
void rtc_open(void (*isr)(void), uint8 tick_count);
void rtc_close(void);

#endif
