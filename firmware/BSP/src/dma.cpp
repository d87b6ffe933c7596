// Bridge DMA channel 0: registers cleared, handler installed or removed.
#include "dma.h"

#include "s3c44b0x.h"
#include "system.h"

void bdma0_init(void)
{
    BDCON0 = 0;
    BDISRC0 = 0;
    BDIDES0 = 0;
    BDICNT0 = 0;
}

void bdma0_open(void (*isr)(void))
{
    pISR_BDMA0 = isr;          // installed before the source is unmasked
    // I_ISPC is a write-only clear register: a plain write clears BDMA0's request alone,
    // where a read-modify-write could clear whatever else a read happened to return.
    I_ISPC = BIT_BDMA0;
    INTMSK &= ~(BIT_GLOBAL | BIT_BDMA0);
}

void bdma0_close(void)
{
    INTMSK |= BIT_GLOBAL | BIT_BDMA0;   // masks every interrupt, not only BDMA0
    pISR_BDMA0 = isr_BDMA0_dummy;
}
