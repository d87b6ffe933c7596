// The decoded dump of a peripheral's registers a debugger asks for: one line a register, by
// its datasheet name, with its address and the value a read would give; fields where the
// model knows them; the codec's L3 registers; a clear error for another name; and nothing
// of the board changed by a dump.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "board.h"
#include "inspect/regs_dump.h"

namespace {

using namespace board;

// Splits at newlines. The one that ends the text adds no empty element, so the size is the number
// of lines, and an empty text gives no lines at all.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// A refused name fails the test but does not stop it: the caller gets back whatever text regs_dump
// left, which is also printed with the failure.
std::string dump(const board_t& b, const std::string& name) {
    std::string out;
    EXPECT_TRUE(regs_dump(b, name, out)) << out;
    return out;
}

// A fresh board for each test, with a sink that drops warning text so that setup writes print
// nothing. Registers are written through w as whole words.
struct RegsDump : ::testing::Test {
    board_t b;
    void w(uint32_t addr, uint32_t v) { b.bus.write(addr, v, 4); }
    RegsDump() { b.bus.set_warning_sink([](const std::string&) {}); }
};

// Each peripheral's registers, in order, each line "NAME ADDRESS VALUE [fields]", the value
// the one a look at that address gives.
TEST_F(RegsDump, EveryRegisterALineWithItsAddressAndValue) {
    const struct { const char* name; uint32_t base; std::vector<const char*> regs; } cases[] = {
        {"INTC", INTC_BASE, {"INTCON", "INTPND", "INTMOD", "INTMSK", "I_PSLV", "I_PMST", "I_CSLV", "I_CMST", "I_ISPR",
                             "I_ISPC", "F_ISPR", "F_ISPC"}},
        {"PORTS", PORTS_BASE, {"PCONA", "PDATA", "PCONB", "PDATB", "PCONC", "PDATC", "PUPC", "PCOND", "PDATD", "PUPD",
                               "PCONE", "PDATE", "PUPE", "PCONF", "PDATF", "PUPF", "PCONG", "PDATG", "PUPG", "SPUCR",
                               "EXTINT", "EXTINTPND"}},
        {"TIMERS", TIMERS_BASE, {"TCFG0", "TCFG1", "TCON", "TCNTB0", "TCMPB0", "TCNTO0", "TCNTB1", "TCMPB1", "TCNTO1",
                                 "TCNTB2", "TCMPB2", "TCNTO2", "TCNTB3", "TCMPB3", "TCNTO3", "TCNTB4", "TCMPB4",
                                 "TCNTO4", "TCNTB5", "TCNTO5"}},
        {"RTC", RTC_BASE, {"RTCCON", "RTCALM", "ALMSEC", "ALMMIN", "ALMHOUR", "ALMDAY", "ALMMON", "ALMYEAR", "RTCRST",
                           "BCDSEC", "BCDMIN", "BCDHOUR", "BCDDAY", "BCDDATE", "BCDMON", "BCDYEAR", "TICNT"}},
        {"UART0", UART0_BASE, {"ULCON0", "UCON0", "UFCON0", "UMCON0", "UTRSTAT0", "UERSTAT0", "UFSTAT0", "UMSTAT0",
                               "UTXH0", "URXH0", "UBRDIV0"}},
        {"IIS", IIS_BASE, {"IISCON", "IISMOD", "IISPSR", "IISFCON", "IISFIF"}},
        {"BDMA0", BDMA_BASE, {"BDCON0", "BDISRC0", "BDIDES0", "BDICNT0", "BDCSRC0", "BDCDES0", "BDCCNT0"}},
        {"LCD", LCD_BASE, {"LCDCON1", "LCDCON2", "LCDSADDR1", "LCDSADDR2", "LCDSADDR3", "REDLUT", "GREENLUT", "BLUELUT",
                           "DP1_2", "DP4_7", "DP3_5", "DP2_3", "DP5_7", "DP3_4", "DP4_5", "DP6_7", "LCDCON3",
                           "DITHMODE"}},
    };
    // Groups 1 to 3 are the name, the address and the value; decoded fields, if there are some,
    // follow two spaces. The whole line has to match, so lower-case hex or a short number fails.
    const std::regex line("  ([A-Z0-9_]+) +0x([0-9A-F]{8})  0x([0-9A-F]{8})(  .+)?");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::string> lines = lines_of(dump(b, c.name));
        // One heading line comes before the registers: INTC's 12 make 13 lines. A wrong count has
        // to stop the test here, since the loop below indexes lines by register.
        ASSERT_EQ(lines.size(), c.regs.size() + 1);
        EXPECT_EQ(lines[0].rfind(c.name, 0), 0u) << lines[0];
        // Strictly rising addresses also rule out a register listed twice.
        uint32_t last = 0;
        for (size_t i = 0; i < c.regs.size(); ++i) {
            std::smatch m;
            ASSERT_TRUE(std::regex_match(lines[i + 1], m, line)) << lines[i + 1];
            EXPECT_EQ(m[1], c.regs[i]);
            const uint32_t addr = static_cast<uint32_t>(std::stoul(m[2], nullptr, 16));
            EXPECT_GT(addr, last) << "in address order";
            last = addr;
            uint32_t peeked = 0;
            // Board time does not move between the dump and this look, so even a running counter
            // has to agree.
            ASSERT_TRUE(b.bus.peek(addr, 4, peeked));
            EXPECT_EQ(std::stoul(m[3], nullptr, 16), peeked) << lines[i + 1];
            // The register header's name where it has one.
            if (const char* known = register_name(addr)) {
                EXPECT_STREQ(known, c.regs[i]);
            }
        }
    }
}

