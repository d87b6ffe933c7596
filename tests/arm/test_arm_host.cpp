// The board image on the emulated ARM7TDMI against the board model: it boots as the PC
// build does, takes its tick, draws its screen, sleeps between ticks, and a fatal handler
// ends in a halt report. A small image of the test's own checks the core's stores.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <fstream>
#include <memory>
#include <string>

#include "board.h"
#include "clock_expect.h"
#include "hosts/arm/arm_host.h"
#include "hosts/arm/arm_insn.h"
#include "hosts/arm/arm_jit_module.h"
#include "hosts/arm/arm_link_book.h"
#include "testbench/clipset.h"

namespace {

using namespace board;

using clockexpect::BANNER;
using clockexpect::clips_of;
using clockexpect::task_lines;

bool image_built() { return std::ifstream(TORIVEL_ARM_IMAGE).good(); }

// Every case runs on each core.
std::string core_name(const ::testing::TestParamInfo<arm_core_kind_t>& info) { return arm_core_name(info.param); }

class ArmHost : public ::testing::TestWithParam<arm_core_kind_t> {
protected:
    void SetUp() override {
        if (!image_built())
            GTEST_SKIP() << "no board image at " << TORIVEL_ARM_IMAGE
                         << " (build it with: cmake --preset arm && cmake --build --preset arm)";
        b.reset();
        host = std::make_unique<arm_host_t>(b, GetParam());
        ASSERT_TRUE(host->load_file(TORIVEL_ARM_IMAGE)) << host->error();
    }
    // The image touches nothing the board model leaves out.
    void TearDown() override { EXPECT_EQ(b.bus.warnings(), std::vector<std::string>{}); }

    // Start-up is over once the ninth task has announced itself (after the welcome speech).
    void start_up() {
        const cycles_t limit = b.clock.now() + s_to_cycles(60);
        while (b.uart.console().find(" Task 9: iniciada.\n") == std::string::npos && b.clock.now() < limit &&
               host->state() == arm_host_t::RUNNING)
            host->run_until(b.clock.now() + ms_to_cycles(100));
        ASSERT_NE(b.uart.console().find(" Task 9: iniciada.\n"), std::string::npos)
            << "start-up did not end: " << host->halt_report();
    }

    // As the monitor leaves the board: the clips in RAM above the image. False when the clip
    // set has not been made.
    bool install_clips() {
        if (!std::ifstream(CLIPS).good()) return false;
        clipset_t set;
        std::string error;
        EXPECT_TRUE(clipset_load(CLIPS, b.ram, set, error)) << error;
        b.transcript.set_clipset(set);
        return error.empty();
    }

    const std::string CLIPS = TORIVEL_CLIPS_DIR "/clips.bin";
    board_t b;
    std::unique_ptr<arm_host_t> host;
};

TEST_P(ArmHost, BootsAndPrintsTheBannerAndTheNineTaskLines) {
    // The console is quiet while the welcome is spoken; then the banner and the task lines,
    // and nothing more while no key is pressed.
    const std::string expected = BANNER + task_lines();
    uint64_t ticks_then = UINT64_MAX;
    size_t bytes = 0;
    b.uart.on_byte([&](uint8_t, cycles_t) {
        if (++bytes == expected.size()) ticks_then = host->interrupts_taken(INT_TIMER0);
    });
    start_up();
    host->run_until(b.clock.now() + s_to_cycles(3));
    ASSERT_EQ(host->state(), arm_host_t::RUNNING) << host->halt_report();
    EXPECT_EQ(b.uart.console(), expected);
    EXPECT_EQ(ticks_then, 0u) << "the tick ran before the task lines were out";
    EXPECT_GT(host->interrupts_taken(INT_TIMER0), 250u);
    EXPECT_GT(host->instructions(), 1000000u);
}

TEST_P(ArmHost, TimerTickIsTakenAHundredTimesASecond) {
    const auto s0 = std::chrono::steady_clock::now();
    start_up();
    const double start_wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - s0).count();
    std::printf("ARM image start-up: %.3f s of board time in %.3f s of wall time\n",
                cycles_to_seconds(b.clock.now()), start_wall);
    const uint64_t before = host->interrupts_taken(INT_TIMER0);
    host->run_until(b.clock.now() + s_to_cycles(1));
    ASSERT_EQ(host->state(), arm_host_t::RUNNING) << host->halt_report();
    const uint64_t ticks = host->interrupts_taken(INT_TIMER0) - before;
    EXPECT_GE(ticks, 99u);
    EXPECT_LE(ticks, 101u);

    // Board time against wall time in clock mode (a figure, not a limit).
    const auto t0 = std::chrono::steady_clock::now();
    host->run_until(b.clock.now() + s_to_cycles(10));
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    ASSERT_EQ(host->state(), arm_host_t::RUNNING) << host->halt_report();
    EXPECT_NEAR(static_cast<double>(host->interrupts_taken(INT_TIMER0) - before - ticks), 1000.0, 2.0);
    std::printf("ARM image in clock mode: 10 s of board time in %.3f s of wall time (%.1fx real time)\n", wall,
                10.0 / wall);
}

TEST_P(ArmHost, DrawsTheWelcomeScreen) {
    host->run_until(s_to_cycles(1));
    ASSERT_EQ(host->state(), arm_host_t::RUNNING) << host->halt_report();
    const std::vector<uint8_t> f = b.lcd.frame();
    ASSERT_EQ(f.size(), size_t{lcd_model_t::WIDTH} * lcd_model_t::HEIGHT);
    size_t inked = 0;
    for (uint8_t p : f) inked += p != 0;
    EXPECT_GT(inked, 200u) << "the screen is blank after 1 s";
    EXPECT_LT(inked, f.size() / 2) << "the screen is mostly black after 1 s";
}

