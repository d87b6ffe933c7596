// Start-up and the default handlers on the board model: the state sys_init leaves, the
// slots, sleep, the fatal handlers' console text, bars and halt, and a native run of the
// start-up modules printing on the console.
#include <string>
#include <vector>

#include "keypad.h"
#include "leds.h"
#include "pbs.h"
#include "platform_fixture.h"
#include "rtc.h"
#include "s3c44b0x.h"
#include "segs.h"
#include "system.h"
#include "timers.h"
#include "uart.h"

namespace {

using namespace board;

constexpr uint32_t SLOT = board::VECTOR_SLOT_BASE;

struct System : Platform {};

TEST_F(System, SysInitLeavesTheBoardReadyForTheDrivers) {
    sys_init();
    // Every source and the global bit masked (the register keeps its 27 bits).
    EXPECT_EQ(b.intc.mask(), 0x07FFFFFFu);
    EXPECT_EQ(host.cpsr() & 0xDF, 0x53u);          // supervisor, I clear, F set
    EXPECT_EQ(b.power.mclk_hz(), 64000000u);
    EXPECT_EQ(b.bus.read(0x01D30000, 4), 0u);      // WTCON: watchdog off
    EXPECT_EQ(b.bus.read(0x01C00000, 4), 0u);      // SYSCFG
    EXPECT_EQ(b.bus.read(0x01C40000, 4), 0x8000001Bu);
    EXPECT_EQ(b.bus.read(0x01D80004, 4), 0x7FF8u); // CLKCON
    EXPECT_EQ(b.bus.read(0x01E00000, 4), 0x1u);    // INTCON: vectored IRQ
    EXPECT_TRUE(b.intc.vectored());
    const struct { int port; uint32_t pcon; } ports[] = {
        {PORT_A, 0xFE}, {PORT_B, 0x14F}, {PORT_C, 0x5FF555FF}, {PORT_D, 0xAAAA},
        {PORT_E, 0x255A9}, {PORT_F, 0x251A}, {PORT_G, 0xF5FF},
    };
    for (const auto& p : ports) EXPECT_EQ(b.ports.pcon(p.port), p.pcon) << "port " << p.port;
    EXPECT_EQ(b.bus.read(0x01D20050, 4), 0x22000220u);
    // The console is programmed: 8N1 at UBRDIV0 34.
    EXPECT_EQ(b.bus.read(0x01D00028, 4), 34u);
    EXPECT_EQ(b.uart.byte_time(), 5600u);
    // Output pins high from the start: both LEDs dark, never lit on the way.
    EXPECT_FALSE(b.leds.lit(0));
    EXPECT_FALSE(b.leds.lit(1));
    for (const auto& e : b.events.all()) EXPECT_NE(e.kind, "led") << e.text;
    EXPECT_EQ(console(), "");
}

TEST_F(System, EverySourceSlotHoldsItsDefaultHandlerAndExceptionSlotsAreLeftAlone) {
    const isr_t handlers[26] = {
        isr_ADC_dummy, isr_RTC_dummy, isr_UTXD1_dummy, isr_UTXD0_dummy, isr_SIO_dummy,
        isr_IIC_dummy, isr_URXD1_dummy, isr_URXD0_dummy, isr_TIMER5_dummy, isr_TIMER4_dummy,
        isr_TIMER3_dummy, isr_TIMER2_dummy, isr_TIMER1_dummy, isr_TIMER0_dummy, isr_UERR01_dummy,
        isr_WDT_dummy, isr_BDMA1_dummy, isr_BDMA0_dummy, isr_ZDMA1_dummy, isr_ZDMA0_dummy,
        isr_TICK_dummy, isr_PB_dummy, isr_ETHERNET_dummy, isr_TS_dummy, isr_KEYPAD_dummy,
        isr_USB_dummy,
    };
    sys_init();
    for (int n = 0; n < 26; ++n) EXPECT_EQ(host.slot(SLOT + 0x20 + 4 * n), handlers[n]) << int_source_name(n);
    EXPECT_EQ(host.slot(SLOT + 0x18), isr_IRQ_dummy);
    for (uint32_t off : {0x00u, 0x04u, 0x08u, 0x0Cu, 0x10u, 0x1Cu}) EXPECT_EQ(host.slot(SLOT + off), nullptr) << off;
}

TEST_F(System, SleepReturnsOnlyAfterAnInterruptWithinOneTickPeriod) {
    static unsigned ticks;
    ticks = 0;
    sys_init();
    timers_init();
    timer0_open_tick([] { ++ticks; I_ISPC = BIT_TIMER0; }, 100);
    for (int i = 0; i < 5; ++i) {
        const cycles_t t0 = now();
        const unsigned before = ticks;
        sleep();
        EXPECT_EQ(ticks, before + 1);
        EXPECT_LE(now() - t0, ms_to_cycles(10));
    }
}

// An unexpected interrupt of every source: its message once, the bars, and the halt.
class FatalSource : public Platform, public ::testing::WithParamInterface<int> {};

TEST_P(FatalSource, UnmaskedSourceWithoutHandlerStopsTheBoard) {
    const int source = GetParam();
    const std::string name = int_source_name(source);
    sys_init();
    segs_init();
    segs_putchar(0x3);
    INTMSK = INTMSK & ~(BIT_GLOBAL | (1u << source));
    b.intc.request(source);
    try {
        (void)(uint32)INTPND;
        FAIL() << "no halt";
    } catch (const firmware_halted_t& e) {
        EXPECT_NE(std::string(e.what()).find(name), std::string::npos) << e.what();
    }
    host.idle_for(s_to_cycles(1));
    EXPECT_EQ(b.uart.console(), "\n\n*** ERROR FATAL: ejecutando isr_" + name + "_dummy");
    EXPECT_EQ(b.segs.shown(), '=');
    EXPECT_EQ(b.segs.latch(), 0x75);
    EXPECT_EQ(segs_status(), 0x3);                 // the segs module's digit is unchanged
    EXPECT_EQ(host.state(), native_host_t::HALTED);
}

INSTANTIATE_TEST_SUITE_P(AllSources, FatalSource, ::testing::Range(0, 26),
                         [](const ::testing::TestParamInfo<int>& i) { return std::string(int_source_name(i.param)); });

TEST_F(System, HandlersThatAreNeverInstalledNameThemselvesToo) {
    const struct { void (*fn)(void); const char* name; } cases[] = {
        {isr_SWI_dummy, "SWI"}, {isr_UNDEF_dummy, "UNDEF"}, {isr_IRQ_dummy, "IRQ"},
        {isr_FIQ_dummy, "FIQ"}, {isr_PABORT_dummy, "PABORT"}, {isr_DABORT_dummy, "DABORT"},
    };
    sys_init();
    std::string expect;
    for (const auto& c : cases) {
        EXPECT_THROW(c.fn(), firmware_halted_t) << c.name;
        expect += std::string("\n\n*** ERROR FATAL: ejecutando isr_") + c.name + "_dummy";
        host.idle_for(ms_to_cycles(10));
    }
    EXPECT_EQ(b.uart.console(), expect);
    EXPECT_EQ(b.segs.shown(), '=');
}

// A small start-up as main runs it, then a line of each kind the console offers.
int startup_main(void) {
    sys_init();
    timers_init();
    uart0_init();
    leds_init();
    segs_init();
    rtc_init();
    pbs_init();
    keypad_init();
    uart0_puts("\ntorivel: arranque\n");
    uart0_puts("  (INT) valor: ");
    uart0_putint(-2147483647 - 1);
    uart0_puts(" 0x");
    uart0_puthex(0xC0FFEE);
    uart0_putchar('\n');
    led_on(LEFT_LED);
    segs_putchar(0xE);
    timer0_open_tick([] { I_ISPC = BIT_TIMER0; }, 100);
    for (;;) sleep();
}

TEST_F(System, NativeRunOfTheStartUpModulesPrintsWhatTheySend) {
    host.start(startup_main);
    host.run_until(s_to_cycles(2));
    EXPECT_EQ(host.state(), native_host_t::RUNNING);
    EXPECT_EQ(b.uart.console(), "\ntorivel: arranque\n  (INT) valor: -2147483648 0xc0ffee\n");
    EXPECT_TRUE(b.leds.lit(0));
    EXPECT_FALSE(b.leds.lit(1));
    EXPECT_EQ(b.segs.shown(), 'E');
    EXPECT_EQ(b.rtc.text(), "13/01/01 00:00:02");
    EXPECT_GE(host.interrupts_taken(), 100u);      // the tick ran
}

}  // namespace
