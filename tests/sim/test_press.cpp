// Presses reach the board through the session, for the scenario steps and the window alike:
// a target is down while any source holds it, for a minimum hold at least, and every change
// the board sees is told once, with its board time.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <tuple>
#include <vector>

#include "run/press.h"
#include "run/session.h"

namespace {

using namespace sim;
using board::ms_to_cycles;
using board::s_to_cycles;

session_options_t without_clips() {
    session_options_t o;
    o.load_clips = false;
    return o;
}

// A session on a board without clips and no firmware running: board time only moves when
// told, and nothing but the presses touches the keypad and the buttons.
class SimPress : public ::testing::Test {
protected:
    bool board_down(int target) {
        return target < PRESS_KEYS ? s.board().keypad.down(target) : s.board().buttons.pressed(target - PRESS_BUTTON_LEFT);
    }
    session_t s{without_clips()};
};

// However short the click, the board sees a window's press for the minimum hold, counted in
// board time from when it went down; longer presses end when let go.
TEST_F(SimPress, EveryPressLastsAtLeastTheMinimumHold) {
    struct case_t {
        const char* what;
        int target;
        board::cycles_t held;   // board time between the source's down and up
        board::cycles_t up_at;  // when the board sees it go up, from the down
    } cases[] = {
        {"a click in no board time at all", 3, 0, PRESS_HOLD},
        {"a 50 ms click", 3, ms_to_cycles(50), PRESS_HOLD},
        {"a click one cycle short of the minimum", 3, PRESS_HOLD - 1, PRESS_HOLD},
        {"a press as long as the minimum", 3, PRESS_HOLD, PRESS_HOLD},
        {"a one-second press", 3, s_to_cycles(1), s_to_cycles(1)},
        {"a quick click on the left button", PRESS_BUTTON_LEFT, ms_to_cycles(20), PRESS_HOLD},
        {"a long press of the right button", PRESS_BUTTON_RIGHT, s_to_cycles(2), s_to_cycles(2)},
    };
    s.run_until(s_to_cycles(5));
    for (const case_t& c : cases) {
        const board::cycles_t t0 = s.now();
        s.press_down(c.target);
        EXPECT_TRUE(board_down(c.target)) << c.what;
        s.run_until(t0 + c.held);
        s.press_up(c.target, PRESS_HOLD);
        if (c.up_at > c.held) {
            s.run_until(t0 + c.up_at - 1);
            EXPECT_TRUE(board_down(c.target)) << c.what << ": up one cycle too soon";
            EXPECT_TRUE(s.pressed(c.target)) << c.what;
        }
        s.run_until(t0 + c.up_at);
        EXPECT_FALSE(board_down(c.target)) << c.what << ": still down when it should be up";
        EXPECT_FALSE(s.pressed(c.target)) << c.what;
        s.run_for(s_to_cycles(1));
    }
}

TEST_F(SimPress, APressAgainWithinTheMinimumMakesOneLongerPress) {
    board::board_t& b = s.board();
    s.press_down(5);
    s.press_up(5, PRESS_HOLD);  // a click: up is due at PRESS_HOLD
    s.run_until(ms_to_cycles(100));
    s.press_down(5);
    s.run_until(s_to_cycles(1));
    EXPECT_TRUE(b.keypad.down(5)) << "still held by the second press";
    s.press_up(5, PRESS_HOLD);
    EXPECT_FALSE(b.keypad.down(5)) << "past the minimum: up when let go";
    s.press_up(5);  // a stray up does nothing
    for (int bad : {-1, PRESS_TARGETS, 99}) {
        s.press_down(bad);
        s.press(bad);
        s.press_up(bad);
        EXPECT_FALSE(s.pressed(bad));
    }
    EXPECT_FALSE(b.keypad.any_down());
    EXPECT_FALSE(b.buttons.pressed(0) || b.buttons.pressed(1));
}

// A step's timed press and the window's hold of the same target are one press on the board:
// it goes up when the last of them is over, never while one still holds it.
TEST_F(SimPress, ATimedPressAndAHeldOneAreOnePress) {
    struct case_t {
        const char* what;
        board::cycles_t timed_at, hold;  // the step: press(target, hold) at timed_at
        board::cycles_t down_at, up_at;  // the window: press_down at down_at, press_up at up_at
        board::cycles_t board_up;        // when the board sees it go up
    } cases[] = {
        {"a 1 s step over a click", 0, s_to_cycles(1), 0, ms_to_cycles(100), s_to_cycles(1)},
        {"a click within a 1 s step", 0, s_to_cycles(1), ms_to_cycles(200), ms_to_cycles(250), s_to_cycles(1)},
        {"a long hold over a step", ms_to_cycles(100), PRESS_HOLD, 0, s_to_cycles(2), s_to_cycles(2)},
        {"a step over the end of a hold", ms_to_cycles(900), PRESS_HOLD, 0, s_to_cycles(1),
         ms_to_cycles(900) + PRESS_HOLD},
    };
    for (const case_t& c : cases) {
        const board::cycles_t t0 = s.now();
        std::vector<std::tuple<int, bool, board::cycles_t>> seen;
        s.on_press([&](int target, bool down, board::cycles_t t) { seen.emplace_back(target, down, t - t0); });
        // Both sources act in board-time order.
        struct act_t {
            board::cycles_t at;
            int what;  // 0 the step, 1 the window's down, 2 its up
        } acts[] = {{c.timed_at, 0}, {c.down_at, 1}, {c.up_at, 2}};
        std::stable_sort(std::begin(acts), std::end(acts), [](const act_t& a, const act_t& b) { return a.at < b.at; });
        for (const act_t& a : acts) {
            s.run_until(t0 + a.at);
            if (a.what == 0) s.press(7, c.hold);
            else if (a.what == 1) s.press_down(7);
            else s.press_up(7, PRESS_HOLD);
        }
        s.run_until(t0 + s_to_cycles(3));
        const board::cycles_t first = std::min(c.timed_at, c.down_at);
        const std::vector<std::tuple<int, bool, board::cycles_t>> expected = {{7, true, first}, {7, false, c.board_up}};
        EXPECT_EQ(seen, expected) << c.what << ": one press, down and up once";
        EXPECT_FALSE(s.pressed(7)) << c.what;
    }
    s.on_press(nullptr);
}

}  // namespace