TEST_P(ArmHost, SpeaksTheWelcomeFromTheClipSet) {
    if (!install_clips()) GTEST_SKIP() << "no clip set at " << CLIPS << " (torivel-clips makes it)";
    start_up();

    const std::vector<std::string> first = clips_of("bienvenido");
    const std::vector<std::string> second = clips_of("al reloj torivel. Pulsa hora para que el reloj pueda empezar");
    std::vector<std::string> expected = first;
    expected.insert(expected.end(), second.begin(), second.end());
    const std::vector<transcript_entry_t> t = b.transcript.entries();
    std::vector<std::string> said;
    for (const transcript_entry_t& e : t) said.push_back(e.name);
    EXPECT_EQ(said, expected);
    ASSERT_GT(t.size(), first.size());
    EXPECT_GE(t[first.size()].time - t[first.size() - 1].time, ms_to_cycles(700)) << "the pause is missing";
    EXPECT_EQ(b.audio.underruns(), 0u);
}

TEST_P(ArmHost, RunningInSlicesMatchesOneRun) {
    // With the clip set (where it has been made) the run polls the IIS FIFO while it speaks.
    const bool clips = install_clips();
    // Past the task lines and the first ticks.
    const cycles_t end = clips ? ms_to_cycles(8500) : ms_to_cycles(2500);
    host->run_until(end);
    ASSERT_GT(host->interrupts_taken(INT_TIMER0), 50u);
    const std::string console = b.uart.console();
    const uint64_t insns = host->instructions(), irqs = host->interrupts_taken(), screen = b.lcd.frame_hash();
    const uint64_t frames = b.audio.frames();

    b.reset();
    host = std::make_unique<arm_host_t>(b, GetParam());
    ASSERT_TRUE(host->load_file(TORIVEL_ARM_IMAGE)) << host->error();
    if (clips) {
        ASSERT_TRUE(install_clips());
    }
    for (cycles_t t = 0; t < end;) {
        t = std::min(t + us_to_cycles(997), end);  // not a multiple of the tick
        host->run_until(t);
        // The core stops at the first block boundary at or after t.
        ASSERT_GE(b.clock.now(), t);
        ASSERT_LT(b.clock.now(), t + 256);
    }
    EXPECT_EQ(b.uart.console(), console);
    EXPECT_EQ(host->instructions(), insns);
    EXPECT_EQ(host->interrupts_taken(), irqs);
    EXPECT_EQ(b.lcd.frame_hash(), screen);
    EXPECT_EQ(b.audio.frames(), frames);
}

// Where a run stops and takes its interrupts must not hang on what the code cache holds:
// a debugger's breakpoints, a full cache or a run resumed in a new process all find it
// in another state. The same run, its translated code thrown away between slices, keeps to
// the same board times, instruction counts and PCs slice by slice: all of it every few
// slices, or only the code around where the last slice stopped (the hot loops, whose blocks
// the blocks before them link straight into: those links must go with them).
TEST_P(ArmHost, ThrowingTranslatedCodeAwayChangesNoStopAndNoInterrupt) {
    const bool clips = install_clips();
    const cycles_t end = clips ? ms_to_cycles(8500) : ms_to_cycles(2500);
    struct at_t {
        cycles_t now;
        uint64_t insns, irqs;
        uint32_t pc;
        bool operator==(const at_t& o) const { return now == o.now && insns == o.insns && irqs == o.irqs && pc == o.pc; }
    };
    struct forget_t {
        const char* what;
        unsigned every;   // slices; 0: never
        uint32_t around;  // bytes around the last stop's PC; 0: all the code
    };
    auto run = [&](const forget_t& forget) {
        b.reset();
        host = std::make_unique<arm_host_t>(b, GetParam());
        EXPECT_TRUE(host->load_file(TORIVEL_ARM_IMAGE)) << host->error();
        if (clips) {
            EXPECT_TRUE(install_clips());
        }
        std::vector<at_t> course;
        unsigned slice = 0;
        for (cycles_t t = 0; t < end;) {
            t = std::min(t + us_to_cycles(1499), end);
            if (forget.every && ++slice % forget.every == 0) {
                if (forget.around) host->forget_translations(host->reg_pc() & ~(forget.around - 1), forget.around);
                else host->forget_translations();
            }
            host->run_until(t);
            course.push_back({b.clock.now(), host->instructions(), host->interrupts_taken(), host->reg_pc()});
        }
        return std::make_pair(course, b.uart.console());
    };
    const auto kept = run({"none", 0, 0});
    ASSERT_GT(kept.first.back().irqs, 50u);
    const forget_t forgets[] = {
        {"all of it every slice", 1, 0},
        {"all of it every 3 slices", 3, 0},
        {"64 bytes around the stop every slice", 1, 64},
        {"16 bytes around the stop every 2 slices", 2, 16},
    };
    for (const forget_t& forget : forgets) {
        SCOPED_TRACE(std::string("translations thrown away: ") + forget.what);
        const auto forgot = run(forget);
        ASSERT_EQ(forgot.first.size(), kept.first.size());
        for (size_t i = 0; i < kept.first.size(); ++i) {
            const at_t &k = kept.first[i], &f = forgot.first[i];
            ASSERT_EQ(f, k) << "slice " << i << ": at " << f.now << " (kept: " << k.now << "), " << f.insns << " instructions ("
                            << k.insns << "), " << f.irqs << " interrupts (" << k.irqs << "), PC " << arm_hex32(f.pc) << " ("
                            << arm_hex32(k.pc) << ")";
        }
        EXPECT_EQ(forgot.second, kept.second);
    }
}

