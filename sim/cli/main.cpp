// torivel-sim: the talking clock on the simulated board, in a window or headless.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <thread>

#include "cli/clips_find.h"
#include "cli/options.h"
#include "cli/suite.h"
#include "cli/version.h"
#include "core/printable.h"
#include "debug/run_debug.h"
#include "run/outputs.h"
#include "run/record.h"
#include "run/rtc_date.h"
#include "run/scenario.h"
#include "run/scenario_outputs.h"
#include "run/scenario_run.h"
#include "run/session.h"
#include "run/speed.h"
#include "run/timefmt.h"
#include "run/what_runs.h"
#include "testbench/clipset.h"
#include "window/window.h"

extern const char TORIVEL_BUILD_TIME[];  // build_time.cpp, made by the build

namespace {

using namespace sim;
using board::ms_to_cycles;
using board::s_to_cycles;
using wall_clock_t = std::chrono::steady_clock;

// The first SIGINT, SIGTERM or SIGHUP (the terminal went away) ends a run at the next slice,
// headless or in the window, and the outputs are finished; a second one ends the program at
// once.
volatile std::sig_atomic_t g_signal = 0;
const int ENDING_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

void on_signal(int sig) {
    if (g_signal != 0) {
        static const char msg[] = "\ntorivel-sim: interrupted again: stopped at once, the outputs may be incomplete\n";
        if (write(STDERR_FILENO, msg, sizeof msg - 1) < 0) {
        }
        _exit(128 + sig);
    }
    g_signal = sig;
}

void catch_signals(bool on) {
    struct sigaction sa {};
    sa.sa_handler = on ? on_signal : SIG_DFL;
    sigemptyset(&sa.sa_mask);  // one at a time: the second always sees the first
    for (int sig : ENDING_SIGNALS) sigaddset(&sa.sa_mask, sig);
    for (int sig : ENDING_SIGNALS) sigaction(sig, &sa, nullptr);
}

const char* signal_name(int sig) {
    switch (sig) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    default: return "a signal";
    }
}

// A run's messages, kept for its report when several scenarios run (cli/suite.h).
std::vector<std::string>* g_messages = nullptr;

// Every message goes out as one line (a message of several, as its lines), whatever bytes
// of the input it quotes.
void report(const std::string& text) {
    if (g_messages) g_messages->push_back(text);
    size_t from = 0;
    for (;;) {
        const size_t nl = text.find('\n', from);
        std::fprintf(stderr, "%s\n", board::printable(text.substr(from, nl - from), board::PRINTABLE_UTF8).c_str());
        if (nl == std::string::npos) return;
        from = nl + 1;
    }
}

// Help and version text: a failed write is an error like any other output's.
int print_text(const std::string& text) {
    if (std::fputs(text.c_str(), stdout) < 0 || std::fflush(stdout) != 0) {
        report(std::string("torivel-sim: cannot write standard output: ") + std::strerror(errno));
        return 1;
    }
    return 0;
}

// Headless runs hand board time over in fixed slices of board time (never chosen by the
// wall clock, so the slicing is the same on every run): fine ones when paced to wall time,
// coarse ones otherwise, where a hand-over between threads would cost more than the slice.
constexpr board::cycles_t HEADLESS_SLICE = s_to_cycles(10);
constexpr board::cycles_t REALTIME_SLICE = ms_to_cycles(10);

// Whole seconds, so the progress line does not flicker.
std::string board_time_text(board::cycles_t t) { return time_text(t - t % board::MCLK_HZ); }

class headless_pacer_t {
public:
    headless_pacer_t(double speed, board::cycles_t until)
        : speed_(speed), progress_(isatty(STDERR_FILENO) != 0), until_(until), start_(wall_clock_t::now()) {}

