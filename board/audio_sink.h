#pragma once
// Every frame that leaves the IIS FIFO, at its board time, after the codec's volume,
// mute and power. (Placeholder until the model is written.)
namespace board {
class board_t;
class audio_sink_t {
public:
    explicit audio_sink_t(board_t& b) : board_(b) {}
    void reset() {}
private:
    board_t& board_;
};
}  // namespace board
