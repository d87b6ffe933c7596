#pragma once
// The two LEDs on PB9 (left) and PB10 (right), lit while the pin is driven low.
// (Placeholder until the model is written.)
namespace board {
class board_t;
class leds_model_t {
public:
    explicit leds_model_t(board_t& b) : board_(b) {}
    void reset() {}
private:
    board_t& board_;
};
}  // namespace board
