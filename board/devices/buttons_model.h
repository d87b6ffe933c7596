#pragma once
// The two push-buttons on PG6 (left, EINT6) and PG7 (right, EINT7), reading 0 while
// pressed. They do not bounce.
// Not modelled: bouncing; they have no registers of their own.
namespace board {

class board_t;

class buttons_model_t {
public:
    enum { LEFT = 0, RIGHT = 1 };

    explicit buttons_model_t(board_t& b) : board_(b) {}
    void reset();

    // Test-bench face: LEFT or RIGHT (other values are ignored).
    void press(int which) { set(which, true); }
    void release(int which) { set(which, false); }
    bool pressed(int which) const;

private:
    void set(int which, bool pressed);

    board_t& board_;
    bool pressed_[2] = {false, false};
};

}  // namespace board
