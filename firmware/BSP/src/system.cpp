#include "system.h"

#include "s3c44b0x.h"
#include "s3cev40.h"
#include "uart.h"

static void port_init(void);
static void install_dummy_isr(void);
static void show_sys_info(void);

void sys_init(void)
{
    WTCON = 0x0;              // watchdog and its reset off
    INTMSK = 0xFFFFFFFF;      // every source and the global bit masked
    LOCKTIME = 0xFFF;         // PLL lock time: 4095 input-clock cycles
    PLLCON = 0x38021;         // MDIV 56, PDIV 2, SDIV 1: MCLK = 64 MHz
    CLKSLOW = 0x8;            // clock from the PLL, PLL on
    CLKCON = 0x7FF8;          // every peripheral clock on, idle and stop clear
    SBUSCON = 0x8000001B;     // fixed bus priorities
    SYSCFG = 0x0;             // cache and write buffer off
    I_PMST = 0x1F1B;          // fixed master priorities, default order
    I_PSLV = 0x1B1B1B1B;      // fixed slave priorities, default order
    INTMOD = 0x0;             // every source an IRQ
    install_dummy_isr();
    EXTINTPND = 0x0;
    I_ISPC = 0x0;
    INTCON = 0x1;             // vectored IRQ, IRQ line on, FIQ off
    SET_OPMODE(SVCMODE);
    SET_IRQFLAG(0);
    SET_FIQFLAG(1);
    port_init();
    uart0_init();
    show_sys_info();
}

void sleep(void)
{
    CLKCON |= 0x4;            // IDLE: the core stops until an interrupt has been served
}

// Each data register is written before its control register, so that every pin is high
// from the moment it becomes an output (LEDs dark, L3 lines idle).
static void port_init(void)
{
    PDATA = 0xFFFFFFFF;
    PCONA = 0xFE;             // PA1-PA7 address lines; PA0, PA8, PA9 outputs

    PDATB = 0xFFFFFFFF;
    PCONB = 0x14F;            // PB0-PB3 SDRAM, PB6 SEGS bank, PB8 keypad bank; rest outputs

    PDATC = 0xFFFFFFFF;
    PCONC = 0x5FF555FF;       // PC0-PC3 IIS; PC4-PC9 outputs; PC10-PC13 func 2; PC14-15 outputs
    PUPC = 0x94FB;

    PDATD = 0xFFFFFFFF;
    PCOND = 0xAAAA;           // LCD signals
    PUPD = 0xFF;

    PDATE = 0xFFFFFFFF;
    PCONE = 0x255A9;          // PE1, PE2 UART0; PE8 codec clock
    PUPE = 0x1FB;

    PDATF = 0xFFFFFFFF;
    PCONF = 0x251A;           // PF0, PF1 IIC; PF2, PF4-PF6 outputs; PF3, PF7, PF8 inputs
    PUPF = 0x74;

    PDATG = 0xFFFFFFFF;
    PCONG = 0xF5FF;           // PG0-PG3 EINT0-3 (PG1 key-down); PG4, PG5 outputs; PG6, PG7 buttons
    PUPG = 0x30;

    SPUCR = 0x7;
    EXTINT = 0x22000220;      // EINT1, EINT2, EINT6, EINT7 falling edge; the others low level
}

static void install_dummy_isr(void)
{
    pISR_IRQ = isr_IRQ_dummy;

    pISR_ADC = isr_ADC_dummy;
    pISR_RTC = isr_RTC_dummy;
    pISR_UTXD1 = isr_UTXD1_dummy;
    pISR_UTXD0 = isr_UTXD0_dummy;
    pISR_SIO = isr_SIO_dummy;
    pISR_IIC = isr_IIC_dummy;
    pISR_URXD1 = isr_URXD1_dummy;
    pISR_URXD0 = isr_URXD0_dummy;
    pISR_TIMER5 = isr_TIMER5_dummy;
    pISR_TIMER4 = isr_TIMER4_dummy;
    pISR_TIMER3 = isr_TIMER3_dummy;
    pISR_TIMER2 = isr_TIMER2_dummy;
    pISR_TIMER1 = isr_TIMER1_dummy;
    pISR_TIMER0 = isr_TIMER0_dummy;
    pISR_UERR01 = isr_UERR01_dummy;
    pISR_WDT = isr_WDT_dummy;
    pISR_BDMA1 = isr_BDMA1_dummy;
    pISR_BDMA0 = isr_BDMA0_dummy;
    pISR_ZDMA1 = isr_ZDMA1_dummy;
    pISR_ZDMA0 = isr_ZDMA0_dummy;
    pISR_TICK = isr_TICK_dummy;
    pISR_PB = isr_PB_dummy;
    pISR_ETHERNET = isr_ETHERNET_dummy;
    pISR_TS = isr_TS_dummy;
    pISR_KEYPAD = isr_KEYPAD_dummy;
    pISR_USB = isr_USB_dummy;
}

static void show_sys_info(void)
{
}

// A fatal default handler: names itself on the console, shows three bars on the digit
// (without touching the segs module's remembered digit) and stays here with IRQs off.
#define DUMMY_ISR(NAME)                                                  \
    void isr_##NAME##_dummy(void)                                        \
    {                                                                    \
        uart0_puts("\n\n*** ERROR FATAL: ejecutando isr_" #NAME "_dummy"); \
        SEGS = 0x75;                                                     \
        HALT();                                                          \
    }

DUMMY_ISR(SWI)
DUMMY_ISR(UNDEF)
DUMMY_ISR(IRQ)
DUMMY_ISR(FIQ)
DUMMY_ISR(PABORT)
DUMMY_ISR(DABORT)
DUMMY_ISR(ADC)
DUMMY_ISR(RTC)
DUMMY_ISR(UTXD1)
DUMMY_ISR(UTXD0)
DUMMY_ISR(SIO)
DUMMY_ISR(IIC)
DUMMY_ISR(URXD1)
DUMMY_ISR(URXD0)
DUMMY_ISR(TIMER5)
DUMMY_ISR(TIMER4)
DUMMY_ISR(TIMER3)
DUMMY_ISR(TIMER2)
DUMMY_ISR(TIMER1)
DUMMY_ISR(TIMER0)
DUMMY_ISR(UERR01)
DUMMY_ISR(WDT)
DUMMY_ISR(BDMA1)
DUMMY_ISR(BDMA0)
DUMMY_ISR(ZDMA1)
DUMMY_ISR(ZDMA0)
DUMMY_ISR(TICK)
DUMMY_ISR(PB)
DUMMY_ISR(ETHERNET)
DUMMY_ISR(TS)
DUMMY_ISR(KEYPAD)
DUMMY_ISR(USB)