// Fields decoded from a state the firmware would set up.
TEST_F(RegsDump, FieldsAreDecoded) {
    // The two sources are bits 13 and 20, so the mask becomes 0x03FFFFFF less 0x00102000, or
    // 0x03EFDFFF.
    w(INTC_BASE + intc_t::INTMSK, 0x03FFFFFF & ~((1u << INT_TIMER0) | (1u << INT_TICK)));
    w(INTC_BASE + intc_t::INTCON, 0x5);
    // Timer 0 is made pending by hand. The TICK bit expected beside it in INTPND comes from the
    // RTC while time advances.
    b.intc.request(INT_TIMER0);
    w(UART0_BASE + uart_model_t::ULCON, 0x3);
    // The baud rate shown is 64 MHz / (16 * (34 + 1)) = 114285.7, cut to a whole number.
    w(UART0_BASE + uart_model_t::UBRDIV, 34);
    w(UART0_BASE + uart_model_t::UCON, 0x5);
    // Bit 0 of RTCCON opens the time registers to writes, and is cleared again once the minutes
    // are in. From 00:59:00, 61 s lead to 01:00:01, which carries through both minutes and hours.
    w(RTC_BASE, 0x1);
    w(RTC_BASE + rtc_model_t::BCDMIN - rtc_model_t::RTCCON, 0x59);
    w(RTC_BASE, 0x0);
    // Bit 7 turns the tick on and the low bits give its period, (127 + 1) / 128 s.
    w(RTC_BASE + rtc_model_t::TICNT - rtc_model_t::RTCCON, 0x80 | 127);
    w(TIMERS_BASE + timers_model_t::TCNTB0, 40000);
    // The manual update loads the count from TCNTB0; the next write drops that bit and sets start,
    // with auto-reload on in both.
    w(TIMERS_BASE + timers_model_t::TCON, 0xA);
    w(TIMERS_BASE + timers_model_t::TCON, 0x9);
    // Two bits a pin, all 11, put the eight pins under "function" and leave "in" and "out" with a
    // dash.
    w(PORTS_BASE + ports_t::PCONG, 0xFFFF);
    w(PORTS_BASE + ports_t::EXTINT, 0x22222222);
    w(IIS_BASE + iis_model_t::IISPSR, 0x77);
    w(IIS_BASE + iis_model_t::IISMOD, 0x89);
    w(IIS_BASE + iis_model_t::IISFCON, 0x200);
    w(IIS_BASE + iis_model_t::IISCON, 0x03);
    // A frame takes two entries, so of these three one is left over, the transmit count of 1
    // expected below.
    for (int i = 0; i < 3; ++i) w(IIS_BASE + iis_model_t::IISFIF, 7);
    b.clock.advance_to(s_to_cycles(61));
    const struct { const char* periph; const char* line; } cases[] = {
        {"INTC", "INTCON     0x01E00000  0x00000005  V=1 non-vectored, I=0 IRQ enabled, F=1 FIQ disabled"},
        {"INTC", "INTPND     0x01E00004  0x00102000  TICK TIMER0"},
        {"INTC", "INTMSK     0x01E0000C  0x03EFDFFF  global unmasked, unmasked: TICK TIMER0"},
        {"UART0", "ULCON0     0x01D00000  0x00000003  8 data bits, 1 stop, no parity"},
        {"UART0", "UBRDIV0    0x01D00028  0x00000022  114285 baud"},
        {"UART0", "UTRSTAT0   0x01D00010  0x00000006  receive data none, transmit buffer empty, transmitter empty"},
        {"RTC", "BCDSEC     0x01D70070  0x00000001  1"},
        {"RTC", "BCDMIN     0x01D70074  0x00000000  0"},
        {"RTC", "BCDHOUR    0x01D70078  0x00000001  1"},
        {"RTC", "TICNT      0x01D7008C  0x000000FF  tick interrupt on, every 128/128 s"},
        {"TIMERS", "TCON       0x01D50008  0x00000009  timer 0 start auto-reload, timer 1 stop"},
        {"PORTS", "EXTINT     0x01D20050  0x22222222  EINT0 falling, EINT1 falling"},
        {"PORTS", "PCONG      0x01D20040  0x0000FFFF  in: -; out: -; function: 0 1 2 3 4 5 6 7"},
        {"IIS", "IISFCON    0x01D1800C  0x00000210  transmit FIFO on, receive FIFO off, transmit count 1, receive count 0"},
        {"IIS", "IISMOD     0x01D18004  0x00000089  master, transmit, IIS, left channel at low, 16-bit, 256 fs, serial clock 32 fs"},
    };
    for (const auto& c : cases) {
        const std::string text = dump(b, c.periph);
        // A match on part of the text, so a case may stop before the end of its line, as EXTINT
        // does after two of its inputs.
        EXPECT_NE(text.find(std::string("  ") + c.line), std::string::npos) << c.line << "\n" << text;
    }
    // The timer's count as it stands, decimal.
    const std::string timers = dump(b, "TIMERS");
    // The count is asked for at the board time of the dump, so the test needs no number of its
    // own.
    EXPECT_NE(timers.find(std::to_string(b.timers.count(0)) + ", counting"), std::string::npos) << timers;
}

