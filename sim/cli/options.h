#pragma once
// torivel-sim's command line.
#include <string>
#include <utility>
#include <vector>

#include "core/clock.h"
#include "debug/run_debug.h"
#include "run/speed.h"

namespace sim {

using board::cycles_t;

struct options_t {
    std::string scenario;  // the run's: "" none, "-" standard input
    std::vector<std::string> scenarios;  // every one given, in order (several: each a run of its own)
    std::string junit;     // --junit: the JUnit XML report of the scenarios
    bool has_until = false;
    cycles_t until = 0;
    std::string console = "-";
    std::string wav, transcript, events;
    std::vector<std::pair<cycles_t, std::string>> screenshots;
    std::string clips;  // "" found next to the program (clips_find)
    std::string image;  // a board image for the ARM host; "" the PC build
    bool host_arm = false;  // --host arm: the board image found beside the program, when no --image
    std::string core;       // --core: the ARM host's core, "dynarmic" or "unicorn"; "" the default
    bool realtime = false;  // --realtime: the same as --speed 1
    bool headless = false;
    bool has_speed = false;  // --speed or --realtime given
    double speed = SPEED_MAX;
    bool exit_at_end = false;  // the window closes at the run's end instead of staying, paused
    std::string out_dir;       // --out: where the scenario's outputs and the window's screenshots go
    bool keep_going = false;   // --keep-going: every failed expectation is reported, the run goes on
    std::string rtc;           // --rtc: "2024-12-31 23:59:55", set right after the start-up's own setting
    std::string set_clock;     // --set-clock: "now" or "2024-12-31 23:59:55", through the clock's dialogue
    std::string record;        // --record: the window's presses written as a scenario
    debug_options_t debug;     // --gdb, --gdb-wait, --profile, --trace
    bool say_what_runs = true;  // a line on standard error at the start; several scenarios: the first's only
    // The options that chose the board the run is on (--host, --core, --image, --clips), as
    // given, in order: what a replay of the run needs (--record).
    std::vector<std::string> board_args;
};

enum options_result_t { OPTIONS_RUN, OPTIONS_HELP, OPTIONS_VERSION, OPTIONS_ERROR };

// args excludes the program name. On OPTIONS_ERROR, error says what is wrong.
options_result_t options_parse(const std::vector<std::string>& args, options_t& out, std::string& error);

std::string options_usage();

// The board_args as a shell would take them, the paths made absolute (a replay runs from
// anywhere): "--host arm", "--image /home/me/torivel.elf".
std::string options_board_args(const options_t& options);

}  // namespace sim
