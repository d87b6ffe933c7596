// How the models are wired: an interrupt source requests on the line it is given and a device
// drives or watches the pins it is given (each checked on lines of the test's own, which the
// models cannot know), and the board gives each source its INTPND bit, maps every model over
// its registers and puts every model back on reset.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "board.h"

namespace {

using namespace board;

// An interrupt controller of the test's own: what was requested, in order.
struct requests_t : interrupt_input_t {
    std::vector<int> edges;
    uint32_t levels = 0;
    void request(int bit) override { edges.push_back(bit); }
    void set_level(int bit, bool active) override {
        if (active) levels |= 1u << bit;
        else levels &= ~(1u << bit);
    }
};

uint32_t tcntb(int n) { return timers_model_t::BASE + (n == 5 ? timers_model_t::TCNTB5 : timers_model_t::TCNTB0 + 12u * n); }
uint32_t tcon_bit(int n, int which) {  // which: 0 start, 1 manual update
    const unsigned start = n == 0 ? 0 : n == 5 ? 24 : 4 + 4 * n;
    return 1u << (start + which);
}

// ---- models alone, on lines of the test's choosing ----

TEST(ModelLines, EachTimerRequestsOnItsOwnLine) {
    board_clock_t clock;
    requests_t irq;
    const int bits[6] = {20, 3, 11, 7, 0, 25};
    timers_model_t timers(clock, {irq_line_t{&irq, bits[0]}, {&irq, bits[1]}, {&irq, bits[2]},
                                  {&irq, bits[3]}, {&irq, bits[4]}, {&irq, bits[5]}});
    uint32_t update = 0, start = 0;
    for (int n = 0; n < 6; ++n) {
        timers.write(tcntb(n), static_cast<uint32_t>(n + 1), 4);  // timer n ends after n + 1 counts
        update |= tcon_bit(n, 1);
        start |= tcon_bit(n, 0);
    }
    timers.write(timers_model_t::BASE + timers_model_t::TCON, update, 4);
    timers.write(timers_model_t::BASE + timers_model_t::TCON, start, 4);
    clock.advance_to(1000);
    EXPECT_EQ(irq.edges, std::vector<int>(bits, bits + 6));
}

TEST(ModelLines, TheRtcTicksAndTheDmaChannelsEndOnTheirOwnLines) {
    board_clock_t clock;
    requests_t irq;
    rtc_model_t rtc(clock, {&irq, 17});
    rtc.write(rtc_model_t::BASE - rtc_model_t::RTCCON + rtc_model_t::TICNT, 0x80, 4);  // every 1/128 s
    clock.advance_to(rtc_model_t::TICK_UNIT);
    EXPECT_EQ(irq.edges, std::vector<int>{17});

    irq.edges.clear();
    bus_t bus;
    board_ram_t ram;
    bdma_model_t bdma(bus, ram, {irq_line_t{&irq, 5}, {&irq, 9}});
    for (unsigned ch : {1u, 0u}) {
        // An empty count ends at once, with the end interrupt asked for.
        const uint32_t channel = bdma_model_t::BASE + ch * bdma_model_t::CHANNEL_STRIDE;
        bdma.write(channel + bdma_model_t::BDIDES, bdma_model_t::TDM_M2IO << 30, 4);
        bdma.write(channel + bdma_model_t::BDICNT, bdma_model_t::QSC_IIS << 30 | 3u << 22 | bdma_model_t::ICNT_EN, 4);
    }
    EXPECT_EQ(irq.edges, (std::vector<int>{9, 5}));
}

TEST(ModelLines, ExternalInterruptsRequestOnTheirLinesAndShareOneForEint4To7) {
    board_clock_t clock;
    requests_t irq;
    ports_t ports(clock, {{irq_line_t{&irq, 2}, {&irq, 4}, {&irq, 6}, {&irq, 8}}, {&irq, 1}});
    ports.write(ports_t::BASE + ports_t::PCONG, 0xFFFF, 4);       // PG0..7 external interrupts
    ports.write(ports_t::BASE + ports_t::EXTINT, 0x22222222, 4);  // all on falling edges
    for (int pin = 0; pin < 8; ++pin) ports.set_input(PORT_G, pin, false);
    EXPECT_EQ(irq.edges, (std::vector<int>{2, 4, 6, 8, 1, 1, 1, 1}));
    EXPECT_EQ(ports.read(ports_t::BASE + ports_t::EXTINTPND, 4), 0xFu);

    // A held low level is a level on the line, not an edge.
    ports.write(ports_t::BASE + ports_t::EXTINT, 0x0, 4);
    EXPECT_EQ(irq.levels, (1u << 2) | (1u << 4) | (1u << 6) | (1u << 8));
    ports.set_input(PORT_G, 1, true);
    EXPECT_EQ(irq.levels, (1u << 2) | (1u << 6) | (1u << 8));
}

// A port of the test's own: the levels devices drive, and output pins the test sets.
struct test_port_t : io_port_t {
    uint32_t inputs = 0xFFFFFFFF, outs = 0xFFFFFFFF;
    std::vector<watcher_t> watchers;
    void drive(int pin, bool high) override {
        if (high) inputs |= 1u << pin;
        else inputs &= ~(1u << pin);
    }
    bool driven(int pin) const override { return (inputs >> pin) & 1u; }
    uint32_t outputs() const override { return outs; }
    void watch(watcher_t fn) override { watchers.push_back(std::move(fn)); }
    // The chip sets the output pins in mask to levels, in one write.
    void set_pins(uint32_t mask, uint32_t levels) {
        const uint32_t old = outs;
        outs = (outs & ~mask) | (levels & mask);
        for (const auto& w : watchers) w(old, outs);
    }
    void set_pin(int pin, bool high) { set_pins(1u << pin, high ? ~0u : 0u); }
};

TEST(DevicePins, KeypadAndButtonsDriveOnlyTheirPins) {
    test_port_t port;
    keypad_model_t keypad(port_pin_t{&port, 3});
    buttons_model_t buttons(port_pin_t{&port, 0}, port_pin_t{&port, 12});
    buttons.reset();
    keypad.press(5);
    EXPECT_EQ(port.inputs, ~(1u << 3));
    buttons.press(buttons_model_t::RIGHT);
    EXPECT_EQ(port.inputs, ~((1u << 3) | (1u << 12)));
    buttons.press(buttons_model_t::LEFT);
    keypad.release(5);
    buttons.release(buttons_model_t::RIGHT);
    EXPECT_EQ(port.inputs, ~1u);

    // A line left unconnected drives nothing; the keypad still counts its keys.
    keypad_model_t loose{port_pin_t{}};
    loose.press(1);
    EXPECT_TRUE(loose.down(1));
}

TEST(DevicePins, LedsAndTheCodecListenToTheirPins) {
    board_clock_t clock;
    board_events_t events;
    test_port_t pb, pa;
    leds_model_t leds(port_pin_t{&pb, 2}, port_pin_t{&pb, 7}, events, clock);
    pb.set_pin(7, false);
    EXPECT_FALSE(leds.lit(0));
    EXPECT_TRUE(leds.lit(1));
    pb.set_pin(4, false);  // a pin of no LED
    ASSERT_EQ(events.all().size(), 1u);
    EXPECT_EQ(events.all()[0].text, "right on");

    // Mode on pb 0, clock on pb 1, data on pa 6: an address byte, then a volume byte.
    uda1341_model_t codec({port_pin_t{&pb, 0}, port_pin_t{&pb, 1}, port_pin_t{&pa, 6}}, events, clock);
    auto send = [&](uint8_t byte, bool address) {
        pb.set_pin(0, !address);
        for (int bit = 0; bit < 8; ++bit) {
            pb.set_pin(1, false);
            pa.set_pin(6, (byte >> bit) & 1u);
            pb.set_pin(1, true);
        }
    };
    send(0x14, true);   // device 000101, DATA0
    send(0x0A, false);  // volume 10
    EXPECT_EQ(codec.l3_bytes(), (std::vector<l3_byte_t>{{true, 0x14}, {false, 0x0A}}));
    EXPECT_EQ(codec.volume(), 10u);

    // A stray clock edge, then one write that raises mode and clock together: the mode change
    // drops the stray bit before the edge takes the first bit of the next byte.
    pb.set_pin(1, false);
    pb.set_pins(0x3, 0x0);
    pa.set_pin(6, true);
    pb.set_pin(1, true);   // the stray bit
    pb.set_pin(1, false);
    pa.set_pin(6, false);  // bit 0 of 0x0C
    pb.set_pins(0x3, 0x3);
    for (int bit = 1; bit < 8; ++bit) {
        pb.set_pin(1, false);
        pa.set_pin(6, (0x0C >> bit) & 1u);
        pb.set_pin(1, true);
    }
    EXPECT_EQ(codec.dropped_bits(), 1u);
    EXPECT_EQ(codec.volume(), 12u);
}

// ---- the board's own wiring ----

struct Wiring : ::testing::Test {
    board_t b;
    void SetUp() override { b.bus.set_warning_sink([](const std::string&) {}); }
    void wr(uint32_t a, uint32_t v) { b.bus.write(a, v, 4); }
    uint32_t rd(uint32_t a) { return b.bus.read(a, 4); }
};

TEST_F(Wiring, EverySourceRequestsOnItsBitOfIntpnd) {
    struct case_t {
        const char* source;
        std::function<void(Wiring&)> cause;
        int bit;
        uint32_t extintpnd;
    };
    auto timer = [](int n) {
        return [n](Wiring& t) {
            t.wr(tcntb(n), 1);
            t.wr(timers_model_t::BASE + timers_model_t::TCON, tcon_bit(n, 1));
            t.wr(timers_model_t::BASE + timers_model_t::TCON, tcon_bit(n, 0));
            t.b.clock.advance_to(t.b.clock.now() + 100);
        };
    };
    auto dma = [](unsigned ch) {
        return [ch](Wiring& t) {
            const uint32_t channel = bdma_model_t::BASE + ch * bdma_model_t::CHANNEL_STRIDE;
            t.wr(channel + bdma_model_t::BDIDES, bdma_model_t::TDM_M2IO << 30);
            t.wr(channel + bdma_model_t::BDICNT, bdma_model_t::QSC_IIS << 30 | 3u << 22 | bdma_model_t::ICNT_EN);
        };
    };
    auto pin_low = [](int pin) { return [pin](Wiring& t) { t.b.ports.set_input(PORT_G, pin, false); }; };
    const case_t cases[] = {
        {"timer 0", timer(0), INT_TIMER0, 0}, {"timer 1", timer(1), INT_TIMER1, 0},
        {"timer 2", timer(2), INT_TIMER2, 0}, {"timer 3", timer(3), INT_TIMER3, 0},
        {"timer 4", timer(4), INT_TIMER4, 0}, {"timer 5", timer(5), INT_TIMER5, 0},
        {"rtc tick",
         [](Wiring& t) {
             t.wr(RTC_BASE - rtc_model_t::RTCCON + rtc_model_t::TICNT, 0x80);
             t.b.clock.advance_to(t.b.clock.now() + rtc_model_t::TICK_UNIT);
         },
         INT_TICK, 0},
        {"dma 0", dma(0), INT_BDMA0, 0}, {"dma 1", dma(1), INT_BDMA1, 0},
        {"PG0", pin_low(0), INT_EINT0, 0}, {"PG2", pin_low(2), INT_EINT2, 0}, {"PG3", pin_low(3), INT_EINT3, 0},
        {"PG5", pin_low(5), INT_EINT4567, 0x2},
        {"keypad", [](Wiring& t) { t.b.keypad.press(0xA); }, INT_EINT1, 0},
        {"left button", [](Wiring& t) { t.b.buttons.press(buttons_model_t::LEFT); }, INT_EINT4567, 0x4},
        {"right button", [](Wiring& t) { t.b.buttons.press(buttons_model_t::RIGHT); }, INT_EINT4567, 0x8},
    };
    for (const case_t& c : cases) {
        b.reset();
        wr(ports_t::BASE + ports_t::PCONG, 0xFFFF);       // PG0..7 external interrupts
        wr(ports_t::BASE + ports_t::EXTINT, 0x22222222);  // all on falling edges
        c.cause(*this);
        EXPECT_EQ(b.intc.pending(), 1u << c.bit) << c.source << ": expected " << int_source_name(c.bit);
        EXPECT_EQ(rd(ports_t::BASE + ports_t::EXTINTPND), c.extintpnd) << c.source;
    }
}

TEST_F(Wiring, EachModelClaimsItsRegistersUpToTheLastAndNoFurther) {
    const uint32_t rtc_block = RTC_BASE - rtc_model_t::RTCCON;
    const uint32_t bdma_ch1 = bdma_model_t::BASE + bdma_model_t::CHANNEL_STRIDE;
    const struct {
        const device_t* model;
        uint32_t first, last;  // its first and last register
        uint32_t past;         // the first address after its block
    } cases[] = {
        {&b.intc, intc_t::BASE + intc_t::INTCON, intc_t::BASE + intc_t::F_ISPC, intc_t::BASE + 0x40},
        {&b.ports, ports_t::BASE + ports_t::PCONA, ports_t::BASE + ports_t::EXTINTPND, ports_t::BASE + 0x58},
        {&b.power, power_t::BASE + power_t::PLLCON, power_t::BASE + power_t::LOCKTIME, power_t::BASE + 0x10},
        {&b.timers, timers_model_t::BASE + timers_model_t::TCFG0, timers_model_t::BASE + timers_model_t::TCNTO5,
         timers_model_t::BASE + 0x50},
        {&b.rtc, rtc_block + rtc_model_t::RTCCON, rtc_block + rtc_model_t::TICNT, rtc_block + 0x90},
        {&b.uart, uart_model_t::BASE + uart_model_t::ULCON, uart_model_t::BASE + uart_model_t::UBRDIV,
         uart_model_t::BASE + 0x2C},
        {&b.iis, iis_model_t::BASE + iis_model_t::IISCON, iis_model_t::BASE + iis_model_t::IISFIF, iis_model_t::BASE + 0x14},
        {&b.bdma, bdma_model_t::BASE + bdma_model_t::BDCON, bdma_ch1 + bdma_model_t::BDCCNT, bdma_ch1 + 0x20},
        {&b.lcd, lcd_model_t::BASE + lcd_model_t::LCDCON1, lcd_model_t::BASE + lcd_model_t::DITHMODE,
         lcd_model_t::BASE + 0x48},
        {&b.keypad, KEYPAD_BASE, KEYPAD_BASE + 0x1F, KEYPAD_BASE + 0x20},
        {&b.segs, SEGS_BASE, SEGS_BASE, SEGS_BASE + 1},
    };
    for (const auto& c : cases) {
        const char* name = c.model->name();
        EXPECT_EQ(b.bus.device_at(c.first), c.model) << name;
        EXPECT_EQ(b.bus.device_at(c.last), c.model) << name;
        EXPECT_EQ(b.bus.device_at(c.first - 1), nullptr) << name;
        EXPECT_EQ(b.bus.device_at(c.past), nullptr) << name;
    }
}

TEST_F(Wiring, ResetPutsEveryModelBackToItsPowerOnState) {
    // One register of each model the board maps, written away from its power-on value.
    const uint32_t rtc_block = RTC_BASE - rtc_model_t::RTCCON;
    const struct {
        uint32_t addr, value;
    } regs[] = {
        {intc_t::BASE + intc_t::INTMSK, 0x0},
        {ports_t::BASE + ports_t::PCONG, 0x1234},
        {power_t::BASE + power_t::LOCKTIME, 0x123},
        {SYSCFG_BASE, 0x6},
        {SBUSCON_BASE, 0x1},
        {WATCHDOG_BASE, 0x20},
        {timers_model_t::BASE + timers_model_t::TCFG0, 0x0101},
        {rtc_block + rtc_model_t::TICNT, 0x05},
        {uart_model_t::BASE + uart_model_t::UBRDIV, 34},
        {iis_model_t::BASE + iis_model_t::IISPSR, 0x77},
        {bdma_model_t::BASE + bdma_model_t::BDISRC, 0x1C000000},
        {lcd_model_t::BASE + lcd_model_t::LCDCON2, 0x1234},
    };
    constexpr size_t REGS = sizeof regs / sizeof regs[0];
    uint32_t power_on[REGS];
    for (size_t i = 0; i < REGS; ++i) power_on[i] = rd(regs[i].addr);
    for (size_t i = 0; i < REGS; ++i) {
        wr(regs[i].addr, regs[i].value);
        ASSERT_NE(rd(regs[i].addr), power_on[i]) << std::hex << regs[i].addr << " keeps no write";
    }
    // The devices without registers of their own: keys and buttons down, an LED lit, a bit
    // on the codec's L3 bus (dropped by the mode change after it), the seven-segment latch.
    b.keypad.press(3);
    b.buttons.press(buttons_model_t::LEFT);
    wr(ports_t::BASE + ports_t::PCONB, 0);  // PB outputs: LEDs lit, L3 mode and clock low
    wr(ports_t::BASE + ports_t::PDATB, 1u << 5);
    wr(ports_t::BASE + ports_t::PDATB, 1u << 4 | 1u << 5);
    b.bus.write(SEGS_BASE, 0x12, 1);
    ASSERT_TRUE(b.keypad.any_down() && b.buttons.pressed(buttons_model_t::LEFT) && b.leds.lit(0));
    ASSERT_EQ(b.codec.dropped_bits(), 1u);
    ASSERT_NE(b.segs.latch(), 0xFF);

    b.reset();
    for (size_t i = 0; i < REGS; ++i) EXPECT_EQ(rd(regs[i].addr), power_on[i]) << std::hex << regs[i].addr;
    EXPECT_FALSE(b.keypad.any_down());
    EXPECT_FALSE(b.buttons.pressed(buttons_model_t::LEFT));
    EXPECT_FALSE(b.leds.lit(0));
    EXPECT_EQ(b.codec.dropped_bits(), 0u);
    EXPECT_EQ(b.segs.latch(), 0xFF);
    EXPECT_EQ(b.ports.input(PORT_G, 1), true) << "the key-down line is released";
    EXPECT_EQ(b.ports.input(PORT_G, 6), true) << "the left button's pin is released";
}

}  // namespace
