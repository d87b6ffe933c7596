#pragma once
// One run of the whole clock on the simulated board: the board, the native host with the
// firmware's main, the clip set in RAM, and the test-bench actions a user or a scenario
// takes (keys, buttons, letting board time pass, waiting for the speaker to fall silent).
// This is what torivel-sim drives, headless or in its window, and what whole-clock tests use.
#include <cstdint>
#include <functional>
#include <memory>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "board.h"
#include "host.h"
#include "native_host.h"

namespace board {
class arm_host_t;
}

namespace sim {

using board::cycles_t;

struct session_options_t {
    std::string clips_path;  // clips.bin; "" = default_clips_path()
    bool load_clips = true;
    int (*entry)(void) = nullptr;  // the firmware's main; nullptr = torivel_main (tests may give their own)
    // A board image (ELF or raw binary) to run on the emulated ARM core instead of the PC
    // build; "" runs the PC build.
    std::string image;
    // The ARM host's core: "dynarmic", "unicorn", or "" for the default.
    std::string core;
};

// The clip set the build made: TORIVEL_CLIPS_DIR/clips.bin.
std::string default_clips_path();

class session_t {
public:
    // How much of the console a session keeps for console() (the latest bytes).
    static constexpr size_t CONSOLE_KEPT = 256 * 1024;
    // One per process: the native host allows one.
    explicit session_t(const session_options_t& options = {});
    ~session_t();
    session_t(const session_t&) = delete;
    session_t& operator=(const session_t&) = delete;

    // False when the session cannot run (the clip set was refused); error() says why.
    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }

    board::board_t& board() { return *board_; }
    const board::board_t& board() const { return *board_; }
    board::host_t& host() { return *host_; }
    // Which host runs the firmware: "native" or "arm".
    const char* host_name() const { return native_ ? "native" : "arm"; }
    // The ARM host when it runs the firmware (for the debugger and the run observers).
    board::arm_host_t* arm_host() { return arm_; }
    const std::string& image_path() const { return image_; }

    // Runs the firmware's main (torivel_main, or options.entry) in started mode. Once only.
    void start();
    // Let board time pass until t (or d more). Returns early when the firmware halts or a
    // slice hook asks to stop. Never moves time backwards.
    void run_until(cycles_t t);
    void run_for(cycles_t d) { run_until(now() + d); }
    cycles_t now() const;

    // Press now, release after hold (a board event); returns at once.
    void press_key(int key, cycles_t hold = board::ms_to_cycles(300));  // key 0..15
    void press_button(int which, cycles_t hold = board::ms_to_cycles(300));  // 0 left, 1 right
    // Down or up now, until told otherwise.
    void set_key(int key, bool down);
    void set_button(int which, bool down);

    // Sets the real-time clock's registers as a bench tool sets the battery-backed clock.
    // Until the firmware has set the clock itself once (its start-up writes a fixed date),
    // the setting waits and is applied right after that write; rtc_waiting() says so.
    void set_rtc(const board::rtc_model_t::fields_t& fields);
    bool rtc_waiting() const { return !rtc_pending_.empty(); }

    // Runs until the speaker has been silent for `silence`, or `limit` has passed; returns
    // false on limit (or a halt, or a stop). Silence is counted from the later of the last
    // sound and the call, so a phrase that starts a little after a key press is waited for.
    bool wait_quiet(cycles_t silence = board::ms_to_cycles(500), cycles_t limit = board::s_to_cycles(120));

    // The latest CONSOLE_KEPT bytes UART0 sent (all of them on a short run).
    std::string console() const;
    std::vector<board::transcript_entry_t> transcript() const;
    // The clip names joined by spaces: "so n espacio la s espacio".
    std::string transcript_names() const;

    bool halted() const;
    std::string halt_report() const;

    // Pacing, progress, the window, Ctrl-C: when a hook is set, run_until() hands board
    // time over in slices of at most `slice` cycles, each ending on a multiple of `slice`
    // (so the slicing never depends on the wall clock), and calls the hook after each.
    // The hook returns false to stop the run: stopped() is then true for good.
    using slice_hook_t = std::function<bool(session_t&)>;
    void set_slice_hook(slice_hook_t hook, cycles_t slice);
    void set_slice(cycles_t slice) { slice_ = slice ? slice : 1; }  // safe inside the hook
    bool has_slice_hook() const { return static_cast<bool>(hook_); }
    bool stopped() const { return stopped_; }
    void request_stop() { stopped_ = true; }

    // run_until() never goes past this board time (the run's --until); NEVER by default.
    void set_time_limit(cycles_t t) { limit_ = t; }
    cycles_t time_limit() const { return limit_; }

private:
    std::unique_ptr<board::board_t> board_;
    std::unique_ptr<board::host_t> host_;
    board::native_host_t* native_ = nullptr;  // the PC build's host, when it runs
    board::arm_host_t* arm_ = nullptr;
    std::string image_;
    std::string error_;
    int (*entry_)(void);
    bool started_ = false;
    bool stopped_ = false;
    slice_hook_t hook_;
    cycles_t slice_ = 0;
    cycles_t limit_ = board::NEVER;
    std::vector<board::rtc_model_t::fields_t> rtc_pending_;
};

// ---- times: a number with ms, s, m, h or d ("1.5s", "300ms", "30d"), or parts from the
// largest unit down ("1h30m", "2d12h") ----