    bool on_slice(session_t& s) {
        if (g_signal) return false;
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

int run_one(const options_t& opt, const scenario_t* loaded, std::vector<std::string>& failures);

// One run, of one scenario or none. With a report (a run of several scenarios), the
// scenario was read already, and what went wrong is told in the report too.
int run(const options_t& opt, const scenario_t* loaded = nullptr, run_report_t* result = nullptr) {
    std::vector<std::string> messages, failures;
    g_messages = result ? &messages : nullptr;
    const int status = run_one(opt, loaded, failures);
    g_messages = nullptr;
    if (result) {
        result->failures = failures;
        for (const std::string& m : messages)
            if (std::find(failures.begin(), failures.end(), m) == failures.end()) {
                result->error = m.compare(0, 13, "torivel-sim: ") == 0 ? m.substr(13) : m;
                break;
            }
    }
    return status;
}

// The session's board time at the end of a run, for a report.
std::string g_board_time;

int run_one(const options_t& opt, const scenario_t* loaded, std::vector<std::string>& failures) {
    // Caught from the start, so that a signal before the run leaves no output behind.
    catch_signals(true);
    scenario_t scenario;
    std::string error;
    if (loaded) {
        scenario = *loaded;
    } else if (!opt.scenario.empty() && !scenario_load(opt.scenario, scenario, error)) {
        report(error);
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

    if (!opt.record.empty() && (opt.headless || !opt.scenario.empty())) {
        std::fprintf(stderr, "torivel-sim: --record writes the presses made in the window as a scenario: it takes %s\n",
                     opt.headless ? "the window, not --headless" : "no scenario of its own");
        return 2;
    }

    session_options_t so;
    if (!clips_find(opt.clips, so.clips_path, error)) {
        std::fprintf(stderr, "torivel-sim: %s\n", error.c_str());
        return 2;
    }
    so.image = opt.image;
    so.core = opt.core;
    if (so.image.empty() && opt.host_arm && !arm_image_find(so.image, error)) {
        report("torivel-sim: " + error);
        return 2;
    }

    run_outputs_t outputs;
    outputs.console = opt.console;
    outputs.wav = opt.wav;
    outputs.transcript = opt.transcript;
    outputs.events = opt.events;
    outputs.screenshots = opt.screenshots;
    outputs.until = opt.has_until ? opt.until : board::NEVER;
    // Everything that can be known before the run is checked before any output is made, and
    // no output may write over a file the run reads or another output.
    const std::vector<named_file_t> inputs = {{"the board image", so.image},
                                              {"the clip set", so.clips_path},
                                              {"the clip set's manifest", board::clipset_manifest_path(so.clips_path)}};
    const std::vector<named_file_t> more_outputs = {
        {"--trace", opt.debug.trace}, {"--profile", opt.debug.profile}, {"--record", opt.record}};
    if (!outputs_check(outputs, scenario, error, inputs, more_outputs)) {
        report("torivel-sim: " + error);
        return 2;
    }

    session_t session(so);
    if (!session.ok()) {
        report("torivel-sim: " + session.error());
        return 2;
    }
    if (g_signal) {
        report(std::string("torivel-sim: interrupted by ") + signal_name(g_signal) + " before the run: nothing was written");
        return 128 + g_signal;
    }
    if (!opt.rtc.empty()) {  // checked with the options
        rtc_date_t d;
        rtc_date_parse(opt.rtc.substr(0, 10), opt.rtc.substr(11), d, error);
        session.set_rtc(rtc_fields(d));
    }

    // What runs (before the GDB server's address, which a debugger waits for).
    if (opt.say_what_runs) std::fprintf(stderr, "torivel-sim: running %s\n", what_runs_long(session).c_str());

    run_debug_t debug(session);
    if (!debug.open(opt.debug, [] { return g_signal != 0; }, error)) {
        std::fprintf(stderr, "torivel-sim: %s\n", error.c_str());
        return 2;
    }

    bool has_end = false;
    for (const scenario_step_t& st : scenario.steps) has_end |= st.kind == scenario_step_t::END;
    // A headless run of a scenario (a test, most often) ends after its last step unless told
    // to go on to --until; without a scenario it runs until Ctrl-C.
    if (opt.headless && !scenario.steps.empty() && !has_end && outputs.until == board::NEVER) {
        scenario_step_t last;
        last.kind = scenario_step_t::END;
        last.line = scenario.steps.back().line;
        scenario.steps.push_back(last);
        has_end = true;
    }
    const bool open_ended = outputs.until == board::NEVER && !has_end;
    // --set-clock: the clock's dialogue before the scenario's first step.
    if (!opt.set_clock.empty()) {
        scenario_step_t set;
        set.kind = scenario_step_t::SET_CLOCK;
        set.rtc_text = opt.set_clock;
        if (opt.set_clock != "now") rtc_date_parse(opt.set_clock.substr(0, 10), opt.set_clock.substr(11), set.date, error);
        scenario.steps.insert(scenario.steps.begin(), set);
    }

    // Headless, the board runs as fast as it can unless told otherwise; in the window, and when
    // the window was wanted but there is no display for it, at real time.
    const double speed = opt.has_speed ? opt.speed : opt.headless ? SPEED_MAX : 1;
    std::unique_ptr<window_t> window;
    if (!opt.headless) {
        window = std::make_unique<window_t>(session);
        window->set_speed(speed);
        window->set_screenshot_dir(opt.out_dir.empty() ? "." : opt.out_dir);
        std::string why;
        const bool opened = window->open(why);
        if (!opened && !opt.record.empty()) {
            report("torivel-sim: no display (" + why + "): --record needs the window");
            return 2;
        }
        if (!opened) {
            window.reset();
            report("torivel-sim: no display (" + why + "): running headless, " +
                   (speed == 1 ? std::string("at real time (--speed max to run as fast as possible)")
                               : "at speed " + speed_text(speed)) +
                   (open_ended ? ", until Ctrl-C" : ""));
        } else {
            if (!window->sound_error().empty())
                report("torivel-sim: no sound (" + window->sound_error() + "): the window is silent");
            if (!window->font_error().empty())
                report("torivel-sim: " + window->font_error() + ": the window's labels are not drawn");
            // A signal ends a run in the window as it ends a headless one.
            window->set_interrupted([] { return g_signal != 0; });
            window->attach();
        }
    }
    // --record runs no scenario (checked above): every press the session tells of is the window's.
    press_recorder_t presses;
    if (window && !opt.record.empty()) {
        presses.set_rtc(opt.rtc);
        session.on_press([&presses](int target, bool down, board::cycles_t t) { presses.change(target, down, t); });
    }
    // Nothing reads the board's event list (events stream to --events) nor its list of every
    // clip heard (the transcript streams to --transcript, the checks keep what they need) and,
    // headless, the recording only serves the window (--wav streams to its file): a 30-day
    // run keeps none of them.
    session.board().events.set_keep(false);
    session.board().transcript.set_keep_entries(false);
    if (!window) session.board().audio.set_recording(false);  // --wav streams to its file

    headless_pacer_t pacer(speed, outputs.until);
    if (!window)
        session.set_slice_hook([&pacer](session_t& s) { return pacer.on_slice(s); },
                               speed != SPEED_MAX ? REALTIME_SLICE : HEADLESS_SLICE);

    if (!window && outputs.console == "-" && isatty(STDOUT_FILENO))
        session.board().uart.on_byte([&pacer](uint8_t, board::cycles_t) { pacer.clear_line(); });

    check_options_t checks;
    checks.keep_going = opt.keep_going;
    checks.out_dir = opt.out_dir;
    bool ok = scenario_run(session, scenario, outputs, error, checks, &failures);
    g_board_time = time_text(session.now());
    pacer.done(session);
    std::string debug_error;
    if (!debug.finish(session.halted() ? 3 : ok ? 0 : 1, debug_error) && ok) {
        ok = false;
        error = debug_error;
    }
    if (debug.ended_by_debugger())
        report("torivel-sim: the debugger ended the run at board time " + time_text(session.now()));
    if (window && !opt.record.empty()) {
        std::string why;
        const std::string note = std::string("On the ") + session.host_name() + " host" +
                                 (session.image_path().empty() ? "" : ", board image " + session.image_path());
        if (!presses.write(opt.record, session.now(), note, options_board_args(opt), why))
            report("torivel-sim: --record: " + why);
        else
            report("torivel-sim: the presses are in " + opt.record);
    }

    // After the run the window stays on view with its result, until it is closed (or a signal).
    auto interrupted = [&session] {
        report(std::string("torivel-sim: interrupted by ") + signal_name(g_signal) + " at board time " +
               time_format(session.now()) + " s: the outputs hold the run up to there");
        return 128 + g_signal;
    };
    auto hold = [&](const std::string& result, window_t::result_t kind) {
        if (window && !session.stopped() && !opt.exit_at_end) window->hold_until_closed(result, kind);
        return g_signal != 0;
    };
    if (session.halted()) {
        report("torivel-sim: the firmware stopped in a fatal handler: " + session.halt_report());
        if (hold("HALTED at board time " + time_text(session.now()), window_t::RESULT_FAIL)) return interrupted();
        return 3;
    }
    if (!ok && !failures.empty()) {  // each "FILE:LINE: expected ..." as it is
        std::string all;
        for (const std::string& f : failures) {
            report(f);
            all += (all.empty() ? "" : "\n") + f;
        }
        if (error != all) report("torivel-sim: " + error);  // and what else went wrong
    } else if (!ok) {
        report("torivel-sim: " + error);
    }
    if (g_signal) return interrupted();
    if (!ok) {
        if (hold("FAIL " + (failures.empty() ? error : failures.front()), window_t::RESULT_FAIL)) return interrupted();
        return 1;
    }
    // The run reached its end (not the user closing the window): the board stays on view.
    if (window && !session.stopped() && !opt.exit_at_end) {
        std::fprintf(stderr, "torivel-sim: the run ended at board time %s; the window stays open, paused, until it is closed\n",
                     time_text(session.now()).c_str());
        if (hold(opt.scenario.empty() ? "the run ended" : "PASS " + opt.scenario,
                 opt.scenario.empty() ? window_t::RESULT_ENDED : window_t::RESULT_PASS))
            return interrupted();
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // A reader that goes away (torivel-sim ... | head) is a write error of standard output,
    // reported and ended like any other, not a death by SIGPIPE that finishes no output.
    std::signal(SIGPIPE, SIG_IGN);
    const std::vector<std::string> args(argv + 1, argv + argc);
    options_t opt;
    std::string error;
    switch (options_parse(args, opt, error)) {
    case OPTIONS_HELP: return print_text(options_usage());
    case OPTIONS_VERSION: return print_text(version_text(TORIVEL_VERSION, TORIVEL_BUILD_TIME));
    case OPTIONS_ERROR:
        report("torivel-sim: " + error);
        std::fputs("Try 'torivel-sim --help'.\n", stderr);
        return 2;
    case OPTIONS_RUN: break;
    }
    if (opt.scenarios.size() > 1 || !opt.junit.empty()) {
        catch_signals(true);
        return suite_run(
            opt,
            [](const options_t& one, const scenario_t& scenario, run_report_t& result) {
                const int status = run(one, &scenario, &result);
                result.board_time = g_board_time;
                return status;
            },
            [] { return static_cast<int>(g_signal); });
    }
    return run(opt);
}
