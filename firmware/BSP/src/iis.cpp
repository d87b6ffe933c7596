// IIS audio driver: 16-bit stereo samples to and from the codec, by polling the FIFOs or
// through bridge DMA channel 0, and playback of the WAV clips that lie in RAM.
#include "iis.h"

#include "dma.h"
#include "s3c44b0x.h"
#include "s3cev40.h"

// The "data" tag of a clip is looked for inside the first 32 KiB, the slot of a syllable
// clip: a clip without it there plays nothing (the four chronometer sounds have larger
// slots, but their tag lies in their header all the same).
#define WAV_SCAN_LIMIT 0x8000
// The count field of BDICNT0 holds 20 bits: the longest DMA transfer, in whole pairs.
#define DMA_MAX_LENGTH 0xFFFFC

static uint8 iomode;
static volatile uint8 flag;   // changed by isr_bdma0: every test reads it afresh

void iis_init(uint8 mode)
{
    iomode = mode;
    if (mode == IIS_POLLING) {
        IISPSR = 0x77;      // both prescalers 7: 64 MHz / 8 = 8 MHz = 256 fs, fs = 31250 Hz
        IISMOD = 0x09;      // master, no transfer yet, left on low word clock, IIS, 16 bit, 256 fs, 32 fs
        IISMOD |= 0xC0;     // transmit and receive
        IISFCON = 0x300;    // both FIFOs enabled, processor access
        IISCON = 0x03;      // prescaler on, interface started: it runs from here on
    } else if (mode == IIS_DMA) {
        IISPSR = 0x77;
        IISMOD = 0x09;
        IISFCON = 0;
        IISCON = 0;         // stopped until the first transfer
        bdma0_init();
        bdma0_open(isr_bdma0);
        flag = 0;
    }
}

void iis_putSample(int16 ch0, int16 ch1)
{
    while (((IISFCON >> 4) & 0xF) > 6)   // two of the eight entries must be free
        ;
    IISFIF = (uint32)(int32)ch0;
    IISFIF = (uint32)(int32)ch1;
}

void iis_getSample(int16 *ch0, int16 *ch1)
{
    while ((IISFCON & 0xF) <= 1)
        ;
    *ch0 = (int16)IISFIF;
    *ch1 = (int16)IISFIF;
}

static void wait_transfer_end(void)
{
    while (flag != 0)
        DELAY_PASS();
}

// A sample from memory, little-endian, read byte by byte: a clip's data may start at any
// byte (its "data" tag is found by a byte scan), and a half-word load from an odd address
// would not give the sample on the board.
static int16 sample_at(const uint8 *p)
{
    return (int16)(uint16)(p[0] | (p[1] << 8));
}

void iis_play(int16 *buffer, uint32 length, uint8 loop)
{
    // Only whole left-right pairs are sent: a trailing lone sample (or byte) of a length that
    // is not a multiple of 4 stays unsent, so nothing past the buffer is ever read.
    const uint32 pairs_bytes = length & ~(uint32)3;

    if (iomode == IIS_POLLING) {
        const uint8 *p = (const uint8 *)buffer;
        uint32 i;
        for (i = 0; i < pairs_bytes; i += 4)
            iis_putSample(sample_at(p + i), sample_at(p + i + 2));
    } else if (iomode == IIS_DMA) {
        uint32 count = pairs_bytes;
        wait_transfer_end();
        if (count == 0)
            return;                    // no transfer to start, and no end interrupt to wait for
        if (count > DMA_MAX_LENGTH)
            count = DMA_MAX_LENGTH;    // the first MiB rather than a wrapped-around count

        BDIDES0 = 0x71D18010;                              // IISFIF, memory to peripheral, fixed
        BDISRC0 = BOARD_ADDR(buffer) | 0x50000000;         // half-words, incrementing
        BDICNT0 = (count & 0xFFFFF) | 0x44100000;          // count, channel enabled
        if (loop == 0)
            BDICNT0 |= 0xC00000;                           // interrupt when the count runs out
        else
            BDICNT0 |= 0x200000;                           // reload and restart for ever

        IISMOD &= ~0x100;       // master
        IISMOD &= ~0xC0;
        IISMOD |= 0x80;         // transmit only
        IISFCON |= 0xA00;       // transmit FIFO enabled, DMA access
        IISFCON &= ~0x500;      // receive FIFO disabled, processor access
        IISCON |= 0x23;         // transmit DMA requests, prescaler, start
        IISCON &= ~0x10;        // no receive DMA requests
        flag = 1;
    }
}

