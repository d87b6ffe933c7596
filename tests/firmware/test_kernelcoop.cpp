// The cooperative kernel on the native host: the tick handler runs from timer 0's vector
// slot, entered between bus accesses like on the board, and a small main loop (idle until
// the next tick, then one dispatcher pass) drives the table.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "hosts/native/native_host.h"
#include "kernelcoop.h"
#include "s3c44b0x.h"

namespace {

using namespace board;

constexpr cycles_t TICK = MCLK_HZ / TICKS_PER_SEC;

// One run of a task: which slot's function ran, and after how many ticks.
struct run_t {
    int task;
    uint32_t tick;
    bool operator==(const run_t& o) const { return task == o.task && tick == o.tick; }
};
std::ostream& operator<<(std::ostream& os, const run_t& r) { return os << "{task " << r.task << " @" << r.tick << "}"; }

// Shared with the task functions (plain functions, as the kernel wants).
uint32_t g_ticks;
std::vector<run_t> g_runs;
int g_init_calls[MAX_TASKS + 1];
uint32_t g_seen_state[MAX_TASKS + 1];
uint32_t g_value;  // a value a lower slot writes and a higher slot reads

class Kernel : public ::testing::Test {
protected:
    board_t b;
    native_host_t host{b};

    void SetUp() override {
        g_ticks = 0;
        g_runs.clear();
        for (int& c : g_init_calls) c = 0;
        for (uint32_t& s : g_seen_state) s = 0;
        g_value = 0;
        // The tick as timer 0 raises it: every 10 ms, into the interrupt controller.
        INTCON = 0x1;  // vectored IRQ
        INTMSK = ~(BIT_GLOBAL | BIT_TIMER0);
        pISR_TIMER0 = scheduler;
        cpsr_write_control(0x13);  // supervisor, IRQ enabled at the core
        scheduler_init();
    }

    // Ticks fall on the multiples of TICK, the first one after now.
    void start_tick() { schedule_tick((b.clock.now() / TICK + 1) * TICK); }
    void schedule_tick(cycles_t at) {
        b.clock.at(at, PRIO_DEVICE, [this, at] {
            ++g_ticks;
            b.intc.request(INT_TIMER0);
            schedule_tick(at + TICK);
        });
    }

    // The main loop: idle until an interrupt has been served (the next tick), then one pass.
    void main_pass() {
        const cycles_t next = (b.clock.now() / TICK + 1) * TICK;
        host.idle_until(next);
        dispacher();
    }
    void run_until_tick(uint32_t n) {
        while (g_ticks < n) main_pass();
    }