// An observer (--profile, --trace) has the core go instruction by instruction, following the
// blocks the JIT would form: the run must stop, slice by slice (of uneven lengths, past the
// welcome and into the tasks' calls through pointers), where a plain one stops.
TEST_P(ArmHost, AnObservedRunStopsWhereAPlainOneStops) {
    struct quiet_t : arm_observer_t {
        uint64_t blocks = 0;
        void on_block(uint32_t) override { ++blocks; }
        void on_irq(int, uint32_t, uint32_t) override {}
    };
    const bool clips = install_clips();
    const cycles_t end = ms_to_cycles(12000);
    auto run = [&](bool observed) {
        b.reset();
        host = std::make_unique<arm_host_t>(b, GetParam());
        EXPECT_TRUE(host->load_file(TORIVEL_ARM_IMAGE)) << host->error();
        if (clips) {
            EXPECT_TRUE(install_clips());
        }
        quiet_t observer;
        if (observed) host->set_observer(&observer);
        std::vector<std::array<uint64_t, 3>> course;
        for (cycles_t t = 0; t < end;) {
            t = std::min(t + us_to_cycles(1499) + (course.size() % 13) * 2, end);
            host->run_until(t);
            course.push_back({b.clock.now(), host->instructions(), host->reg_pc()});
        }
        host->set_observer(nullptr);
        if (observed) {
            EXPECT_GT(observer.blocks, 0u);
        }
        return course;
    };
    const auto plain = run(false), observed = run(true);
    ASSERT_EQ(observed.size(), plain.size());
    for (size_t i = 0; i < plain.size(); ++i)
        ASSERT_EQ(observed[i], plain[i]) << "slice " << i << ": at " << observed[i][0] << " (plain: " << plain[i][0] << "), "
                                         << observed[i][1] << " instructions (" << plain[i][1] << "), PC "
                                         << arm_hex32(static_cast<uint32_t>(observed[i][2])) << " ("
                                         << arm_hex32(static_cast<uint32_t>(plain[i][2])) << ")";
}

// The same in loops of the test's own, in slices of a few instructions, one block alone
// thrown away before every third slice (the link having come back in between): the blocks
// whose end jumps straight into it must not then end a slice where they would not have.
//   - a block (add, tst) whose fall-through link goes into the next one (addne);
//   - a call, whose bl leaves its return address in the JIT's return stack buffer, which the
//     return jumps to without looking at the ticks: into the block there, or where that was
//     not translated when the bl ran, back to the dispatcher, which looks.
class ArmHostLinks : public ::testing::TestWithParam<arm_core_kind_t> {};

