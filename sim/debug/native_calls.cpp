/*
 * Turns the native host's function entry and exit notifications into profile time and trace
 * events. The constructor installs the object as the board's function listener; from then on a
 * notification's address is looked up in a fixed table, stamped with the board clock and handed
 * on. The profile knows a function by its table index, while the trace goes by its role.
 */
#include "debug/native_calls.h"

#include <algorithm>
#include <cstdint>

#include "kernelcoop.h"
#include "proyecto.h"
#include "system.h"
#include "torivel_main.h"

namespace sim {

namespace {

enum role_t { OTHER, TASK, HANDLER, SLEEP };

// The role decides what the trace is told; the task number matters only for TASK, the other
// entries hold -1.
struct function_t {
    const void* fn;
    const char* name;
    role_t role;
    int task;  // TASK: 0..8
};

#define FN(f, role, task) {reinterpret_cast<const void*>(&f), #f, role, task}
#define HANDLER_FN(f) FN(f, HANDLER, -1)

// A position here is also the function's number in the profile, so index_of(), sleep_index() and
// the list of names must all follow this one order. The entry for sleep is written out because its
// cast selects the version that takes no arguments.
const function_t FUNCTIONS[] = {
    FN(Task1, TASK, 0), FN(Task2, TASK, 1), FN(Task3, TASK, 2), FN(Task4, TASK, 3), FN(Task5, TASK, 4),
    FN(Task6, TASK, 5), FN(Task7, TASK, 6), FN(Task8, TASK, 7), FN(Task9, TASK, 8),
    HANDLER_FN(scheduler), HANDLER_FN(isr_pb),
    HANDLER_FN(isr_SWI_dummy), HANDLER_FN(isr_UNDEF_dummy), HANDLER_FN(isr_IRQ_dummy), HANDLER_FN(isr_FIQ_dummy),
    HANDLER_FN(isr_PABORT_dummy), HANDLER_FN(isr_DABORT_dummy), HANDLER_FN(isr_ADC_dummy), HANDLER_FN(isr_RTC_dummy),
    HANDLER_FN(isr_UTXD1_dummy), HANDLER_FN(isr_UTXD0_dummy), HANDLER_FN(isr_SIO_dummy), HANDLER_FN(isr_IIC_dummy),
    HANDLER_FN(isr_URXD1_dummy), HANDLER_FN(isr_URXD0_dummy), HANDLER_FN(isr_TIMER5_dummy),
    HANDLER_FN(isr_TIMER4_dummy), HANDLER_FN(isr_TIMER3_dummy), HANDLER_FN(isr_TIMER2_dummy),
    HANDLER_FN(isr_TIMER1_dummy), HANDLER_FN(isr_TIMER0_dummy), HANDLER_FN(isr_UERR01_dummy), HANDLER_FN(isr_WDT_dummy),
    HANDLER_FN(isr_BDMA1_dummy), HANDLER_FN(isr_BDMA0_dummy), HANDLER_FN(isr_ZDMA1_dummy), HANDLER_FN(isr_ZDMA0_dummy),
    HANDLER_FN(isr_TICK_dummy), HANDLER_FN(isr_PB_dummy), HANDLER_FN(isr_ETHERNET_dummy), HANDLER_FN(isr_TS_dummy),
    HANDLER_FN(isr_KEYPAD_dummy), HANDLER_FN(isr_USB_dummy),
    {reinterpret_cast<const void*>(static_cast<void (*)(void)>(&sleep)), "sleep", SLEEP, -1},
    FN(torivel_main, OTHER, -1), FN(sys_init, OTHER, -1), FN(dispacher, OTHER, -1), FN(create_task, OTHER, -1),
    FN(scheduler_init, OTHER, -1), FN(delete_task, OTHER, -1), FN(lcd_Bienvenido, OTHER, -1),
    FN(actualizaHora, OTHER, -1), FN(decirHora, OTHER, -1), FN(decirDia, OTHER, -1), FN(tiempoCrono, OTHER, -1),
};

#undef FN
#undef HANDLER_FN

constexpr int COUNT = static_cast<int>(sizeof FUNCTIONS / sizeof FUNCTIONS[0]);

// Gives -1 for an address not in the table, which on_function() drops before either consumer sees
// it.
int index_of(const void* fn) {
    for (int i = 0; i < COUNT; ++i)
        if (FUNCTIONS[i].fn == fn) return i;
    return -1;
}

int sleep_index() {
    for (int i = 0; i < COUNT; ++i)
        if (FUNCTIONS[i].role == SLEEP) return i;
    return -1;
}

}  // namespace

native_calls_t::native_calls_t(const board::board_t& b, trace_t* trace, bool profile) : board_(b), trace_(trace) {
    if (profile) {
        std::vector<std::string> names;
        // Names go in table order, so profile row i is FUNCTIONS[i].
        for (const function_t& f : FUNCTIONS) names.push_back(f.name);
        profile_ = std::make_unique<profile_native_t>(std::move(names), sleep_index(), b.clock.now());
    }
    // Installed last, when the profile is ready to take events.
    board::set_function_listener(this);
}

// Uninstalls the listener so that no later call reaches a destroyed object.
native_calls_t::~native_calls_t() { board::set_function_listener(nullptr); }

void native_calls_t::on_function(const void* fn, bool enter) {
    const int i = index_of(fn);
    if (i < 0) return;
    const board::cycles_t now = board_.clock.now();
    // Profile and trace get the same time, read once above.
    if (profile_) enter ? profile_->enter(i, now) : profile_->exit(i, now);
    if (!trace_) return;
    const function_t& f = FUNCTIONS[i];
    // OTHER and SLEEP entries produce no trace event; they count in the profile alone.
    if (f.role == TASK) enter ? trace_->task_begin(f.task, now) : trace_->task_end(f.task, now);
    else if (f.role == HANDLER) enter ? trace_->handler_begin(f.name, now) : trace_->handler_end(now);
}

// Without a profile the result is an empty report.
profile_report_t native_calls_t::profile_report() const {
    return profile_ ? profile_->report(board_.clock.now()) : profile_report_t{};
}

}  // namespace sim
