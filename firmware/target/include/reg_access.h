#ifndef REG_ACCESS_H
#define REG_ACCESS_H

// The register layer on the board: every access is one plain volatile load or store.
#include "common_types.h"

#define REG32(addr) (*(volatile uint32 *)(addr))
#define REG16(addr) (*(volatile uint16 *)(addr))
#define REG8(addr)  (*(volatile uint8 *)(addr))

// A vector slot is a 32-bit word in RAM holding a handler address.
typedef void (*isr_t)(void);
#define ISR_SLOT(addr) (*(isr_t volatile *)(addr))

// A complete IRQ handler: registers saved on entry, return with subs pc, lr, #4.
#define IRQ_HANDLER __attribute__((interrupt("IRQ")))

// One pass of a calibrated busy loop costs what the loop's own instructions cost.
#define DELAY_PASS() ((void)0)

// The end of a fatal handler: the core stays here until a board reset.
#define HALT() for (;;) { }

static inline uint32 cpsr_read(void)
{
    uint32 r;
    __asm__ volatile("mrs %0, cpsr" : "=r"(r));
    return r;
}

// Writes the control byte of CPSR (mode, I and F bits).
static inline void cpsr_write_control(uint32 v)
{
    __asm__ volatile("msr cpsr_c, %0" : : "r"(v) : "memory");
}

// A statically allocated array in board RAM, seen by bus masters (LCD controller, DMA).
#define BOARD_STATIC_ARRAY(type, name, count) \
    static type name[count] __attribute__((aligned(4)))

// The board address of an object, as a bus master is programmed with it.
#define BOARD_ADDR(p) ((uint32)(p))

#endif