// The firmware's L3 bus from the port pins: mode PB4, clock PB5, data PA9, a byte least
// significant bit first; an address byte with the mode line low.
void l3_send(board_t& b, uint8_t byte, bool address) {
    // PDATB is written whole each time, so 0x600 keeps PB9 and PB10 high while the mode and clock
    // lines move.
    auto lines = [&b](bool mode, bool clock) {
        b.bus.write(PORTS_BASE + ports_t::PDATB, 0x600u | (mode ? 0x10u : 0u) | (clock ? 0x20u : 0u), 4);
    };
    // The mode line is set while the clock is still high, before the first falling edge.
    lines(!address, true);
    // Data changes only while the clock is low and is steady when it rises. 0x14 goes out as 0, 0,
    // 1, 0, 1, 0, 0, 0.
    for (int i = 0; i < 8; ++i) {
        lines(!address, false);
        b.bus.write(PORTS_BASE + ports_t::PDATA, (byte >> i) & 1 ? 0x200u : 0u, 4);
        lines(!address, true);
    }
    // Mode goes back high after an address byte, so the bytes that follow count as data.
    lines(true, true);
}

// One board serves all the cases in turn, so each starts from what the last one left: volume 20 is
// still there once the codec is muted.
TEST_F(RegsDump, TheCodecShowsItsL3RegistersAsItHoldsThem) {
    // The data registers are filled before the pins are configured, so the L3 lines are already
    // high when they become outputs.
    w(PORTS_BASE + ports_t::PDATA, 0xFFFFFFFF);
    w(PORTS_BASE + ports_t::PCONA, 0xFE);
    w(PORTS_BASE + ports_t::PDATB, 0xFFFFFFFF);
    w(PORTS_BASE + ports_t::PCONB, 0x14F);
    // The top bits of a DATA0 byte choose the register and the rest is its value. 0x4D is 01 0011
    // 01, bass 3 and treble 1, held as 0x0D. 0xC2 selects extended register 2 and 0xEF then gives
    // it 0x0F. 0x94 has de-emphasis 2 in bits 4 and 3, and mute in bit 2. Volume 20 is -19 dB, a
    // gain of 10^(-19/20) = 0.1122.
    const struct { std::vector<uint8_t> data0; std::vector<const char*> lines; } cases[] = {
        {{},
         {"  STATUS0     STATUS, bit 7 0  0x20  system clock 256 fs, IIS, DC filter off\n",
          "  STATUS1     STATUS, bit 7 1  0x83  output gain 0 dB, input gain 0 dB, single speed, ADC on, DAC on\n",
          "  VOLUME      DATA0 00vvvvvv   0x00  volume 0 (0 dB)\n",
          "  BASS_TREBLE DATA0 01bbbbtt   0x00  bass boost 0, treble 0\n",
          "  MODE        DATA0 10ddmmmm   0x00  de-emphasis 0, mute off, mode 0\n",
          "  EXT2        DATA0 extended 2 0x00\n", "  playback gain 1.0000 (DAC on, not muted)\n"}},
        // Volume 20, bass 3 and treble 1, extended register 2 set.
        {{0x14, 0x4D, 0xC2, 0xEF},
         {"  VOLUME      DATA0 00vvvvvv   0x14  volume 20 (-19 dB)\n",
          "  BASS_TREBLE DATA0 01bbbbtt   0x0D  bass boost 3, treble 1\n",
          "  EXT2        DATA0 extended 2 0x0F\n", "  playback gain 0.1122 (DAC on, not muted)\n"}},
        // Muted, de-emphasis 2.
        {{0x94},
         {"  MODE        DATA0 10ddmmmm   0x14  de-emphasis 2, mute on, mode 0\n",
          "  VOLUME      DATA0 00vvvvvv   0x14  volume 20 (-19 dB)\n", "  playback gain 0.0000 (DAC on, muted)\n"}},
    };
    for (const auto& c : cases) {
        // The first case sends nothing and so shows the values the codec starts with.
        if (!c.data0.empty()) {
            l3_send(b, 0x14, true);  // device 000101, DATA0
            // One address byte covers all the data bytes after it.
            for (uint8_t d : c.data0) l3_send(b, d, false);
        }
        const std::string text = dump(b, "uda1341");
        for (const char* line : c.lines) EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    }
}

