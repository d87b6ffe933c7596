// torivel-sim: the talking clock on the simulated board, in a window or headless.
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <thread>

#include "clips_find.h"
#include "options.h"
#include "run_debug.h"
#include "scenario_outputs.h"
#include "session.h"
#include "window.h"

namespace {

using namespace sim;
using board::ms_to_cycles;
using board::s_to_cycles;
using wall_clock_t = std::chrono::steady_clock;

volatile std::sig_atomic_t g_interrupted = 0;
void on_interrupt(int) { g_interrupted = 1; }

// Headless runs hand board time over in fixed slices of board time (never chosen by the
// wall clock, so the slicing is the same on every run): fine ones when paced to wall time,
// coarse ones otherwise, where a hand-over between threads would cost more than the slice.
constexpr board::cycles_t HEADLESS_SLICE = s_to_cycles(10);
// The console streams to its output as it comes; only its latest part stays in memory.
constexpr size_t CONSOLE_KEPT = 64 * 1024;
constexpr board::cycles_t REALTIME_SLICE = ms_to_cycles(10);

// Whole seconds, so the progress line does not flicker.
std::string board_time_text(board::cycles_t t) { return time_text(t - t % board::MCLK_HZ); }

class headless_pacer_t {
public:
    headless_pacer_t(double speed, board::cycles_t until)
        : speed_(speed), progress_(isatty(STDERR_FILENO) != 0), until_(until), start_(wall_clock_t::now()) {}

    bool on_slice(session_t& s) {
        if (g_interrupted) return false;
        const auto now = wall_clock_t::now();
        if (speed_ != SPEED_MAX) {
            const auto due = start_ + std::chrono::duration_cast<wall_clock_t::duration>(
                                          std::chrono::duration<double>(board::cycles_to_seconds(s.now()) / speed_));
            if (due > now) std::this_thread::sleep_for(due - now);
        }
        if (progress_ && now - last_ >= std::chrono::milliseconds(250)) {
            last_ = now;
            show(s, now);
        }
        return true;
    }
    void done(const session_t& s) {
        if (!shown_) return;
        show(s, wall_clock_t::now());
        std::fputs("\n", stderr);
        visible_ = false;
    }
    // Before console text on the same terminal: the progress line makes way.
    void clear_line() {
        if (!visible_) return;
        std::fputs("\r\033[K", stderr);
        visible_ = false;
    }

private:
    void show(const session_t& s, wall_clock_t::time_point now) {
        {
            const double wall = std::chrono::duration<double>(now - start_).count();
            const double board_s = board::cycles_to_seconds(s.now());
            std::string line = "\rboard time " + board_time_text(s.now());
            if (until_ != board::NEVER) {
                char pct[32];
                std::snprintf(pct, sizeof pct, " (%.1f%%)", 100.0 * board_s / board::cycles_to_seconds(until_));
                line += pct;
            }
            if (wall > 0.5) {
                char ratio[48];
                std::snprintf(ratio, sizeof ratio, "  %.0fx real time", board_s / wall);
                line += ratio;
            }
            line += "   ";
            std::fputs(line.c_str(), stderr);
            shown_ = visible_ = true;
        }
    }

