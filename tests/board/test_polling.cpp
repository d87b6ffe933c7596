// The polling shortcut. Its contract: a model reports the earliest board time at which the
// value it just returned can change, and a host never skips past it. Checked two ways:
//  - for every register the firmware polls, the value stays as it was up to the reported
//    time (reading again just before it gives the same answer);
//  - a loop on a count that changes every period leaves at the board time it would on the
//    board, on both hosts (the PC build in direct mode, and ARM code on the emulated core).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "board.h"
#include "hosts/native/native_host.h"
#include "s3c44b0x.h"
#include "timers.h"
#if __has_include("arm_host.h")
#include "hosts/arm/arm_host.h"
#define HAVE_ARM_HOST 1
#endif

namespace {

using namespace board;

// Timer 3 as the time-outs run it: 64 MHz / 200 / 32, a count every 100 us.
constexpr cycles_t TIMER3_PERIOD = 6400;
constexpr uint32_t TCNTO3_ADDR = 0x01D50038;

void start_timer3(board_t& b, uint16_t count) {
    b.bus.write(0x01D50000, 0xC7u << 8, 4);    // TCFG0: prescaler 1 = 199
    b.bus.write(0x01D50004, 0x4u << 12, 4);    // TCFG1: timer 3 at 1/32
    b.bus.write(0x01D50030, count, 4);         // TCNTB3
    b.bus.write(0x01D50008, 0x2u << 16, 4);    // manual update
    b.bus.write(0x01D50008, 0x1u << 16, 4);    // start, one-shot
}

struct polled_case_t {
    const char* name;
    uint32_t addr;
    unsigned size;
    std::function<void(board_t&)> setup;
};

void PrintTo(const polled_case_t& c, std::ostream* os) { *os << c.name; }

class PolledRegister : public ::testing::TestWithParam<polled_case_t> {};

TEST_P(PolledRegister, KeepsItsValueUntilTheReportedTime) {
    const polled_case_t& c = GetParam();
    board_t b;
    c.setup(b);
    b.clock.take_hint();
    const uint32_t v = b.bus.read(c.addr, c.size);
    const cycles_t hint = b.clock.take_hint();
    ASSERT_NE(hint, NEVER) << c.name << " gives no time: a loop on it could never skip";
    ASSERT_GT(hint, b.clock.now()) << c.name;
    // Just before the reported time nothing has changed; polled there, it says so again.
    b.clock.advance_to(hint - 1);
    EXPECT_EQ(b.bus.read(c.addr, c.size), v) << c.name << " changed before the time it reported";
    const cycles_t again = b.clock.take_hint();
    EXPECT_GE(again, hint) << c.name;
}

const polled_case_t POLLED[] = {
    {"TCNTO3 counting", TCNTO3_ADDR, 4, [](board_t& b) {
         start_timer3(b, 1000);
         b.clock.advance_to(b.clock.now() + 3 * TIMER3_PERIOD + 17);
     }},
    {"TCNTO0 counting at full rate", 0x01D50014, 4, [](board_t& b) {
         b.bus.write(0x01D5000C, 50000, 4);      // TCNTB0
         b.bus.write(0x01D50008, 0x2, 4);        // manual update
         b.bus.write(0x01D50008, 0x9, 4);        // start, auto-reload; MCLK / 1 / 2
     }},
    {"UTRSTAT0 while a byte is shifted out", 0x01D00010, 4, [](board_t& b) {
         b.bus.write(0x01D00028, 34, 4);         // UBRDIV0
         b.bus.write(0x01D00000, 0x3, 4);        // ULCON0: 8N1
         b.bus.write(0x01D00004, 0x5, 4);        // UCON0: polled transmit and receive
         b.bus.write(0x01D00020, 'x', 1);        // UTXH0
     }},
    {"UFSTAT0 while a byte is shifted out", 0x01D00018, 4, [](board_t& b) {
         b.bus.write(0x01D00028, 34, 4);
         b.bus.write(0x01D00000, 0x3, 4);
         b.bus.write(0x01D00004, 0x5, 4);
         b.bus.write(0x01D00020, 'x', 1);
     }},
    {"IISFCON with the transmit FIFO full", 0x01D1800C, 4, [](board_t& b) {
         b.bus.write(0x01D18008, 0x77, 4);       // IISPSR
         b.bus.write(0x01D18004, 0x89, 4);       // IISMOD: master, transmit, 16 bit
         b.bus.write(0x01D1800C, 0x200, 4);      // IISFCON: transmit FIFO on
         for (int i = 0; i < 8; ++i) b.bus.write(0x01D18010, 0x1000u + i, 2);
         b.bus.write(0x01D18000, 0x3, 4);        // IISCON: prescaler, start
     }},
    {"PDATG with a button down and its release to come", 0x01D20044, 4, [](board_t& b) {
         b.buttons.press(buttons_model_t::LEFT);
         b.clock.after(ms_to_cycles(300), PRIO_TESTBENCH, [&b] { b.buttons.release(buttons_model_t::LEFT); });
     }},
};

INSTANTIATE_TEST_SUITE_P(Registers, PolledRegister, ::testing::ValuesIn(POLLED),
                         [](const ::testing::TestParamInfo<polled_case_t>& i) {
                             std::string n;
                             for (const char* p = i.param.name; *p; ++p)
                                 if (std::isalnum(static_cast<unsigned char>(*p))) n += *p;
                             return n;
                         });

// A status the firmware spins on may be answered again, on the PC build, from the value its
// model gave (the model says it holds until its reported time). Whatever changes the answer
// before then is seen at the next read: the firmware's own write, the time reaching the next
// frame, an event scheduled after the read.
struct held_case_t {
    const char* name;
    unsigned entries;  // in the transmit FIFO before the first read
    std::function<void(board_t&, native_host_t&)> between;
    unsigned count_after;
};

void PrintTo(const held_case_t& c, std::ostream* os) { *os << c.name; }

class HeldStatus : public ::testing::TestWithParam<held_case_t> {};

constexpr uint32_t IISFIF_ADDR = 0x01D18010;

TEST_P(HeldStatus, AChangeBeforeTheReportedTimeIsSeenAtTheNextRead) {
    const held_case_t& c = GetParam();
    board_t b;
    native_host_t host(b);
    host.set_deadline(s_to_cycles(1));
    b.bus.write(0x01D18008, 0x77, 4);  // IISPSR
    b.bus.write(0x01D18004, 0x89, 4);  // IISMOD: master, transmit, 16 bit
    b.bus.write(0x01D1800C, 0x200, 4); // IISFCON: transmit FIFO on
    for (unsigned i = 0; i < c.entries; ++i) b.bus.write(IISFIF_ADDR, 0x1000u + i, 2);
    b.bus.write(0x01D18000, 0x3, 4);   // IISCON: prescaler, start
    ASSERT_EQ((IISFCON >> 4) & 0xF, c.entries);
    EXPECT_EQ((IISFCON >> 4) & 0xF, c.entries) << "read again, nothing changed";
    c.between(b, host);
    EXPECT_EQ((IISFCON >> 4) & 0xF, c.count_after) << c.name;
    EXPECT_EQ((IISFCON >> 4) & 0xF, c.count_after) << c.name << ", read again";
}

const held_case_t HELD[] = {
    {"the firmware writes an entry", 7, [](board_t&, native_host_t&) { IISFIF = 0x2000; }, 8},
    {"the next frame takes two entries", 8,
     [](board_t& b, native_host_t& h) { h.idle_until(b.iis.next_frame_time()); }, 6},
    {"an event scheduled after the read writes an entry", 7,
     [](board_t& b, native_host_t&) {
         b.clock.after(2, PRIO_TESTBENCH, [&b] { b.bus.write(IISFIF_ADDR, 0x3000, 2); });
         (void)static_cast<uint32>(IISFCON);  // the event runs as this read's time passes
     },
     8},
};

INSTANTIATE_TEST_SUITE_P(Changes, HeldStatus, ::testing::ValuesIn(HELD),
                         [](const ::testing::TestParamInfo<held_case_t>& i) {
                             std::string n;
                             for (const char* p = i.param.name; *p; ++p)
                                 if (std::isalnum(static_cast<unsigned char>(*p))) n += *p;
                             return n;
                         });

// while (TCNTO3 > threshold) {}: the count passes the threshold after (count - threshold)
// periods; the loop must leave then, one pass later at most, not when the count reaches 0.
const unsigned THRESHOLDS[] = {900, 500, 100, 0};
constexpr uint16_t COUNT = 1000;
// One pass of the loop and the accesses around it, on either host.
constexpr cycles_t PASS_BOUND = 64;

class TimeVaryingLoop : public ::testing::TestWithParam<unsigned> {};

TEST_P(TimeVaryingLoop, LeavesWhenTheCountPassesTheThresholdOnTheNativeHost) {
    const unsigned threshold = GetParam();
    board_t b;
    native_host_t host(b);
    host.set_deadline(s_to_cycles(1));
    start_timer3(b, COUNT);
    const cycles_t start = b.clock.now();
    uint32 last = 0;
    while ((last = TCNTO3) > threshold) {
    }
    const cycles_t took = b.clock.now() - start;
    EXPECT_EQ(last, threshold);
    const cycles_t want = (COUNT - threshold) * TIMER3_PERIOD;
    EXPECT_GE(took + PASS_BOUND, want);
    EXPECT_LE(took, want + PASS_BOUND) << "left " << took - want << " cycles late";
}

#ifdef HAVE_ARM_HOST
// The same loop as ARM code, loaded as a board image and run on the emulated core.
std::vector<uint8_t> polling_image(uint32_t threshold, uint32_t result_addr) {
    const uint32_t words[] = {
        0xE59F0018,  // ldr r0, =TCNTO3
        0xE59F2018,  // ldr r2, =threshold
        0xE59F3018,  // ldr r3, =result
        0xE5901000,  // loop: ldr r1, [r0]
        0xE1510002,  //       cmp r1, r2
        0x8AFFFFFC,  //       bhi loop
        0xE5831000,  // str r1, [r3]
        0xEAFFFFFE,  // b .   (IRQs off: the core stays here)
        TCNTO3_ADDR, threshold, result_addr,
    };
    std::vector<uint8_t> image;
    for (uint32_t w : words)
        for (int i = 0; i < 4; ++i) image.push_back(static_cast<uint8_t>(w >> (8 * i)));
    return image;
}

TEST_P(TimeVaryingLoop, LeavesWhenTheCountPassesTheThresholdOnTheArmHost) {
    const unsigned threshold = GetParam();
    constexpr uint32_t RESULT = 0x0C100100;
    board_t b;
    arm_host_t host(b);
    ASSERT_TRUE(host.load(polling_image(threshold, RESULT))) << host.error();
    start_timer3(b, COUNT);
    host.run_until(ms_to_cycles(200));
    ASSERT_EQ(host.state(), arm_host_t::HALTED) << host.halt_report();
    EXPECT_EQ(b.ram.read32(RESULT), threshold);
    // The halt is seen at the block after the store: the loop's exit time, give or take a pass.
    const cycles_t want = (COUNT - threshold) * TIMER3_PERIOD;
    const std::string report = host.halt_report();
    const double at = std::stod(report.substr(report.find(" at ") + 4));
    const cycles_t took = static_cast<cycles_t>(at * MCLK_HZ + 0.5);
    EXPECT_GE(took + PASS_BOUND, want) << report;
    EXPECT_LE(took, want + PASS_BOUND) << report;
}
#endif

INSTANTIATE_TEST_SUITE_P(Thresholds, TimeVaryingLoop, ::testing::ValuesIn(THRESHOLDS));

}  // namespace
