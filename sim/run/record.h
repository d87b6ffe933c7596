#pragma once
// torivel-sim --record: the presses a person makes in the window, as the board saw them
// (keys and push-buttons, each with its board time and how long it was held), written as a
// scenario that replays the session exactly.
#include <string>
#include <vector>

#include "core/clock.h"
#include "run/press.h"

namespace sim {

using board::cycles_t;

// A board time written exactly, in a form time_parse reads back: "12.345s", "0.000000015625s".
std::string time_exact(cycles_t t);

class press_recorder_t {
public:
    // The run's --rtc setting, which the replay applies as its first step.
    void set_rtc(const std::string& rtc_text) { rtc_ = rtc_text; }
    // A press or release as the board saw it (targets as run/press.h numbers them).
    void change(int target, bool down, cycles_t time);

    // The scenario: each press as "at T key K hold H" (or, when something else happens while
    // it is held, as "key K down" and "key K up"), then "end" at `end`. The note is a comment
    // line at the top; replay_args are the arguments that chose the board the presses were
    // made on ("--host arm"), written into the replay line, which replays on the same.
    std::string scenario(cycles_t end, const std::string& note = "", const std::string& replay_args = "") const;
    bool write(const std::string& path, cycles_t end, const std::string& note, const std::string& replay_args,
               std::string& error) const;

private:
    struct change_t {
        int target;
        bool down;
        cycles_t time;
    };
    std::vector<change_t> changes_;
    std::string rtc_;
};

}  // namespace sim