    double speed_;
    bool progress_;
    board::cycles_t until_;
    wall_clock_t::time_point start_, last_;
    bool shown_ = false, visible_ = false;
};

int run(const options_t& opt) {
    scenario_t scenario;
    std::string error;
    if (opt.scenario == "-") {
        const std::string text((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
        if (!scenario_parse(text, "-", scenario, error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 2;
        }
    } else if (!opt.scenario.empty() && !scenario_load(opt.scenario, scenario, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    if (!opt.out_dir.empty() && !out_dir_make(opt.out_dir, error)) {
        std::fprintf(stderr, "torivel-sim: %s\n", error.c_str());
        return 2;
    }
    if (!scenario_place_outputs(scenario, opt.out_dir, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }

    run_outputs_t outputs;
    outputs.console = opt.console;
    outputs.wav = opt.wav;
    outputs.transcript = opt.transcript;
    outputs.events = opt.events;
    outputs.screenshots = opt.screenshots;
    outputs.until = opt.has_until ? opt.until : board::NEVER;
    if (!outputs_check(outputs, scenario, error)) {
        std::fprintf(stderr, "torivel-sim: %s\n", error.c_str());
        return 2;
    }

    session_options_t so;
    if (!clips_find(opt.clips, so.clips_path, error)) {
        std::fprintf(stderr, "torivel-sim: %s\n", error.c_str());
        return 2;
    }
    so.image = opt.image;
    session_t session(so);
    if (!session.ok()) {
        std::fprintf(stderr, "torivel-sim: %s\n", session.error().c_str());
        return 2;
    }

    run_debug_t debug(session);
    if (!debug.open(opt.debug, [] { return g_interrupted != 0; }, error)) {
        std::fprintf(stderr, "torivel-sim: %s\n", error.c_str());
        return 2;
    }

    bool has_end = false;
    for (const scenario_step_t& st : scenario.steps) has_end |= st.kind == scenario_step_t::END;
    const bool open_ended = outputs.until == board::NEVER && !has_end;

    // Headless, the board runs as fast as it can unless told otherwise; in the window, and when
    // the window was wanted but there is no display for it, at real time.
    double speed = opt.has_speed ? opt.speed : opt.headless ? SPEED_MAX : 1;
    std::unique_ptr<window_t> window;
    if (!opt.headless) {
        window = std::make_unique<window_t>(session);
        window->set_speed(speed);
        window->set_screenshot_dir(opt.out_dir.empty() ? "." : opt.out_dir);
        std::string why;
        if (!window->open(why)) {
            window.reset();
            std::fprintf(stderr, "torivel-sim: no display (%s): running headless, %s%s\n", why.c_str(),
                         speed == 1 ? "at real time (--speed max to run as fast as possible)"
                                    : ("at speed " + speed_text(speed)).c_str(),
                         open_ended ? ", until Ctrl-C" : "");
        } else {
            if (!window->sound_error().empty())
                std::fprintf(stderr, "torivel-sim: no sound (%s): the window is silent\n", window->sound_error().c_str());
            window->set_keep_recording(!outputs.wav.empty() || !outputs.transcript.empty());
            window->attach();
        }
    }
    // Nothing reads the board's event list (events stream to --events) and, headless, the
    // recording only serves --wav: a 30-day run keeps neither in memory.
    session.board().events.set_keep(false);
    session.board().uart.set_console_limit(CONSOLE_KEPT);
    if (!window && outputs.wav.empty()) session.board().audio.set_recording(false);

    headless_pacer_t pacer(speed, outputs.until);
    if (!window)
        session.set_slice_hook([&pacer](session_t& s) { return pacer.on_slice(s); },
                               speed != SPEED_MAX ? REALTIME_SLICE : HEADLESS_SLICE);

    if (!window && outputs.console == "-" && isatty(STDOUT_FILENO))
        session.board().uart.on_byte([&pacer](uint8_t, board::cycles_t) { pacer.clear_line(); });

    if (!window) {  // in the window, SDL turns Ctrl-C into closing it
        std::signal(SIGINT, on_interrupt);
        std::signal(SIGTERM, on_interrupt);
    }
    if (!opt.debug.gdb.empty()) {  // Ctrl-C ends a wait for the debugger too
        std::signal(SIGINT, on_interrupt);
        std::signal(SIGTERM, on_interrupt);
    }
    bool ok = scenario_run(session, scenario, outputs, error);
    pacer.done(session);
    std::string debug_error;
    if (!debug.finish(session.halted() ? 3 : ok ? 0 : 1, debug_error) && ok) {
        ok = false;
        error = debug_error;
    }
    if (debug.ended_by_debugger())
        std::fprintf(stderr, "torivel-sim: the debugger ended the run at board time %s\n", time_text(session.now()).c_str());

    if (session.halted()) {
        std::fprintf(stderr, "torivel-sim: the firmware stopped in a fatal handler: %s\n", session.halt_report().c_str());
        if (window) window->hold_until_closed("HALTED");
        return 3;
    }
    if (!ok) {
        std::fprintf(stderr, "torivel-sim: %s\n", error.c_str());
        return 1;
    }
    // The run reached its end (not the user closing the window): the board stays on view.
    if (window && !session.stopped() && !opt.exit_at_end) {
        std::fprintf(stderr, "torivel-sim: the run ended at board time %s; the window stays open, paused, until it is closed\n",
                     time_text(session.now()).c_str());
        window->hold_until_closed("END");
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    options_t opt;
    std::string error;
    switch (options_parse(args, opt, error)) {
    case OPTIONS_HELP: std::fputs(options_usage().c_str(), stdout); return 0;
    case OPTIONS_VERSION: std::printf("torivel-sim %s\n", TORIVEL_VERSION); return 0;
    case OPTIONS_ERROR:
        std::fprintf(stderr, "torivel-sim: %s\n", error.c_str());
        std::fputs("Try 'torivel-sim --help'.\n", stderr);
        return 2;
    case OPTIONS_RUN: break;
    }
    return run(opt);
}
