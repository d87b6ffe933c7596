// The ARM host's debugging interface: breakpoints (at a block's start and inside one), single
// steps, watchpoints and requested stops reach the debugger, and a run with all of them
// gives the board the same console, screen, sound and board time as a run without.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <vector>

#include "board.h"
#include "hosts/arm/arm_host.h"
#include "testbench/clipset.h"

namespace {

using namespace board;

bool image_built() { return std::ifstream(TORIVEL_ARM_ELF).good(); }

// A debugger driven by the test: it records each stop before asking the on handler what to do
// next, and without a handler it lets the core continue.
class script_t : public arm_debugger_t {
public:
    std::function<arm_resume_t(const arm_stop_t&)> on;
    std::function<void()> polled;
    std::vector<arm_stop_t> stops;
    // Raised before polled is called, so the handler sees 1 on its first call.
    uint64_t polls = 0;
    arm_resume_t on_stop(const arm_stop_t& s) override {
        stops.push_back(s);
        return on ? on(s) : RESUME_CONTINUE;
    }
    void poll() override {
        ++polls;
        if (polled) polled();
    }
};

// What two runs are compared by: the firmware's visible output, and the counts and board time that
// would shift if a stop cost or repeated an instruction.
struct outcome_t {
    std::string console;
    uint64_t instructions, irqs, screen, frames;
    cycles_t now;
    std::vector<std::string> clips;
};

// Gives each test a board and a host with the image loaded but not yet run, on the core named by
// the test parameter.
class ArmDebug : public ::testing::TestWithParam<arm_core_kind_t> {
protected:
    void SetUp() override {
        // Skipping here keeps the test body from running, so it does not reach the null host.
        if (!image_built()) GTEST_SKIP() << "no board image at " << TORIVEL_ARM_ELF << " (make arm)";
        fresh();
    }
    // Replaces both board and host, so a second run in the same test starts from the same state as
    // the first, with its counts at zero.
    void fresh() {
        b = std::make_unique<board_t>();
        host = std::make_unique<arm_host_t>(*b, GetParam());
        ASSERT_TRUE(host->load_file(TORIVEL_ARM_ELF)) << host->error();
        clipset_t set;
        std::string error;
        // The clip set is optional: without the file both runs go without it and can still be
        // compared.
        if (std::ifstream(CLIPS).good()) {
            ASSERT_TRUE(clipset_load(CLIPS, b->ram, set, error)) << error;
            b->transcript.set_clipset(set);
        }
    }
    // Looks up a function by its mangled C++ name in the loaded image; an unknown name fails the
    // test and gives address 0.
    uint32_t function(const char* mangled) {
        uint32_t addr = 0;
        EXPECT_TRUE(host->image().find_function(mangled, addr)) << mangled;
        return addr;
    }
    // In slices, as torivel-sim hands board time over, past the welcome and into the speech.
    outcome_t run() {
        for (cycles_t t = 0; t < END;) {
            // The last slice is cut short: eight of 700 ms reach 5600 ms, and the ninth ends at
            // 6000.
            t = std::min(t + ms_to_cycles(700), END);
            host->run_until(t);
        }
        outcome_t o{b->uart.console(), host->instructions(), host->interrupts_taken(), b->lcd.frame_hash(),
                    b->audio.frames(), b->clock.now(), {}};
        for (const transcript_entry_t& e : b->transcript.entries()) o.clips.push_back(e.name);
        return o;
    }

