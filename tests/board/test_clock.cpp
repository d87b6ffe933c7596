// The board clock's event queue: order by (time, priority, insertion), cancelling (ran,
// cancelled, stale and 0 ids), events scheduled from events, time never going backwards,
// reset; checked case by case and against a plain list over long random runs with
// cancellations and re-entry. Also that it allocates nothing in steady state.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <tuple>
#include <string>
#include <vector>

#include "../support/alloc_count.h"
#include "core/clock.h"

namespace {

using namespace board;

// A clock and a log of what ran: "name@time".
struct Clock : ::testing::Test {
    board_clock_t clock;
    std::vector<std::string> log;
    event_id_t ev(cycles_t t, int prio, const std::string& name) {
        return clock.at(t, prio, [this, name] { log.push_back(name + "@" + std::to_string(clock.now())); });
    }
    std::string ran() {
        std::string s;
        for (const std::string& e : log) s += (s.empty() ? "" : " ") + e;
        log.clear();
        return s;
    }
};

TEST_F(Clock, EventsRunByTimeThenPriorityThenInsertion) {
    struct event_t { cycles_t t; int prio; const char* name; };
    struct case_t { std::vector<event_t> events; std::string expect; };
    const case_t cases[] = {
        {{{30, 0, "c"}, {10, 0, "a"}, {20, 0, "b"}}, "a@10 b@20 c@30"},
        {{{10, PRIO_TESTBENCH, "bench"}, {10, PRIO_DEVICE, "dev"}}, "dev@10 bench@10"},
        {{{10, 0, "x"}, {10, 0, "y"}, {10, 0, "z"}}, "x@10 y@10 z@10"},
        {{{10, 5, "p5"}, {10, -3, "m3"}, {10, 5, "p5b"}, {9, 99, "early"}}, "early@9 m3@10 p5@10 p5b@10"},
        {{{0, 0, "zero"}, {NEVER - 1, 0, "last"}}, "zero@0 last@" + std::to_string(NEVER - 1)},
    };
    for (const case_t& c : cases) {
        clock.reset();
        for (const event_t& e : c.events) ev(e.t, e.prio, e.name);
        clock.advance_to(NEVER - 1);
        EXPECT_EQ(ran(), c.expect);
        EXPECT_EQ(clock.pending(), 0u);
    }
}

TEST_F(Clock, AdvanceRunsWhatIsDueUpToAndAtTheTargetAndNeverGoesBack) {
    ev(100, 0, "a");
    ev(101, 0, "b");
    clock.advance_to(99);
    EXPECT_EQ(ran(), "");
    EXPECT_EQ(clock.now(), 99u);
    clock.advance_to(100);
    EXPECT_EQ(ran(), "a@100");
    EXPECT_EQ(clock.next_event_time(), 101u);
    clock.advance_to(50);  // backwards: nothing moves, nothing runs
    EXPECT_EQ(clock.now(), 100u);
    EXPECT_EQ(ran(), "");
    clock.advance_to(500);
    EXPECT_EQ(ran(), "b@101");
    EXPECT_EQ(clock.now(), 500u);
    EXPECT_EQ(clock.next_event_time(), NEVER);
}

TEST_F(Clock, AnEventInThePastRunsAtNowAfterWhatIsDueThere) {
    clock.advance_to(1000);
    ev(1000, 0, "due");
    ev(5, 0, "past");
    clock.after(0, 0, [this] { log.push_back("after0@" + std::to_string(clock.now())); });
    EXPECT_EQ(clock.next_event_time(), 1000u);
    clock.run_due();
    EXPECT_EQ(ran(), "due@1000 past@1000 after0@1000");
    clock.after(24, 0, [this] { log.push_back("after24@" + std::to_string(clock.now())); });
    EXPECT_EQ(clock.next_event_time(), 1024u);
}

TEST_F(Clock, CancelStopsOnlyThePendingEventItNames) {
    // Every case schedules a at 10, b at 20, c at 30, acts, then runs to 100.
    struct case_t {
        const char* what;
        std::function<void(board_clock_t&, event_id_t a, event_id_t b, event_id_t c)> act;
        const char* expect;
    };
    const case_t cases[] = {
        {"b", [](board_clock_t& k, event_id_t, event_id_t b, event_id_t) { k.cancel(b); }, "a@10 c@30"},
        {"id 0", [](board_clock_t& k, event_id_t, event_id_t, event_id_t) { k.cancel(0); }, "a@10 b@20 c@30"},
        {"b twice", [](board_clock_t& k, event_id_t, event_id_t b, event_id_t) { k.cancel(b); k.cancel(b); },
         "a@10 c@30"},
        {"the earliest", [](board_clock_t& k, event_id_t a, event_id_t, event_id_t) {
             k.cancel(a);
             EXPECT_EQ(k.next_event_time(), 20u);
         }, "b@20 c@30"},
        {"all, last first", [](board_clock_t& k, event_id_t a, event_id_t b, event_id_t c) {
             k.cancel(c); k.cancel(a); k.cancel(b);
             EXPECT_EQ(k.next_event_time(), NEVER);
         }, ""},
        {"a after it ran", [](board_clock_t& k, event_id_t a, event_id_t, event_id_t) {
             k.advance_to(15); k.cancel(a);
         }, "a@10 b@20 c@30"},
    };
    for (const case_t& c : cases) {
        clock.reset();
        const event_id_t a = ev(10, 0, "a"), b = ev(20, 0, "b"), cc = ev(30, 0, "c");
        EXPECT_NE(a, 0u);
        c.act(clock, a, b, cc);
        clock.advance_to(100);
        EXPECT_EQ(ran(), c.expect) << "cancel " << c.what;
        EXPECT_EQ(clock.pending(), 0u) << "cancel " << c.what;
    }
}

TEST_F(Clock, AnIdKeptAfterItsEventRanOrWasCancelledNeverReachesALaterEvent) {
    // The later events take the freed slots: the old ids must not name them.
    const event_id_t ran_id = ev(10, 0, "first");
    clock.advance_to(10);
    const event_id_t cancelled_id = ev(20, 0, "cancelled");
    clock.cancel(cancelled_id);
    const event_id_t x = ev(30, 0, "x"), y = ev(30, 0, "y");
    EXPECT_NE(x, ran_id);
    EXPECT_NE(y, ran_id);
    EXPECT_NE(x, cancelled_id);
    EXPECT_NE(y, cancelled_id);
    clock.cancel(ran_id);
    clock.cancel(cancelled_id);
    clock.cancel(~event_id_t{0});  // an id never given out
    clock.advance_to(100);
    EXPECT_EQ(ran(), "first@10 x@30 y@30");
}

TEST_F(Clock, ResetDropsPendingEventsAndOldIdsStayHarmless) {
    const event_id_t old = ev(50, 0, "old");
    clock.advance_to(20);
    clock.hint_skip_to(40);
    clock.reset();
    EXPECT_EQ(clock.now(), 0u);
    EXPECT_EQ(clock.next_event_time(), NEVER);
    EXPECT_EQ(clock.take_hint(), NEVER);
    ev(50, 0, "new");
    clock.cancel(old);
    clock.advance_to(100);
    EXPECT_EQ(ran(), "new@50");
}

TEST_F(Clock, WhatACallbackHoldsIsReleasedWhenItRunsOrIsCancelledOrOnReset) {
    auto held = std::make_shared<int>(0);
    const event_id_t cancelled = clock.at(10, 0, [held] {});
    clock.at(20, 0, [held] {});
    clock.at(30, 0, [held] {});
    EXPECT_EQ(held.use_count(), 4);
    clock.cancel(cancelled);
    EXPECT_EQ(held.use_count(), 3);
    clock.advance_to(20);
    EXPECT_EQ(held.use_count(), 2);
    clock.reset();
    EXPECT_EQ(held.use_count(), 1);
}

TEST_F(Clock, EventsScheduledOrCancelledByAnEventKeepTheOrder) {
    // At 10: "a" schedules a same-time event of its own priority (after those queued),
    // one of a lower priority number (before "b", of priority 0), one in the past (at now),
    // cancels "c" and cancels itself (which ran already: nothing).
    event_id_t a = 0, c = 0;
    a = clock.at(10, 0, [&] {
        log.push_back("a@" + std::to_string(clock.now()));
        ev(10, 0, "same");
        ev(10, -1, "urgent");
        ev(3, 0, "past");
        clock.cancel(c);
        clock.cancel(a);
    });
    ev(10, 0, "b");
    c = ev(10, 0, "c");
    ev(11, 0, "later");
    clock.advance_to(10);
    EXPECT_EQ(ran(), "a@10 urgent@10 b@10 same@10 past@10");
    EXPECT_EQ(clock.next_event_time(), 11u);
    clock.advance_to(11);
    EXPECT_EQ(ran(), "later@11");
}

TEST_F(Clock, AnEventCanRescheduleItselfForEverWithoutGrowingTheQueue) {
    // As a device's periodic event does (a FIFO frame, a timer reload); 10 000 runs.
    int runs = 0;
    std::function<void()> tick = [&] {
        if (++runs < 10000) clock.after(7, 0, tick);
    };
    clock.at(0, 0, tick);
    clock.advance_to(s_to_cycles(1));
    EXPECT_EQ(runs, 10000);
    EXPECT_EQ(clock.pending(), 0u);
}

// The debugger's list of what comes next: pending events only, in the order they will run,
// with their names; nothing runs or changes by asking.
TEST_F(Clock, UpcomingListsPendingEventsInTheOrderTheyRun) {
    clock.at(300, 0, [] {}, "late");
    const event_id_t gone = clock.at(100, 0, [] {}, "cancelled");
    clock.at(200, PRIO_TESTBENCH, [] {}, "bench");
    clock.at(200, PRIO_DEVICE, [] {}, "device");
    clock.at(50, 0, [] {});
    clock.at(20, 0, [] {}, "ran");
    clock.cancel(gone);
    clock.advance_to(30);
    auto names = [](const std::vector<board_clock_t::upcoming_t>& list) {
        std::string s;
        for (const auto& e : list) s += (s.empty() ? "" : " ") + std::string(e.what) + "@" + std::to_string(e.time);
        return s;
    };
    EXPECT_EQ(names(clock.upcoming(10)), "event@50 device@200 bench@200 late@300");
    EXPECT_EQ(names(clock.upcoming(2)), "event@50 device@200");
    EXPECT_EQ(clock.now(), 30u);
    EXPECT_EQ(clock.pending(), 4u);
    clock.reset();
    EXPECT_TRUE(clock.upcoming(10).empty());
}

TEST_F(Clock, HintKeepsTheEarliestUntilTaken) {
    EXPECT_EQ(clock.take_hint(), NEVER);
    clock.hint_skip_to(300);
    clock.hint_skip_to(200);
    clock.hint_skip_to(400);
    EXPECT_EQ(clock.take_hint(), 200u);
    EXPECT_EQ(clock.take_hint(), NEVER);
}

// Long random runs against a plain list: events at random times and priorities (some in the
// past), cancelled at random (pending, ran, cancelled or never given), and events that
// schedule and cancel others when they run. Each event checks, as it runs, that it is the
// earliest pending one by (time, priority, insertion); each step checks what is left.
struct Reference {
    using key_t = std::tuple<cycles_t, int, uint64_t>;  // time, priority, insertion
    board_clock_t& clock;
    uint64_t rng;
    std::set<key_t> pending;
    std::map<event_id_t, key_t> key_of;  // every id given out
    std::vector<event_id_t> ids;
    uint64_t seq = 0, ran = 0, failures = 0;

