// Running a scenario: its steps in board time against a session, its checks, its outputs.
#include "run/scenario_run.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "core/printable.h"
#include "run/set_clock.h"
#include "run/timefmt.h"

namespace sim {

using board::NEVER;

bool scenario_run(session_t& session, const scenario_t& scenario, const run_outputs_t& outputs, std::string& error,
                  const check_options_t& options, std::vector<std::string>* failures) {
    // From here on error is also the loop's stop flag: a step that cannot be completed fills it,
    // and the next turn breaks. Failed expectations go to failed instead, so that keep_going can
    // carry on past them.
    error.clear();
    if (!session.ok()) {
        error = session.error();
        return false;
    }
    if (!outputs_check(outputs, scenario, error)) return false;

    board::board_t& b = session.board();
    run_recorder_t recorder(b);
    if (!recorder.open(outputs, error)) return false;
    // An output that cannot be written ends the run at once: what it would record is lost.
    recorder.on_failure([&session] { session.request_stop(); });

    const cycles_t saved_limit = session.time_limit();
    // Both returns above come before this, so a refused run leaves the limit alone. The smaller
    // value wins: until can shorten the session's own limit but not extend it.
    session.set_time_limit(std::min(saved_limit, outputs.until));
    session.start();
    scenario_checks_t checks(session, options);
    std::vector<std::string> failed;
    bool stop = false;

    // A step of line 0 comes from the command line (--set-clock): its messages say what it is.
    auto where = [&](const scenario_step_t& s) {
        return s.line ? scenario.filename + ":" + std::to_string(s.line) + ": " : std::string();
    };
    // Sorts out why a wait for silence gave up. If the run itself is over, by a halt, a stop or
    // the time limit, the speaker is not to blame and no error is set; otherwise error is filled
    // and true returned.
    auto quiet_failed = [&](const scenario_step_t& s, cycles_t silence) {
        if (session.halted() || session.stopped() || session.now() >= session.time_limit()) return false;
        error = where(s) + "the speaker did not fall silent for " + time_text(silence) + " within " +
                time_text(SCENARIO_QUIET_LIMIT);
        return true;
    };
    auto over = [&] { return session.halted() || session.stopped() || session.now() >= session.time_limit(); };

    bool ended = false;
    for (const scenario_step_t& s : scenario.steps) {
        if (!error.empty() || over()) break;
        if (s.has_at) {
            if (session.now() > s.at)
                std::fprintf(stderr, "%sboard time is already %s, past at %s: the step runs now\n",
                             board::printable(where(s), board::PRINTABLE_UTF8).c_str(), time_text(session.now()).c_str(), time_text(s.at).c_str());
            session.run_until(s.at);
            if (over()) break;
        }
        switch (s.kind) {
        case scenario_step_t::AT: break;
        case scenario_step_t::KEY:
        case scenario_step_t::BUTTON:
            if (s.press == scenario_step_t::DOWN) {
                session.press_down(s.target());
            } else if (s.press == scenario_step_t::UP) {
                session.press_up(s.target());
            } else {
                session.press(s.target(), s.hold);
                session.run_for(s.hold);
            }
            break;
        case scenario_step_t::TYPE:
            // The silence after each key lets the clock finish speaking before the next press. A
            // break here leaves only this loop; the step loop then ends through error or over().
            for (char k : s.keys) {
                session.press(k, PRESS_HOLD);
                session.run_for(PRESS_HOLD);
                if (!session.wait_quiet(SCENARIO_SILENCE, SCENARIO_QUIET_LIMIT) && quiet_failed(s, SCENARIO_SILENCE)) break;
                if (over()) break;
            }
            break;
        case scenario_step_t::WAIT: session.run_for(s.time); break;
        case scenario_step_t::WAIT_QUIET:
            if (!session.wait_quiet(s.time, SCENARIO_QUIET_LIMIT)) quiet_failed(s, s.time);
            break;
        case scenario_step_t::SCREENSHOT: {
            std::string why;
            if (!write_screenshot(b, s.file, outputs.png_scale, why)) error = where(s) + why;
            else
                std::fprintf(stderr, "%sscreenshot %s at board time %s: screen hash %016" PRIx64 "\n", where(s).c_str(),
                             s.file.c_str(), time_text(session.now()).c_str(), b.lcd.frame_hash());
            break;
        }
        case scenario_step_t::SET_CLOCK: {
            // A copy, because the scenario is const while the setting functions work on a date of
            // their own.
            rtc_date_t date = s.date;
            std::string why;
            const bool set = s.rtc_text == "now" ? set_clock_now(session, date, why) : set_clock_run(session, date, why);
            if (set) {
                checks.marks_to_now(s.line);
                if (s.rtc_text == "now")
                    std::fprintf(stderr, "%sthe clock was set to %s at board time %s\n", board::printable(where(s), board::PRINTABLE_UTF8).c_str(),
                                 rtc_date_text(date).c_str(), time_text(session.now()).c_str());
            } else if (!why.empty()) {
                error = where(s) + why;
            }
            break;
        }
        case scenario_step_t::END:
            // Without a time the end is now. Either way ended also prevents the open-ended run
            // after the loop.
            session.run_until(s.has_time ? s.time : session.now());
            ended = true;
            break;
        default: {
            std::string message;
            // FAILED is an unmet expectation, kept in the list and ending the run unless
            // keep_going is set. STOPPED hands its message to error, which ends the loop.
            switch (checks.run(s, where(s), message)) {
            case scenario_checks_t::PASSED: break;
            case scenario_checks_t::FAILED:
                failed.push_back(message);
                if (!options.keep_going) stop = true;
                break;
            case scenario_checks_t::STOPPED: error = message; break;
            }
            break;
        }
        }
        // A break inside the switch leaves only the switch, so the two flags carry the decision
        // out to the loop.
        if (stop) break;
        if (ended) break;
    }
    // Runs on after the last step only if something can end it: a time limit or a slice hook.
    // Without either, this call might never return.
    if (error.empty() && !stop && !ended && !over() && (session.time_limit() != NEVER || session.has_slice_hook()))
        session.run_until(NEVER);

    // The session belongs to the caller and outlives this run, so its own limit is put back.
    session.set_time_limit(saved_limit);
    std::string finish_error;
    // Called after failures too, so the outputs cover the run as far as it got.
    const bool finished = recorder.finish(outputs, finish_error);
    // The first cause wins: a step's error, then an output that could not be finished, then the
    // halt report, and last the failed expectations. A caller that passes failures gets that list
    // whichever of them is reported.
    if (error.empty() && !finished) error = finish_error;
    if (error.empty() && session.halted()) error = session.halt_report();
    if (failures) *failures = failed;
    if (error.empty())
        for (const std::string& f : failed) error += (error.empty() ? "" : "\n") + f;
    return error.empty();
}


}  // namespace sim