TEST_F(RegsDump, NamesInAnyCaseAndAnUnknownNameIsAClearError) {
    EXPECT_EQ(dump(b, "rtc"), dump(b, "RTC"));
    EXPECT_EQ(dump(b, " Intc "), dump(b, "INTC"));
    // A channel number is part of the name, so "bdma" is refused where BDMA0 is known, and two
    // names together are not a list.
    for (const char* bad : {"UART1", "", "   ", "INTC PORTS", "bdma"}) {
        std::string out;
        EXPECT_FALSE(regs_dump(b, bad, out)) << bad;
        EXPECT_EQ(lines_of(out).size(), 1u) << out;
        EXPECT_NE(out.find(regs_dump_names()), std::string::npos) << out;
    }
    std::string out;
    regs_dump(b, "UART1", out);
    // The error quotes the name as it was given.
    EXPECT_EQ(out, std::string("regs: no peripheral UART1; one of: ") + regs_dump_names() + "\n");
}

// Dumping every peripheral takes no FIFO entry, clears no bit, counts no read and moves no
// event.
TEST_F(RegsDump, ADumpChangesNothing) {
    w(UART0_BASE + uart_model_t::UFCON, 0x1);
    w(UART0_BASE + uart_model_t::ULCON, 0x3);
    w(UART0_BASE + uart_model_t::UCON, 0x5);
    // 20 bytes overfill the 16-entry FIFO, which sets the overrun bit that a read of UERSTAT would
    // clear.
    b.uart.receive(std::string(20, 'q'));
    // The shortest tick, 1/128 s, keeps an event waiting on the clock for the dump to leave alone.
    w(RTC_BASE + rtc_model_t::TICNT - rtc_model_t::RTCCON, 0x80);
    b.clock.advance_to(ms_to_cycles(50));
    uint32_t fifo = 0, errors = 0;
    b.bus.peek(UART0_BASE + uart_model_t::UFSTAT, 4, fifo);
    b.bus.peek(UART0_BASE + uart_model_t::UERSTAT, 4, errors);
    const cycles_t next = b.clock.next_event_time();
    const size_t pending = b.clock.pending();
    std::istringstream names(regs_dump_names());
    // The list of names has to be separated by white space, and each name in it has to be
    // accepted, or dump fails the test.
    for (std::string name; names >> name;) dump(b, name);
    uint32_t v = 0;
    b.bus.peek(UART0_BASE + uart_model_t::UFSTAT, 4, v);
    EXPECT_EQ(v, fifo);
    b.bus.peek(UART0_BASE + uart_model_t::UERSTAT, 4, v);
    EXPECT_EQ(v, errors);
    // Without this, the comparison above would also hold if no error had ever been pending.
    EXPECT_EQ(errors, 1u);
    EXPECT_EQ(b.rtc.time_reads(), 0u);
    EXPECT_EQ(b.clock.next_event_time(), next);
    EXPECT_EQ(b.clock.pending(), pending);
    // The test itself reads nothing over the bus, so a hint here would mean the dump had read a
    // changing register instead of looking at it.
    EXPECT_EQ(b.clock.take_hint(), NEVER);
    EXPECT_TRUE(b.bus.warnings().empty());
}

}  // namespace