    Reference(board_clock_t& c, uint64_t seed) : clock(c), rng(seed) {}
    uint64_t next() {
        rng = rng * 6364136223846793005ull + 1442695040888963407ull;
        return rng >> 33;
    }
    void schedule() {
        const cycles_t now = clock.now();
        const uint64_t r = next();
        cycles_t t = now + r % 64;
        if (r % 7 == 0) t = now > 5 ? now - 5 : 0;  // in the past: runs at now
        const int prio = static_cast<int>(next() % 3) * 5 - 5;
        const bool nested = next() % 4 == 0;
        const key_t key{std::max(t, now), prio, ++seq};
        const event_id_t id = clock.at(t, prio, [this, key, nested] { run(key, nested); });
        if (id == 0 || !key_of.emplace(id, key).second) ++failures;  // ids are never 0 nor given twice
        pending.insert(key);
        ids.push_back(id);
    }
    void cancel_one() {
        const uint64_t r = next();
        const event_id_t id = r % 10 == 0 || ids.empty() ? 0 : ids[r % ids.size()];
        clock.cancel(id);
        auto it = key_of.find(id);
        if (it != key_of.end()) pending.erase(it->second);
    }
    cycles_t earliest() const { return pending.empty() ? NEVER : std::get<0>(*pending.begin()); }
    void run(const key_t& key, bool nested) {
        ++ran;
        if (pending.empty() || *pending.begin() != key || std::get<0>(key) != clock.now()) ++failures;
        pending.erase(key);
        if (nested) {
            schedule();
            cancel_one();
            schedule();
        }
    }
};

TEST(ClockAgainstAList, RandomRunsWithCancelsAndReentry) {
    for (uint64_t seed : {1ull, 2ull, 77ull, 4096ull}) {
        board_clock_t clock;
        Reference ref(clock, seed);
        for (int step = 0; step < 3000; ++step) {
            const uint64_t r = ref.next() % 10;
            if (r < 5) ref.schedule();
            else if (r < 7) ref.cancel_one();
            else {
                const cycles_t t = clock.now() + ref.next() % 40;
                clock.advance_to(t);
                ASSERT_GT(ref.earliest(), t) << "seed " << seed << " step " << step;
                ASSERT_EQ(clock.next_event_time(), ref.earliest()) << "seed " << seed << " step " << step;
            }
            ASSERT_EQ(clock.pending(), ref.pending.size()) << "seed " << seed << " step " << step;
        }
        clock.advance_to(NEVER - 1);
        EXPECT_EQ(ref.failures, 0u) << "seed " << seed;
        EXPECT_TRUE(ref.pending.empty()) << "seed " << seed;
        EXPECT_GT(ref.ran, 1000u) << "seed " << seed;
    }
}

TEST(ClockAgainstAList, EventsCancelledFarAheadDoNotPileUp) {
    // A model that keeps moving a far deadline (cancel, schedule again) while near events
    // run: what is pending stays what the models hold, and order holds throughout.
    board_clock_t clock;
    std::vector<cycles_t> times;
    times.reserve(20002);
    // Due before every cancelled one, so they never reach the top and leave on their own.
    clock.at(s_to_cycles(1800), 0, [&] { times.push_back(clock.now()); });
    event_id_t far = 0;
    unsigned long warm = 0;
    for (int i = 0; i < 20000; ++i) {
        if (i == 1000) warm = alloccount::allocations();
        clock.cancel(far);
        far = clock.at(s_to_cycles(3600) - static_cast<cycles_t>(i), 0, [&] { times.push_back(clock.now()); });
        clock.after(1, 0, [&] { times.push_back(clock.now()); });
        clock.advance_to(clock.now() + 1);
        ASSERT_EQ(clock.pending(), 2u);
    }
    EXPECT_EQ(alloccount::allocations(), warm);  // the queue did not grow
    clock.advance_to(NEVER - 1);
    EXPECT_EQ(times.size(), 20002u);
    EXPECT_TRUE(std::is_sorted(times.begin(), times.end()));
}

TEST(ClockAllocations, SchedulingCancellingAndRunningAllocateNothingOnceWarm) {
    // Callbacks as the models write them: `this` and an int captured.
    struct model_t {
        board_clock_t& clock;
        uint64_t sum = 0;
        event_id_t pending[4] = {};
        void fire(int n) {
            sum += static_cast<uint64_t>(n);
            if (n % 3 == 0) clock.after(static_cast<cycles_t>(n % 11), PRIO_DEVICE, [this, n] { fire(n + 1); });
        }
        void round(int i) {
            for (int k = 0; k < 4; ++k) {
                clock.cancel(pending[k]);
                const int n = i * 4 + k;
                pending[k] = clock.after(static_cast<cycles_t>(1 + (n * 37) % 50), k % 2 ? PRIO_TESTBENCH : PRIO_DEVICE,
                                         [this, n] { fire(n); });
            }
            clock.advance_to(clock.now() + 13);
        }
    };
    board_clock_t clock;
    model_t m{clock};
    for (int i = 0; i < 2000; ++i) m.round(i);  // warm-up: the queue reaches its size
    const unsigned long before = alloccount::allocations();
    for (int i = 2000; i < 27000; ++i) m.round(i);  // 100 000 events scheduled
    const unsigned long during = alloccount::allocations() - before;
    EXPECT_EQ(during, 0u);
    EXPECT_GT(m.sum, 0u);
}

}  // namespace