// Parses TIME into board cycles (rounded to the nearest cycle). error says what is wrong.
bool time_parse(const std::string& text, cycles_t& out, std::string& error);
// Board time in seconds with microseconds: "12.345678" (the files' time column).
std::string time_format(cycles_t t);
// Board time as people write it, to the microsecond: "300 ms", "5 s", "1.25 s", "01:30:00",
// "1d 02:03:04".
std::string time_text(cycles_t t);

// ---- scenario files ----

struct scenario_step_t {
    enum kind_t {
        KEY, TYPE, BUTTON, WAIT, WAIT_QUIET, SCREENSHOT, END, AT,
        // What the clock says, prints and shows, and the bench's setting of its clock.
        WAIT_SAID, EXPECT_SAID, WAIT_CONSOLE, EXPECT_CONSOLE, EXPECT_LED, EXPECT_DIGIT, EXPECT_SCREEN,
        EXPECT_HASH, RTC
    } kind = WAIT;
    int line = 0;
    bool has_at = false;  // "at TIME" before the step
    cycles_t at = 0;
    int key = 0;          // KEY: 0..15; BUTTON, EXPECT_LED: 0 left, 1 right
    std::string keys;     // TYPE: the keys, each 0..15 as a char value
    enum press_t { HOLD, DOWN, UP } press = HOLD;  // KEY, BUTTON: held for `hold`, or down or up
    cycles_t hold = board::ms_to_cycles(300);  // KEY, BUTTON
    bool has_time = false;  // WAIT (always), WAIT_QUIET (silence), END (board time to stop at),
    cycles_t time = 0;      // WAIT_SAID and WAIT_CONSOLE (the bound)
    std::string file;     // SCREENSHOT; EXPECT_SCREEN: the picture, as found
    std::string text;     // the TEXT of the said and console steps, unescaped
    bool nothing = false;  // EXPECT_SAID, EXPECT_CONSOLE: "nothing" instead of a TEXT
    bool on = false;       // EXPECT_LED
    char symbol = ' ';     // EXPECT_DIGIT: '0'..'9', 'A'..'F', ' ' for off
    uint64_t hash = 0;     // EXPECT_HASH
    std::shared_ptr<const std::vector<uint8_t>> picture;  // EXPECT_SCREEN: 320 x 240 grey levels
    board::rtc_model_t::fields_t rtc{};  // RTC
    std::string rtc_text;                // RTC: "2024-12-31 23:59:55"
};

struct scenario_t {
    std::string filename;
    std::vector<scenario_step_t> steps;
};

// A scenario is a short text: a larger file is refused, not read to its end (/dev/zero).
constexpr size_t SCENARIO_MAX_BYTES = 1 << 20;

// error: "FILE:LINE: what is wrong" for every wrong line, one a line. A UTF-8 byte-order
// mark at the start is skipped. An expect screen picture is read here, from the scenario's
// folder unless its name is absolute.
bool scenario_parse(const std::string& text, const std::string& filename, scenario_t& out, std::string& error);
// Reads and parses a file ("-": standard input); error also covers a file that cannot be
// read: a folder, a read error, more than SCENARIO_MAX_BYTES.
bool scenario_load(const std::string& path, scenario_t& out, std::string& error);

// What a run writes. Paths are used as given; "-" is standard output; "" writes nothing.
struct run_outputs_t {
    std::string console;     // UART0's bytes, written as they go out
    std::string wav;         // the audio, at the end
    std::string transcript;  // one line per clip: seconds id name, at the end
    std::string events;      // seconds kind text, written as they happen
    std::vector<std::pair<cycles_t, std::string>> screenshots;  // PNG of the LCD at board time
    unsigned png_scale = 1;
    cycles_t until = board::NEVER;  // stop here at the latest (also without a scenario end)
};

// Checks before a run, without creating or emptying anything, that every output can be
// written (the scenario's screenshots included), that no two outputs name the same file, and
// that no output is one of `inputs` (the scenario, the clip set: files the run reads).
bool outputs_check(const run_outputs_t& outputs, const scenario_t& scenario, std::string& error,
                   const std::vector<std::string>& inputs = {});

// How expectations are run: --keep-going reports every failed one and runs on; the actual
// and difference pictures of a failed expect screen go next to its picture, or into out_dir.
struct check_options_t {
    bool keep_going = false;
    std::string out_dir;
};

// Starts the session if needed, runs the scenario's steps, then board time until `end`
// or outputs.until (the earlier). With neither, the run goes on until a slice hook stops
// it (torivel-sim: the window is closed, Ctrl-C); without a hook it ends after the last
// step, as nothing could ever stop it. Then writes the outputs. Returns false with error
// set when the run could not be completed (an output could not be written, a wait quiet
// ran out, the firmware halted: then session.halted() is true and error holds the halt
// report). Outputs are written whenever the run got under way, also on failure.
// A failed expectation ends the run (with keep_going, the run goes on to its end); every
// failure is a line "FILE:LINE: expected ... at board time T, got ..." in `failures`, and
// error holds them all.
bool scenario_run(session_t& session, const scenario_t& scenario, const run_outputs_t& outputs, std::string& error,
                  const check_options_t& checks = {}, std::vector<std::string>* failures = nullptr);

}  // namespace sim
