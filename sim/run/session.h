#pragma once
// One run of the whole clock on the simulated board: the board, the native host with the
// firmware's main, the clip set in RAM, and the test-bench actions a user or a scenario
// takes (keys, buttons, letting board time pass, waiting for the speaker to fall silent).
// This is what torivel-sim drives, headless or in its window, and what whole-clock tests use.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "board.h"
#include "hosts/host.h"
#include "hosts/native/native_host.h"
#include "run/press.h"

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
    // The ARM host's emulated core, "unicorn" or "dynarmic"; "" on the native host.
    std::string core_name() const;

    // Runs the firmware's main (torivel_main, or options.entry) in started mode. Once only.
    void start();
    // Let board time pass until t (or d more). Returns early when the firmware halts or a
    // slice hook asks to stop. Never moves time backwards.
    void run_until(cycles_t t);
    void run_for(cycles_t d) { run_until(now() + d); }
    cycles_t now() const;

    // Presses of the keypad's keys and the push-buttons (targets as run/press.h numbers
    // them), the one way they reach the board, for the scenario steps and the window alike.
    // A target is down on the board while any source holds it (a step, the window's mouse,
    // its keyboard): the first press_down() puts it down now; the last press_up() lets it up
    // once it has been down for min_hold and a timed press() of it is over, now or later (a
    // board event). A press_down() before then makes it one longer press. Targets out of
    // range are ignored.
    void press_down(int target);
    void press_up(int target, cycles_t min_hold = 0);
    // Down now, up after hold; returns at once.
    void press(int target, cycles_t hold = PRESS_HOLD);
    // Down on the board.
    bool pressed(int target) const;
    // Times the target has gone down on the board so far (a press too short to be drawn
    // still counts).
    uint64_t press_count(int target) const;

    // Presses one after another (run/press.h): a queued press goes down once the ones
    // before it are over, stays down while its source holds it, PRESS_HOLD at least and
    // until the firmware has read it, then up until the firmware has seen the release.
    // queue_press() returns its ticket (0 for a target out of range), which
    // queue_release() lets go; a click is both at once.
    int queue_press(int target);
    void queue_release(int ticket);
    // Queued presses not over yet (waiting, down, or in their gap).
    size_t queued() const { return queue_.size(); }
    // Told of every press and release as the board sees it, with its board time.
    using press_listener_t = std::function<void(int target, bool down, cycles_t time)>;
    void on_press(press_listener_t fn) { press_listener_ = std::move(fn); }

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

    // The debugger's reset of the whole board (board image only): every model back to its
    // power-on state, board time 0, presses let go, RAM cleared but for the image window
    // (the image as loaded) and the clip area (kept as it is); the core enters main again.
    // The outputs go on: the console and the events with what the board does after the
    // reset, the transcript with its clips, their times counted from the reset (a "reset"
    // event marks it). A scenario goes on with its current step.
    void reset_board();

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

    struct press_state_t {
        int sources = 0;
        bool down = false;  // on the board
        cycles_t since = 0;       // when it went down
        cycles_t hold_until = 0;  // it stays down until then at least
        board::event_id_t release = 0;
    };
    void press_release(int target, cycles_t until);
    void press_set(int target, bool down);
    press_state_t presses_[PRESS_TARGETS];
    uint64_t press_counts_[PRESS_TARGETS] = {};
    press_listener_t press_listener_;

    struct queued_t {
        int ticket, target;
        bool held = true;  // its source still holds it
        enum { WAITING, DOWN, GAP } phase = WAITING;
        cycles_t since = 0;    // when it went down, or up
        uint64_t reads = 0;    // the firmware's reads when it did
        cycles_t seen = board::NEVER;  // when the firmware's read of it was found
    };
    uint64_t firmware_reads(int target, bool down) const;
    void queue_step();
    void queue_wake(cycles_t at);
    std::deque<queued_t> queue_;
    int next_ticket_ = 1;
    board::event_id_t queue_event_ = 0;
};

}  // namespace sim
