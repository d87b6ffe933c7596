#ifndef KERNELCOOP_H
#define KERNELCOOP_H

// Cooperative task kernel: a fixed table of periodic tasks. The tick interrupt counts ticks
// and marks the tasks whose period has elapsed; the main loop's dispatcher runs the marked
// tasks to completion, one after another, in slot order. Nothing preempts a task.
#include "common_types.h"
#include "reg_access.h"

#define MAX_TASKS     10
#define TICKS_PER_SEC 100

// A task: called with pointers to its own slot's state and period words.
typedef void (*pfunction_t)(uint32 *state, uint32 *period);

typedef struct {
    pfunction_t pfunction;  // NULL marks a free slot
    uint32 state;           // the task's own state word; the kernel never interprets it
    uint32 period;          // activation period in ticks
    uint32 ticks;           // ticks counted since the last period boundary
    boolean ready;          // 1 while the task is due to run
} task_t;

// Frees every slot. Called once, before any task is created.
void scheduler_init(void);

// Takes the lowest free slot, fills it, runs the task once (its initialisation) and returns
// the slot index; MAX_TASKS when the table is full, in which case nothing is stored or run.
uint32 create_task(pfunction_t pfunction, uint32 state, uint32 period);

// Clears every field of slot id (id below MAX_TASKS).
void delete_task(uint32 id);

// The tick: timer 0's interrupt handler, installed straight into its vector slot.
void scheduler(void) IRQ_HANDLER;

// Runs, in slot order, every task marked since the last call.
void dispacher(void);

#endif
