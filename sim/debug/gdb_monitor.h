#pragma once
// gdb's "monitor" commands on the board image: one table (gdb_monitor.cpp), a row per
// command with its one line of help, so a command is added as one more row.
//
// A command runs while the core is stopped and answers with the text gdb shows; a bad
// argument gets one line saying what is wrong, and changes nothing. The commands that move
// the board (reset, press, run-for) act on the session as the scenarios and the window do.
#include <string>
#include <vector>

#include "hosts/arm/arm_host.h"
#include "run/session.h"

namespace sim {

// What a command reaches.
struct gdb_monitor_context_t {
    session_t& session;
    board::arm_host_t& host;
    // run-for: the board time at which the next continue stops (NEVER: none).
    cycles_t stop_at = board::NEVER;
};

struct gdb_monitor_command_t {
    const char* name;
    const char* usage;  // "run-for TIME"
    const char* help;   // one line
    std::string (*run)(gdb_monitor_context_t& context, const std::string& args);
};

// Every command, in the order help lists them.
const std::vector<gdb_monitor_command_t>& gdb_monitor_commands();

// "monitor LINE": the text to show.
std::string gdb_monitor_run(gdb_monitor_context_t& context, const std::string& line);

}  // namespace sim
