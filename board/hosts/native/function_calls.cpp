#include "hosts/native/function_calls.h"

#include "hosts/native/native_host.h"

namespace {
board::function_listener_t* g_listener = nullptr;
}

namespace board {
void set_function_listener(function_listener_t* listener) { g_listener = listener; }
}  // namespace board

// What GCC's -finstrument-functions calls: never instrumented themselves.
extern "C" {
void __cyg_profile_func_enter(void* fn, void* call_site) __attribute__((no_instrument_function));
void __cyg_profile_func_exit(void* fn, void* call_site) __attribute__((no_instrument_function));

// The listener reads board time: what the register layer counted on its own (delay passes,
// held reads) is settled first, as the next access would.
void __cyg_profile_func_enter(void* fn, void*) {
    if (!g_listener) return;
    if (board::native_host_t* h = board::native_host_t::current()) h->settle_credits();
    g_listener->on_function(fn, true);
}
void __cyg_profile_func_exit(void* fn, void*) {
    if (!g_listener) return;
    if (board::native_host_t* h = board::native_host_t::current()) h->settle_credits();
    g_listener->on_function(fn, false);
}
}
