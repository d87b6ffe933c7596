#pragma once
// The PC build's view of the firmware's own function calls. A few firmware files (the
// application, the kernel and the system module: see firmware/CMakeLists.txt) are compiled
// with -finstrument-functions, so every entry to and exit from one of their functions calls
// in here, on the firmware's thread, with board time where the native host has it. A run
// observer (the profile, the trace) listens; without one a call costs a test of a pointer.
namespace board {

class function_listener_t {
public:
    virtual ~function_listener_t() = default;
    // fn: the function's address, as &Task1 gives it.
    virtual void on_function(const void* fn, bool enter) = 0;
};

// One listener at a time; nullptr: none. Set it before the firmware starts.
void set_function_listener(function_listener_t* listener);

}  // namespace board
