#ifndef IIS_H
#define IIS_H

#include "common_types.h"
#include "reg_access.h"

#define IIS_DMA     1
#define IIS_POLLING 2

void iis_init(uint8 mode);
void iis_putSample(int16 ch0, int16 ch1);
void iis_getSample(int16 *ch0, int16 *ch1);
void iis_play(int16 *buffer, uint32 length, uint8 loop);
void iis_rec(int16 *buffer, uint32 length);
void iis_pause(void);
void iis_continue(void);
uint8 iis_status(void);
// The clip is only read: callers may pass the read-only clip tables' entries directly.
void iis_playwawFile(const uint8 *fileAddr);

void isr_bdma0(void) IRQ_HANDLER;

#endif
