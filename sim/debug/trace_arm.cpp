/*
 * Finds out when tasks and interrupt handlers run by comparing the address of each block the core
 * enters with known entry and return addresses. The constructor collects the entries of Task1 to
 * Task9 from the image's symbols; on_block() and on_irq() then report begins and ends to the trace
 * at board time.
 */
#include "debug/trace_arm.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "debug/symbol_name.h"

namespace sim {

trace_arm_t::trace_arm_t(const board::arm_host_t& host, const board::board_t& b, trace_t& trace)
    : host_(host), board_(b), trace_(trace) {
    // With highest_ at 0 this is an empty range, so an image without task symbols matches no
    // block.
    lowest_ = UINT32_MAX;
    for (const board::image_symbol_t& f : host.image().functions) {
        const std::string name = function_name(f.name);
        for (int k = 0; k < trace_t::TASKS; ++k) {
            if (name != "Task" + std::to_string(k + 1)) continue;
            task_entry_[k] = f.addr;
            task_known_[k] = true;
            lowest_ = std::min(lowest_, f.addr);
            highest_ = std::max(highest_, f.addr);
        }
    }
}

void trace_arm_t::on_block(uint32_t addr) {
    const board::cycles_t now = board_.clock.now();
    // Ends are handled before entries, so one block can close a task and open the next.
    if (in_handler_ && addr == handler_return_) {
        trace_.handler_end(now);
        in_handler_ = false;
    }
    if (open_task_ >= 0 && addr == task_return_) {
        trace_.task_end(open_task_, now);
        open_task_ = -1;
    }
    if (open_task_ >= 0 || addr < lowest_ || addr > highest_) return;
    for (int k = 0; k < trace_t::TASKS; ++k)
        if (task_known_[k] && addr == task_entry_[k]) {
            open_task_ = k;
            // Read on entry, before the task's own calls overwrite it.
            task_return_ = host_.debug_reg(14);  // LR: where the call returns
            trace_.task_begin(k, now);
            return;
        }
}

void trace_arm_t::on_irq(int, uint32_t handler, uint32_t return_pc) {
    std::string name = host_.image().symbol_at(handler);
    const size_t plus = name.find('+');
    // The offset must go first: a mangled name with a suffix like "+0x4" would not demangle.
    if (plus != std::string::npos) name.resize(plus);
    name = function_name(name);
    if (name.empty()) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "handler at 0x%08X", handler);
        name = buf;
    }
    trace_.handler_begin(name, board_.clock.now());
    in_handler_ = true;
    handler_return_ = return_pc;
}

}  // namespace sim
