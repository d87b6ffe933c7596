#pragma once
// Writing what a run shows: console, events and the sound as they happen, the transcript a
// phrase at a time, screenshots at their board time; a run of any length holds none of them
// in memory. "-" is standard output; other paths are used as given.
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "board.h"
#include "run/scenario.h"
#include "run/transcript_text.h"
#include "testbench/audio_file.h"

namespace sim {

// What a run writes. Paths are used as given; "-" is standard output; "" writes nothing.
struct run_outputs_t {
    std::string console;     // UART0's bytes, written as they go out
    std::string wav;         // the audio, at the end
    std::string transcript;  // one line per clip: seconds id name, and one per phrase
    std::string events;      // seconds kind text, written as they happen
    std::vector<std::pair<cycles_t, std::string>> screenshots;  // PNG of the LCD at board time
    unsigned png_scale = 1;
    cycles_t until = board::NEVER;  // stop here at the latest (also without a scenario end)
};

// A file a run names, with what it is to the run: {"the clip set", "c/clips.bin"}, or the
// option that writes it: {"--trace", "t.json"}.
struct named_file_t {
    std::string what;
    std::string path;
};

// Checks before a run, without creating or emptying anything, that every output can be
// written (the scenario's screenshots and `more_outputs` included), that no two outputs name
// the same file, and that no output is a file the run reads: the scenario, its expected
// screens, and `inputs` (the board image, the clip set and its manifest).
bool outputs_check(const run_outputs_t& outputs, const scenario_t& scenario, std::string& error,
                   const std::vector<named_file_t>& inputs = {}, const std::vector<named_file_t>& more_outputs = {});

// Whether the file could be written, found out without changing anything: an existing file
// is opened for writing but not emptied; a new one is created and removed at once. A folder
// is refused. "" and "-" pass.
bool output_writable(const std::string& path, std::string& error);
// Whether two paths name the same file: by device and inode once it exists (so also through
// hard and symbolic links), else by its absolute path with every link on the way resolved.
bool same_file(const std::string& a, const std::string& b);

// A whole text into a file ("-": standard output); error says why it could not be written.
bool write_text(const std::string& path, const std::string& text, std::string& error);

// PNG of the LCD now.
bool write_screenshot(board::board_t& b, const std::string& path, unsigned scale, std::string& error);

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
    // Called once, at the first write that fails (a run can stop there).
    void on_failure(std::function<void()> fn) { on_failure_ = std::move(fn); }
    // Closes the streams, the sound file, writes the transcript, reports screenshots not taken.
    bool finish(const run_outputs_t& outputs, std::string& error);

private:
    struct stream_t;
    struct shots_t;
    board::board_t& board_;
    std::shared_ptr<stream_t> console_, events_, transcript_;
    std::shared_ptr<shots_t> shots_;
    // The sound streams to its file as the run goes ("-": to a temporary file, copied out at
    // the end, as a WAV header needs its sizes).
    board::audio_file_t sound_;
    std::string sound_tmp_;
    std::string transcript_tmp_;  // "-": the transcript until the end
    bool finished_ = false;
    std::function<void()> on_failure_;
};

}  // namespace sim
