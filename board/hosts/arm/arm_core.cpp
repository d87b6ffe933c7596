/*
 * Holds what both ARM cores share: choosing and making one by name or kind, and the record of why
 * a run ended. A core that stops sets its state and report through set_stop_report(), which adds
 * registers_text() for fatal stops; restart_counts() resets both for a fresh run.
 */
#include "hosts/arm/arm_core.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "hosts/arm/arm_core_dynarmic.h"
#include "hosts/arm/arm_core_unicorn.h"

namespace board {

const char* arm_core_name(arm_core_kind_t kind) { return kind == CORE_DYNARMIC ? "dynarmic" : "unicorn"; }

// An unknown name leaves out untouched; the match is exact, so capitals fail.
bool arm_core_from_name(const std::string& name, arm_core_kind_t& out) {
    if (name == "dynarmic") out = CORE_DYNARMIC;
    else if (name == "unicorn") out = CORE_UNICORN;
    else return false;
    return true;
}

std::unique_ptr<arm_core_t> arm_core_make(arm_core_kind_t kind, board_t& b) {
    if (kind == CORE_DYNARMIC) return std::make_unique<arm_core_dynarmic_t>(b);
    return std::make_unique<arm_core_unicorn_t>(b);
}

std::string arm_hex32(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", v);
    return buf;
}

void arm_core_t::restart_counts() {
    state_ = RUNNING;
    halt_report_.clear();
    irqs_ = 0;
    std::fill(std::begin(irqs_by_source_), std::end(irqs_by_source_), 0);
    insns_ = 0;
    idle_cycles_ = 0;
    // A polling loop learnt before the restart must not carry over.
    core_.poll_break();
}

std::string arm_core_t::registers_text() const {
    static const char* const NAMES[] = {"r0", "r1", "r2", "r3", "r4", "r5", "r6", "r7", "r8", "r9",
                                        "r10", "r11", "r12", "sp", "lr", "pc"};
    std::string out;
    char buf[32];
    for (unsigned i = 0; i < 16; ++i) {
        // Four registers to a row: i = 4, 8 and 12 start a new line.
        std::snprintf(buf, sizeof buf, "%s%4s %08X", i % 4 ? "  " : (i ? "\n  " : "  "), NAMES[i],
                      state_ == NOT_LOADED ? 0u : reg(i));
        out += buf;
    }
    std::snprintf(buf, sizeof buf, "\n  cpsr %08X", state_ == NOT_LOADED ? 0u : reg(16));
    return out + buf;
}

void arm_core_t::set_stop_report(state_t why, const std::string& report, uint32_t pc) {
    state_ = why;
    halt_report_ = report;
    // A core that ends as RETURNED keeps the bare report, without function or registers.
    if (why == FAULTED || why == HALTED) {
        const std::string where = image_.symbol_at(pc);
        if (!where.empty()) halt_report_ += " (in " + where + ")";
        halt_report_ += "\n" + registers_text();
    }
    core_.record_stop(report);
}

}  // namespace board
