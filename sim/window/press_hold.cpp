/*
 * Turns holds and releases by several sources into single board presses. The first down() on a
 * target presses it, and the last up() releases it, at once or through a clock event when the
 * minimum hold is not over. While that event is pending the target has no source but is still down
 * on the board.
 */
#include "window/press_hold.h"

namespace sim {

press_hold_t::~press_hold_t() {
    // The events capture this, so none may fire after the object is gone.
    for (target_t& t : t_) board_.clock.cancel(t.release_event);
}

void press_hold_t::set_board(int target, bool down) {
    target_t& t = t_[target];
    t.on_board = down;
    if (target < 16) {
        down ? board_.keypad.press(target) : board_.keypad.release(target);
    } else {
        down ? board_.buttons.press(target - 16) : board_.buttons.release(target - 16);
    }
    if (listener_) listener_(target, down, board_.clock.now());
}

void press_hold_t::down(int target) {
    if (!valid(target)) return;
    target_t& t = t_[target];
    ++t.sources;
    if (t.release_event) {  // pressed again before the minimum was over: one longer press
        board_.clock.cancel(t.release_event);
        t.release_event = 0;
    }
    if (!t.on_board) {
        t.since = board_.clock.now();
        set_board(target, true);
    }
}

void press_hold_t::up(int target) {
    if (!valid(target) || t_[target].sources == 0) return;
    target_t& t = t_[target];
    if (--t.sources > 0 || !t.on_board) return;
    // Down at 1000 with a minimum of 500: an up at 1200 releases at 1500.
    const board::cycles_t until = t.since + min_hold_;
    if (board_.clock.now() >= until) {
        set_board(target, false);
        return;
    }
    t.release_event = board_.clock.at(until, board::PRIO_TESTBENCH, [this, target] {
        t_[target].release_event = 0;
        set_board(target, false);
    });
}

}  // namespace sim
