// UDA1341TS codec driver. The codec is never read back: volume, stateADC and stateDAC mirror
// the last commands sent.
#include "uda1341ts.h"

#include "l3.h"

#define ADDR_DATA0  ((ADDRESS << 2) | DATA0)    // 0x14
#define ADDR_STATUS ((ADDRESS << 2) | STATUS)   // 0x16

// Status-1 data bytes: bit 7 set, bit 5 input gain switch, bit 2 double speed,
// bit 1 ADC power, bit 0 DAC power.
#define STATUS1_BOTH_ON  0xA3
#define STATUS1_DAC_ON   0xA1
#define STATUS1_ADC_ON   0xA2
#define STATUS1_ADC_ONLY 0x86
#define STATUS1_BOTH_OFF 0xA0

static uint8 volume;
static uint8 stateADC;
static uint8 stateDAC;

static void send_status1(uint8 data)
{
    L3_putByte(ADDR_STATUS, L3_ADDR_MODE);
    L3_putByte(data, L3_DATA_MODE);
}

void uda1341ts_init(void)
{
    L3_init();

    L3_putByte(ADDR_STATUS, L3_ADDR_MODE);
    L3_putByte(0x60, L3_DATA_MODE);   // status 0: reset, system clock 256 fs, IIS, DC filter off
    L3_putByte(0x20, L3_DATA_MODE);   // the same, reset released

    L3_putByte(ADDR_DATA0, L3_ADDR_MODE);
    L3_putByte(EA | 2, L3_DATA_MODE);  // extended register 2
    L3_putByte(ED | 1, L3_DATA_MODE);  // takes 1

    uda1341ts_setvol(VOL_MAX);
    uda1341ts_on(UDA_DAC);
    uda1341ts_on(UDA_ADC);
}

void uda1341ts_mute(uint8 on)
{
    L3_putByte(ADDR_DATA0, L3_ADDR_MODE);
    L3_putByte(on == MUTE_ON ? 0x84 : 0x80, L3_DATA_MODE);   // DATA0 mode byte, bit 2 mute
}

void uda1341ts_on(uint8 converter)
{
    if (converter == UDA_DAC) {
        send_status1(stateADC == 1 ? STATUS1_BOTH_ON : STATUS1_DAC_ON);
        stateDAC = 1;
    } else {
        send_status1(stateDAC == 1 ? STATUS1_BOTH_ON : STATUS1_ADC_ONLY);
        stateADC = 1;
    }
}

void uda1341ts_off(uint8 converter)
{
    if (converter == UDA_DAC) {
        send_status1(stateADC == 1 ? STATUS1_ADC_ON : STATUS1_BOTH_OFF);
        stateDAC = 0;
    } else {
        send_status1(stateDAC == 1 ? STATUS1_DAC_ON : STATUS1_BOTH_OFF);
        stateADC = 0;
    }
}

uint8 uda1341ts_status(uint8 converter)
{
    return converter == UDA_DAC ? stateDAC : stateADC;
}

void uda1341ts_setvol(uint8 vol)
{
    // Above VOL_MAX the attenuation byte would get bit 7 or 6 set and the codec would take it
    // as another DATA0 command (bass, treble, mute, an extended register): held at VOL_MAX.
    if (vol > VOL_MAX)
        vol = VOL_MAX;
    volume = (uint8)(VOL_MAX - vol);
    L3_putByte(ADDR_DATA0, L3_ADDR_MODE);
    L3_putByte(volume, L3_DATA_MODE);
}

uint8 uda1341ts_getvol(void)
{
    return volume;
}
