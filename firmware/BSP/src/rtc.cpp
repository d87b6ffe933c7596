#include "rtc.h"

#include "s3c44b0x.h"
#include "system.h"

#define RTCCON_EN 0x1u

static uint32 bcd(uint8 x)
{
    return (uint32)(((x / 10) << 4) | (x % 10));
}

static uint8 from_bcd(uint32 r)
{
    return (uint8)((r & 0xF) + 10 * ((r >> 4) & 0xF));
}

void rtc_init(void)
{
    TICNT = 0;
    RTCALM = 0;
    RTCRST = 0;

    RTCCON = 0x1;

    BCDYEAR = 0x13;
    BCDMON = 0x01;
    BCDDAY = 0x01;
    BCDDATE = 0x02;
    BCDHOUR = 0x00;
    BCDMIN = 0x00;
    BCDSEC = 0x00;

    ALMYEAR = 0;
    ALMMON = 0;
    ALMDAY = 0;
    ALMHOUR = 0;
    ALMMIN = 0;
    ALMSEC = 0;

    RTCCON = RTCCON & ~RTCCON_EN;
}

void rtc_puttime(rtc_time_t *rtc_time)
{
    RTCCON = RTCCON | RTCCON_EN;
    BCDYEAR = bcd(rtc_time->year);
    BCDMON = bcd(rtc_time->mon);
    BCDDAY = bcd(rtc_time->mday);
    BCDDATE = bcd(rtc_time->wday);
    BCDHOUR = bcd(rtc_time->hour);
    BCDMIN = bcd(rtc_time->min);
    BCDSEC = bcd(rtc_time->sec);
    RTCCON = RTCCON & ~RTCCON_EN;
}

static void rtc_read_all(rtc_time_t *t)
{
    t->year = from_bcd(BCDYEAR);
    t->mon = from_bcd(BCDMON);
    t->mday = from_bcd(BCDDAY);
    t->wday = from_bcd(BCDDATE);
    t->hour = from_bcd(BCDHOUR);
    t->min = from_bcd(BCDMIN);
    t->sec = from_bcd(BCDSEC);
}

void rtc_gettime(rtc_time_t *rtc_time)
{
    RTCCON = RTCCON | RTCCON_EN;
    rtc_read_all(rtc_time);
    // Seconds at 0: the minute (and everything above it) may have rolled over between the
    // reads; one more read of all seven gives a consistent set.
    if (rtc_time->sec == 0)
        rtc_read_all(rtc_time);
    RTCCON = RTCCON & ~RTCCON_EN;
}

// TICNT holds the count in 7 bits: a larger tick_count gives the slowest tick the field
// can give (127, one tick a second), never the much faster tick its low bits would.
void rtc_open(void (*isr)(void), uint8 tick_count)
{
    if (tick_count > 127)
        tick_count = 127;
    pISR_TICK = isr;
    // I_ISPC is write-only: a plain write clears this request alone.
    I_ISPC = BIT_TICK;
    INTMSK = INTMSK & ~BIT_GLOBAL;
    INTMSK = INTMSK & ~BIT_TICK;
    TICNT = tick_count;
    TICNT = TICNT | 0x80;
}

void rtc_close(void)
{
    TICNT = 0;
    INTMSK = INTMSK | BIT_GLOBAL;
    INTMSK = INTMSK | BIT_TICK;
    pISR_TICK = isr_TICK_dummy;
}