void iis_rec(int16 *buffer, uint32 length)
{
    const uint32 pairs_bytes = length & ~(uint32)3;

    if (iomode == IIS_POLLING) {
        uint32 n = pairs_bytes / 2;
        uint32 i;
        for (i = 0; i < n; i += 2)
            iis_getSample(&buffer[i], &buffer[i + 1]);
    } else if (iomode == IIS_DMA) {
        uint32 count = pairs_bytes;
        wait_transfer_end();
        if (count == 0)
            return;
        if (count > DMA_MAX_LENGTH)
            count = DMA_MAX_LENGTH;

        BDISRC0 = 0x71D18010;                              // IISFIF, half-words, fixed
        BDIDES0 = BOARD_ADDR(buffer) | 0x90000000;         // peripheral to memory, incrementing
        BDCON0 = 0;
        BDICNT0 = (count & 0xFFFFF) | 0x44C00000;          // count, interrupt at the end
        BDICNT0 |= 0x100000;                               // channel enabled

        IISMOD &= ~0xC0;
        IISMOD |= 0x40;         // receive only
        IISFCON |= 0x500;       // receive FIFO enabled, DMA access
        IISCON = 0x13;          // receive DMA requests, prescaler, start
        flag = 1;
    }
}

void iis_pause(void)
{
    if (iomode == IIS_DMA) {
        IISCON &= ~0x01;
        flag = 0;
    }
}

void iis_continue(void)
{
    if (iomode == IIS_DMA) {
        IISCON |= 0x01;
        flag = 1;
    }
}

uint8 iis_status(void)
{
    return iomode == IIS_DMA ? flag : 0xFF;
}

void isr_bdma0(void)
{
    IISCON &= ~0x01;    // interface stopped
    flag = 0;
    I_ISPC = BIT_BDMA0;
}

void iis_playwawFile(const uint8 *fileAddr)
{
    const uint32 start = BOARD_ADDR(fileAddr);
    uint32 limit = WAV_SCAN_LIMIT;
    uint32 pos;
    uint32 size;
    const uint8 *data;

    // Nor does the scan leave the RAM, for a clip placed in its last 32 KiB.
    if (start >= RAM_START_ADDRESS && start <= RAM_END_ADDRESS &&
        limit > (uint32)RAM_END_ADDRESS + 1 - start)
        limit = (uint32)RAM_END_ADDRESS + 1 - start;

    // The first "data", wherever it lies; its size must lie inside the scanned area too.
    for (pos = 0; pos + 8 <= limit; pos++) {
        const uint8 *p = fileAddr + pos;
        if (p[0] == 'd' && p[1] == 'a' && p[2] == 't' && p[3] == 'a')
            break;
    }
    if (pos + 8 > limit)
        return;

    size = (uint32)fileAddr[pos + 4] | ((uint32)fileAddr[pos + 5] << 8) |
           ((uint32)fileAddr[pos + 6] << 16) | ((uint32)fileAddr[pos + 7] << 24);
    data = fileAddr + pos + 8;

    // A damaged size never makes playback run past the end of the board's RAM. The samples
    // may start right at its end (the tag and size in its last 8 bytes): then none play.
    {
        const uint32 addr = BOARD_ADDR(data);
        const uint32 ram_end = (uint32)RAM_END_ADDRESS + 1;
        if (addr >= RAM_START_ADDRESS && addr <= ram_end && size > ram_end - addr)
            size = ram_end - addr;
    }

    iis_play((int16 *)data, size, 0);
}
