// A debugger's look at the registers (device_t::peek, bus_t::peek): every register of every
// model on the bus, looked at twice around a read of it, gives what the read gives and changes
// nothing a read would change (FIFOs, pending and error bits, counts of reads, hints, events,
// reports); a run looked at throughout is the run nobody looked at.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "board.h"

namespace {

using namespace board;

constexpr cycles_t FRAME = 2048;  // IISPSR 0x77, 256 fs

// What a read may change and a look must not.
struct seen_t {
    cycles_t now, next_event;
    size_t pending_events, warnings;
    cycles_t hint;
    uint64_t time_reads, keypad_reads, clear_reads, overruns, tx_overflows, rx_overruns, rtc_ticks;
    unsigned iis_tx, iis_rx;
    uint64_t data_reads[PORT_COUNT];
    uint32_t intpnd;
    std::string console;
    std::vector<std::pair<cycles_t, std::string>> events;  // every upcoming event, in order

    bool operator==(const seen_t& o) const {
        for (int p = 0; p < PORT_COUNT; ++p)
            if (data_reads[p] != o.data_reads[p]) return false;
        if (events != o.events) return false;
        return now == o.now && next_event == o.next_event && pending_events == o.pending_events &&
               warnings == o.warnings && hint == o.hint && time_reads == o.time_reads &&
               keypad_reads == o.keypad_reads && clear_reads == o.clear_reads && overruns == o.overruns &&
               tx_overflows == o.tx_overflows && rx_overruns == o.rx_overruns && rtc_ticks == o.rtc_ticks &&
               iis_tx == o.iis_tx && iis_rx == o.iis_rx && intpnd == o.intpnd && console == o.console;
    }
};

seen_t seen(board_t& b) {
    seen_t s{};
    s.now = b.clock.now();
    s.next_event = b.clock.next_event_time();
    s.pending_events = b.clock.pending();
    s.warnings = b.bus.warnings().size();
    s.hint = b.clock.take_hint();  // NEVER unless something hinted since the last look
    s.time_reads = b.rtc.time_reads();
    s.keypad_reads = b.keypad.reads();
    s.clear_reads = b.intc.clear_register_reads();
    s.overruns = b.uart.overruns();
    s.tx_overflows = b.iis.tx_overflows();
    s.rx_overruns = b.iis.rx_overruns();
    s.rtc_ticks = b.rtc.ticks();
    s.iis_tx = b.iis.tx_count();
    s.iis_rx = b.iis.rx_count();
    for (int p = 0; p < PORT_COUNT; ++p) s.data_reads[p] = b.ports.data_reads(p);
    s.intpnd = b.intc.pending();
    s.console = b.uart.console();
    for (const board_clock_t::upcoming_t& e : b.clock.upcoming(64)) s.events.emplace_back(e.time, e.what);
    return s;
}

void w(board_t& b, uint32_t addr, uint32_t v) { b.bus.write(addr, v, 4); }

// Every model busy as the firmware leaves it: bytes in the UART's FIFOs and an error pending,
// timers counting, the clock's registers seconds behind board time with its tick on, IIS
// frames due that nobody has run yet, an external interrupt pending, a key down.
void make_busy(board_t& b) {
    b.bus.set_warning_sink([](const std::string&) {});
    // UART0: 8N1 at 115200 with FIFOs; more bytes come in than the FIFO holds, some go out.
    w(b, UART0_BASE + uart_model_t::UFCON, 0x1);
    w(b, UART0_BASE + uart_model_t::ULCON, 0x3);
    w(b, UART0_BASE + uart_model_t::UBRDIV, 34);
    w(b, UART0_BASE + uart_model_t::UCON, 0x5);
    b.uart.receive("ABCDEFGHIJKLMNOPQRS");
    // Timers 0 (auto-reload) and 2 (one-shot) counting, 1 held by a manual update.
    w(b, TIMERS_BASE + timers_model_t::TCFG0, 0x0303);
    w(b, TIMERS_BASE + timers_model_t::TCFG1, 0x0101);
    w(b, TIMERS_BASE + timers_model_t::TCNTB0, 50000);
    w(b, TIMERS_BASE + timers_model_t::TCNTB1, 1234);
    w(b, TIMERS_BASE + timers_model_t::TCNTB2, 60000);
    w(b, TIMERS_BASE + timers_model_t::TCON, 0x0000220A);
    w(b, TIMERS_BASE + timers_model_t::TCON, 0x00001009);
    // RTC: a date set, the tick every 1/4 s.
    w(b, RTC_BASE, 0x1);
    w(b, RTC_BASE + rtc_model_t::BCDHOUR - rtc_model_t::RTCCON, 0x23);
    w(b, RTC_BASE + rtc_model_t::BCDMIN - rtc_model_t::RTCCON, 0x59);
    w(b, RTC_BASE + rtc_model_t::BCDSEC - rtc_model_t::RTCCON, 0x58);
    w(b, RTC_BASE, 0x0);
    w(b, RTC_BASE + rtc_model_t::TICNT - rtc_model_t::RTCCON, 0x80 | 31);
    // PG3 as EINT3 on the falling edge, PG5 as EINT5 on the falling edge, then both pressed.
    w(b, PORTS_BASE + ports_t::PCONG, 0xFFFF);
    w(b, PORTS_BASE + ports_t::EXTINT, 0x00202000);
    w(b, PORTS_BASE + ports_t::PCONB, 0x1CF);  // PB4, PB5, PB9, PB10 outputs
    w(b, PORTS_BASE + ports_t::PDATB, 0x200);
    b.ports.set_input(PORT_G, 3, false);
    b.ports.set_input(PORT_G, 5, false);
    b.keypad.press(6);
    // IIS: polled transmit; six entries come later, and the frames that drain them run at a later access.
    w(b, IIS_BASE + iis_model_t::IISPSR, 0x77);
    w(b, IIS_BASE + iis_model_t::IISMOD, 0x89);
    w(b, IIS_BASE + iis_model_t::IISFCON, 0x200);
    w(b, IIS_BASE + iis_model_t::IISCON, 0x03);
    // BDMA channel 1 programmed, not enabled; LCD and the segments set; interrupts unmasked.
    w(b, BDMA_BASE + bdma_model_t::CHANNEL_STRIDE + bdma_model_t::BDISRC, 0x5C200000);
    w(b, BDMA_BASE + bdma_model_t::CHANNEL_STRIDE + bdma_model_t::BDIDES, 0x61D18010);
    w(b, BDMA_BASE + bdma_model_t::CHANNEL_STRIDE + bdma_model_t::BDICNT, 0x40C01000);
    w(b, LCD_BASE + lcd_model_t::LCDCON2, 0x13C00EF);
    w(b, LCD_BASE + lcd_model_t::LCDSADDR1, 0x16000000 | (0x0C400000 >> 1 & 0x1FFFFF));
    b.bus.write(SEGS_BASE, 0x12, 1);
    w(b, INTC_BASE + intc_t::INTMSK, 0x03FFFFFF & ~((1u << INT_TIMER0) | (1u << INT_EINT3)));
    w(b, INTC_BASE + intc_t::INTCON, 0x5);
    // 2.3 s later: bytes in, some out, the timers part way, the clock's seconds not yet
    // counted by a read, two and a half IIS frames due.
    w(b, UART0_BASE + uart_model_t::UTXH, 'x');
    w(b, UART0_BASE + uart_model_t::UTXH, 'y');
    b.clock.advance_to(b.clock.now() + s_to_cycles(2) + ms_to_cycles(300));
    w(b, UART0_BASE + uart_model_t::UTXH, 'z');
    for (uint32_t i = 1; i <= 6; ++i) w(b, IIS_BASE + iis_model_t::IISFIF, 1000 * i);
    b.clock.advance_to(b.clock.now() + 5 * FRAME / 2);
    b.clock.take_hint();
}

// Every register of every model on the bus: each word of its window (the keypad's rows by
// their byte addresses, the one-byte latch by its own).
struct window_t {
    const char* model;
    uint32_t base, size;
    unsigned step;
};
const window_t WINDOWS[] = {
    {"intc", intc_t::BASE, intc_t::SIZE, 4},
    {"ports", ports_t::BASE, ports_t::SIZE, 4},
    {"power", power_t::BASE, power_t::SIZE, 4},
    {"SYSCFG", SYSCFG_BASE, 4, 4},
    {"SBUSCON", SBUSCON_BASE, 4, 4},
    {"watchdog", WATCHDOG_BASE, 0xC, 4},
    {"timers", timers_model_t::BASE, timers_model_t::SIZE, 4},
    {"rtc", rtc_model_t::BASE, rtc_model_t::SIZE, 4},
    {"uart0", uart_model_t::BASE, uart_model_t::SIZE, 4},
    {"iis", iis_model_t::BASE, iis_model_t::SIZE, 4},
    {"bdma", bdma_model_t::BASE, bdma_model_t::SIZE, 4},
    {"lcd", lcd_model_t::BASE, lcd_model_t::SIZE, 4},
    {"keypad", keypad_model_t::BASE, keypad_model_t::SIZE, 1},
    {"segs", segs_model_t::BASE, segs_model_t::SIZE, 1},
};

uint32_t peek(const board_t& b, uint32_t addr, unsigned size) {
    uint32_t v = 0xDEADBEEF;
    EXPECT_TRUE(b.bus.peek(addr, size, v)) << std::hex << addr;
    return v;
}

TEST(Peek, EveryRegisterLooksAsAReadFindsItAndALookChangesNothing) {
    board_t b;
    make_busy(b);
    for (const window_t& win : WINDOWS)
        for (uint32_t addr = win.base; addr < win.base + win.size; addr += win.step) {
            SCOPED_TRACE(std::string(win.model) + " " + std::to_string(addr - win.base));
            const unsigned size = win.step;
            const seen_t before = seen(b);
            const uint32_t first = peek(b, addr, size), second = peek(b, addr, size);
            EXPECT_EQ(first, second);
            EXPECT_TRUE(seen(b) == before) << "a look changed the board";
            EXPECT_EQ(b.bus.read(addr, size), first) << "a look and a read disagree";
            b.clock.take_hint();  // the read's
            // After the read (which may take an entry or clear a bit) a look shows what it left.
            const seen_t after = seen(b);
            const uint32_t third = peek(b, addr, size);
            EXPECT_EQ(peek(b, addr, size), third);
            EXPECT_TRUE(seen(b) == after) << "a look changed the board";
        }
}

// The side effects a read has and a look does not, one by one.
TEST(Peek, WhatAReadTakesALookLeaves) {
    board_t b;
    make_busy(b);
    const uint32_t URXH = UART0_BASE + uart_model_t::URXH, UFSTAT = UART0_BASE + uart_model_t::UFSTAT,
                   UERSTAT = UART0_BASE + uart_model_t::UERSTAT, IISFCON = IIS_BASE + iis_model_t::IISFCON,
                   EXTINTPND = PORTS_BASE + ports_t::EXTINTPND, INTPND = INTC_BASE + intc_t::INTPND,
                   BCDSEC = RTC_BASE + rtc_model_t::BCDSEC - rtc_model_t::RTCCON,
                   TCNTO0 = TIMERS_BASE + timers_model_t::TCNTO0;
    // The receive FIFO is full (16 of 19 bytes) and overran.
    EXPECT_EQ(peek(b, URXH, 4), uint32_t{'A'});
    EXPECT_EQ(peek(b, URXH, 4), uint32_t{'A'});
    EXPECT_EQ(peek(b, UFSTAT, 4) & 0x10F, 0x100u) << "16 bytes: the full bit, a count of 0";
    EXPECT_EQ(peek(b, UERSTAT, 4), 0x1u);
    EXPECT_EQ(peek(b, UERSTAT, 4), 0x1u) << "an overrun stays until a read";
    // The IIS FIFO as the frames due leave it: six entries, two frames run by now.
    EXPECT_EQ((peek(b, IISFCON, 4) >> 4) & 0xF, 2u);
    EXPECT_EQ(b.iis.tx_count(), 6u) << "the frames due are not run by a look";
    // Pending bits.
    EXPECT_EQ(peek(b, EXTINTPND, 4), 0x2u);
    EXPECT_NE(peek(b, INTPND, 4) & (1u << INT_EINT3), 0u);
    // The clock's seconds at board time (23:59:58 + 2 s), the registers not brought up to date.
    EXPECT_EQ(peek(b, BCDSEC, 4), 0x00u);
    EXPECT_EQ(peek(b, RTC_BASE + rtc_model_t::BCDHOUR - rtc_model_t::RTCCON, 4), 0x00u);
    EXPECT_EQ(peek(b, RTC_BASE + rtc_model_t::BCDDAY - rtc_model_t::RTCCON, 4), 0x02u);
    EXPECT_EQ(b.rtc.time_reads(), 0u);
    // The counter at board time, with no hint left for the host.
    const uint32_t count = peek(b, TCNTO0, 4);
    EXPECT_EQ(count, b.timers.count(0));
    EXPECT_EQ(b.clock.take_hint(), NEVER);

    // Reads take what the looks left.
    EXPECT_EQ(b.bus.read(URXH, 4), uint32_t{'A'});
    EXPECT_EQ(peek(b, URXH, 4), uint32_t{'B'});
    EXPECT_EQ(b.bus.read(UERSTAT, 4), 0x1u);
    EXPECT_EQ(peek(b, UERSTAT, 4), 0x0u);
    EXPECT_EQ((b.bus.read(IISFCON, 4) >> 4) & 0xF, 2u);
    EXPECT_EQ(b.iis.tx_count(), 2u);
    EXPECT_EQ(b.bus.read(BCDSEC, 4), 0x00u);
    EXPECT_EQ(b.rtc.time_reads(), 1u);
    b.bus.read(TCNTO0, 4);
    EXPECT_NE(b.clock.take_hint(), NEVER) << "a read of a running count hints; a look does not";
}

// Two boards doing the same; one is looked at all over at every step. Everything that comes
// out, and every register at the end, is the same.
TEST(Peek, ARunLookedAtThroughoutIsTheRunNobodyLookedAt) {
    board_t plain, looked;
    make_busy(plain);
    make_busy(looked);
    std::vector<uint32_t> plain_reads, looked_reads;
    // A polled firmware's loop: take received bytes, keep the IIS FIFO topped up, watch the
    // clock and a timer, acknowledge the interrupts.
    auto firmware = [](board_t& b, std::vector<uint32_t>& reads) {
        if (b.bus.read(UART0_BASE + uart_model_t::UTRSTAT, 4) & 1) reads.push_back(b.bus.read(UART0_BASE + uart_model_t::URXH, 4));
        while (((b.bus.read(IIS_BASE + iis_model_t::IISFCON, 4) >> 4) & 0xF) < 8)
            w(b, IIS_BASE + iis_model_t::IISFIF, static_cast<uint32_t>(b.clock.now() & 0x7FFF));
        reads.push_back(b.bus.read(RTC_BASE + rtc_model_t::BCDSEC - rtc_model_t::RTCCON, 4));
        reads.push_back(b.bus.read(TIMERS_BASE + timers_model_t::TCNTO0, 4));
        const uint32_t pending = b.bus.read(INTC_BASE + intc_t::INTPND, 4);
        reads.push_back(pending);
        w(b, INTC_BASE + intc_t::I_ISPC, pending);
        if (b.clock.now() % 7 == 0) w(b, UART0_BASE + uart_model_t::UTXH, 'k');
    };
    for (int step = 0; step < 400; ++step) {
        const cycles_t to = plain.clock.now() + 977 * (step % 13 + 1) + FRAME / 3;
        plain.clock.advance_to(to);
        looked.clock.advance_to(to);
        for (const window_t& win : WINDOWS)
            for (uint32_t addr = win.base; addr < win.base + win.size; addr += win.step) peek(looked, addr, win.step);
        firmware(plain, plain_reads);
        firmware(looked, looked_reads);
    }
    plain.sync();
    looked.sync();
    EXPECT_EQ(looked_reads, plain_reads);
    EXPECT_EQ(looked.uart.console(), plain.uart.console());
    EXPECT_EQ(looked.audio.frames(), plain.audio.frames());
    EXPECT_EQ(looked.audio.samples(), plain.audio.samples());
    EXPECT_EQ(looked.rtc.ticks(), plain.rtc.ticks());
    EXPECT_EQ(looked.clock.now(), plain.clock.now());
    EXPECT_EQ(looked.clock.next_event_time(), plain.clock.next_event_time());
    EXPECT_EQ(looked.clock.pending(), plain.clock.pending());
    EXPECT_TRUE(seen(looked).events == seen(plain).events);
    EXPECT_EQ(looked.bus.warnings(), plain.bus.warnings());
    for (const window_t& win : WINDOWS)
        for (uint32_t addr = win.base; addr < win.base + win.size; addr += win.step)
            EXPECT_EQ(looked.bus.read(addr, win.step), plain.bus.read(addr, win.step)) << std::hex << addr;
    EXPECT_FALSE(plain_reads.empty());
    EXPECT_GT(plain.audio.frames(), 0u);
}

// Where no model is, a look is refused (a debugger reports it), and nothing is reported.
TEST(Peek, AHoleIsRefused) {
    board_t b;
    b.bus.set_warning_sink([](const std::string&) {});
    for (const uint32_t addr : {REGISTER_WINDOW_BASE + 4u, IIS_BASE + iis_model_t::SIZE, UART0_BASE + 0x4000u,
                                SEGS_BASE + 1u, RAM_BASE, 0u}) {
        uint32_t v = 0;
        EXPECT_FALSE(b.bus.peek(addr, 4, v)) << std::hex << addr;
    }
    EXPECT_TRUE(b.bus.warnings().empty());
}

}  // namespace
