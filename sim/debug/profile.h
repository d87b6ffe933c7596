#pragma once
// --profile FILE: where the firmware's busy time went, per function, and its CPU load (the
// busy share of board time).
//
// On the ARM host (profile_arm.h) every instruction the core runs is counted for the function
// of the ELF's symbols it lies in, and so is its board time: the instructions' cycles and the
// time a polling loop was skipped over (the core would have spun there); the core asleep
// (CLKCON's IDLE bit) is idle time.
// On the native host (profile_native_t, below) the firmware runs as PC code: no instructions
// can be counted, and its board time is what the native host charges for register accesses
// and delay-loop passes. What is counted is that board time, per function of the instrumented
// files (application, kernel, system: the tasks, the handlers, the phrases, sleep), each
// without the instrumented functions it called; the time inside sleep() is idle.
#include <cstdint>
#include <string>
#include <vector>

#include "board.h"

namespace sim {

using board::cycles_t;

struct profile_row_t {
    std::string name;
    uint64_t instructions = 0;
    cycles_t busy = 0;     // board time the function kept the core busy
    uint64_t entries = 0;  // times the core entered it at its first instruction (a call)
};

struct profile_report_t {
    std::string host;          // "ARM host, board image build/arm/torivel.elf"
    std::vector<std::string> notes;  // what was counted and how
    bool has_instructions = false;
    cycles_t board_time = 0;   // of the run profiled
    cycles_t idle = 0;
    uint64_t instructions = 0;
    std::vector<profile_row_t> rows;  // any order; written sorted by busy time
};

// The report as text: the summary (board time, busy, CPU load) and one line per function,
// the busiest first.
std::string profile_text(const profile_report_t& report);

// The native host's profile: fed the instrumented functions' entries and exits.
class profile_native_t {
public:
    // Functions are numbered by the caller (0..count-1); `sleep` is the one whose time is idle.
    profile_native_t(std::vector<std::string> names, int sleep_index, cycles_t start);
    void enter(int fn, cycles_t t);
    void exit(int fn, cycles_t t);
    profile_report_t report(cycles_t now) const;

private:
    struct frame_t { int fn; cycles_t from; };
    void charge(cycles_t t);

    std::vector<std::string> names_;
    std::vector<profile_row_t> rows_;
    int sleep_ = -1;
    cycles_t start_ = 0;
    cycles_t last_ = 0;
    cycles_t outside_ = 0;  // busy time outside every listed function
    std::vector<frame_t> stack_;
};

}  // namespace sim
