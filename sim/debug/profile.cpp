/*
 * Splits board time among functions from their entry and exit events, and writes a finished report
 * as text. The native profile keeps its own call stack: an event first charges the time since the
 * previous one to the function on top, and only then changes the stack. The text writer needs just
 * the report structure, so it serves reports with and without instruction counts.
 */
#include "debug/profile.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

namespace sim {

namespace {

// Frames deeper than this are not followed (their time goes to the frame below): a bound,
// not a limit the firmware comes near.
constexpr size_t MAX_DEPTH = 64;

std::string seconds(cycles_t t) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.6f s", board::cycles_to_seconds(t));
    return buf;
}

}  // namespace

std::string profile_text(const profile_report_t& r) {
    // Held at zero so that an idle time above the board time cannot wrap around. With 1000 cycles
    // of board time and 750 idle, busy is 250 and the load 25.00%.
    const cycles_t busy = r.board_time > r.idle ? r.board_time - r.idle : 0;
    std::string out = "torivel-sim profile: " + r.host + "\n";
    char buf[256];
    std::snprintf(buf, sizeof buf, "board time %s, busy %s, idle %s: CPU load %.2f%%\n", seconds(r.board_time).c_str(),
                  seconds(busy).c_str(), seconds(r.idle).c_str(),
                  r.board_time ? 100.0 * static_cast<double>(busy) / static_cast<double>(r.board_time) : 0.0);
    out += buf;
    if (r.has_instructions) {
        std::snprintf(buf, sizeof buf, "%" PRIu64 " instructions\n", r.instructions);
        out += buf;
    }
    for (const std::string& n : r.notes) out += n + "\n";
    out += "\n";
    std::vector<profile_row_t> rows;
    // A function that was entered but took no time still gets its line.
    for (const profile_row_t& row : r.rows)
        if (row.busy || row.instructions || row.entries) rows.push_back(row);
    // Equal busy times are ordered by instructions; rows equal in both keep the report's order.
    std::stable_sort(rows.begin(), rows.end(), [](const profile_row_t& a, const profile_row_t& b) {
        return a.busy != b.busy ? a.busy > b.busy : a.instructions > b.instructions;
    });
    out += r.has_instructions ? "  busy %   busy cycles   instructions    entries  function\n"
                              : "  busy %   busy cycles    entries  function\n";
    for (const profile_row_t& row : rows) {
        // The share is of busy time, not board time: 50 cycles out of 250 busy show as 20.00%,
        // however long the core was idle.
        const double share = busy ? 100.0 * static_cast<double>(row.busy) / static_cast<double>(busy) : 0.0;
        if (r.has_instructions)
            std::snprintf(buf, sizeof buf, "%7.2f%% %13" PRIu64 " %14" PRIu64 " %10" PRIu64 "  %s\n", share, row.busy,
                          row.instructions, row.entries, row.name.c_str());
        else
            std::snprintf(buf, sizeof buf, "%7.2f%% %13" PRIu64 " %10" PRIu64 "  %s\n", share, row.busy, row.entries,
                          row.name.c_str());
        out += buf;
    }
    return out;
}

// rows_ takes its size from names_, which works because names_ is declared, and so initialised,
// first.
profile_native_t::profile_native_t(std::vector<std::string> names, int sleep_index, cycles_t start)
    : names_(std::move(names)), rows_(names_.size()), sleep_(sleep_index), start_(start), last_(start) {
    for (size_t i = 0; i < names_.size(); ++i) rows_[i].name = names_[i];
}

// The time since the last event goes to the function on top (its own time, callees apart).
void profile_native_t::charge(cycles_t t) {
    // A time earlier than the last event charges nothing and does not move last_ back.
    const cycles_t d = t > last_ ? t - last_ : 0;
    last_ = std::max(last_, t);
    if (stack_.empty()) outside_ += d;
    else rows_[static_cast<size_t>(stack_.back().fn)].busy += d;
}

// Charging before the push gives the caller the time up to the call. From a start at 0, enter A at
// 100, enter B at 130, exit B at 170 and exit A at 200 give 100 outside, 60 to A and 40 to B.
void profile_native_t::enter(int fn, cycles_t t) {
    if (fn < 0 || static_cast<size_t>(fn) >= rows_.size()) return;
    charge(t);
    ++rows_[static_cast<size_t>(fn)].entries;
    if (stack_.size() < MAX_DEPTH) stack_.push_back({fn, t});
}

// The search runs from the top, so a recursive function ends its innermost frame. An exit that
// matches no frame leaves the stack alone.
void profile_native_t::exit(int fn, cycles_t t) {
    charge(t);
    // Unwound frames above it (a thread torn down) end with it.
    for (size_t i = stack_.size(); i-- > 0;)
        if (stack_[i].fn == fn) {
            // Drops the matching frame too: with A, B, C stacked, the exit of B leaves A.
            stack_.resize(i);
            return;
        }
}

profile_report_t profile_native_t::report(cycles_t now) const {
    // The time since the last event is charged to a copy, so a report can be taken mid-run without
    // disturbing the profile.
    profile_native_t copy = *this;
    copy.charge(now);
    profile_report_t r;
    r.host = "native host (the PC build of the firmware)";
    r.notes = {
        "no instruction counts: the firmware runs as PC code. Board time is what the native host",
        "charges (4 cycles a register access, 16 a delay-loop pass, and the polling loops it",
        "skips), per function of the instrumented files (proyecto, kernelcoop, system), each",
        "without the listed functions it called; idle is the time inside sleep().",
    };
    r.board_time = now > start_ ? now - start_ : 0;
    for (size_t i = 0; i < copy.rows_.size(); ++i) {
        // The sleep row becomes the idle figure and is left out of the rows, which hold busy time
        // only.
        if (static_cast<int>(i) == sleep_) {
            r.idle = copy.rows_[i].busy;
            continue;
        }
        r.rows.push_back(copy.rows_[i]);
    }
    profile_row_t outside;
    outside.name = "(in no listed function)";
    outside.busy = copy.outside_;
    r.rows.push_back(outside);
    return r;
}

}  // namespace sim
