#pragma once
// Running a scenario against a session, in board time, with the run's outputs.
#include <string>
#include <vector>

#include "run/expect.h"
#include "run/outputs.h"
#include "run/scenario.h"
#include "run/session.h"

namespace sim {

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
