#ifndef UDA1341TS_H
#define UDA1341TS_H

// The UDA1341TS audio codec of the board, controlled over the L3 bus.
#include "common_types.h"

#define ADDRESS 0x05          // L3 device address of the codec
#define DATA0   0x0           // direct control: volume, mute, extended registers
#define DATA1   0x1
#define STATUS  0x2
#define EA      (0x18 << 3)   // DATA0 prefix of an extended-address byte
#define ED      (0x7 << 5)    // DATA0 prefix of an extended-data byte

#define UDA_DAC 1
#define UDA_ADC 2

#define VOL_MAX 0x3F
#define VOL_MED 0x20
#define VOL_MIN 0x00

#define MUTE_ON  1
#define MUTE_OFF 0

void uda1341ts_init(void);
void uda1341ts_mute(uint8 on);
void uda1341ts_on(uint8 converter);
void uda1341ts_off(uint8 converter);
uint8 uda1341ts_status(uint8 converter);
void uda1341ts_setvol(uint8 vol);
uint8 uda1341ts_getvol(void);

#endif
