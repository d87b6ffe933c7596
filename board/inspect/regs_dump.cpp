/*
 * Prints the registers of one named peripheral of a board model as text: a heading, then a row
 * with each register's name, address, value and, where a decoder is given, its bit fields in
 * words. regs_dump trims and upper-cases the name, finds its table and hands it to dump_registers,
 * which peeks each address and passes the value to the row's decoder. Decoders work from the value
 * alone, except a few that ask the board for more through view_t. The codec has no table, since it
 * is read through its model's accessors in dump_codec. The board is taken as const throughout, and
 * output is gathered in the caller's string.
 */
#include "inspect/regs_dump.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>

namespace board {

namespace {

// The attribute makes the compiler check the arguments against the format string (parameter 1,
// arguments from 2). It stands on a separate declaration because GCC does not accept it in this
// place on a definition.
std::string format(const char* f, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* f, ...) {
    // Text beyond 255 characters is cut off without notice. Decoders that list many items
    // therefore call this once per item and join the pieces in a std::string.
    char buf[256];
    va_list ap;
    va_start(ap, f);
    std::vsnprintf(buf, sizeof buf, f, ap);
    va_end(ap);
    return buf;
}

// The board a register's fields are read against, for the fields that need more than the value.
struct view_t {
    // Held by reference, so a view must not outlive its board; dump_registers makes one for the
    // length of a dump.
    const board_t& b;
    // Reads a whole 4-byte word. v starts at 0, so a peek that stores nothing reads as 0 rather
    // than as an indeterminate value.
    uint32_t peek(uint32_t addr) const {
        uint32_t v = 0;
        b.bus.peek(addr, 4, v);
        return v;
    }
};

using fields_fn = std::string (*)(const view_t& view, uint32_t addr, uint32_t value);

// One row of a register table. The decoder gets the address as well as the value, so that one
// function can serve the same register of several ports or timers.
struct reg_t {
    const char* name;
    uint32_t addr;
    fields_fn fields;  // nullptr: the value only
};

const char* on_off(bool on) { return on ? "on" : "off"; }
// Two BCD digits to a number: 0x59 gives 9 + 10 * 5 = 59. Bits above the low eight are dropped,
// and a digit above 9 is not rejected: 0x1F gives 25.
unsigned bcd(uint32_t v) { return (v & 0xF) + 10 * ((v >> 4) & 0xF); }

// ---- INTC ----

// The bits of INTPND and the registers laid out like it, as the datasheet names them.
const char* const SOURCE_BITS[INT_SOURCES] = {
    "ADC",   "RTC",   "UTXD1", "UTXD0", "SIO",   "IIC",   "URXD1", "URXD0", "TIMER5",
    "TIMER4", "TIMER3", "TIMER2", "TIMER1", "TIMER0", "UERR01", "WDT", "BDMA1", "BDMA0",
    "ZDMA1", "ZDMA0", "TICK",  "EINT4567", "EINT3", "EINT2", "EINT1", "EINT0",
};

// Walks from the highest bit down, so the external interrupts come first: 0x03000000 (bits 25 and
// 24) gives "EINT0 EINT1". SOURCE_BITS is indexed by bit number, so its order must not change. The
// caller chooses the word for an empty set.
std::string sources(uint32_t bits, const char* none) {
    std::string s;
    for (int bit = INT_SOURCES - 1; bit >= 0; --bit)
        if ((bits >> bit) & 1u) s += std::string(s.empty() ? "" : " ") + SOURCE_BITS[bit];
    return s.empty() ? none : s;
}

std::string intcon_fields(const view_t&, uint32_t, uint32_t v) {
    // A set bit turns the feature off in all three fields: v = 5 (binary 101) reads non-vectored,
    // IRQ enabled, FIQ disabled.
    return format("V=%u %s, I=%u IRQ %s, F=%u FIQ %s", (v >> 2) & 1, (v & 4) ? "non-vectored" : "vectored",
                  (v >> 1) & 1, (v & 2) ? "disabled" : "enabled", v & 1, (v & 1) ? "disabled" : "enabled");
}
std::string pending_fields(const view_t&, uint32_t, uint32_t v) { return sources(v, "none"); }
std::string intmod_fields(const view_t&, uint32_t, uint32_t v) { return "FIQ: " + sources(v, "none"); }
std::string intmsk_fields(const view_t&, uint32_t, uint32_t v) {
    // A set bit masks its source, so the value is inverted to list the unmasked ones, and
    // 0x03FFFFFF keeps the 26 source bits. The list is printed even when the global bit masks
    // everything, so both parts must be read together.
    return std::string("global ") + ((v & INT_GLOBAL) ? "masked" : "unmasked") + ", unmasked: " +
           sources(~v & 0x03FFFFFF, "none");
}
// The value column still shows what the peek returned; this text keeps a reader from taking it for
// contents of the register itself.
std::string ispc_fields(const view_t&, uint32_t, uint32_t) { return "write-only (shows INTPND)"; }

const reg_t INTC_REGS[] = {
    {"INTCON", INTC_BASE + intc_t::INTCON, intcon_fields},
    {"INTPND", INTC_BASE + intc_t::INTPND, pending_fields},
    {"INTMOD", INTC_BASE + intc_t::INTMOD, intmod_fields},
    {"INTMSK", INTC_BASE + intc_t::INTMSK, intmsk_fields},
    {"I_PSLV", INTC_BASE + intc_t::I_PSLV, nullptr},
    {"I_PMST", INTC_BASE + intc_t::I_PMST, nullptr},
    {"I_CSLV", INTC_BASE + intc_t::I_CSLV, nullptr},
    {"I_CMST", INTC_BASE + intc_t::I_CMST, nullptr},
    {"I_ISPR", INTC_BASE + intc_t::I_ISPR, pending_fields},
    {"I_ISPC", INTC_BASE + intc_t::I_ISPC, ispc_fields},
    {"F_ISPR", INTC_BASE + intc_t::F_ISPR, pending_fields},
    {"F_ISPC", INTC_BASE + intc_t::F_ISPC, ispc_fields},
};

// ---- PORTS ----

constexpr unsigned PORT_PINS[PORT_COUNT] = {10, 11, 16, 8, 9, 9, 8};

// Finds the port whose register block holds the address. Ports without a pull-up register take 8
// bytes and the others 12, so the starts are listed instead of computed; the last entry closes the
// final block. Offset 0x20 lies between 0x1C and 0x28 and gives index 3. Outside the blocks the
// result is -1, which the callers use as an index unchecked, so their decoders belong only on rows
// with offsets below 0x4C.
int port_of(uint32_t addr) {
    static const uint32_t FIRST[PORT_COUNT + 1] = {0x00, 0x08, 0x10, 0x1C, 0x28, 0x34, 0x40, 0x4C};
    const uint32_t off = addr - PORTS_BASE;
    for (int p = 0; p < PORT_COUNT; ++p)
        if (off >= FIRST[p] && off < FIRST[p + 1]) return p;
    return -1;
}

// A pin's function field as PCONx holds it: 'i' input, 'o' output, 'f' another function.
char pin_mode(int port, uint32_t con, unsigned pin) {
    switch (port) {
    // Ports A and B have one bit per pin and no input setting, so 'i' cannot come out of these two
    // cases.
    case PORT_A: return (con >> pin) & 1u ? 'f' : 'o';
    case PORT_B: return (con >> pin) & 1u ? 'f' : 'o';
    case PORT_F:
        // Port F mixes widths: pins 0 to 4 take two bits each, which fill bits 0 to 9, and pins
        // from 5 on take three bits from bit 10. Pin 6 is thus at 10 + 3 * 1 = 13. The lower pins
        // fall through to the two-bit case.
        if (pin >= 5) {
            const uint32_t f = (con >> (10 + 3 * (pin - 5))) & 7u;
            return f == 0 ? 'i' : f == 1 ? 'o' : 'f';
        }
        [[fallthrough]];
    default: {
        // Two bits per pin; values 2 and 3 both count as another function and are not told apart.
        const uint32_t f = (con >> (2 * pin)) & 3u;
        return f == 0 ? 'i' : f == 1 ? 'o' : 'f';
    }
    }
}

// Highest pin first, like the bits of a written binary number: bits 0x05 with count 8 gives
// "00000101".
std::string pins(uint32_t bits, unsigned count) {
    std::string s;
    for (unsigned pin = count; pin-- > 0;) s += ((bits >> pin) & 1u) ? '1' : '0';
    return s;
}

// Sorts the pins into three lists by mode. Looping to PORT_PINS rather than over the whole word
// keeps bits that belong to no pin out of the lists; an empty list shows as "-".
std::string pcon_fields(const view_t&, uint32_t addr, uint32_t v) {
    const int p = port_of(addr);
    std::string in, out, fn;
    for (unsigned pin = 0; pin < PORT_PINS[p]; ++pin) {
        std::string& list = pin_mode(p, v, pin) == 'i' ? in : pin_mode(p, v, pin) == 'o' ? out : fn;
        list += (list.empty() ? "" : " ") + std::to_string(pin);
    }
    return "in: " + (in.empty() ? "-" : in) + "; out: " + (out.empty() ? "-" : out) + "; function: " +
           (fn.empty() ? "-" : fn);
}
std::string pdat_fields(const view_t&, uint32_t addr, uint32_t v) {
    const int p = port_of(addr);
    return format("pins %u..0: ", PORT_PINS[p] - 1) + pins(v, PORT_PINS[p]);
}
std::string pup_fields(const view_t&, uint32_t addr, uint32_t v) {
    const int p = port_of(addr);
    // The digits are the raw register bits, so a 1 marks a pin whose pull-up is off.
    return format("pull-ups off (1), pins %u..0: ", PORT_PINS[p] - 1) + pins(v, PORT_PINS[p]);
}
std::string extint_fields(const view_t&, uint32_t, uint32_t v) {
    // Three bits select the trigger, and both edge codes of a pair mean the same, so the table has
    // repeated entries. The fields are four bits apart and the top bit of each is ignored: v =
    // 0x20 gives EINT1 falling and the other seven low.
    static const char* const TRIGGERS[8] = {"low", "high", "falling", "falling", "rising", "rising", "both", "both"};
    std::string s;
    for (unsigned n = 0; n < 8; ++n)
        s += format("%sEINT%u %s", n ? ", " : "", n, TRIGGERS[(v >> (4 * n)) & 7u]);
    return s;
}
std::string extintpnd_fields(const view_t&, uint32_t, uint32_t v) {
    std::string s;
    // Bits 0 to 3 stand for EINT4 to EINT7, hence n + 4. INTPND has one shared bit for these four,
    // so this register is what tells them apart.
    for (unsigned n = 0; n < 4; ++n)
        if ((v >> n) & 1u) s += format("%sEINT%u", s.empty() ? "" : " ", n + 4);
    return "pending: " + (s.empty() ? std::string("none") : s);
}

const reg_t PORTS_REGS[] = {
    {"PCONA", PORTS_BASE + ports_t::PCONA, pcon_fields},  {"PDATA", PORTS_BASE + ports_t::PDATA, pdat_fields},
    {"PCONB", PORTS_BASE + ports_t::PCONB, pcon_fields},  {"PDATB", PORTS_BASE + ports_t::PDATB, pdat_fields},
    {"PCONC", PORTS_BASE + ports_t::PCONC, pcon_fields},  {"PDATC", PORTS_BASE + ports_t::PDATC, pdat_fields},
    {"PUPC", PORTS_BASE + ports_t::PUPC, pup_fields},     {"PCOND", PORTS_BASE + ports_t::PCOND, pcon_fields},
    {"PDATD", PORTS_BASE + ports_t::PDATD, pdat_fields},  {"PUPD", PORTS_BASE + ports_t::PUPD, pup_fields},
    {"PCONE", PORTS_BASE + ports_t::PCONE, pcon_fields},  {"PDATE", PORTS_BASE + ports_t::PDATE, pdat_fields},
    {"PUPE", PORTS_BASE + ports_t::PUPE, pup_fields},     {"PCONF", PORTS_BASE + ports_t::PCONF, pcon_fields},
    {"PDATF", PORTS_BASE + ports_t::PDATF, pdat_fields},  {"PUPF", PORTS_BASE + ports_t::PUPF, pup_fields},
    {"PCONG", PORTS_BASE + ports_t::PCONG, pcon_fields},  {"PDATG", PORTS_BASE + ports_t::PDATG, pdat_fields},
    {"PUPG", PORTS_BASE + ports_t::PUPG, pup_fields},     {"SPUCR", PORTS_BASE + ports_t::SPUCR, nullptr},
    {"EXTINT", PORTS_BASE + ports_t::EXTINT, extint_fields},
    {"EXTINTPND", PORTS_BASE + ports_t::EXTINTPND, extintpnd_fields},
};

// ---- TIMERS ----

std::string tcfg0_fields(const view_t&, uint32_t, uint32_t v) {
    return format("prescaler 0 (timers 0, 1) %u, prescaler 1 (2, 3) %u, prescaler 2 (4, 5) %u, dead zone %u",
                  v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF, v >> 24);
}
std::string tcfg1_fields(const view_t&, uint32_t, uint32_t v) {
    // All 16 codes have an entry, so a four-bit field needs no range check; every code from 5 up
    // reads as TCLK.
    static const char* const MUX[16] = {"1/2", "1/4", "1/8", "1/16", "1/32", "TCLK", "TCLK", "TCLK",
                                        "TCLK", "TCLK", "TCLK", "TCLK", "TCLK", "TCLK", "TCLK", "TCLK"};
    std::string s;
    for (unsigned n = 0; n < 6; ++n) s += format("%stimer %u %s", n ? ", " : "", n, MUX[(v >> (4 * n)) & 0xF]);
    // The field holds the timer number plus one, with 0 for none: 3 prints as DMA timer 2.
    const unsigned dma = (v >> 24) & 0xF;
    return s + (dma ? format(", DMA timer %u", dma - 1) : std::string(", no DMA"));
}
std::string tcon_fields(const view_t&, uint32_t, uint32_t v) {
    std::string s;
    for (unsigned n = 0; n < 6; ++n) {
        // First bit of the timer's group. Timer 0 starts at bit 0 and timer 1 at bit 8, after
        // which groups follow every four bits: timer 4 is at 4 + 4 * 4 = 20.
        const unsigned b = n == 0 ? 0 : n == 5 ? 24 : 4 + 4 * n;
        // Auto-reload is the fourth bit of a group, but the third for timer 5. So 0x05000000 (bits
        // 24 and 26) reads as timer 5 start auto-reload. The third bit of the other groups is not
        // printed.
        const bool reload = (v >> (b + (n == 5 ? 2 : 3))) & 1u;
        s += format("%stimer %u %s%s%s", n ? ", " : "", n, (v >> b) & 1u ? "start" : "stop",
                    (v >> (b + 1)) & 1u ? " manual-update" : "", reload ? " auto-reload" : "");
    }
    return s;
}
std::string decimal_fields(const view_t&, uint32_t, uint32_t v) { return format("%u", v); }
std::string tcnto_fields(const view_t& view, uint32_t addr, uint32_t v) {
    // Timers 0 to 4 have three registers of 4 bytes each, so the distance from TCNTB0 divided by
    // 12 gives the timer, the remainder dropping out: 32 / 12 = 2. Timer 5 has no compare
    // register, which breaks that spacing, so its address is tested first.
    const int n = addr == TIMERS_BASE + timers_model_t::TCNTO5
                      ? 5
                      : static_cast<int>((addr - TIMERS_BASE - timers_model_t::TCNTB0) / 12);
    const timers_model_t& t = view.b.timers;
    // The period is asked for only while the timer runs; a stopped one shows just its count.
    if (!t.running(n)) return format("%u, stopped", v);
    return format("%u, counting, %llu cycles a count", v, static_cast<unsigned long long>(t.period(n)));
}

const reg_t TIMERS_REGS[] = {
    {"TCFG0", TIMERS_BASE + timers_model_t::TCFG0, tcfg0_fields},
    {"TCFG1", TIMERS_BASE + timers_model_t::TCFG1, tcfg1_fields},
    {"TCON", TIMERS_BASE + timers_model_t::TCON, tcon_fields},
    {"TCNTB0", TIMERS_BASE + timers_model_t::TCNTB0, decimal_fields},
    {"TCMPB0", TIMERS_BASE + timers_model_t::TCMPB0, decimal_fields},
    {"TCNTO0", TIMERS_BASE + timers_model_t::TCNTO0, tcnto_fields},
    {"TCNTB1", TIMERS_BASE + timers_model_t::TCNTB1, decimal_fields},
    {"TCMPB1", TIMERS_BASE + timers_model_t::TCMPB1, decimal_fields},
    {"TCNTO1", TIMERS_BASE + timers_model_t::TCNTO1, tcnto_fields},
    {"TCNTB2", TIMERS_BASE + timers_model_t::TCNTB2, decimal_fields},
    {"TCMPB2", TIMERS_BASE + timers_model_t::TCMPB2, decimal_fields},
    {"TCNTO2", TIMERS_BASE + timers_model_t::TCNTO2, tcnto_fields},
    {"TCNTB3", TIMERS_BASE + timers_model_t::TCNTB3, decimal_fields},
    {"TCMPB3", TIMERS_BASE + timers_model_t::TCMPB3, decimal_fields},
    {"TCNTO3", TIMERS_BASE + timers_model_t::TCNTO3, tcnto_fields},
    {"TCNTB4", TIMERS_BASE + timers_model_t::TCNTB4, decimal_fields},
    {"TCMPB4", TIMERS_BASE + timers_model_t::TCMPB4, decimal_fields},
    {"TCNTO4", TIMERS_BASE + timers_model_t::TCNTO4, tcnto_fields},
    {"TCNTB5", TIMERS_BASE + timers_model_t::TCNTB5, decimal_fields},
    {"TCNTO5", TIMERS_BASE + timers_model_t::TCNTO5, tcnto_fields},
};

// ---- RTC ----

constexpr uint32_t rtc_addr(uint32_t reg) { return RTC_BASE + reg - rtc_model_t::RTCCON; }

std::string rtccon_fields(const view_t&, uint32_t, uint32_t v) {
    // Bit 0 unlocks writing the time; bits 1 to 3 are lumped together, as each one set is reported
    // as a test mode.
    return format("time writes %s%s", (v & 1) ? "enabled" : "locked", (v & 0xE) ? ", test modes" : "");
}
std::string rtcalm_fields(const view_t&, uint32_t, uint32_t v) {
    static const char* const FIELD[6] = {"sec", "min", "hour", "day", "mon", "year"};
    // Bit 6 is the overall switch and bits 0 to 5 pick the fields compared. The fields are listed
    // even with the alarm off: 0x43 gives "alarm on, on: sec min" and 0x03 gives "alarm off, on:
    // sec min".
    std::string s = std::string("alarm ") + on_off(v & 0x40) + ", on:";
    bool any = false;
    for (unsigned i = 0; i < 6; ++i)
        if ((v >> i) & 1u) {
            s += std::string(" ") + FIELD[i];
            any = true;
        }
    return any ? s : s + " none";
}
std::string bcd_fields(const view_t&, uint32_t, uint32_t v) { return format("%u", bcd(v)); }
// BCDDATE is the weekday and BCDDAY the day of the month, easily swapped by name; this decoder and
// the next spell out which is which.
std::string weekday_fields(const view_t&, uint32_t, uint32_t v) { return format("day of the week %u", bcd(v)); }
std::string mday_fields(const view_t&, uint32_t, uint32_t v) { return format("day of the month %u", bcd(v)); }
std::string ticnt_fields(const view_t&, uint32_t, uint32_t v) {
    // The low seven bits hold the period less one: 127 gives 128/128 s, one tick a second, and 0
    // gives the shortest, 1/128 s.
    return format("tick interrupt %s, every %u/128 s", on_off(v & 0x80), (v & 0x7F) + 1);
}

// The rows go through rtc_addr because RTC_BASE is the address of RTCCON itself: the model's
// offsets are first made relative to that register.
const reg_t RTC_REGS[] = {
    {"RTCCON", rtc_addr(rtc_model_t::RTCCON), rtccon_fields},
    {"RTCALM", rtc_addr(rtc_model_t::RTCALM), rtcalm_fields},
    {"ALMSEC", rtc_addr(rtc_model_t::ALMSEC), bcd_fields},
    {"ALMMIN", rtc_addr(rtc_model_t::ALMMIN), bcd_fields},
    {"ALMHOUR", rtc_addr(rtc_model_t::ALMHOUR), bcd_fields},
    {"ALMDAY", rtc_addr(rtc_model_t::ALMDAY), bcd_fields},
    {"ALMMON", rtc_addr(rtc_model_t::ALMMON), bcd_fields},
    {"ALMYEAR", rtc_addr(rtc_model_t::ALMYEAR), bcd_fields},
    {"RTCRST", rtc_addr(rtc_model_t::RTCRST), nullptr},
    {"BCDSEC", rtc_addr(rtc_model_t::BCDSEC), bcd_fields},
    {"BCDMIN", rtc_addr(rtc_model_t::BCDMIN), bcd_fields},
    {"BCDHOUR", rtc_addr(rtc_model_t::BCDHOUR), bcd_fields},
    {"BCDDAY", rtc_addr(rtc_model_t::BCDDAY), mday_fields},
    {"BCDDATE", rtc_addr(rtc_model_t::BCDDATE), weekday_fields},
    {"BCDMON", rtc_addr(rtc_model_t::BCDMON), bcd_fields},
    {"BCDYEAR", rtc_addr(rtc_model_t::BCDYEAR), bcd_fields},
    {"TICNT", rtc_addr(rtc_model_t::TICNT), ticnt_fields},
};

// ---- UART0 ----

std::string ulcon_fields(const view_t&, uint32_t, uint32_t v) {
    // The field is three bits wide and its upper bit turns parity on, so the first four codes all
    // read as no parity. For v = 0x2B the field is 5: 8 data bits, 1 stop, even parity.
    static const char* const PARITY[8] = {"no parity", "no parity", "no parity", "no parity",
                                          "odd parity", "even parity", "parity 1", "parity 0"};
    return format("%u data bits, %u stop, %s%s", 5 + (v & 3), (v & 4) ? 2 : 1, PARITY[(v >> 3) & 7],
                  (v & 0x40) ? ", infra-red" : "");
}
std::string ucon_fields(const view_t&, uint32_t, uint32_t v) {
    // Receive (bits 0 and 1) and transmit (bits 2 and 3) share these codes: v = 5 sets both to
    // interrupt or polling.
    static const char* const MODE[4] = {"off", "interrupt or polling", "DMA0", "DMA1"};
    return format("receive %s, transmit %s%s%s", MODE[v & 3], MODE[(v >> 2) & 3], (v & 0x10) ? ", break" : "",
                  (v & 0x20) ? ", loop-back" : "");
}
std::string ufcon_fields(const view_t&, uint32_t, uint32_t v) {
    // The two scales differ by one step, so the same code means different levels: v = 0x51 has
    // code 1 in both fields and gives receive trigger 8, transmit trigger 4. The levels are
    // printed even when the FIFOs are off.
    static const unsigned RX_TRIGGER[4] = {4, 8, 12, 16}, TX_TRIGGER[4] = {0, 4, 8, 12};
    return format("FIFOs %s, receive trigger %u, transmit trigger %u", on_off(v & 1), RX_TRIGGER[(v >> 4) & 3],
                  TX_TRIGGER[(v >> 6) & 3]);
}
std::string utrstat_fields(const view_t&, uint32_t, uint32_t v) {
    // Buffer and transmitter are separate bits: v = 2 means the buffer has room again while the
    // last byte is still being sent.
    return format("receive data %s, transmit buffer %s, transmitter %s", (v & 1) ? "ready" : "none",
                  (v & 2) ? "empty" : "not empty", (v & 4) ? "empty" : "busy");
}
std::string uerstat_fields(const view_t&, uint32_t, uint32_t v) {
    static const char* const ERR[4] = {"overrun", "parity", "frame", "break"};
    std::string s;
    for (unsigned i = 0; i < 4; ++i)
        if ((v >> i) & 1u) s += std::string(s.empty() ? "" : " ") + ERR[i];
    return "errors: " + (s.empty() ? std::string("none") : s);
}
std::string ufstat_fields(const view_t&, uint32_t, uint32_t v) {
    // A four-bit count reaches 15 at most, so fullness comes from flags of its own and is printed
    // beside the count: 0x100 reads as receive FIFO 0 (full).
    return format("transmit FIFO %u%s, receive FIFO %u%s", (v >> 4) & 0xF, (v & 0x200) ? " (full)" : "", v & 0xF,
                  (v & 0x100) ? " (full)" : "");
}
std::string utxh_fields(const view_t&, uint32_t, uint32_t) { return "write-only"; }
std::string urxh_fields(const view_t& view, uint32_t, uint32_t v) {
    // The value alone cannot tell a waiting zero byte from no byte, so the receive-ready bit of
    // UTRSTAT decides.
    if (!(view.peek(UART0_BASE + uart_model_t::UTRSTAT) & 1)) return "no byte received";
    const char c = static_cast<char>(v);
    // isprint is undefined for negative values, hence the cast. An unprintable byte is left to the
    // value column, so that control characters do not upset the output.
    return std::isprint(static_cast<unsigned char>(c)) ? format("next byte '%c'", c) : "next byte";
}
std::string ubrdiv_fields(const view_t&, uint32_t, uint32_t v) {
    // The register holds the divisor less one, so 0 needs no special case: a value of 25 gives
    // MCLK_HZ / (26 * 16) = MCLK_HZ / 416. The integer division rounds the rate down.
    return format("%llu baud", static_cast<unsigned long long>(MCLK_HZ / ((cycles_t{v & 0xFFFF} + 1) * 16)));
}

const reg_t UART0_REGS[] = {
    {"ULCON0", UART0_BASE + uart_model_t::ULCON, ulcon_fields},
    {"UCON0", UART0_BASE + uart_model_t::UCON, ucon_fields},
    {"UFCON0", UART0_BASE + uart_model_t::UFCON, ufcon_fields},
    {"UMCON0", UART0_BASE + uart_model_t::UMCON, nullptr},
    {"UTRSTAT0", UART0_BASE + uart_model_t::UTRSTAT, utrstat_fields},
    {"UERSTAT0", UART0_BASE + uart_model_t::UERSTAT, uerstat_fields},
    {"UFSTAT0", UART0_BASE + uart_model_t::UFSTAT, ufstat_fields},
    {"UMSTAT0", UART0_BASE + uart_model_t::UMSTAT, nullptr},
    {"UTXH0", UART0_BASE + uart_model_t::UTXH, utxh_fields},
    {"URXH0", UART0_BASE + uart_model_t::URXH, urxh_fields},
    {"UBRDIV0", UART0_BASE + uart_model_t::UBRDIV, ubrdiv_fields},
};

// ---- IIS ----

std::string iiscon_fields(const view_t&, uint32_t, uint32_t v) {
    // The bits do not all have the same sense: for bits 2 and 3, set means idle. A clear FIFO flag
    // means empty on the receive side but full on the transmit side, the state in which that side
    // cannot be served.
    return format("interface %s, prescaler %s, receive %s, transmit %s, receive DMA %s, transmit DMA %s, "
                  "receive FIFO %s, transmit FIFO %s, %s channel",
                  on_off(v & 1), on_off(v & 2), (v & 4) ? "idle" : "running", (v & 8) ? "idle" : "running",
                  on_off(v & 0x10), on_off(v & 0x20), (v & 0x40) ? "ready" : "empty", (v & 0x80) ? "ready" : "full",
                  (v & 0x100) ? "right" : "left");
}
std::string iismod_fields(const view_t&, uint32_t, uint32_t v) {
    static const char* const MODE[4] = {"no transfer", "receive", "transmit", "transmit and receive"};
    static const char* const SERIAL_CLOCK[4] = {"16 fs", "32 fs", "48 fs", "reserved"};
    // For example v = 0x89 reads as master, transmit, IIS, left channel at low, 16-bit, 256 fs,
    // serial clock 32 fs.
    return format("%s, %s, %s, left channel at %s, %u-bit, %u fs, serial clock %s", (v & 0x100) ? "slave" : "master",
                  MODE[(v >> 6) & 3], (v & 0x10) ? "MSB-justified" : "IIS", (v & 0x20) ? "high" : "low",
                  (v & 8) ? 16 : 8, (v & 4) ? 384 : 256, SERIAL_CLOCK[v & 3]);
}
std::string iispsr_fields(const view_t&, uint32_t, uint32_t v) {
    // Prescaler A divides by its field plus one, so a field of 7 divides by 8; B is shown as the
    // bare field.
    return format("prescaler A %u (divides by %u), prescaler B %u", (v >> 4) & 0xF, ((v >> 4) & 0xF) + 1, v & 0xF);
}
std::string iisfcon_fields(const view_t&, uint32_t, uint32_t v) {
    return format("transmit FIFO %s%s, receive FIFO %s%s, transmit count %u, receive count %u", on_off(v & 0x200),
                  (v & 0x800) ? " (DMA)" : "", on_off(v & 0x100), (v & 0x400) ? " (DMA)" : "", (v >> 4) & 0xF,
                  v & 0xF);
}
std::string iisfif_fields(const view_t& view, uint32_t, uint32_t) {
    // The low four bits of IISFCON are the receive count. Nonzero means an entry waits, which the
    // value itself cannot show, so it is not used here.
    return view.peek(IIS_BASE + iis_model_t::IISFCON) & 0xF ? "next receive entry" : "receive FIFO empty";
}

const reg_t IIS_REGS[] = {
    {"IISCON", IIS_BASE + iis_model_t::IISCON, iiscon_fields},
    {"IISMOD", IIS_BASE + iis_model_t::IISMOD, iismod_fields},
    {"IISPSR", IIS_BASE + iis_model_t::IISPSR, iispsr_fields},
    {"IISFCON", IIS_BASE + iis_model_t::IISFCON, iisfcon_fields},
    {"IISFIF", IIS_BASE + iis_model_t::IISFIF, iisfif_fields},
};

// ---- BDMA0 ----

const char* address_step(uint32_t v) {
    // Bits 28 and 29 have the same place in BDISRC and BDIDES, which lets both decoders share
    // this. Codes 0 and 3 both read as fixed.
    switch ((v >> 28) & 3u) {
    case 1: return "increment";
    case 2: return "decrement";
    default: return "fixed";
    }
}
std::string bdisrc_fields(const view_t&, uint32_t, uint32_t v) {
    static const char* const UNIT[4] = {"byte", "half-word", "word", "reserved"};
    // Two bits of unit, two of step and 28 of address share the word: 0x9C001000 gives word units,
    // increment, address 0xC001000. The shift by 30 leaves two bits, so the table index stays in
    // range.
    return format("%s units, %s, address 0x%07X", UNIT[v >> 30], address_step(v), v & 0x0FFFFFFF);
}
std::string bdides_fields(const view_t&, uint32_t, uint32_t v) {
    static const char* const DIRECTION[4] = {"reserved", "memory to peripheral", "peripheral to memory",
                                             "peripheral to peripheral"};
    return format("%s, %s, address 0x%07X", DIRECTION[v >> 30], address_step(v), v & 0x0FFFFFFF);
}
std::string bdicnt_fields(const view_t&, uint32_t, uint32_t v) {
    static const char* const SOURCE[4] = {"none", "IIS", "UART0", "SIO"};
    static const char* const INTERRUPT[4] = {"polling", "reserved", "interrupt every transfer",
                                             "interrupt at terminal count"};
    // This is the count as programmed; what is left of a run is in BDCCNT0, decoded by
    // count_fields.
    return format("request %s, %s, %s, %s, count %u", SOURCE[v >> 30], INTERRUPT[(v >> 22) & 3u],
                  (v & bdma_model_t::ICNT_AUTO_RELOAD) ? "auto-reload" : "one run",
                  (v & bdma_model_t::ICNT_EN) ? "enabled" : "disabled", v & bdma_model_t::ICNT_COUNT);
}
std::string address_fields(const view_t&, uint32_t, uint32_t v) { return format("address 0x%07X", v & 0x0FFFFFFF); }
std::string count_fields(const view_t&, uint32_t, uint32_t v) { return format("%u bytes left", v & 0xFFFFF); }

const reg_t BDMA0_REGS[] = {
    {"BDCON0", BDMA_BASE + bdma_model_t::BDCON, nullptr},
    {"BDISRC0", BDMA_BASE + bdma_model_t::BDISRC, bdisrc_fields},
    {"BDIDES0", BDMA_BASE + bdma_model_t::BDIDES, bdides_fields},
    {"BDICNT0", BDMA_BASE + bdma_model_t::BDICNT, bdicnt_fields},
    {"BDCSRC0", BDMA_BASE + bdma_model_t::BDCSRC, address_fields},
    {"BDCDES0", BDMA_BASE + bdma_model_t::BDCDES, address_fields},
    {"BDCCNT0", BDMA_BASE + bdma_model_t::BDCCNT, count_fields},
};

// ---- LCD ----

std::string lcdcon1_fields(const view_t&, uint32_t, uint32_t v) {
    static const char* const DISMODE[4] = {"4-bit dual scan", "4-bit single scan", "8-bit single scan", "reserved"};
    return format("ENVID %s, %s, CLKVAL %u, WLH %u, WDLY %u, MMODE %u", on_off(v & 1), DISMODE[(v >> 5) & 3],
                  (v >> 12) & 0x3FF, (v >> 10) & 3, (v >> 8) & 3, (v >> 7) & 1);
}
std::string lcdcon2_fields(const view_t&, uint32_t, uint32_t v) {
    // The top field needs no mask, as a shift by 21 leaves just its 11 bits.
    return format("LINEBLANK %u, HOZVAL %u, LINEVAL %u", v >> 21, (v >> 10) & 0x7FF, v & 0x3FF);
}
std::string lcdsaddr1_fields(const view_t& view, uint32_t, uint32_t v) {
    static const char* const MODESEL[4] = {"mono", "4 grey levels", "16 grey levels", "colour"};
    // The bank and base come from the value, but the frame address is the one the LCD model
    // reports, so the row shows where the model places the frame.
    return format("%s, LCDBANK 0x%02X, LCDBASEU 0x%06X: frame at 0x%08X", MODESEL[(v >> 27) & 3], (v >> 21) & 0x3F,
                  v & 0x1FFFFF, view.b.lcd.frame_start());
}
std::string lcdsaddr2_fields(const view_t&, uint32_t, uint32_t v) {
    return format("BSWP %u, MVAL %u, LCDBASEL 0x%06X", (v >> 29) & 1, (v >> 21) & 0xFF, v & 0x1FFFFF);
}
std::string lcdsaddr3_fields(const view_t&, uint32_t, uint32_t v) {
    return format("OFFSIZE %u, PAGEWIDTH %u", (v >> 9) & 0x7FF, v & 0x1FF);
}
std::string lcdcon3_fields(const view_t&, uint32_t, uint32_t v) { return format("SELFREF %s", on_off(v & 1)); }

const reg_t LCD_REGS[] = {
    {"LCDCON1", LCD_BASE + lcd_model_t::LCDCON1, lcdcon1_fields},
    {"LCDCON2", LCD_BASE + lcd_model_t::LCDCON2, lcdcon2_fields},
    {"LCDSADDR1", LCD_BASE + lcd_model_t::LCDSADDR1, lcdsaddr1_fields},
    {"LCDSADDR2", LCD_BASE + lcd_model_t::LCDSADDR2, lcdsaddr2_fields},
    {"LCDSADDR3", LCD_BASE + lcd_model_t::LCDSADDR3, lcdsaddr3_fields},
    {"REDLUT", LCD_BASE + lcd_model_t::REDLUT, nullptr},
    {"GREENLUT", LCD_BASE + lcd_model_t::GREENLUT, nullptr},
    {"BLUELUT", LCD_BASE + lcd_model_t::BLUELUT, nullptr},
    {"DP1_2", LCD_BASE + lcd_model_t::DP1_2, nullptr},
    {"DP4_7", LCD_BASE + lcd_model_t::DP4_7, nullptr},
    {"DP3_5", LCD_BASE + lcd_model_t::DP3_5, nullptr},
    {"DP2_3", LCD_BASE + lcd_model_t::DP2_3, nullptr},
    {"DP5_7", LCD_BASE + lcd_model_t::DP5_7, nullptr},
    {"DP3_4", LCD_BASE + lcd_model_t::DP3_4, nullptr},
    {"DP4_5", LCD_BASE + lcd_model_t::DP4_5, nullptr},
    {"DP6_7", LCD_BASE + lcd_model_t::DP6_7, nullptr},
    {"LCDCON3", LCD_BASE + lcd_model_t::LCDCON3, lcdcon3_fields},
    {"DITHMODE", LCD_BASE + lcd_model_t::DITHMODE, nullptr},
};

// ---- the dump ----

struct periph_t {
    // Compared with the upper-cased request, so a name with lower-case letters here would not be
    // found.
    const char* name;
    const reg_t* regs;
    size_t count;
};
// N is deduced from the array, so a row added to a table is counted without further change. The
// tables have static storage, so the stored pointer stays valid.
template <size_t N> constexpr periph_t periph(const char* name, const reg_t (&regs)[N]) { return {name, regs, N}; }

// A table added here can be asked for by name, but regs_dump_names is a separate string and must
// be extended too.
const periph_t PERIPHS[] = {
    periph("INTC", INTC_REGS),   periph("PORTS", PORTS_REGS), periph("TIMERS", TIMERS_REGS),
    periph("RTC", RTC_REGS),     periph("UART0", UART0_REGS), periph("IIS", IIS_REGS),
    periph("BDMA0", BDMA0_REGS), periph("LCD", LCD_REGS),
};
// Kept out of PERIPHS because the codec has no addresses to peek; regs_dump tests for it after the
// tables.
const char* const CODEC_NAME = "UDA1341";

void dump_registers(const board_t& b, const periph_t& p, std::string& out) {
    const view_t view{b};
    // The first row's address stands for the whole peripheral, so each table begins with the
    // register that should head it and must not be empty.
    out += format("%s at 0x%08X\n", p.name, p.regs[0].addr);
    for (size_t i = 0; i < p.count; ++i) {
        const reg_t& r = p.regs[i];
        const uint32_t v = view.peek(r.addr);
        out += format("  %-10s 0x%08X  0x%08X", r.name, r.addr, v);
        // Appended directly instead of through format, so a long field text is not cut at its 255
        // characters.
        if (r.fields) out += "  " + r.fields(view, r.addr, v);
        out += '\n';
    }
}

// Attenuation in 1 dB steps, with 0 and 1 both meaning none: 2 gives -1 dB and 61 gives -60 dB.
// From 62 on the output is silent.
std::string volume_text(unsigned v) {
    if (v <= 1) return "0 dB";
    if (v >= 62) return "silent";
    return format("-%u dB", v - 1);
}

// The codec has no bus address: its registers are named by the L3 data type and the DATA0
// command that reaches them.
void dump_codec(const board_t& b, std::string& out) {
    static const char* const CLOCK[4] = {"512 fs", "384 fs", "256 fs", "clock 11"};
    static const char* const FORMAT[8] = {"IIS", "LSB-justified 16 bit", "LSB-justified 18 bit",
                                          "LSB-justified 20 bit", "MSB-justified",
                                          "MSB-justified in, LSB-justified 16 bit out",
                                          "MSB-justified in, LSB-justified 18 bit out",
                                          "MSB-justified in, LSB-justified 20 bit out"};
    const uda1341_model_t& c = b.codec;
    out += "UDA1341 on the L3 bus (device address 000101)\n";
    // Prints one row in the layout of dump_registers, with the L3 command where the address would
    // be. Empty fields end the row after the value.
    auto line = [&out](const char* name, const char* where, unsigned value, const std::string& fields) {
        out += format("  %-11s %-16s 0x%02X", name, where, value);
        out += fields.empty() ? "\n" : "  " + fields + "\n";
    };
    // Two registers share the STATUS data type, with bit 7 telling them apart. For s0 = 0x20 the
    // clock code is 2 and the format code 0: 256 fs, IIS, DC filter off.
    const uint8_t s0 = c.status0(), s1 = c.status1();
    line("STATUS0", "STATUS, bit 7 0", s0,
         format("system clock %s, %s, DC filter %s", CLOCK[(s0 >> 4) & 3], FORMAT[(s0 >> 1) & 7], on_off(s0 & 1)));
    line("STATUS1", "STATUS, bit 7 1", s1,
         format("output gain %s, input gain %s, %s, ADC %s, DAC %s", (s1 & 0x40) ? "6 dB" : "0 dB",
                (s1 & 0x20) ? "6 dB" : "0 dB", (s1 & 0x04) ? "double speed" : "single speed", on_off(s1 & 2),
                on_off(s1 & 1)));
    // The string from volume_text is a temporary that lives until the whole expression ends, so
    // its c_str() is still valid inside format.
    line("VOLUME", "DATA0 00vvvvvv", c.volume(), format("volume %u (%s)", c.volume(), volume_text(c.volume()).c_str()));
    const uint8_t bt = c.bass_treble(), mode = c.mode_byte();
    line("BASS_TREBLE", "DATA0 01bbbbtt", bt, format("bass boost %u, treble %u", (bt >> 2) & 0xF, bt & 3));
    // Mute is taken from the model's muted() rather than from the byte; bits 3 and 4 give the
    // de-emphasis and bits 0 and 1 the mode.
    line("MODE", "DATA0 10ddmmmm", mode,
         format("de-emphasis %u, mute %s, mode %u", (mode >> 3) & 3, on_off(c.muted()), mode & 3));
    for (unsigned e = 0; e < 8; ++e) {
        // Sized for a one-digit number: "DATA0 extended 7" takes 16 characters and the terminator,
        // which also just fills the column of the row layout.
        char name[8], where[24];
        std::snprintf(name, sizeof name, "EXT%u", e);
        std::snprintf(where, sizeof where, "DATA0 extended %u", e);
        line(name, where, c.extended(e), "");
    }
    // The gain is fixed point with 16 fraction bits: 65536 prints as 1.0000 and 32768 as 0.5000.
    out += format("  playback gain %.4f (DAC %s, %s)\n", c.gain_q16() / 65536.0, on_off(c.dac_on()),
                  c.muted() ? "muted" : "not muted");
}

std::string upper(const std::string& s) {
    std::string u = s;
    // toupper is undefined for negative char values, so each character goes through unsigned char
    // first.
    for (char& ch : u) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return u;
}

}  // namespace

// Used in the error text of regs_dump as well; the names must match PERIPHS and CODEC_NAME.
const char* regs_dump_names() { return "INTC PORTS TIMERS RTC UART0 IIS BDMA0 LCD UDA1341"; }

// Returns true with the dump in out, or false with a one-line message in out that lists the valid
// names. Earlier contents of out are lost either way. Case does not matter, nor do spaces and tabs
// around the name.
bool regs_dump(const board_t& b, const std::string& name, std::string& out) {
    const size_t first = name.find_first_not_of(" \t"), last = name.find_last_not_of(" \t");
    // A name that is empty or all blanks has no first character to find; without this test substr
    // would throw on npos. For " lcd " first is 1 and last is 3, which takes three characters.
    const std::string given = first == std::string::npos ? "" : name.substr(first, last - first + 1);
    const std::string want = upper(given);
    out.clear();
    for (const periph_t& p : PERIPHS)
        if (want == p.name) {
            dump_registers(b, p, out);
            return true;
        }
    if (want == CODEC_NAME) {
        dump_codec(b, out);
        return true;
    }
    // The message repeats the name as typed, which is why given is kept beside its upper-case
    // copy.
    out = (given.empty() ? std::string("regs: name a peripheral") : "regs: no peripheral " + given) +
          "; one of: " + regs_dump_names() + "\n";
    return false;
}

}  // namespace board
