#pragma once
// The UDA1341TS codec, listening to the L3 lines at pin level (PA9 mode, PB4 clock, PB5 data).
// (Placeholder until the model is written.)
namespace board {
class board_t;
class uda1341_model_t {
public:
    explicit uda1341_model_t(board_t& b) : board_(b) {}
    void reset() {}
private:
    board_t& board_;
};
}  // namespace board
