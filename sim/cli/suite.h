#pragma once
// Several scenarios in one call, as a test runner runs its tests: each in a process of its
// own (the firmware's statics start from zero, as on a freshly loaded board), one after
// another, a line for each on standard output and a count at the end, and with --junit a
// JUnit XML report. Without --keep-going the first scenario that fails ends the call.
#include <functional>
#include <string>
#include <vector>

#include "cli/options.h"
#include "run/scenario.h"

namespace sim {

// What one run tells its runner besides its exit status.
struct run_report_t {
    std::vector<std::string> failures;  // "FILE:LINE: expected ..." each
    std::string error;                  // what else stopped it (a halt, an output, a wait that ran out)
    std::string board_time;             // where the run ended, as time_text() writes it
};

struct suite_case_t {
    std::string path;
    int status = -1;  // the run's exit status; -1 not run
    run_report_t report;
    double seconds = 0;  // wall time
};

// Runs one scenario (already read and checked: `scenario`) with these options and fills the
// report; returns the exit status.
using suite_run_one_t = std::function<int(const options_t&, const scenario_t&, run_report_t&)>;

// Reads and checks every scenario first (every error reported, exit 2 before anything runs),
// then runs each through run_one in a child process. `signal_seen` is the signal the program
// has caught, 0 for none: the run under way is told, and no other starts. Returns the exit
// status: 128 + the signal, else the highest of the runs' (0 when every one passed).
int suite_run(const options_t& opt, const suite_run_one_t& run_one, const std::function<int()>& signal_seen);

// The JUnit XML of the cases: one testsuite, a testcase per scenario (a failure per failed
// expectation, an error for a run that could not be completed, skipped for one not run).
std::string junit_text(const std::vector<suite_case_t>& cases, double seconds);

}  // namespace sim
