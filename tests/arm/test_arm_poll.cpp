// Waits on a register whose confirming passes the Dynarmic core skips once it has learnt the
// loop (arm_poll_book.h): which passes it may learn, and runs of a polled sample loop of the
// test's own that must go as they go when every pass runs (with an observer or a debugger).
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "board.h"
#include "hosts/arm/arm_host.h"
#include "hosts/arm/arm_poll_book.h"

namespace {

using namespace board;

constexpr uint32_t R(unsigned r) { return 1u << r; }

// The firmware's wait for room in the IIS FIFO, and passes that differ from it in one thing.
TEST(ArmPollPass, OnlyAStraightPassOfDataProcessingBackToTheLoadIsLearnt) {
    const uint32_t LOAD = 0xE592300C;  // ldr r3, [r2, #12]
    struct case_t {
        const char* what;
        std::vector<uint32_t> code;
        bool learnt;
        uint32_t reads, writes;
    };
    const case_t cases[] = {
        {"the sample wait: lsr, and, cmp, bhi", {LOAD, 0xE1A03223, 0xE203300F, 0xE3530006, 0x8AFFFFFA}, true,
         R(2), R(3) | ARM_POLL_FLAGS},
        {"ldrb, tst, beq: tst keeps V, so it reads the flags", {0xE5D23000, 0xE3130001, 0x0AFFFFFC}, true,
         R(2) | ARM_POLL_FLAGS, R(3) | ARM_POLL_FLAGS},
        {"a counter: subs r4 then bne", {LOAD, 0xE2544001, 0x1AFFFFFC}, true, R(2) | R(4), R(3) | R(4) | ARM_POLL_FLAGS},
        {"no flag set: the branch reads the flags it found", {LOAD, 0xE1A03223, 0x8AFFFFFC}, true,
         R(2) | ARM_POLL_FLAGS, R(3)},
        {"adc before the cmp reads the carry", {LOAD, 0xE0A44003, 0xE3530006, 0x8AFFFFFB}, true,
         R(2) | R(4) | ARM_POLL_FLAGS, R(3) | R(4) | ARM_POLL_FLAGS},
        {"ands keeps V: it reads the flags", {LOAD, 0xE2133010, 0x1AFFFFFC}, true, R(2) | ARM_POLL_FLAGS,
         R(3) | ARM_POLL_FLAGS},
        {"rrx shifts the carry in", {LOAD, 0xE1A03063, 0xE3530006, 0x8AFFFFFB}, true, R(2) | ARM_POLL_FLAGS,
         R(3) | ARM_POLL_FLAGS},
        {"a register read before it is written", {LOAD, 0xE0833005, 0xE3530006, 0x8AFFFFFB}, true, R(2) | R(5),
         R(3) | ARM_POLL_FLAGS},
        {"a store in the pass", {LOAD, 0xE5823010, 0xE3530006, 0x8AFFFFFB}, false, 0, 0},
        {"a second load", {LOAD, 0xE5924010, 0xE3530006, 0x8AFFFFFB}, false, 0, 0},
        {"a conditional instruction", {LOAD, 0x11A03223, 0xE3530006, 0x8AFFFFFB}, false, 0, 0},
        {"a multiply", {LOAD, 0xE0030393, 0xE3530006, 0x8AFFFFFB}, false, 0, 0},
        {"pc written", {LOAD, 0xE1A0F003, 0xE3530006, 0x8AFFFFFB}, false, 0, 0},
        {"pc read", {LOAD, 0xE08F3003, 0xE3530006, 0x8AFFFFFB}, false, 0, 0},
        {"mrs", {LOAD, 0xE10F4000, 0xE3530006, 0x8AFFFFFB}, false, 0, 0},
        {"the branch goes elsewhere", {LOAD, 0xE1A03223, 0xE3530006, 0x8AFFFFFA}, false, 0, 0},
        {"an unconditional branch back", {LOAD, 0xE1A03223, 0xEAFFFFFC}, false, 0, 0},
        {"bl back", {LOAD, 0xE1A03223, 0x8BFFFFFC}, false, 0, 0},
        {"ldr r2, [r2]: the load writes its base", {0xE592200C, 0xE3520006, 0x8AFFFFFC}, false, 0, 0},
        {"a store, not a load, at the site", {0xE582300C, 0xE3530006, 0x8AFFFFFC}, false, 0, 0},
        {"ldr with writeback", {0xE5B2300C, 0xE3530006, 0x8AFFFFFC}, false, 0, 0},
        {"the load alone", {LOAD}, false, 0, 0},
    };
    for (const case_t& c : cases) {
        arm_poll_pass_t pass;
        const bool learnt = arm_poll_pass(c.code.data(), static_cast<unsigned>(c.code.size()), pass);
        EXPECT_EQ(learnt, c.learnt) << c.what;
        if (!learnt || !c.learnt) continue;
        EXPECT_EQ(pass.reads, c.reads) << c.what;
        EXPECT_EQ(pass.writes, c.writes) << c.what;
    }
}

TEST(ArmPollBook, WhatGoesWithTheCodeIsForgotten) {
    arm_poll_book_t book;
    arm_poll_book_t::loop_t loop;
    loop.site = 0x0C100040;
    loop.value = 0x280;
    loop.insns = 5;
    book.learn(loop);
    EXPECT_NE(book.find(0x0C100040, 0x280), nullptr);
    EXPECT_EQ(book.find(0x0C100040, 0x270), nullptr) << "a value the loop never went on with";
    book.forget(0x0C100000, 0x40);
    EXPECT_NE(book.find(0x0C100040, 0x280), nullptr) << "code below the loop";
    book.forget(0x0C100050, 4);
    EXPECT_EQ(book.find(0x0C100040, 0x280), nullptr) << "the loop's branch";
    for (unsigned i = 0; i <= arm_poll_book_t::ENTRIES; ++i) {
        loop.value = i;
        book.learn(loop);
    }
    EXPECT_EQ(book.find(0x0C100040, 0), nullptr) << "the oldest goes when the book is full";
    EXPECT_NE(book.find(0x0C100040, arm_poll_book_t::ENTRIES), nullptr);
}

// Samples into the IIS FIFO as the firmware sends them, each after a delay that grows by
// STEP passes a sample (wrapping at 1024), so that the first read of a wait falls at every
// phase of the frames: some waits start with the FIFO full, some with one pair gone, some
// not at all, and some with the frame that drains it inside the two passes. Timer 0's
// interrupt (every 194 cycles; its handler counts in r9) falls inside the two passes of others.
constexpr unsigned SAMPLES = 250;
constexpr unsigned MARK = 38, HANDLER = 48;  // the word of the wait's pass that writes r8; timer 0's handler
constexpr uint32_t MARK_1 = 0xE3A08001, MARK_2 = 0xE3A08002;  // mov r8, #1; mov r8, #2

std::vector<uint8_t> sample_image(unsigned step) {
    const uint32_t code[] = {
        0xE3A0261D,            // mov r2, #0x01D00000
        0xE3822A18,            // orr r2, r2, #0x18000: IIS
        0xE3A03077, 0xE5823008,  // IISPSR = 0x77: fs = 31250 Hz
        0xE3A03089, 0xE5823004,  // IISMOD = 0x89: master, transmit only, IIS, 16 bit
        0xE3A03C02, 0xE582300C,  // IISFCON = 0x200: the transmit FIFO, processor access
        0xE3A03003, 0xE5823000,  // IISCON = 3: prescaler on, started
        0xE3A0661D,            // mov r6, #0x01D00000
        0xE3866805,            // orr r6, r6, #0x50000: the timers
        0xE3A03061, 0xE586300C,  // TCNTB0 = 97: an event every 194 cycles
        0xE3A03002, 0xE5863008,  // TCON: manual update
        0xE3A03009, 0xE5863008,  // TCON: started, auto-reload
        0xE3A0661E,            // mov r6, #0x01E00000: the interrupt controller
        0xE3A03005, 0xE5863000,  // INTCON = 5: IRQ on, not vectored
        0xE3E034FC,            // mvn r3, #0xFC000000
        0xE3C33A02,            // bic r3, r3, #0x2000
        0xE586300C,            // INTMSK: all but the global mask and timer 0
        0xE321F013,            // msr cpsr_c, #0x13: IRQ on
        0xE3A04000 | SAMPLES,  // mov r4, #SAMPLES
        0xE3A07000,            // mov r7, #0
        0xE3A00000,            // mov r0, #0
        0xE3A01000,            // mov r1, #0
        0xE2877000 | step,     // 29: add r7, r7, #step
        0xE1A05B07,            // mov r5, r7, lsl #22
        0xE1A05B25,            // mov r5, r5, lsr #22: r7 & 1023
        0xE2555001,            // 32: subs r5, r5, #1
        0x5AFFFFFD,            // bpl 32
        0xE1A02002,            // mov r2, r2: the first read of a wait is not its block's first instruction
        0xE592300C,            // 35: ldr r3, [r2, #12]: IISFCON
        0xE1A03223,            // lsr r3, r3, #4
        0xE203300F,            // and r3, r3, #15: the transmit count
        MARK_1,                // 38: mov r8, #1
        0xE3530006,            // cmp r3, #6
        0x8AFFFFF9,            // bhi 35: two of the eight entries must be free
        0xE5820010,            // str r0, [r2, #16]: IISFIF
        0xE5821010,            // str r1, [r2, #16]
        0xE2800001,            // add r0, r0, #1
        0xE2411001,            // sub r1, r1, #1
        0xE2544001,            // subs r4, r4, #1
        0x1AFFFFED,            // bne 29
        0xE1A0F00E,            // mov pc, lr
        0xE2899001,            // HANDLER: add r9, r9, #1
        0xE3A0A61E,            // mov r10, #0x01E00000
        0xE3A0BA02,            // mov r11, #0x2000: timer 0
        0xE58AB024,            // str r11, [r10, #0x24]: I_ISPC
        0xE25EF004,            // subs pc, lr, #4
    };
    static_assert(sizeof code / 4 == HANDLER + 5, "the offsets above");
    std::vector<uint8_t> image(sizeof code);
    std::memcpy(image.data(), code, sizeof code);
    return image;
}

enum how_t { PLAIN, OBSERVED, DEBUGGED };

// What a run leaves: where each slice stopped, the registers at the end, every frame sent.
struct course_t {
    std::vector<std::array<uint64_t, 7>> slices;  // board time, instructions, PC, r3, r8, r9, CPSR
    std::array<uint32_t, 17> regs{};
    std::vector<std::array<uint64_t, 3>> frames;  // left, right, board time
    std::string report;
    uint64_t shortened = 0;  // waits whose confirming passes were skipped
};

// In slices of `slice` cycles and a little more each time (so that some end inside the two
// passes a wait skips); the word at MARK becomes `mark` after half of them.
course_t run_samples(how_t how, unsigned step, cycles_t slice, uint32_t mark = MARK_1) {
    struct observer_t : arm_observer_t {
        void on_block(uint32_t) override {}
        void on_irq(int, uint32_t, uint32_t) override {}
    } observer;
    struct debugger_t : arm_debugger_t {
        arm_resume_t on_stop(const arm_stop_t&) override { return RESUME_CONTINUE; }
        void poll() override {}
    } debugger;
    course_t c;
    board_t b;
    b.audio.on_frame([&](int16_t l, int16_t r, cycles_t t) {
        c.frames.push_back({static_cast<uint64_t>(l + 0x10000), static_cast<uint64_t>(r + 0x10000), t});
    });
    arm_host_t host(b, CORE_DYNARMIC);
    EXPECT_TRUE(host.load(sample_image(step))) << host.error();
    b.ram.write32(host_core_t::IRQ_SLOT, arm_core_defs_t::LOAD_ADDR + 4 * HANDLER);
    if (how == OBSERVED) host.set_observer(&observer);
    if (how == DEBUGGED) host.set_debugger(&debugger);
    const cycles_t end = ms_to_cycles(40);
    for (cycles_t t = 0; t < end && host.state() == arm_host_t::RUNNING;) {
        t = std::min(t + slice + c.slices.size() % 7, end);
        host.run_until(t);
        c.slices.push_back({b.clock.now(), host.instructions(), host.reg_pc(), host.debug_reg(3), host.debug_reg(8),
                            host.debug_reg(9), host.reg_cpsr()});
        if (c.slices.size() == 200 && mark != MARK_1) {
            const uint8_t* m = reinterpret_cast<const uint8_t*>(&mark);
            EXPECT_TRUE(host.debug_write(arm_core_defs_t::LOAD_ADDR + 4 * MARK, m, 4));
        }
    }
    host.set_observer(nullptr);
    host.set_debugger(nullptr);
    EXPECT_EQ(host.state(), arm_host_t::RETURNED) << host.halt_report();
    for (unsigned i = 0; i < 17; ++i) c.regs[i] = host.debug_reg(i);
    c.report = host.halt_report();
    const std::string counts = host.core_counts(), key = "waits shortened ";
    const size_t at = counts.find(key);
    if (at != std::string::npos) c.shortened = std::stoull(counts.substr(at + key.size()));
    return c;
}

void expect_same(const course_t& got, const course_t& want, const std::string& what) {
    ASSERT_EQ(got.slices.size(), want.slices.size()) << what;
    for (size_t i = 0; i < want.slices.size(); ++i)
        ASSERT_EQ(got.slices[i], want.slices[i]) << what << ", slice " << i << ": board time, instructions, PC, r3, r8, r9, CPSR";
    EXPECT_EQ(got.regs, want.regs) << what;
    EXPECT_EQ(got.report, want.report) << what;
    ASSERT_EQ(got.frames.size(), want.frames.size()) << what;
    for (size_t i = 0; i < want.frames.size(); ++i) ASSERT_EQ(got.frames[i], want.frames[i]) << what << ", frame " << i;
}

struct sweep_t {
    unsigned step;
    cycles_t slice;
};

class ArmHostPollLoops : public ::testing::TestWithParam<sweep_t> {};

// The waits skipped on the plain run go where every pass runs: the observer steps each pass,
// and the debugger's presence turns the skip off.
TEST_P(ArmHostPollLoops, SkippedPassesLeaveTheRunAsEveryPassWould) {
    const sweep_t s = GetParam();
    const course_t plain = run_samples(PLAIN, s.step, s.slice);
    EXPECT_GT(plain.shortened, SAMPLES / 4) << "the skip is what this tests";
    EXPECT_GE(plain.frames.size(), SAMPLES - 4) << "the FIFO holds four pairs";
    EXPECT_GT(plain.regs[9], SAMPLES) << "timer 0's interrupts";
    const course_t observed = run_samples(OBSERVED, s.step, s.slice);
    EXPECT_EQ(observed.shortened, 0u);
    expect_same(observed, plain, "observed");
    expect_same(run_samples(DEBUGGED, s.step, s.slice), plain, "debugged");
}

// A word of the pass changed by the debugger halfway: the loop learnt before goes with it,
// or the skip would leave r8 as the old pass wrote it.
TEST_P(ArmHostPollLoops, ALoopChangedIsLearntAgain) {
    const sweep_t s = GetParam();
    const course_t plain = run_samples(PLAIN, s.step, s.slice, MARK_2);
    EXPECT_EQ(plain.regs[8], 2u);
    expect_same(run_samples(OBSERVED, s.step, s.slice, MARK_2), plain, "observed");
}

// Steps of 1 and 3 delay passes put the first read at every phase of the frame (2 and 6
// instructions apart); slices of about 40 and 600 cycles end inside waits at many places.
INSTANTIATE_TEST_SUITE_P(Sweeps, ArmHostPollLoops,
                         ::testing::Values(sweep_t{1, 41}, sweep_t{3, 41}, sweep_t{3, 613}),
                         [](const ::testing::TestParamInfo<sweep_t>& info) {
                             return "step" + std::to_string(info.param.step) + "_slice" + std::to_string(info.param.slice);
                         });

}  // namespace
