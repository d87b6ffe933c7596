#pragma once
// The ARM host's tasks and handlers for the trace (trace.h): a task's run starts when the
// core enters the block at its symbol and ends when it comes back to the return address the
// call left in LR; a handler's starts when the host takes the interrupt and ends when the
// core is back where it was interrupted.
#include <cstdint>
#include <vector>

#include "debug/trace.h"
#include "hosts/arm/arm_host.h"

namespace sim {

class trace_arm_t : public board::arm_observer_t {
public:
    trace_arm_t(const board::arm_host_t& host, const board::board_t& b, trace_t& trace);
    void on_block(uint32_t addr) override;
    void on_irq(int source, uint32_t handler, uint32_t return_pc) override;

private:
    const board::arm_host_t& host_;
    const board::board_t& board_;
    trace_t& trace_;
    uint32_t task_entry_[trace_t::TASKS] = {};
    bool task_known_[trace_t::TASKS] = {};
    uint32_t lowest_ = 0, highest_ = 0;  // of the task entries: most blocks are not one
    int open_task_ = -1;
    uint32_t task_return_ = 0;
    bool in_handler_ = false;
    uint32_t handler_return_ = 0;
};

}  // namespace sim
