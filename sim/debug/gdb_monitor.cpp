/*
 * Runs the text of gdb's "monitor" command against the board session and returns the answer to
 * show. gdb_monitor_run() takes the first word, finds its row in the table and calls that row's
 * function with the rest of the line; help prints the same table, so the two cannot disagree. The
 * functions check their arguments before they act and report errors as text. One piece of state
 * outlives a command, the context's stop_at: run-for sets it, reset clears it, and the server
 * turns it into a clock event at the next continue.
 */
#include "debug/gdb_monitor.h"

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <vector>

#include "inspect/regs_dump.h"
#include "run/timefmt.h"

namespace sim {

namespace {

// How many upcoming board events `events` lists.
constexpr size_t EVENTS_LISTED = 12;

// Splits at any run of white space; a blank text gives an empty list, which is how the commands
// without arguments check that they got none.
std::vector<std::string> words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

std::string board_time(const session_t& s) { return time_format(s.now()) + " s"; }

// "5", "E", "left", "right": the press target (run/press.h), -1 when none.
int press_target(const std::string& name) {
    if (name == "left") return PRESS_BUTTON_LEFT;
    if (name == "right") return PRESS_BUTTON_RIGHT;
    // Keys are numbered by their hex value in either case, so "E" and "e" are both 14. The button
    // names are compared whole and in lower case only.
    if (name.size() != 1) return -1;
    const char c = name[0];
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::string cmd_help(gdb_monitor_context_t&, const std::string&) {
    std::string out = "torivel-sim monitor commands:\n";
    size_t width = 0;
    // A first pass finds the longest usage, so that the second can pad the others to it and the
    // help texts line up in one column.
    for (const gdb_monitor_command_t& c : gdb_monitor_commands()) width = std::max(width, std::string(c.usage).size());
    for (const gdb_monitor_command_t& c : gdb_monitor_commands()) {
        std::string usage = c.usage;
        usage.resize(width, ' ');
        out += "  " + usage + "  " + c.help + "\n";
    }
    return out;
}

std::string cmd_time(gdb_monitor_context_t& m, const std::string& args) {
    if (!words(args).empty()) return "time takes no argument\n";
    return "board time " + board_time(m.session) + ", " + std::to_string(m.host.instructions()) + " instructions\n";
}

std::string cmd_reset(gdb_monitor_context_t& m, const std::string& args) {
    if (!words(args).empty()) return "reset takes no argument\n";
    m.session.reset_board();
    // stop_at is a moment on the board's clock, which reset sets back to 0; one left from before
    // would stop the new run at a time that was meant for the old one.
    m.stop_at = board::NEVER;
    // gdb keeps the registers it read before: it is told how to read them again.
    return "board reset: board time 0, the core at " + board::arm_hex32(m.host.reg_pc()) +
           " as the monitor enters main; continue runs it (gdb shows its registers after "
           "maintenance flush register-cache)\n";
}

// Only notes the time; the core stays stopped. The server schedules the stop when a continue
// comes, and a step leaves it waiting. Given twice before a continue, the later one counts.
std::string cmd_run_for(gdb_monitor_context_t& m, const std::string& args) {
    const std::vector<std::string> w = words(args);
    if (w.size() != 1) return "run-for needs one TIME (500ms, 2s, 1m)\n";
    cycles_t d = 0;
    std::string why;
    if (!time_parse(w[0], d, why)) return "run-for: " + why + "\n";
    if (d == 0) return "run-for: TIME must be more than 0\n";
    const cycles_t now = m.session.now();
    // Compared by subtraction because now + d could overflow for a very long TIME, which is cut to
    // just below NEVER, the value that stands for no stop. Normally it is a plain sum: now 1000
    // and d 500 give 1500.
    m.stop_at = d > board::NEVER - now ? board::NEVER - 1 : now + d;
    return "the next continue stops at board time " + time_format(m.stop_at) + " s (SIGTRAP)\n";
}

std::string cmd_press(gdb_monitor_context_t& m, const std::string& args) {
    const std::vector<std::string> w = words(args);
    if (w.empty() || w.size() > 2) return "press needs KEY (0-9, A-F), left or right, and may take a TIME to hold it\n";
    const int target = press_target(w[0]);
    if (target < 0) return "press: '" + w[0] + "' is not a key (0-9, A-F) nor a button (left, right)\n";
    // Stays in force when no TIME is given; time_parse replaces it otherwise.
    cycles_t hold = PRESS_HOLD;
    if (w.size() == 2) {
        std::string why;
        if (!time_parse(w[1], hold, why)) return "press: " + why + "\n";
        if (hold == 0) return "press: the hold TIME must be more than 0\n";
    }
    // Reached after both arguments passed their checks, so a bad TIME presses nothing. The core is
    // stopped, so the program sees the key once it is continued.
    m.session.press(target, hold);
    return press_name(target) + " down at board time " + board_time(m.session) + " for " + time_text(hold) +
           "; continue lets the board see it\n";
}

std::string cmd_events(gdb_monitor_context_t& m, const std::string& args) {
    if (!words(args).empty()) return "events takes no argument\n";
    const auto list = m.session.board().clock.upcoming(EVENTS_LISTED);
    if (list.empty()) return "no board event is scheduled at board time " + board_time(m.session) + "\n";
    std::string out = "next board events (board time now " + board_time(m.session) + "):\n";
    // An event may carry no description, and a null pointer must not be added to a string.
    for (const auto& e : list) out += "  " + time_format(e.time) + " s  " + (e.what ? e.what : "event") + "\n";
    return out;
}

// Passes its arguments on as typed, the blank after the command word included; regs_dump writes
// the answer, and an error text if it has one, into out.
std::string cmd_regs(gdb_monitor_context_t& m, const std::string& args) {
    std::string out;
    board::regs_dump(m.session.board(), args, out);
    return out;
}

}  // namespace

const std::vector<gdb_monitor_command_t>& gdb_monitor_commands() {
    // The first column is what gdb_monitor_run() compares, the whole word and in this case; the
    // second is only shown. A new row needs a function with the same signature, even if it ignores
    // its arguments as help does.
    static const std::vector<gdb_monitor_command_t> TABLE = {
        {"help", "help", "this list", cmd_help},
        {"time", "time", "board time and instructions run so far", cmd_time},
        {"reset", "reset", "restart the whole board at board time 0 with the image in RAM, the core stopped at main",
         cmd_reset},
        {"run-for", "run-for TIME", "the next continue stops after TIME of board time (500ms, 2s, 1m)", cmd_run_for},
        {"press", "press KEY|left|right [TIME]", "press a keypad key (0-9, A-F) or a push-button, held TIME or the default hold",
         cmd_press},
        {"events", "events", "the next scheduled board events, with their board times", cmd_events},
        {"regs", "regs PERIPH", "a peripheral's registers by datasheet name, fields decoded (regs alone names the peripherals)",
         cmd_regs},
    };
    return TABLE;
}

std::string gdb_monitor_run(gdb_monitor_context_t& context, const std::string& line) {
    const std::vector<std::string> w = words(line);
    // A bare "monitor" shows the list of commands.
    if (w.empty()) return cmd_help(context, "");
    for (const gdb_monitor_command_t& c : gdb_monitor_commands()) {
        if (w[0] != c.name) continue;
        // Only blanks can stand before the first word, so find() meets the word itself and not a
        // later copy. For "  press 5 2s" it is at 2, the arguments start at 7 and are " 5 2s".
        const size_t at = line.find(w[0]) + w[0].size();
        return c.run(context, line.substr(at));
    }
    return "unknown monitor command '" + w[0] + "' (monitor help lists them)\n";
}

}  // namespace sim