    std::vector<uint32_t> runs_of(int task) const {
        std::vector<uint32_t> v;
        for (const run_t& r : g_runs)
            if (r.task == task) v.push_back(r.tick);
        return v;
    }
};

// Task N records its runs; state 0 is its initialisation, as the clock's tasks do it.
template <int N>
void recorder(uint32* state, uint32* period) {
    (void)period;
    if (*state == 0) {
        ++g_init_calls[N];
        *state = 1;
        return;
    }
    g_seen_state[N] = *state;
    g_runs.push_back({N, g_ticks});
}

// Runs for 300 ticks on its first activation, then briefly.
void long_first_run(uint32* state, uint32*) {
    if (*state == 0) { *state = 1; return; }
    g_runs.push_back({0, g_ticks});
    if (*state == 1) {
        *state = 2;
        native_host_t::current()->idle_for(300 * TICK);
    }
}

void writes_period_back(uint32* state, uint32* period) {
    if (*state == 0) { *state = 1; return; }
    g_runs.push_back({0, g_ticks});
    *period = 10;
}

// Lengthens its period to 25 on its first run, right at a boundary (no ticks counted).
void lengthens_period(uint32* state, uint32* period) {
    if (*state == 0) { *state = 1; return; }
    g_runs.push_back({0, g_ticks});
    *period = 25;
}

// On its first run, lets 5 ticks pass, then shortens its period below that count.
void shortens_period_late(uint32* state, uint32* period) {
    if (*state == 0) { *state = 1; return; }
    g_runs.push_back({0, g_ticks});
    if (*state == 1) {
        *state = 2;
        native_host_t::current()->idle_for(5 * TICK);
        *period = 3;
    }
}

void writer(uint32* state, uint32*) {
    if (*state == 0) { *state = 1; return; }
    g_runs.push_back({1, g_ticks});
    g_value = g_ticks;
}
// Slot 4: sees in the same pass what slot 1 wrote.
void reader(uint32* state, uint32*) {
    if (*state == 0) { *state = 1; return; }
    g_runs.push_back({4, g_ticks});
    g_seen_state[4] = g_value;
}

TEST_F(Kernel, SlotsAreHandedOutInOrderAndEachTaskInitialisesInsideCreate) {
    const pfunction_t fns[] = {recorder<0>, recorder<1>, recorder<2>, recorder<3>};
    for (uint32 i = 0; i < 4; ++i) {
        EXPECT_EQ(create_task(fns[i], 0, 10), i);
        // Its state-0 branch has run exactly once, before create_task returned.
        EXPECT_EQ(g_init_calls[i], 1);
    }
    // The initial state handed to create_task is what the task sees on that first call.
    EXPECT_EQ(create_task(recorder<4>, 7, 10), 4u);
    EXPECT_EQ(g_init_calls[4], 0);
    EXPECT_EQ(g_seen_state[4], 7u);
    EXPECT_EQ(g_runs, (std::vector<run_t>{{4, 0}}));
}

TEST_F(Kernel, FirstRunFollowsTheTenthTickThenEveryTen) {
    create_task(recorder<0>, 0, 10);
    start_tick();
    run_until_tick(9);
    EXPECT_TRUE(g_runs.empty()) << "ran before its period had elapsed";
    run_until_tick(35);
    EXPECT_EQ(runs_of(0), (std::vector<uint32_t>{10, 20, 30}));
}

TEST_F(Kernel, TasksDueOnTheSameTickRunInSlotOrderWithinOnePass) {
    create_task(recorder<0>, 0, 1000);  // slot 0, not due in this test
    create_task(writer, 0, 10);         // slot 1
    create_task(recorder<2>, 0, 1000);
    create_task(recorder<3>, 0, 1000);
    create_task(reader, 0, 10);         // slot 4
    start_tick();
    run_until_tick(20);
    EXPECT_EQ(g_runs, (std::vector<run_t>{{1, 10}, {4, 10}, {1, 20}, {4, 20}}));
    // Slot 4 read, in the pass of tick 20, the value slot 1 wrote in that same pass.
    EXPECT_EQ(g_seen_state[4], 20u);
}

TEST_F(Kernel, MarksSetDuringALongRunAreLostForThatTaskOnlyAndTheGridHolds) {
    create_task(long_first_run, 0, 10);  // slot 0
    create_task(recorder<1>, 0, 10);     // slot 1
    start_tick();
    run_until_tick(335);
    // Slot 0 ran once for 300 ticks (10 to 310); the marks of ticks 20..310 are gone and it
    // next runs at the first boundary after it returned, still a multiple of 10.
    EXPECT_EQ(runs_of(0), (std::vector<uint32_t>{10, 320, 330}));
    // Slot 1's mark survived the long run: it ran in the same pass, after slot 0 returned.
    EXPECT_EQ(runs_of(1), (std::vector<uint32_t>{310, 320, 330}));
}

struct period_case_t {
    const char* name;
    pfunction_t task;
    uint32 period;
    uint32_t until;
    std::vector<uint32_t> runs;
};
void PrintTo(const period_case_t& c, std::ostream* os) { *os << c.name; }


class KernelPeriod : public Kernel, public ::testing::WithParamInterface<period_case_t> {};

TEST_P(KernelPeriod, RunsOnTheExpectedTicks) {
    const period_case_t& c = GetParam();
    create_task(c.task, 0, c.period);
    start_tick();
    run_until_tick(c.until);
    EXPECT_EQ(runs_of(0), c.runs);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KernelPeriod,
    ::testing::Values(
        // The only task of the clock that writes its period writes the value it has.
        period_case_t{"PeriodWrittenBackUnchanged", writes_period_back, 10, 45, {10, 20, 30, 40}},
        // The count is tested after the increment: period 0 matches only when the 32-bit
        // count wraps, after about 497 days; nothing in ten seconds.
        period_case_t{"PeriodZeroIsNeverMarked", recorder<0>, 0, 1000, {}},
        // A longer period is used from the next tick on, the count carries on.
        period_case_t{"LongerPeriodTakesEffectAtOnce", lengthens_period, 10, 70, {10, 35, 60}},
        // A period below the ticks already counted is passed by: no run until the wrap.
        period_case_t{"PeriodBelowTheCountIsPassedBy", shortens_period_late, 10, 200, {10}}),
    [](const ::testing::TestParamInfo<period_case_t>& i) { return std::string(i.param.name); });

TEST_F(Kernel, FullTableRefusesTheEleventhTaskAndKeepsTheTen) {
    const pfunction_t fns[] = {recorder<0>, recorder<1>, recorder<2>, recorder<3>, recorder<4>,
                               recorder<5>, recorder<6>, recorder<7>, recorder<8>, recorder<9>};
    for (uint32 i = 0; i < MAX_TASKS; ++i) ASSERT_EQ(create_task(fns[i], 0, 10), i);
    // No slot: the index past the table comes back, the task is not called.
    EXPECT_EQ(create_task(recorder<10>, 0, 10), (uint32)MAX_TASKS);
    EXPECT_EQ(g_init_calls[10], 0);
    start_tick();
    run_until_tick(10);
    std::vector<run_t> expected;
    for (int i = 0; i < MAX_TASKS; ++i) expected.push_back({i, 10});
    EXPECT_EQ(g_runs, expected);
}

TEST_F(Kernel, SchedulerInitFreesEverySlotAndClearsCountsAndMarks) {
    create_task(recorder<0>, 0, 10);
    create_task(recorder<1>, 0, 10);
    start_tick();
    // Let tick 10 mark both, tick 15 leave counts, without a dispatcher pass.
    host.idle_until(15 * TICK);
    scheduler_init();
    dispacher();
    EXPECT_TRUE(g_runs.empty()) << "a mark survived scheduler_init";
    // The table is empty again: slot 0 is handed out, and its count starts from zero.
    EXPECT_EQ(create_task(recorder<2>, 0, 10), 0u);
    run_until_tick(30);
    EXPECT_EQ(runs_of(2), (std::vector<uint32_t>{25}));
    EXPECT_TRUE(runs_of(0).empty());
    EXPECT_TRUE(runs_of(1).empty());
}

}  // namespace
