#pragma once
// Presses from the window reach the board here: a key or push-button stays down on the board
// while any source (mouse, keyboard) holds it, and for at least a minimum time of board time
// from the moment it went down, so a quick click is seen by the firmware as a press and not
// as a key released before its scan. Targets: 0..15 keypad keys, 16 left and 17 right button.
#include <functional>

#include "board.h"

namespace sim {

class press_hold_t {
public:
    static constexpr int TARGETS = 18;
    static constexpr int BUTTON_LEFT = 16, BUTTON_RIGHT = 17;

    press_hold_t(board::board_t& b, board::cycles_t min_hold) : board_(b), min_hold_(min_hold) {}
    ~press_hold_t();
    press_hold_t(const press_hold_t&) = delete;
    press_hold_t& operator=(const press_hold_t&) = delete;

    void down(int target);  // a source takes hold
    void up(int target);    // a source lets go
    // Down on the board (drawn pressed).
    bool held(int target) const { return valid(target) && t_[target].on_board; }
    // Told of every press and release as the board sees it, with its board time.
    using listener_t = std::function<void(int target, bool down, board::cycles_t time)>;
    void on_change(listener_t fn) { listener_ = std::move(fn); }

private:
    struct target_t {
        int sources = 0;
        bool on_board = false;
        board::cycles_t since = 0;
        board::event_id_t release_event = 0;
    };
    static bool valid(int target) { return target >= 0 && target < TARGETS; }
    void set_board(int target, bool down);

    board::board_t& board_;
    board::cycles_t min_hold_;
    target_t t_[TARGETS];
    listener_t listener_;
};

}  // namespace sim
