// The native host in started mode: the firmware's main runs on its own thread and gives
// control back at the board time the controller asks for, deterministically.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "hosts/native/native_host.h"
#include "s3c44b0x.h"

namespace {

using namespace board;

volatile uint32 g_passes = 0;

// A main that counts passes of a busy loop for ever.
int counting_main(void) {
    for (;;) {
        DELAY_PASS();
        g_passes = g_passes + 1;
    }
}

// A main that idles until the timer would wake it, which nothing arms.
int sleeping_main(void) {
    CLKCON |= 0x4;
    return 0;
}

int halting_main(void) {
    HALT();
}

int returning_main(void) { return 0; }

TEST(NativeHostStarted, RunUntilStopsAtTheAskedBoardTimeAndResumes) {
    board_t b;
    native_host_t host(b);
    host.start(counting_main);
    host.run_until(ms_to_cycles(1));
    EXPECT_EQ(b.clock.now(), ms_to_cycles(1));
    const uint32 first = g_passes;
    // One pass costs DELAY_PASS_CYCLES: the count is exact, not approximate. The pass
    // that reaches the stop time gives control back before its increment.
    const uint32 per_ms = ms_to_cycles(1) / native_host_t::DELAY_PASS_CYCLES;
    EXPECT_EQ(first, per_ms - 1);
    host.run_until(ms_to_cycles(2));
    EXPECT_EQ(g_passes, first + per_ms);
    EXPECT_EQ(host.state(), native_host_t::RUNNING);
}

// A started firmware's delay passes are only counted while nothing can happen; an event
// still runs at its own board time, inside the pass that reaches it, with the passes before
// it done and no more.
class DelayPassesMeetAnEvent : public ::testing::TestWithParam<cycles_t> {};

TEST_P(DelayPassesMeetAnEvent, AtItsOwnTime) {
    const cycles_t when = GetParam();
    board_t b;
    native_host_t host(b);
    g_passes = 0;
    uint32 passes_then = 0;
    cycles_t ran_at = 0;
    b.clock.at(when, PRIO_TESTBENCH, [&] {
        passes_then = g_passes;
        ran_at = b.clock.now();
    });
    host.start(counting_main);
    host.run_until(when + ms_to_cycles(1));
    EXPECT_EQ(ran_at, when);
    EXPECT_EQ(passes_then, (when - 1) / native_host_t::DELAY_PASS_CYCLES);
    // And the run goes on from there pass by pass, to the stop.
    EXPECT_EQ(g_passes, (when + ms_to_cycles(1) - 1) / native_host_t::DELAY_PASS_CYCLES);
}

INSTANTIATE_TEST_SUITE_P(EventTimes, DelayPassesMeetAnEvent,
                         ::testing::Values(cycles_t{1}, cycles_t{17}, cycles_t{1000}, ms_to_cycles(3) + 5));

// The sample loop of a polled IIS interface, as the driver runs it. A started firmware has
// the reads of the held FIFO status answered in the register layer, and the FIFO writes after
// them queued there (the host settles both at the next call); a direct call has every access
// reach the host: both must leave the loop and write at the same board times, send the same
// frames at the same times, and an event or an interrupt that comes while the firmware polls
// must run at its own time in both.
constexpr int SAMPLES = 40;
board_t* g_board = nullptr;
std::vector<cycles_t> g_times;  // board time after each sample's writes, and when the event ran

// Board time as the firmware's next call into the host finds it: what the register layer did
// on its own is settled first.
cycles_t settled_now() {
    native_host_t::current()->settle_credits();
    return g_board->clock.now();
}

// Every frame the interface sends, as the speaker gets it.
struct frames_seen_t : frame_sink_t {
    std::vector<audio_frame_t> seen;
    void frames(const audio_frame_t* f, size_t n) override { seen.insert(seen.end(), f, f + n); }
    void idle_frames(cycles_t first, uint64_t count, cycles_t period) override {
        for (uint64_t i = 0; i < count; ++i) seen.push_back({0, 0, first + i * period, period, false});
    }
    uint64_t max_batch() const override { return ANY_BATCH; }
};

struct sample_result_t {
    std::vector<cycles_t> times;
    std::vector<std::tuple<int, int, cycles_t, bool>> frames;  // L, R, time, fed
    bool operator==(const sample_result_t& o) const { return times == o.times && frames == o.frames; }
};
void PrintTo(const sample_result_t& r, std::ostream* os) {
    *os << r.times.size() << " times, " << r.frames.size() << " frames";
}

void put_sample(int i) {
    while (((IISFCON >> 4) & 0xF) > 6) {
    }
    IISFIF = static_cast<uint32>(i);
    IISFIF = static_cast<uint32>(-i);
}

void start_iis() {
    IISPSR = 0x77;   // 256 fs at 31250 Hz: a frame every 2048 cycles
    IISMOD = 0x89;   // master, transmit, 16 bit
    IISFCON = 0x200; // transmit FIFO on
    IISCON = 0x3;    // prescaler, start
}

void play_samples() {
    start_iis();
    for (int i = 0; i < SAMPLES; ++i) {
        put_sample(i);
        g_times.push_back(settled_now());
    }
}

// A handler that waits for room and plays a sample itself, then reads the status once more:
// the reads it was granted stay with it.
bool g_handler_plays = false;

int sample_main(void) {
    play_samples();
    return 0;
}

struct sample_case_t {
    const char* name;
    cycles_t when;    // of the event, from the start
    bool interrupt;   // the event requests the timer 0 interrupt (handled) or only runs
    bool handler_plays = false;
};

void PrintTo(const sample_case_t& c, std::ostream* os) { *os << c.name; }

class HeldReadsInTheSampleLoop : public ::testing::TestWithParam<sample_case_t> {};

// A board with its PC build's host, the frames its speaker gets, and the test's globals set.
struct sample_rig_t {
    board_t b;
    native_host_t host{b};
    frames_seen_t out;
    explicit sample_rig_t(bool held) {
        host.set_held_reads(held);
        b.codec.speaker().connect(&out);
        g_board = &b;
        g_times.clear();
    }
    ~sample_rig_t() { g_board = nullptr; }
};

// started: run in slices of this many cycles (0: not started, a direct call); held: with the
// held reads answered in the register layer.
sample_result_t sample_run(const sample_case_t& c, cycles_t slice, bool held = true) {
    sample_rig_t rig(held);
    board_t& b = rig.b;
    native_host_t& host = rig.host;
    g_handler_plays = c.handler_plays;
    pISR_TIMER0 = [] {
        g_times.push_back(settled_now());
        if (g_handler_plays) {
            put_sample(1000);
            put_sample(1001);
            (void)static_cast<uint32>(IISFCON);
            g_times.push_back(settled_now());
        }
        I_ISPC = BIT_TIMER0;
    };
    INTCON = 0x1;  // vectored, IRQ enabled
    INTMSK = ~(BIT_GLOBAL | BIT_TIMER0);
    cpsr_write_control(0x13);  // supervisor, I and F clear
    const cycles_t start = b.clock.now();
    b.clock.at(start + c.when, PRIO_TESTBENCH, [&b, c] {
        if (c.interrupt) b.intc.request(INT_TIMER0);
        else g_times.push_back(b.clock.now());
    });
    if (slice != 0) {
        host.start(sample_main);
        const cycles_t end = start + ms_to_cycles(10);
        for (cycles_t t = start + slice; host.state() == native_host_t::RUNNING; t += slice) {
            host.run_until(std::min(t, end));
            if (t >= end) break;
        }
        EXPECT_EQ(host.state(), native_host_t::RETURNED);
    } else {
        host.set_deadline(ms_to_cycles(10));
        play_samples();
    }
    b.sync();
    sample_result_t r{g_times, {}};
    // A started run goes on to the end of its last slice, a direct one ends with the last
    // write: only the frames until then are compared.
    const cycles_t last = g_times.empty() ? 0 : *std::max_element(g_times.begin(), g_times.end());
    for (const audio_frame_t& f : rig.out.seen)
        if (f.time <= last) r.frames.emplace_back(f.l, f.r, f.time, f.fed);
    return r;
}

TEST_P(HeldReadsInTheSampleLoop, GiveTheBoardTimesOfADirectRun) {
    const sample_case_t& c = GetParam();
    const sample_result_t direct = sample_run(c, 0);
    ASSERT_EQ(direct.times.size(), SAMPLES + (c.handler_plays ? 2u : 1u)) << "every sample written and the event seen";
    // The samples leave in order, each once: a queued write that went missing or twice shows.
    int next = 0;
    for (const auto& [l, r, time, fed] : direct.frames)
        if (fed && l < 1000) {
            EXPECT_EQ(l, next) << "at " << time;
            EXPECT_EQ(r, -next) << "at " << time;
            ++next;
        }
    EXPECT_GE(next, SAMPLES - 8) << "all but what the FIFO still holds";
    EXPECT_EQ(sample_run(c, ms_to_cycles(10)), direct) << c.name;
}

// Wherever an interrupt or a stop falls in the loop (the first read of a sample among them,
// which the held reads are granted after), the times stay those of a run where every read
// reaches the host. (A stop inside a skip moves the loop's exit on either way.)
TEST(HeldReadsInTheSampleLoop, GiveTheBoardTimesOfEveryReadReachingTheHostWhereverAStopOrAnInterruptFalls) {
    for (cycles_t at = 14 * 2048 - 24; at < 14 * 2048 + 40; ++at) {
        const sample_case_t c{"interrupt", at, true};
        EXPECT_EQ(sample_run(c, ms_to_cycles(10)), sample_run(c, 0)) << "interrupt at " << at;
        const sample_case_t playing{"interrupt that plays", at, true, true};
        EXPECT_EQ(sample_run(playing, ms_to_cycles(10)), sample_run(playing, ms_to_cycles(10), false))
            << "interrupt that plays at " << at;
    }
    const sample_case_t late{"event after the samples", ms_to_cycles(5), false};
    for (cycles_t slice = 2039; slice < 2060; ++slice)
        EXPECT_EQ(sample_run(late, slice), sample_run(late, slice, false)) << "slices of " << slice << " cycles";
}

// A loop that does not do what the steps granted to it say: after each sample it reads the
// status a fixed number of times, whatever it gives, then touches another register. Board
// time and the frames must be those of a run where every access reaches the host, wherever
// in the polling it leaves (before the loop is confirmed, in the skip, past it).
unsigned g_extra_reads = 0;
int early_main(void) {
    start_iis();
    for (int i = 0; i < SAMPLES; ++i) {
        put_sample(i);
        for (unsigned k = 0; k < g_extra_reads; ++k) (void)static_cast<uint32>(IISFCON);
        (void)static_cast<uint32>(IISMOD);
        g_times.push_back(g_board->clock.now());
    }
    return 0;
}

sample_result_t early_run(unsigned extra_reads, bool held) {
    sample_rig_t rig(held);
    board_t& b = rig.b;
    native_host_t& host = rig.host;
    g_extra_reads = extra_reads;
    host.start(early_main);
    host.run_until(b.clock.now() + ms_to_cycles(10));
    EXPECT_EQ(host.state(), native_host_t::RETURNED);
    b.sync();
    sample_result_t r{g_times, {}};
    for (const audio_frame_t& f : rig.out.seen)
        if (f.fed) r.frames.emplace_back(f.l, f.r, f.time, f.fed);
    return r;
}

TEST(HeldReadsInTheSampleLoop, LeftAtAnyReadGiveTheBoardTimesOfEveryReadReachingTheHost) {
    for (unsigned extra = 0; extra <= 6; ++extra) {
        const sample_result_t every = early_run(extra, false);
        ASSERT_EQ(every.times.size(), static_cast<size_t>(SAMPLES));
        EXPECT_EQ(early_run(extra, true), every) << extra << " reads after each sample";
    }
}

// Frames fall every 2048 cycles; the FIFO fills in the first samples, then each sample waits
// for a frame: events a few cycles before, at and after one, in the polling and in the skip.
const sample_case_t SAMPLE_CASES[] = {
    {"event while the FIFO fills", 30, false},
    {"event just before a frame", 10 * 2048 - 3, false},
    {"event at a frame", 10 * 2048, false},
    {"event just after a frame", 10 * 2048 + 6, false},
    {"event while the loop polls", 10 * 2048 + 17, false},
    {"event between frames", 12 * 2048 + 1000, false},
    {"interrupt just before a frame", 14 * 2048 - 2, true},
    {"interrupt while the loop polls", 14 * 2048 + 13, true},
    {"interrupt between frames", 15 * 2048 + 700, true},
};

INSTANTIATE_TEST_SUITE_P(Events, HeldReadsInTheSampleLoop, ::testing::ValuesIn(SAMPLE_CASES),
                         [](const ::testing::TestParamInfo<sample_case_t>& i) {
                             std::string n;
                             for (const char* p = i.param.name; *p; ++p)
                                 if (std::isalnum(static_cast<unsigned char>(*p))) n += *p;
                             return n;
                         });

TEST(NativeHostStarted, IdleWithNothingToWakeItStillHandsBackControl) {
    board_t b;
    native_host_t host(b);
    host.start(sleeping_main);
    host.run_until(s_to_cycles(5));
    EXPECT_EQ(b.clock.now(), s_to_cycles(5));
    EXPECT_EQ(host.state(), native_host_t::RUNNING);
}

TEST(NativeHostStarted, HaltIsReportedAndBoardTimeGoesOn) {
    board_t b;
    native_host_t host(b);
    host.start(halting_main);
    host.run_until(ms_to_cycles(10));
    EXPECT_EQ(host.state(), native_host_t::HALTED);
    EXPECT_NE(host.halt_report().find("halted"), std::string::npos);
    host.run_until(ms_to_cycles(20));
    EXPECT_EQ(b.clock.now(), ms_to_cycles(20));
    ASSERT_FALSE(b.events.all().empty());
    EXPECT_EQ(b.events.all().back().kind, "halt");
}

TEST(NativeHostStarted, MainThatReturnsIsSeen) {
    board_t b;
    native_host_t host(b);
    host.start(returning_main);
    host.run_until(ms_to_cycles(1));
    EXPECT_EQ(host.state(), native_host_t::RETURNED);
}

TEST(NativeHostDirect, InterruptIsTakenBetweenAccessesThroughItsSlot) {
    board_t b;
    native_host_t host(b);
    static int calls;
    calls = 0;
    pISR_TIMER0 = [] {
        ++calls;
        I_ISPC = BIT_TIMER0;
    };
    INTCON = 0x1;       // vectored, IRQ enabled
    INTMSK = ~(BIT_GLOBAL | BIT_TIMER0);
    cpsr_write_control(0x13);  // supervisor, I and F clear
    b.clock.after(1000, PRIO_DEVICE, [&] { b.intc.request(INT_TIMER0); });
    host.idle_for(2000);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(b.intc.pending() & BIT_TIMER0, 0u);
    EXPECT_EQ(host.cpsr() & 0xFF, 0x13u);  // CPSR restored after the handler
}

TEST(NativeHostDirect, DeadlineEndsACallThatWouldWaitForEver) {
    board_t b;
    native_host_t host(b);
    host.set_deadline(ms_to_cycles(5));
    EXPECT_THROW(
        {
            for (;;) DELAY_PASS();
        },
        deadline_reached_t);
    EXPECT_GE(b.clock.now(), ms_to_cycles(5));
}

}  // namespace