    const std::string CLIPS = TORIVEL_CLIPS_DIR "/clips.bin";
    const cycles_t END = ms_to_cycles(6000);
    std::unique_ptr<board_t> b;
    std::unique_ptr<arm_host_t> host;
};

TEST_P(ArmDebug, StopsOfEveryKindLeaveTheRunAsItWas) {
    // The reference run has no debugger attached; the later one must match it field by field.
    const outcome_t plain = run();
    ASSERT_EQ(host->state(), arm_host_t::RUNNING) << host->halt_report();
    // Guards against an empty comparison: enough interrupts must have been taken for the points in
    // the scheduler and on the IRQ stack to matter.
    ASSERT_GT(plain.irqs, 50u);

    fresh();
    const uint32_t task3 = function("_Z5Task3PjS_");
    const uint32_t scheduler = function("_Z9schedulerv");
    const uint32_t inside = scheduler + 0x14;  // past the acknowledging store, mid-block
    const uint32_t stacked = arm_host_t::IRQ_SP - 4;  // each handler's entry pushes there
    script_t s;
    host->set_debugger(&s);
    ASSERT_TRUE(host->add_breakpoint(task3));
    ASSERT_TRUE(host->add_breakpoint(inside));
    int steps = 0, inside_hits = 0, watch_hits = 0;
    // The points change from within the stops themselves: the third hit at inside trades that
    // breakpoint for a watchpoint on the IRQ stack, and the third watch hit removes that too. This
    // also covers editing the tables while the core is held at a stop.
    s.on = [&](const arm_stop_t& stop) {
        EXPECT_EQ(host->debug_reg(15), stop.pc);
        switch (stop.kind) {
        case arm_stop_t::BREAKPOINT:
            if (stop.pc == inside && ++inside_hits == 3) {
                host->remove_breakpoint(inside);
                EXPECT_TRUE(host->add_watchpoint(stacked, 4, WATCH_WRITE));
            }
            // The breakpoint goes before the step is asked for, so Task3 stops the run once and
            // starts a single chain of steps.
            if (stop.pc == task3) {
                host->remove_breakpoint(task3);
                return RESUME_STEP;
            }
            return RESUME_CONTINUE;
        // The breakpoint's RESUME_STEP leads to the first of these stops; the first 19 ask for
        // another step and the 20th continues, which gives the count of 20 checked below.
        case arm_stop_t::STEPPED: return ++steps < 20 ? RESUME_STEP : RESUME_CONTINUE;
        case arm_stop_t::WATCHPOINT:
            EXPECT_EQ(stop.data_addr, stacked);
            if (++watch_hits == 3) host->remove_watchpoint(stacked, 4, WATCH_WRITE);
            return RESUME_CONTINUE;
        default: return RESUME_CONTINUE;
        }
    };
    // A stop asked for while the core runs, now and then.
    s.polled = [&] {
        // The first request comes at the 50th poll, the next at the 100th. Such stops arrive as
        // REQUESTED and take the default branch above.
        if (s.polls % 50 == 0) host->debug_request_stop();
    };
    const outcome_t debugged = run();

    EXPECT_EQ(inside_hits, 3);
    EXPECT_EQ(steps, 20);
    EXPECT_EQ(watch_hits, 3);
    size_t requested = 0;
    // Each comparison adds 0 or 1, so this counts the requested stops.
    for (const arm_stop_t& stop : s.stops) requested += stop.kind == arm_stop_t::REQUESTED;
    EXPECT_GT(requested, 0u);
    // Steps go one instruction on inside Task3's first block.
    auto first_step = std::find_if(s.stops.begin(), s.stops.end(), [](const arm_stop_t& x) { return x.kind == arm_stop_t::STEPPED; });
    ASSERT_NE(first_step, s.stops.end());
    EXPECT_EQ(first_step->pc, task3 + 4);

    EXPECT_EQ(debugged.console, plain.console);
    // Equal counts show that resuming from a stop neither skips the instruction it stopped at nor
    // counts it twice.
    EXPECT_EQ(debugged.instructions, plain.instructions);
    EXPECT_EQ(debugged.irqs, plain.irqs);
    EXPECT_EQ(debugged.screen, plain.screen);
    EXPECT_EQ(debugged.frames, plain.frames);
    EXPECT_EQ(debugged.now, plain.now);
    EXPECT_EQ(debugged.clips, plain.clips);
}

// Works on a host that has not executed an instruction, so the values expected below are those set
// up by loading, until the test changes them.
TEST_P(ArmDebug, RegistersMemoryAndPointsAreCheckedAgainstTheBoard) {
    script_t s;
    host->set_debugger(&s);
    // As the monitor enters main: supervisor mode, IRQ and FIQ off, the entry in PC.
    EXPECT_EQ(host->debug_reg(15), host->image().entry);
    EXPECT_EQ(host->debug_reg(13), arm_host_t::SVC_SP);
    // 0xD3 is 0x80 (IRQ off) + 0x40 (FIQ off) + 0x13 (supervisor mode), with the Thumb bit 0x20
    // clear.
    EXPECT_EQ(host->debug_reg(16) & 0xFF, 0xD3u);
    // A number past the status register reads as 0 and refuses a write.
    EXPECT_EQ(host->debug_reg(17), 0u);
    EXPECT_FALSE(host->debug_set_reg(17, 1));
    EXPECT_TRUE(host->debug_set_reg(4, 0x1234));
    EXPECT_EQ(host->debug_reg(4), 0x1234u);

    uint8_t word[4];
    ASSERT_TRUE(host->debug_read(host->image().entry, word, 4));
    EXPECT_EQ(std::vector<uint8_t>(word, word + 4),
              std::vector<uint8_t>(host->image().segments[0].bytes.begin(), host->image().segments[0].bytes.begin() + 4));
    struct case_t { uint32_t addr, n; bool ok; };
    // The edges of the valid range: the last word of RAM is accepted, but four bytes from two
    // before its end run past it. At 0xFFFFFFFE the end wraps round to 2 in 32 bits, so comparing
    // the end address alone would not catch it.
    const case_t cases[] = {{RAM_BASE, 4, true}, {RAM_BASE + RAM_SIZE - 4, 4, true}, {RAM_BASE + RAM_SIZE - 2, 4, false},
                            {0, 4, false}, {REGISTER_WINDOW_BASE + 4, 4, false}, {0xFFFFFFFE, 4, false}};
    for (const case_t& c : cases) {
        EXPECT_EQ(host->debug_read(c.addr, word, c.n), c.ok) << std::hex << c.addr;
        // Where the read succeeded, this puts the same bytes back, so the loaded image stays as it
        // was.
        EXPECT_EQ(host->debug_write(c.addr, word, c.n), c.ok) << std::hex << c.addr;
        EXPECT_EQ(host->add_breakpoint(c.addr), c.ok) << std::hex << c.addr;
        EXPECT_EQ(host->add_watchpoint(c.addr, c.n, WATCH_ACCESS), c.ok) << std::hex << c.addr;
    }
    host->clear_debug_points();
    // The loop above set a breakpoint here, so a refused removal shows that clearing emptied the
    // table.
    EXPECT_FALSE(host->remove_breakpoint(RAM_BASE));
    EXPECT_FALSE(host->add_watchpoint(RAM_BASE, 0, WATCH_READ));
    EXPECT_FALSE(host->add_watchpoint(RAM_BASE, arm_host_t::MAX_WATCH_LEN + 1, WATCH_READ));
    // The tables are bounded.
    for (unsigned i = 0; i < arm_host_t::MAX_BREAKPOINTS; ++i) ASSERT_TRUE(host->add_breakpoint(RAM_BASE + 4 * i));
    EXPECT_FALSE(host->add_breakpoint(RAM_BASE + 4 * arm_host_t::MAX_BREAKPOINTS));
    // Accepted although the table is full, so a point already present must not need a free slot.
    EXPECT_TRUE(host->add_breakpoint(RAM_BASE)) << "the same point again is no new one";
    for (unsigned i = 0; i < arm_host_t::MAX_WATCHPOINTS; ++i) ASSERT_TRUE(host->add_watchpoint(RAM_BASE + 4 * i, 4, WATCH_WRITE));
    EXPECT_FALSE(host->add_watchpoint(RAM_BASE + 4 * arm_host_t::MAX_WATCHPOINTS, 4, WATCH_WRITE));
    host->clear_debug_points();

    // A stop asked for before the first instruction comes at the entry; ending the run
    // there leaves board time where it was.
    host->debug_request_stop();
    s.on = [](const arm_stop_t&) { return RESUME_END_RUN; };
    host->run_until(s_to_cycles(1));
    ASSERT_EQ(s.stops.size(), 1u);
    EXPECT_EQ(s.stops[0].kind, arm_stop_t::REQUESTED);
    EXPECT_EQ(s.stops[0].pc, host->image().entry);
    EXPECT_EQ(b->clock.now(), 0u);

    // The registers of the models on the bus: read with their peek, written through the bus
    // with the register's own effect; split as the core's accesses would be; no point on them.
    auto word32 = [](const uint8_t* p) { return uint32_t{p[0]} | p[1] << 8 | p[2] << 16 | uint32_t{p[3]} << 24; };
    ASSERT_TRUE(host->debug_read(INTC_BASE + intc_t::INTMSK, word, 4));
    EXPECT_EQ(word32(word), 0x07FFFFFFu);
    // Sent before reception is enabled, so this byte must not turn up: the reads below expect R at
    // the head of the FIFO.
    b->uart.receive("Q");
    // The clock is moved directly, without running the core, so the byte has time to arrive and no
    // firmware can take it.
    b->clock.advance_to(b->clock.now() + ms_to_cycles(1));
    const uint8_t enable_rx[4] = {0x01, 0, 0, 0};
    ASSERT_TRUE(host->debug_write(UART0_BASE + uart_model_t::UCON, enable_rx, 4));
    b->uart.receive("R");
    b->clock.advance_to(b->clock.now() + ms_to_cycles(1));
    for (int look = 0; look < 2; ++look) {
        ASSERT_TRUE(host->debug_read(UART0_BASE + uart_model_t::URXH, word, 4));
        EXPECT_EQ(word32(word), uint32_t{'R'}) << "the byte stays in the FIFO";
    }
    uint8_t bytes[16];
    ASSERT_TRUE(host->debug_read(INTC_BASE, bytes, 16));  // INTCON, INTPND, INTMOD, INTMSK
    EXPECT_EQ(word32(bytes), 0x7u);
    EXPECT_EQ(word32(bytes + 12), 0x07FFFFFFu);
    // The top byte of the mask word is 0x07, so the 0 expected here shows that a lone byte is not
    // cut out of the word around it.
    ASSERT_TRUE(host->debug_read(INTC_BASE + intc_t::INTMSK + 3, bytes, 1));
    EXPECT_EQ(bytes[0], 0u) << "a byte the core would read on its own: a register at that address";
    ASSERT_TRUE(host->debug_read(SEGS_BASE, bytes, 1));
    EXPECT_EQ(bytes[0], 0xFFu);
    EXPECT_FALSE(host->debug_read(SEGS_BASE, bytes, 2)) << "the latch is one byte";
    EXPECT_FALSE(host->debug_read(SYSCFG_BASE, bytes, 8)) << "SYSCFG, then a hole";
    // Lowest byte first, this is 0x03FFDFFF: against 0x07FFFFFF, bits 13 and 26 are cleared.
    const uint8_t mask[4] = {0xFF, 0xDF, 0xFF, 0x03};  // TIMER0 and the global bit unmasked
    EXPECT_FALSE(host->debug_write(SYSCFG_BASE, bytes, 8));
    ASSERT_TRUE(host->debug_write(INTC_BASE + intc_t::INTMSK, mask, 4));
    // Asks the model itself, not debug_read, so the write is shown to have reached the controller.
    EXPECT_EQ(b->intc.mask(), 0x03FFDFFFu);
    EXPECT_FALSE(host->add_breakpoint(INTC_BASE));
    EXPECT_FALSE(host->add_watchpoint(INTC_BASE, 4, WATCH_WRITE));
}

// Every case runs on each core.
INSTANTIATE_TEST_SUITE_P(Cores, ArmDebug, ::testing::Values(CORE_DYNARMIC, CORE_UNICORN),
                         [](const ::testing::TestParamInfo<arm_core_kind_t>& info) { return std::string(arm_core_name(info.param)); });

}  // namespace