TEST_P(ArmHostLinks, ThrowingAwayTheBlockALinkGoesIntoChangesNoStop) {
    struct case_t {
        const char* what;
        std::vector<uint32_t> code;
        uint32_t linked;  // the word whose block goes
    };
    const case_t cases[] = {
        {"a fall-through link",
         {
             0xE3A00000,  // mov r0, #0
             0xE3A01000,  // mov r1, #0
             0xE2800001,  // loop: add r0, r0, #1
             0xE3100001,  //       tst r0, #1
             0x12811001,  //       addne r1, r1, #1   (another condition: a block of its own)
             0x02811002,  //       addeq r1, r1, #2
             0xEAFFFFFA,  //       b loop
         },
         4},
        {"a return",
         {
             0xE3A00000,  // mov r0, #0
             0xE3A01000,  // mov r1, #0
             0xEB000002,  // loop: bl f
             0xE2800001,  //       add r0, r0, #1     (the return address)
             0xEAFFFFFC,  //       b loop
             0xE1A00000,  //       nop
             0xE2811001,  // f:    add r1, r1, #1
             0xE12FFF1E,  //       bx lr
         },
         3},
    };
    struct at_t {
        cycles_t now;
        uint64_t insns;
        uint32_t pc, r0, r1;
        bool operator==(const at_t& o) const {
            return now == o.now && insns == o.insns && pc == o.pc && r0 == o.r0 && r1 == o.r1;
        }
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> image(c.code.size() * 4);
        std::memcpy(image.data(), c.code.data(), image.size());
        auto run = [&](bool forget) {
            board_t b;
            arm_host_t host(b, GetParam());
            EXPECT_TRUE(host.load(image)) << host.error();
            std::vector<at_t> course;
            for (unsigned slice = 0; slice < 3000; ++slice) {
                if (forget && slice % 3 == 0) host.forget_translations(arm_host_t::LOAD_ADDR + 4 * c.linked, 4);
                host.run_until(b.clock.now() + arm_host_t::CYCLES_PER_INSN * (1 + slice % 5));
                course.push_back({b.clock.now(), host.instructions(), host.reg_pc(), host.debug_reg(0), host.debug_reg(1)});
            }
            EXPECT_EQ(host.state(), arm_host_t::RUNNING) << host.halt_report();
            return course;
        };
        const std::vector<at_t> kept = run(false), forgot = run(true);
        ASSERT_EQ(forgot.size(), kept.size());
        for (size_t i = 0; i < kept.size(); ++i) {
            const at_t &k = kept[i], &f = forgot[i];
            ASSERT_EQ(f, k) << "slice " << i << ": at " << f.now << " (kept: " << k.now << "), " << f.insns
                            << " instructions (" << k.insns << "), PC " << arm_hex32(f.pc) << " (" << arm_hex32(k.pc) << ")";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cores, ArmHostLinks, ::testing::Values(CORE_DYNARMIC, CORE_UNICORN), core_name);

TEST_P(ArmHost, UnmaskedInterruptWithItsDefaultHandlerHalts) {
    host->run_until(s_to_cycles(1));
    ASSERT_EQ(host->state(), arm_host_t::RUNNING) << host->halt_report();
    // ADC keeps its default handler: unmask it and raise it.
    const uint32_t INTMSK = intc_t::BASE + intc_t::INTMSK;
    b.bus.write(INTMSK, b.bus.read(INTMSK, 4) & ~((1u << INT_ADC) | INT_GLOBAL), 4);
    b.intc.request(INT_ADC);
    host->run_until(s_to_cycles(1) + ms_to_cycles(20));
    ASSERT_EQ(host->state(), arm_host_t::HALTED);
    EXPECT_NE(host->halt_report().find("handler of the ADC interrupt (pISR_ADC)"), std::string::npos)
        << host->halt_report();
    const std::string fatal = "*** ERROR FATAL: ejecutando isr_ADC_dummy";
    const std::string& console = b.uart.console();
    ASSERT_GE(console.size(), fatal.size());
    EXPECT_EQ(console.substr(console.size() - fatal.size()), fatal);
    ASSERT_FALSE(b.events.all().empty());
    EXPECT_EQ(b.events.all().back().kind, "halt");

    // The core stays in the loop; board time still goes on for the peripherals.
    const uint64_t insns = host->instructions();
    host->run_until(s_to_cycles(2));
    EXPECT_EQ(b.clock.now(), s_to_cycles(2));
    EXPECT_EQ(host->instructions(), insns);
}

TEST_P(ArmHost, IdleTimeIsNearlyAllOfASecondBetweenTicks) {
    start_up();
    const cycles_t t0 = b.clock.now(), idle0 = host->idle_cycles();
    host->run_until(t0 + s_to_cycles(1));
    ASSERT_EQ(host->state(), arm_host_t::RUNNING) << host->halt_report();
    const cycles_t idle = host->idle_cycles() - idle0, elapsed = b.clock.now() - t0;
    EXPECT_GT(idle, elapsed * 9 / 10) << "the core hardly sleeps between ticks";
    EXPECT_LT(idle, elapsed) << "the core never ran";
}

INSTANTIATE_TEST_SUITE_P(Cores, ArmHost, ::testing::Values(CORE_DYNARMIC, CORE_UNICORN), core_name);

// A small image of its own: it stores a word, a half-word and a byte in each part of RAM
// (below the image, inside it, above it), loads each back and keeps what it read in a
// table above the image; then it returns from main.
// Code that sets rd to v: a mov and three orr, a byte each.
void push_constant(std::vector<uint32_t>& code, unsigned rd, uint32_t v) {
    for (unsigned shift = 24, first = 1;; shift -= 8, first = 0) {
        const uint32_t rot = ((32 - shift) % 32) / 2;
        code.push_back((first ? 0xE3A00000 : 0xE3800000 | rd << 16) | rd << 12 | rot << 8 | ((v >> shift) & 0xFF));
        if (shift == 0) break;
    }
}

class ArmHostMemory : public ::testing::TestWithParam<arm_core_kind_t> {};

TEST_P(ArmHostMemory, StoresReachBoardRamAndTheCoreInEveryPartOfRam) {
    struct case_t { uint32_t addr; unsigned size; uint32_t value; };
    const case_t cases[] = {
        {0x0C000100, 4, 0x11223344}, {0x0C000206, 2, 0xA55A}, {0x0C000307, 1, 0x7E},
        {arm_host_t::LOAD_ADDR + 0x3F0, 4, 0x55667788}, {arm_host_t::LOAD_ADDR + 0x3F6, 2, 0x1234},
        {arm_host_t::LOAD_ADDR + 0x3FB, 1, 0x81},
        {0x0C200000, 4, 0xDEADBEEF}, {0x0C3FFFFE, 2, 0xBEEF}, {0x0C7FFFFF, 1, 0xC3},
    };
    const uint32_t TABLE = 0x0C500000;
    std::vector<uint32_t> code;
    auto load_constant = [&](unsigned rd, uint32_t v) { push_constant(code, rd, v); };
    const uint32_t store_op[] = {0, 0xE5C00000, 0xE1C000B0, 0, 0xE5800000};  // strb, strh, str
    const uint32_t load_op[] = {0, 0xE5D00000, 0xE1D000B0, 0, 0xE5900000};   // ldrb, ldrh, ldr
    for (size_t i = 0; i < std::size(cases); ++i) {
        const case_t& c = cases[i];
        load_constant(0, c.addr);
        load_constant(1, c.value);
        code.push_back(store_op[c.size] | 1u << 12);                 // store r1, [r0]
        code.push_back(load_op[c.size] | 2u << 12);                  // load r2, [r0]
        load_constant(3, TABLE + 4 * static_cast<uint32_t>(i));
        code.push_back(0xE5832000);                                  // str r2, [r3]
    }
    code.push_back(0xE1A0F00E);                                      // mov pc, lr
    ASSERT_LT(code.size() * 4, 0x3F0u) << "the code would reach its own test addresses";
    std::vector<uint8_t> image(code.size() * 4);
    std::memcpy(image.data(), code.data(), image.size());

    board_t b;
    for (const case_t& c : cases)
        for (uint32_t a = c.addr - 1; a <= c.addr + c.size; ++a)
            if (board_ram_t::contains(a)) b.ram.write8(a, 0xAA);  // to see a store spill over
    arm_host_t host(b, GetParam());
    ASSERT_TRUE(host.load(image)) << host.error();
    host.run_until(ms_to_cycles(1));
    ASSERT_EQ(host.state(), arm_host_t::RETURNED) << host.halt_report();
    for (size_t i = 0; i < std::size(cases); ++i) {
        const case_t& c = cases[i];
        const uint32_t mask = c.size == 4 ? 0xFFFFFFFFu : (1u << 8 * c.size) - 1;
        uint32_t in_ram = 0;
        for (unsigned k = 0; k < c.size; ++k) in_ram |= uint32_t{b.ram.read8(c.addr + k)} << 8 * k;
        EXPECT_EQ(in_ram, c.value & mask) << "board RAM at 0x" << std::hex << c.addr;
        EXPECT_EQ(b.ram.read32(TABLE + 4 * static_cast<uint32_t>(i)), c.value & mask)
            << "what the core read back at 0x" << std::hex << c.addr;
        if (board_ram_t::contains(c.addr - 1)) {
            EXPECT_EQ(b.ram.read8(c.addr - 1), 0xAA) << "the byte before 0x" << std::hex << c.addr;
        }
        if (board_ram_t::contains(c.addr + c.size)) {
            EXPECT_EQ(b.ram.read8(c.addr + c.size), 0xAA) << "the byte after 0x" << std::hex << c.addr;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cores, ArmHostMemory, ::testing::Values(CORE_DYNARMIC, CORE_UNICORN), core_name);

// Loads and stores that are not aligned, in RAM, as the ARM7TDMI makes them: a word load
// reads the aligned word rotated right by the address's low bits, a word or halfword store
// writes the aligned one. Each is a loop whose first pass is aligned: the later passes run
// the code the JIT made for an aligned access, which must still leave such accesses to the
// host. The Unicorn core gives a later architecture's results here (the bytes at the address
// itself), so this is the Dynarmic core's case only.
TEST(ArmHostUnaligned, AccessesInRamRotateLoadsAndAlignStores) {
    const uint32_t LOADS = 0x0C300000, TABLE = 0x0C300100, WORDS = 0x0C300200, HALVES = 0x0C300300;
    const uint32_t VALUE = 0xC3B2A190;
    std::vector<uint32_t> code;
    auto load_constant = [&](unsigned rd, uint32_t v) { push_constant(code, rd, v); };
    // Four passes of body, r4 counting 0 to 3.
    auto loop = [&](std::initializer_list<uint32_t> body) {
        code.push_back(0xE3A04000);                                   // mov r4, #0
        const size_t top = code.size();
        code.insert(code.end(), body);
        code.push_back(0xE2844001);                                   // add r4, r4, #1
        code.push_back(0xE3540004);                                   // cmp r4, #4
        const int32_t back = static_cast<int32_t>(top) - static_cast<int32_t>(code.size()) - 2;
        code.push_back(0x1A000000 | (static_cast<uint32_t>(back) & 0xFFFFFF));  // bne top
    };
    load_constant(0, LOADS);
    load_constant(1, VALUE);
    load_constant(3, TABLE);
    load_constant(6, WORDS);
    load_constant(7, HALVES);
    loop({0xE7902004, 0xE4832004});  // ldr r2, [r0, r4]; str r2, [r3], #4
    loop({0xE4861009});              // str r1, [r6], #9: words 8 bytes apart, off by 0 to 3
    loop({0xE0C710B5});              // strh r1, [r7], #5: halfwords at 0, 4, 10 and 14, off by 0 or 1
    code.push_back(0xE1A0F00E);      // mov pc, lr
    std::vector<uint8_t> image(code.size() * 4);
    std::memcpy(image.data(), code.data(), image.size());

    board_t b;
    for (uint32_t a = LOADS; a < HALVES + 0x20; ++a) b.ram.write8(a, 0xAA);
    b.ram.write32(LOADS, 0x44332211);
    b.ram.write32(LOADS + 4, 0x88776655);
    arm_host_t host(b, CORE_DYNARMIC);
    ASSERT_TRUE(host.load(image)) << host.error();
    host.run_until(ms_to_cycles(1));
    ASSERT_EQ(host.state(), arm_host_t::RETURNED) << host.halt_report();
    const uint32_t loaded[] = {0x44332211, 0x11443322, 0x22114433, 0x33221144};
    for (uint32_t k = 0; k < 4; ++k) {
        EXPECT_EQ(b.ram.read32(TABLE + 4 * k), loaded[k]) << "ldr at LOADS + " << k;
        EXPECT_EQ(b.ram.read32(WORDS + 8 * k), VALUE) << "str at WORDS + " << 9 * k;
        EXPECT_EQ(b.ram.read32(WORDS + 8 * k + 4), 0xAAAAAAAAu) << "past the word stored at WORDS + " << 9 * k;
    }
    const uint32_t halves[] = {0, 4, 10, 14};
    for (uint32_t h : halves) EXPECT_EQ(b.ram.read16(HALVES + h), VALUE & 0xFFFF) << "strh at HALVES + " << h;
    for (uint32_t h : {2u, 6u, 8u, 12u, 16u}) EXPECT_EQ(b.ram.read16(HALVES + h), 0xAAAA) << "HALVES + " << h;
}

// The Dynarmic core's book of translated blocks: a block linking straight into one that goes
// goes too, and those linking into it; one that waits with its sync comes due once its
// target is translated, and comes back sync-less; a block translated again for its sync only
// so often; a block started twice means the JIT threw its code away on its own.
TEST(ArmLinkBook, WhatGoesTakesItsLinksAndWhatWaitsComesBackWithoutItsSync) {
    arm_link_book_t book;
    auto block = [&](uint32_t start, uint32_t end, uint32_t target) {
        EXPECT_TRUE(book.started(start));
        book.grown(start, end);
        return book.links(start, target);
    };
    auto covers = [](const std::vector<arm_link_book_t::range_t>& ranges, uint32_t addr) {
        for (const auto& r : ranges)
            if (addr >= r.addr && addr - r.addr < r.len) return true;
        return false;
    };
    EXPECT_TRUE(book.started(0x110));  // C
    book.grown(0x110, 0x118);
    EXPECT_TRUE(block(0x108, 0x110, 0x110));   // B into C: no sync
    EXPECT_TRUE(block(0x100, 0x108, 0x108));   // A into B: none
    EXPECT_FALSE(block(0x200, 0x208, 0x300));  // D into E, not translated: a sync
    EXPECT_TRUE(book.sync_less(0x100));
    EXPECT_FALSE(book.sync_less(0x200));

    // C goes: B's link would go back to the dispatcher, and then A's.
    const auto gone = book.forget(0x114, 2);
    EXPECT_TRUE(covers(gone, 0x114) && covers(gone, 0x108) && covers(gone, 0x100));
    EXPECT_FALSE(covers(gone, 0x200));
    EXPECT_FALSE(book.holds(0x100) || book.holds(0x108) || book.holds(0x110));
    EXPECT_TRUE(book.holds(0x200));

    // E translated: D comes due, goes, and comes back without its sync.
    EXPECT_FALSE(book.has_due());
    EXPECT_TRUE(book.started(0x300));
    book.grown(0x300, 0x304);
    ASSERT_TRUE(book.has_due());
    EXPECT_TRUE(covers(book.take_due(), 0x200));
    EXPECT_FALSE(book.holds(0x200));
    EXPECT_TRUE(block(0x200, 0x208, 0x300));

    // E going and coming back again and again: D comes due a bounded number of times.
    unsigned retranslated = 1;
    for (int round = 0; round < 10; ++round) {
        const bool sync_less = book.sync_less(0x200);
        book.forget(0x300, 4);
        EXPECT_EQ(book.holds(0x200), !sync_less) << "round " << round << ": only a sync-less D goes with E";
        if (!book.holds(0x200)) {
            EXPECT_FALSE(block(0x200, 0x208, 0x300));
        }
        EXPECT_TRUE(book.started(0x300));
        book.grown(0x300, 0x304);
        if (!book.take_due().empty()) {
            ++retranslated;
            EXPECT_TRUE(block(0x200, 0x208, 0x300));
        }
    }
    EXPECT_EQ(retranslated, arm_link_book_t::MAX_RETRANSLATIONS);
    EXPECT_FALSE(book.sync_less(0x200));

    // The JIT translating a block the book holds: it threw its code away itself.
    EXPECT_FALSE(book.started(0x300));
    EXPECT_FALSE(book.holds(0x200));
    EXPECT_TRUE(book.holds(0x300));
}

// The loads and stores the Dynarmic core hands over from a call before a branch: plain
// single transfers, always run, that leave PC alone.
TEST(ArmInsn, PlainTransfersAreTheUnconditionalSingleLoadsAndStoresThatLeavePcAlone) {
    const struct {
        const char* what;
        uint32_t insn;
        bool plain;
    } cases[] = {
        {"ldr r3, [r2, #12]", 0xE592300C, true},
        {"str r0, [r2, #16]", 0xE5820010, true},
        {"ldrb r1, [r3, #2]", 0xE5D31002, true},
        {"strh r1, [r0]", 0xE1C010B0, true},
        {"ldrsh r2, [r0, #2]", 0xE1D020F2, true},
        {"ldr r0, [r1], #4", 0xE4910004, true},
        {"str r0, [r1, r2, lsl #2]", 0xE7810102, true},
        {"ldrne r3, [r2, #12]: conditional", 0x1592300C, false},
        {"ldr pc, [r2]", 0xE592F000, false},
        {"ldr r0, [pc, #4]", 0xE59F0004, false},
        {"ldr r0, [r1, pc]", 0xE791000F, false},
        {"ldrt r0, [r1], #4", 0xE4B10004, false},
        {"ldr r1, [r1, #4]!: writeback into the loaded register", 0xE5B11004, false},
        {"strd r2, [r0]: not on ARMv4", 0xE1C020F0, false},
        {"ldm r0, {r1, r2}", 0xE8900006, false},
        {"swp r0, r1, [r2]", 0xE1020091, false},
        {"add r0, r1, r2", 0xE0810002, false},
    };
    for (const auto& c : cases) EXPECT_EQ(arm_plain_transfer(c.insn), c.plain) << c.what;
}

// Known device loads and stores on the Dynarmic core, made from a call before a branch once
// the first run found them: each ends its block and sees the board time of the block's start,
// as when it was handed over as an svc, and a run with an observer, which steps the core with
// the svcs, gives the same times and instruction count. The LED pins of port B show each
// store's time in the board's events.
TEST(ArmHostDeviceAccesses, KnownAccessesKeepTheirBoardTimesWithOrWithoutAnObserver) {
    const uint32_t PORTS = 0x01D20000, PCONB = 0x08, PDATB = 0x0C;
    const unsigned PASSES = 40;
    const uint32_t code[] = {
        0xE3A0061D,                   // mov r0, #0x01D00000
        0xE3800802,                   // orr r0, r0, #0x20000: the ports
        0xE3A03000,                   // mov r3, #0
        0xE5803000 | PCONB,           // str r3, [r0, #PCONB]: port B all outputs
        0xE3A01C02,                   // mov r1, #0x200: PB9 high, the left LED dark
        0xE3A02000,                   // mov r2, #0: lit
        0xE3A04000 | PASSES,          // mov r4, #PASSES
        0xE5906000 | PDATB,           // loop: ldr r6, [r0, #PDATB]: a device access ends a block
        0xE5802000 | PDATB,           // str r2, [r0, #PDATB]
        0xE2855001,                   // add r5, r5, #1
        0xE5801000 | PDATB,           // str r1, [r0, #PDATB]
        0xE2855001,                   // add r5, r5, #1
        0xE2855001,                   // add r5, r5, #1
        0xE5802000 | PDATB,           // str r2, [r0, #PDATB]
        0xE2544001,                   // subs r4, r4, #1: a block that ends before the bne
        0x1AFFFFF6,                   // bne loop
        0xE1A0F00E,                   // mov pc, lr
    };
    static_assert(PORTS == 0x01D20000, "the two instructions above make this address");
    std::vector<uint8_t> image(sizeof code);
    std::memcpy(image.data(), code, sizeof code);
    struct observer_t : arm_observer_t {
        void on_block(uint32_t) override {}
        void on_irq(int, uint32_t, uint32_t) override {}
    } observer;
    uint64_t instructions[2] = {};
    auto led_times = [&](bool observed) {
        board_t b;
        arm_host_t host(b, CORE_DYNARMIC);
        EXPECT_TRUE(host.load(image)) << host.error();
        if (observed) host.set_observer(&observer);
        host.run_until(ms_to_cycles(1));
        EXPECT_EQ(host.state(), arm_host_t::RETURNED) << host.halt_report();
        instructions[observed] = host.instructions();
        std::vector<uint64_t> times;
        for (const board_event_t& e : b.events.all())
            if (e.kind == "led") times.push_back(e.time);
        return times;
    };
    const std::vector<uint64_t> plain = led_times(false);
    // Both LEDs light as port B turns to outputs; then at every pass the left one goes dark
    // and lights again, at the starts of the blocks [add, str] and [add, add, str]: 2
    // instructions apart, passes 9 instructions apart.
    ASSERT_EQ(plain.size(), 2 + 2 * PASSES);
    const uint64_t I = arm_core_defs_t::CYCLES_PER_INSN;
    for (unsigned pass = 0; pass < PASSES; ++pass) {
        SCOPED_TRACE("pass " + std::to_string(pass));
        const uint64_t dark = plain[2 + 2 * pass], lit = plain[3 + 2 * pass];
        EXPECT_EQ(dark - plain[2], 9 * pass * I);
        EXPECT_EQ(lit - dark, 2 * I);
    }
    EXPECT_EQ(led_times(true), plain);
    EXPECT_EQ(instructions[1], instructions[0]);
}

// libdynarmic links LLVM for a disassembler the core never asks for: the stand-in loaded
// with the module answers for it, and the real library (some 48 MB resident) is never mapped.
TEST(ArmHostJit, RunsWithoutMappingLlvm) {
    if (!image_built()) GTEST_SKIP() << "no board image at " << TORIVEL_ARM_IMAGE;
    board_t b;
    arm_host_t host(b, CORE_DYNARMIC);
    ASSERT_TRUE(host.load_file(TORIVEL_ARM_IMAGE)) << host.error();
    host.run_until(ms_to_cycles(200));
    ASSERT_EQ(host.state(), arm_host_t::RUNNING) << host.halt_report();
    std::string llvm;
    bool stand_in = false;
    std::ifstream maps("/proc/self/maps");
    ASSERT_TRUE(maps.good());
    for (std::string line; std::getline(maps, line);) {
        if (line.find("libLLVM") != std::string::npos) llvm += line + "\n";
        if (line.find(ARM_JIT_LLVM_STAND_IN_FILE) != std::string::npos) stand_in = true;
    }
    EXPECT_EQ(llvm, "") << "LLVM is mapped";
    EXPECT_TRUE(stand_in) << ARM_JIT_LLVM_STAND_IN_FILE << " is not mapped";
}

// A conditional instruction that sets the flags: where it starts a block whose link goes into
// code not yet translated, the Dynarmic core runs it itself (the JIT would end the block with
// a link that does not look at the ticks left). Each case starts a block with it (after an
// msr), its condition holding unless said, and what it leaves in r0..r3 and the flags must be
// what the Unicorn core leaves.
TEST(ArmHostFlags, ConditionalFlagSettersGiveWhatUnicornGives) {
    struct case_t {
        const char* what;
        uint32_t insn, r[4], flags;
    };
    constexpr uint32_t N = 1u << 31, Z = 1u << 30, C = 1u << 29, V = 1u << 28;
    const case_t cases[] = {
        {"cmpcc r1, r0: below", 0x31510000, {5, 3, 0, 0}, 0},
        {"cmpcc r1, r0: equal", 0x31510000, {7, 7, 0, 0}, N},
        {"cmpcc r1, r0: above, signed overflow", 0x31510000, {1, 0x80000000, 0, 0}, 0},
        {"cmneq r0, r1", 0x01700001, {0xFFFFFFFF, 1, 0, 0}, Z},
        {"tstne r0, #0x80000000 (carry from the rotation)", 0x13100102, {0x80000000, 0, 0, 0}, 0},
        {"teqmi r0, r1, lsl #1 (carry out)", 0x41300081, {0, 0x80000001, 0, 0}, N},
        {"addsne r0, r0, #1: overflow", 0x12900001, {0x7FFFFFFF, 0, 0, 0}, 0},
        {"adcscs r0, r0, r1: carry in and out", 0x20B00001, {0xFFFFFFFF, 0, 0, 0}, C},
        {"subscc r2, r0, r1: borrow", 0x30502001, {1, 2, 0, 0}, 0},
        {"sbcsne r2, r0, r1: no carry in", 0x10D02001, {5, 5, 0, 0}, 0},
        {"rsbsvc r2, r0, r1", 0x70702001, {3, 1, 0, 0}, 0},
        {"rscspl r2, r0, r1", 0x50F02001, {1, 3, 0, 0}, C},
        {"movseq r0, r1, lsr #32", 0x01B00021, {0, 0x80000000, 0, 0}, Z},
        {"movsne r0, r1, asr #32", 0x11B00041, {0, 0x80000000, 0, 0}, 0},
        {"movsne r0, r1, rrx", 0x11B00061, {0, 3, 0, 0}, C},
        {"movsne r0, r1, ror #4", 0x11B00261, {0, 0x1F, 0, 0}, 0},
        {"movsne r0, r1, lsl r2: by 0 keeps the carry", 0x11B00211, {0, 5, 0, 0}, C},
        {"movsne r0, r1, lsl r2: by 32", 0x11B00211, {0, 1, 32, 0}, 0},
        {"movsne r0, r1, lsr r2: by 33", 0x11B00231, {0, 0xFFFFFFFF, 33, 0}, C},
        {"movsne r0, r1, ror r2: by 32", 0x11B00271, {0, 0x80000000, 32, 0}, 0},
        {"mvnsne r0, r1", 0x11F00001, {0, 0xFFFFFFFF, 0, 0}, V},
        {"bicsne r0, r0, #0xFF", 0x13D000FF, {0x1FF, 0, 0, 0}, 0},
        {"orrsne r0, r0, r1", 0x11900001, {0, 0, 0, 0}, 0},
        {"andsne r0, r0, r1", 0x10100001, {0xF0, 0x0F, 0, 0}, 0},
        {"eorsne r0, r0, r1", 0x10300001, {0xF0, 0x0F, 0, 0}, N},
        {"addsne r0, pc, #0 (pc reads 8 ahead)", 0x129F0000, {0, 0, 0, 0}, 0},
        {"mulseq r0, r1, r2: zero", 0x00100291, {9, 0, 7, 0}, Z | C | V},
        {"mlasne r0, r1, r2, r3", 0x10303291, {0, 0x10000, 0x8000, 5}, 0},
        {"umullsne r0, r1, r2, r3", 0x10910392, {0, 0, 0xFFFFFFFF, 0xFFFFFFFF}, 0},
        {"smlalsne r0, r1, r2, r3", 0x10F10392, {1, 0, 0xFFFFFFFF, 1}, 0},
        {"addsne r0, r0, #1: the condition fails", 0x12900001, {0x7FFFFFFF, 0, 0, 0}, Z},
    };
    const uint32_t TABLE = 0x0C500000;
    auto run = [&](const case_t& c, arm_core_kind_t core, uint32_t (&out)[5]) {
        std::vector<uint32_t> code;
        auto load_constant = [&](unsigned rd, uint32_t v) {  // mov and three orr, a byte each
            for (unsigned shift = 24, first = 1;; shift -= 8, first = 0) {
                const uint32_t rot = ((32 - shift) % 32) / 2;
                code.push_back((first ? 0xE3A00000 : 0xE3800000 | rd << 16) | rd << 12 | rot << 8 | ((v >> shift) & 0xFF));
                if (shift == 0) break;
            }
        };
        for (unsigned i = 0; i < 4; ++i) load_constant(i, c.r[i]);
        load_constant(4, c.flags);
        load_constant(6, TABLE);
        code.push_back(0xE128F004);  // msr cpsr_f, r4: the instruction starts a block
        code.push_back(c.insn);
        for (unsigned i = 0; i < 4; ++i) code.push_back(0xE5860000 | i << 12 | 4 * i);  // str ri, [r6, #4i]
        code.push_back(0xE10F5000);  // mrs r5, cpsr
        code.push_back(0xE5865010);  // str r5, [r6, #16]
        code.push_back(0xE1A0F00E);  // mov pc, lr
        std::vector<uint8_t> image(code.size() * 4);
        std::memcpy(image.data(), code.data(), image.size());
        board_t b;
        arm_host_t host(b, core);
        ASSERT_TRUE(host.load(image)) << host.error();
        host.run_until(ms_to_cycles(1));
        ASSERT_EQ(host.state(), arm_host_t::RETURNED) << host.halt_report();
        for (unsigned i = 0; i < 5; ++i) out[i] = b.ram.read32(TABLE + 4 * i);
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.what);
        uint32_t jit[5] = {}, unicorn[5] = {};
        run(c, CORE_DYNARMIC, jit);
        run(c, CORE_UNICORN, unicorn);
        for (unsigned i = 0; i < 4; ++i) EXPECT_EQ(jit[i], unicorn[i]) << "r" << i;
        EXPECT_EQ(jit[4] & 0xF0000000, unicorn[4] & 0xF0000000) << "the flags";
    }
}

TEST(ArmHostLoad, RejectsAnImageItCannotRun) {
    board_t b;
    struct case_t { const char* what; std::vector<uint8_t> image; std::string message; };
    char limit[16];
    std::snprintf(limit, sizeof limit, "0x%08X", arm_host_t::LOAD_LIMIT);
    const case_t cases[] = {
        {"empty", {}, "empty"},
        {"too large", std::vector<uint8_t>(arm_host_t::LOAD_LIMIT - arm_host_t::LOAD_ADDR + 4),
         std::string("passes ") + limit},
    };
    for (const case_t& c : cases) {
        arm_host_t host(b);
        EXPECT_FALSE(host.load(c.image)) << c.what;
        EXPECT_NE(host.error().find(c.message), std::string::npos) << c.what << ": " << host.error();
        EXPECT_EQ(host.state(), arm_host_t::NOT_LOADED) << c.what;
    }
    arm_host_t host(b);
    EXPECT_FALSE(host.load_file("/nonexistent/torivel.bin"));
    EXPECT_NE(host.error().find("cannot open the board image /nonexistent/torivel.bin"), std::string::npos);
}

}  // namespace
