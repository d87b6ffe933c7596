// What the board model leaves out shows: an access to a register (or a function of one) a
// model does not model, and an access no model claims, is reported once per address, naming
// the register, to the bus's warning sink; an access the model does model stays silent.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "board.h"

namespace {

constexpr uint32_t KEYPAD = board::KEYPAD_BASE, SEGS = board::SEGS_BASE;

struct access_t {
    bool write;
    uint32_t addr;
    uint32_t value;
    unsigned size;
};

struct case_t {
    const char* what;
    std::vector<access_t> setup;  // modelled accesses that come first
    access_t access;
    std::vector<std::string> report;  // each part must appear in the one report; empty: silent
};

constexpr bool R = false, W = true;

const case_t CASES[] = {
    // Registers the models do not have, named by the datasheet or by model and offset.
    {"intc: a hole between I_ISPC and F_ISPR", {}, {R, 0x01E00028, 0, 4}, {"board: intc: unmodelled read of 0x01E00028 (intc+0x28)"}},
    {"uart0: the modem status", {}, {R, 0x01D0001C, 0, 4}, {"uart0", "read", "(UMSTAT0)"}},
    {"uart0: the write-only UTXH0 read", {}, {R, 0x01D00020, 0, 4}, {"uart0", "(UTXH0)"}},
    {"rtc: a hole after RTCCON", {}, {W, 0x01D70044, 0x5, 4}, {"board: rtc: unmodelled write of 0x5 to 0x01D70044 (rtc+0x4)"}},
    {"bdma: the word after BDCCNT0", {}, {R, 0x01F8001C, 0, 4}, {"bdma", "(bdma+0x1C)"}},
    {"keypad: a write", {}, {W, KEYPAD, 0x1, 1}, {"keypad", "write of 0x1", "(KEYPAD_ADDR)"}},
    {"segs: a read", {}, {R, SEGS, 0, 1}, {"segs", "read", "(SEGS)"}},
    // Functions of modelled registers that the models leave out.
    {"intc: an FIQ source", {}, {W, 0x01E00008, 0x2000, 4}, {"intc", "(INTMOD)", "FIQ"}},
    {"intc: other priorities", {}, {W, 0x01E00010, 0x1B1B1B1A, 4}, {"intc", "(I_PSLV)", "priorities"}},
    {"rtc: the alarm", {}, {W, 0x01D70050, 0x41, 4}, {"rtc", "(RTCALM)", "alarm"}},
    {"power: another MCLK", {}, {W, 0x01D80000, 0x38080, 4}, {"power", "(PLLCON)", "64 MHz"}},
    {"timers: DMA requests", {}, {W, 0x01D50004, 0x01000000, 4}, {"timers", "(TCFG1)", "DMA"}},
    {"uart0: flow control", {}, {W, 0x01D0000C, 0x10, 4}, {"uart0", "(UMCON0)"}},
    {"iis: slave mode", {}, {W, 0x01D18004, 0x109, 4}, {"iis", "(IISMOD)", "slave"}},
    {"bdma: a channel on the UART", {{W, 0x01F80008, 0x41D00020, 4}}, {W, 0x01F8000C, 0xC4100010, 4},
     {"bdma", "(BDICNT0)", "other than between memory and the IIS"}},
    // No model at the address: the bus says so itself.
    {"UART1, not modelled at all", {}, {R, 0x01D04000, 0, 4}, {"board: unmodelled read of 0x01D04000 (ULCON1)"}},
    // What the models do model, as the firmware uses it: silent.
    {"intc: INTMSK", {}, {W, 0x01E0000C, 0x03FFFFFF, 4}, {}},
    {"intc: I_ISPC as the firmware reads it", {}, {R, 0x01E00024, 0, 4}, {}},
    {"intc: the default priorities", {}, {W, 0x01E00010, 0x1B1B1B1B, 4}, {}},
    {"intc: a read-only register written", {}, {W, 0x01E00020, 0x1, 4}, {}},
    {"uart0: UBRDIV0", {}, {W, 0x01D00028, 34, 4}, {}},
    {"rtc: the alarm off", {}, {W, 0x01D70050, 0x0, 4}, {}},
    {"power: the PLL at 64 MHz", {}, {W, 0x01D80000, 0x38021, 4}, {}},
    {"timers: TCNTO5 written (read only)", {}, {W, 0x01D5004C, 0x1, 4}, {}},
    {"bdma: BDCCNT0 written (read only)", {}, {W, 0x01F80018, 0x1, 4}, {}},
    {"bdma: a channel on the IIS", {{W, 0x01F80008, 0x71D18010, 4}}, {W, 0x01F8000C, 0x44100010, 4}, {}},
    {"keypad: a row read", {}, {R, KEYPAD + 0x1C, 0, 1}, {}},
    {"segs: the latch written", {}, {W, SEGS, 0x12, 1}, {}},
};

void access(board::board_t& b, const access_t& a) {
    if (a.write) b.bus.write(a.addr, a.value, a.size);
    else b.bus.read(a.addr, a.size);
}

TEST(Unmodelled, EachAccessAModelLeavesOutIsReportedOnceByName) {
    for (const case_t& c : CASES) {
        SCOPED_TRACE(c.what);
        board::board_t b;
        std::vector<std::string> sunk;
        b.bus.set_warning_sink([&sunk](const std::string& w) { sunk.push_back(w); });
        for (const access_t& a : c.setup) access(b, a);
        EXPECT_TRUE(b.bus.warnings().empty()) << "by the set-up: " << b.bus.warnings().front();
        access(b, c.access);
        access(b, c.access);  // again: not reported again
        if (c.report.empty()) {
            EXPECT_TRUE(b.bus.warnings().empty()) << b.bus.warnings().front();
            continue;
        }
        EXPECT_EQ(b.bus.warnings().size(), 1u);
        if (b.bus.warnings().empty()) continue;
        for (const std::string& part : c.report)
            EXPECT_NE(b.bus.warnings()[0].find(part), std::string::npos) << b.bus.warnings()[0];
        EXPECT_EQ(sunk, b.bus.warnings());
    }
}

TEST(Unmodelled, EachAddressIsReportedOnItsOwn) {
    board::board_t b;
    b.bus.set_warning_sink([](const std::string&) {});
    b.bus.write(KEYPAD + 2, 0x1, 1);  // two addresses of the keypad
    b.bus.write(KEYPAD, 0x1, 1);
    b.bus.write(KEYPAD + 2, 0x2, 1);
    ASSERT_EQ(b.bus.warnings().size(), 2u);
    char addr[16];
    std::snprintf(addr, sizeof addr, "0x%08X", KEYPAD + 2);
    EXPECT_NE(b.bus.warnings()[0].find(addr), std::string::npos) << b.bus.warnings()[0];
    std::snprintf(addr, sizeof addr, "0x%08X", KEYPAD);
    EXPECT_NE(b.bus.warnings()[1].find(addr), std::string::npos) << b.bus.warnings()[1];
}

}  // namespace
