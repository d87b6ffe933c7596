#pragma once
// The two push-buttons on PG6 (left) and PG7 (right), reading 0 while pressed.
// (Placeholder until the model is written.)
namespace board {
class board_t;
class buttons_model_t {
public:
    explicit buttons_model_t(board_t& b) : board_(b) {}
    void reset() {}
private:
    board_t& board_;
};
}  // namespace board
