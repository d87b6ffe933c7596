// Cooperative task kernel.
//
// Two contexts share the table without a lock: the tick handler (ticks, and setting ready)
// and the main loop (the dispatcher clearing ready, each task writing its own state and
// period). Every shared field is one aligned word or byte, so each access is whole; the one
// effect of the overlap is that a mark set for a task while that task runs is cleared when
// it returns (the activation is lost, the task keeps its grid).
#include "kernelcoop.h"

#include "s3c44b0x.h"

static task_t tasks[MAX_TASKS];

// The marks and the counts are written by the tick: each read or write from the main loop
// goes to memory and is never kept in a register across a task call.
static inline volatile boolean &ready_of(uint32 i) { return *(volatile boolean *)&tasks[i].ready; }

void scheduler_init(void)
{
    for (uint32 i = 0; i < MAX_TASKS; i++)
        delete_task(i);
}

uint32 create_task(pfunction_t pfunction, uint32 state, uint32 period)
{
    uint32 i = 0;
    while (i < MAX_TASKS && tasks[i].pfunction != NULL)
        i++;
    // A full table has no slot at index MAX_TASKS: report that index and leave the table
    // (and the task, which is not called) untouched.
    if (i == MAX_TASKS)
        return MAX_TASKS;

    tasks[i].pfunction = pfunction;
    tasks[i].state = state;
    tasks[i].period = period;
    tasks[i].ticks = 0;
    tasks[i].ready = 0;
    pfunction(&tasks[i].state, &tasks[i].period);
    return i;
}

void delete_task(uint32 id)
{
    tasks[id].pfunction = NULL;
    tasks[id].state = 0;
    tasks[id].period = 0;
    tasks[id].ticks = 0;
    tasks[id].ready = 0;
}

void scheduler(void)
{
    I_ISPC = BIT_TIMER0;
    for (uint32 i = 0; i < MAX_TASKS; i++) {
        volatile task_t &t = tasks[i];
        if (t.pfunction != NULL) {
            const uint32 ticks = t.ticks + 1;
            t.ticks = ticks;
            // Equality, not greater-or-equal: the count restarts at every boundary whether
            // or not the task ran, so the phase never drifts.
            if (ticks == t.period) {
                t.ticks = 0;
                t.ready = 1;
            }
        }
    }
}

void dispacher(void)
{
    for (uint32 i = 0; i < MAX_TASKS; i++) {
        if (ready_of(i) == 1) {
            tasks[i].pfunction(&tasks[i].state, &tasks[i].period);
            ready_of(i) = 0;
        }
    }
}
