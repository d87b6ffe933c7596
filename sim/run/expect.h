#pragma once
// The scenario steps that look at what the clock says, prints and shows, and the bench's
// setting of its real-time clock: parsed here from their lines, and run against a session.
//
//   wait said "TEXT" [TIME]     wait console "TEXT" [TIME]     (TIME: at most, 60 s by default)
//   expect said "TEXT"|nothing  expect console "TEXT"|nothing
//   expect led left|right on|off   expect digit X|off
//   expect screen FILE.png      expect screen hash HEX
//   rtc YYYY-MM-DD HH:MM:SS
//
// The said steps look at what was said since the previous said step, the console steps at
// what was printed since the previous console step; a step that finds its TEXT moves that
// mark to just after it, so successive steps find their texts in order.
#include <memory>
#include <string>

#include "run/scenario.h"
#include "run/session.h"

namespace sim {

// How expectations are run: --keep-going reports every failed one and runs on; the actual
// and difference pictures of a failed expect screen go next to its picture, or into out_dir.
struct check_options_t {
    bool keep_going = false;
    std::string out_dir;
};

constexpr cycles_t CHECK_WAIT_DEFAULT = board::s_to_cycles(60);
// How long an rtc step waits for the firmware's first setting of the clock.
constexpr cycles_t RTC_WAIT_LIMIT = board::s_to_cycles(60);

// Whether the line's first word (and the one after it, for wait) is one of these steps.
bool check_step_word(const std::string& word, const std::string& next);
// Parses the rest of the line after `word`. Files are found from the folder of
// scenario_file (the current folder for "-") unless absolute.
bool check_step_parse(const std::string& word, const std::string& rest, const std::string& scenario_file,
                      scenario_step_t& step, std::string& error);
// The least board time the step takes (for the scenario's "at" checks).
cycles_t check_step_least(const scenario_step_t& step);

// The run side: installed for one scenario run.
class scenario_checks_t {
public:
    scenario_checks_t(session_t& session, const check_options_t& options);
    ~scenario_checks_t();
    scenario_checks_t(const scenario_checks_t&) = delete;
    scenario_checks_t& operator=(const scenario_checks_t&) = delete;

    enum result_t {
        PASSED,
        FAILED,   // message: "FILE:LINE: expected ... at board time T, got ..."
        STOPPED,  // the run cannot go on: message says why
    };
    result_t run(const scenario_step_t& step, const std::string& where, std::string& message);
    // Both marks to now, as if the step on `line` had found everything said and printed.
    void marks_to_now(int line);

private:
    struct console_t;
    struct heard_t;
    // The clips from the oldest kept on, final and not yet; mark: the said mark's index in them.
    std::vector<board::transcript_entry_t> heard(size_t& mark) const;
    // The said mark moves to entries[index] of heard(): the clips before it go.
    void said_mark_at(size_t index, int line);
    // " (only the latest N clips are kept)" once clips since the mark were let go.
    std::string kept_note() const;
    result_t said(const scenario_step_t& step, const std::string& where, std::string& message);
    result_t console(const scenario_step_t& step, const std::string& where, std::string& message);
    result_t screen(const scenario_step_t& step, const std::string& where, std::string& message);
    result_t rtc(const scenario_step_t& step, const std::string& where, std::string& message);
    // Lets board time pass in steps until found() or the bound; false when the run is over.
    template <typename F>
    bool wait_for(cycles_t bound, F found);
    bool run_over() const;

    session_t& session_;
    check_options_t options_;
    uint64_t said_mark_ = 0;  // clips heard before the mark, counted from the checks' start
    int said_mark_line_ = 0, console_mark_line_ = 0;  // the steps that put the marks (0: the start)
    std::shared_ptr<console_t> console_;
    std::shared_ptr<heard_t> heard_;
};

}  // namespace sim
