/*
 * Defines the ARM processor modes and macros that rewrite one CPSR field, and declares dummy
 * handlers for exceptions and interrupt sources. A dummy can stand in a handler slot while no
 * driver owns it: bdma0_close puts isr_BDMA0_dummy back.
 */
#ifndef SYSTEM_H
#define SYSTEM_H

#include "common_types.h"
#include "reg_access.h"

// Processor modes (CPSR bits 4..0).
#define USRMODE 0x10
#define FIQMODE 0x11
#define IRQMODE 0x12
#define SVCMODE 0x13
#define ABTMODE 0x17
#define UNDMODE 0x1B
#define SYSMODE 0x1F

// Replaces the mode bits alone: from 0xD3, IRQMODE gives 0xC0 | 0x12 = 0xD2, so both interrupt
// masks survive. User mode cannot write these bits, so this macro cannot leave USRMODE.
#define SET_OPMODE(mode)    cpsr_write_control((cpsr_read() & ~0x1Fu) | (uint32)(mode))
// 1 masks IRQs, 0 admits them. Pass only 0 or 1: 2 would shift past bit 7 and leave IRQs enabled.
#define SET_IRQFLAG(value)  cpsr_write_control((cpsr_read() & ~0x80u) | ((uint32)(value) << 7))
#define SET_FIQFLAG(value)  cpsr_write_control((cpsr_read() & ~0x40u) | ((uint32)(value) << 6))

void sys_init(void);
void sleep(void);

void isr_SWI_dummy(void) IRQ_HANDLER;
void isr_UNDEF_dummy(void) IRQ_HANDLER;
void isr_IRQ_dummy(void) IRQ_HANDLER;
void isr_FIQ_dummy(void) IRQ_HANDLER;
void isr_PABORT_dummy(void) IRQ_HANDLER;
void isr_DABORT_dummy(void) IRQ_HANDLER;
void isr_ADC_dummy(void) IRQ_HANDLER;
void isr_RTC_dummy(void) IRQ_HANDLER;
void isr_UTXD1_dummy(void) IRQ_HANDLER;
void isr_UTXD0_dummy(void) IRQ_HANDLER;
void isr_SIO_dummy(void) IRQ_HANDLER;
void isr_IIC_dummy(void) IRQ_HANDLER;
void isr_URXD1_dummy(void) IRQ_HANDLER;
void isr_URXD0_dummy(void) IRQ_HANDLER;
void isr_TIMER5_dummy(void) IRQ_HANDLER;
void isr_TIMER4_dummy(void) IRQ_HANDLER;
void isr_TIMER3_dummy(void) IRQ_HANDLER;
void isr_TIMER2_dummy(void) IRQ_HANDLER;
void isr_TIMER1_dummy(void) IRQ_HANDLER;
void isr_TIMER0_dummy(void) IRQ_HANDLER;
void isr_UERR01_dummy(void) IRQ_HANDLER;
void isr_WDT_dummy(void) IRQ_HANDLER;
void isr_BDMA1_dummy(void) IRQ_HANDLER;
void isr_BDMA0_dummy(void) IRQ_HANDLER;
void isr_ZDMA1_dummy(void) IRQ_HANDLER;
void isr_ZDMA0_dummy(void) IRQ_HANDLER;
void isr_TICK_dummy(void) IRQ_HANDLER;
void isr_PB_dummy(void) IRQ_HANDLER;
void isr_ETHERNET_dummy(void) IRQ_HANDLER;
void isr_TS_dummy(void) IRQ_HANDLER;
void isr_KEYPAD_dummy(void) IRQ_HANDLER;
void isr_USB_dummy(void) IRQ_HANDLER;

#endif
