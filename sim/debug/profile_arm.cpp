/*
 * Attributes the ARM host's instruction and time counters to the functions of the board image. The
 * constructor spreads the function symbols over a table with one entry per 4-byte word, so finding
 * a block's function is a single lookup. At a new block the counters' growth is first settled on
 * the function that was current, and then the current function changes.
 */
#include "debug/profile_arm.h"

#include "debug/symbol_name.h"

#include <algorithm>
#include <cstdio>
#include <limits>

namespace sim {

using board::IMAGE_BASE;
using board::IMAGE_LIMIT;

profile_arm_t::profile_arm_t(const board::arm_host_t& host, const board::board_t& b, std::string image)
    : host_(host), board_(b), image_(std::move(image)), word_fn_((IMAGE_LIMIT - IMAGE_BASE) / 4, -1) {
    const auto& fns = host.image().functions;
    // Row numbers are stored as int16_t, with -1 for no function; symbols past this bound fall to
    // the last row.
    const size_t n = std::min<size_t>(fns.size(), std::numeric_limits<int16_t>::max() - 1);
    for (size_t i = 0; i < n; ++i) {
        profile_row_t row;
        row.name = function_name(fns[i].name);
        rows_.push_back(row);
        starts_.push_back(fns[i].addr);
        // A symbol of size 0 still covers one word, and the 64-bit sum cannot wrap at the top of
        // the address space. A size of 10 covers the words at offsets 0, 4 and 8. Where symbols
        // overlap, the later one wins.
        const uint64_t end = uint64_t{fns[i].addr} + std::max<uint32_t>(fns[i].size, 4);
        for (uint64_t a = fns[i].addr; a < end; a += 4)
            if (a >= IMAGE_BASE && a < IMAGE_LIMIT) word_fn_[(a - IMAGE_BASE) / 4] = static_cast<int16_t>(i);
    }
    profile_row_t outside;
    outside.name = "(outside every function symbol)";
    rows_.push_back(outside);
    // Until the first block arrives, what is counted goes to the outside row.
    current_ = static_cast<int>(rows_.size()) - 1;
    start_ = last_time_ = b.clock.now();
    start_insns_ = last_insns_ = host.instructions();
    start_idle_ = last_idle_ = host.idle_cycles();
}

int profile_arm_t::function_of(uint32_t addr) const {
    if (addr >= IMAGE_BASE && addr < IMAGE_LIMIT) {
        // Any address within a word finds its entry: offset 18 gives word 4.
        const int f = word_fn_[(addr - IMAGE_BASE) / 4];
        if (f >= 0) return f;
    }
    return static_cast<int>(rows_.size()) - 1;
}

// What the host counted since the last block (the block's instructions, the polling it
// skipped, less the time asleep) goes to the function the core was in.
void profile_arm_t::settle() {
    const cycles_t now = board_.clock.now();
    const uint64_t insns = host_.instructions();
    const cycles_t idle = host_.idle_cycles();
    profile_row_t& row = rows_[static_cast<size_t>(current_)];
    row.instructions += insns - last_insns_;
    // With 100 cycles elapsed and 30 of them asleep, 70 are busy.
    const cycles_t elapsed = now - last_time_, asleep = idle - last_idle_;
    row.busy += elapsed > asleep ? elapsed - asleep : 0;
    last_time_ = now;
    last_insns_ = insns;
    last_idle_ = idle;
}

void profile_arm_t::on_block(uint32_t addr) {
    // Must come before current_ changes, or the finished block would be charged to the next
    // function.
    settle();
    current_ = function_of(addr);
    // starts_ has no element for the outside row, hence the size check. A branch back to a
    // function's first instruction counts as an entry too.
    if (static_cast<size_t>(current_) < starts_.size() && starts_[static_cast<size_t>(current_)] == addr)
        ++rows_[static_cast<size_t>(current_)].entries;
}

profile_report_t profile_arm_t::report() const {
    // Settling a copy brings the figures up to now and leaves the running counts untouched.
    profile_arm_t copy = *this;
    copy.settle();
    profile_report_t r;
    r.host = "ARM host, board image " + image_;
    r.has_instructions = true;
    r.board_time = copy.last_time_ - start_;
    r.idle = copy.last_idle_ - start_idle_;
    r.instructions = copy.last_insns_ - start_insns_;
    r.rows = copy.rows_;
    char buf[160];
    std::snprintf(buf, sizeof buf, "%u cycles an instruction; a polling loop that board time skipped over is busy time of",
                  static_cast<unsigned>(board::arm_host_t::CYCLES_PER_INSN));
    r.notes = {buf, "its function; idle is the core asleep (CLKCON's IDLE bit)."};
    return r;
}

}  // namespace sim
