#pragma once
// Writing what a run shows: console and events as they happen, screenshots at their board
// time, WAV and transcript at the end. "-" is standard output; other paths are used as given.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "session.h"

namespace sim {

// Creates (empties) the file so that a run never ends up unable to write it. "" and "-" pass.
bool output_creatable(const std::string& path, std::string& error);
// The folder the file would go in exists and can be written to.
bool output_folder_ok(const std::string& path, std::string& error);

// A RIFF WAVE file counts its bytes in 32 bits: 16-bit stereo at 31250 frames a second
// fills it in about 9 h 32 min of board time.
constexpr cycles_t WAV_MAX_DURATION = (0xFFFFFFFFull - 44) / 4 * board::MCLK_HZ / 31250;
bool wav_fits(cycles_t duration, std::string& error);

// PNG of the LCD now.
bool write_screenshot(board::board_t& b, const std::string& path, unsigned scale, std::string& error);

// One line per clip: "12.345678 101 so", and before the first clip of each phrase a line
// with its start, end and words: "12.345678 phrase 13.010000 son las doce".
std::string transcript_text(const std::vector<board::transcript_entry_t>& entries);
// One line per event: "3.000000 led left on".
std::string event_line(const board::board_event_t& e);

class run_recorder_t {
public:
    explicit run_recorder_t(board::board_t& b) : board_(b) {}
    ~run_recorder_t();
    run_recorder_t(const run_recorder_t&) = delete;
    run_recorder_t& operator=(const run_recorder_t&) = delete;

    // Opens the streams and schedules the timed screenshots.
    bool open(const run_outputs_t& outputs, std::string& error);
    // Closes the streams, writes WAV and transcript, reports screenshots not taken.
    bool finish(const run_outputs_t& outputs, std::string& error);

private:
    struct stream_t;
    struct shots_t;
    board::board_t& board_;
    std::shared_ptr<stream_t> console_, events_;
    std::shared_ptr<shots_t> shots_;
    bool finished_ = false;
};

}  // namespace sim
