#pragma once
// A run's debugging and observing: the GDB server (--gdb, --gdb-wait), the per-function
// profile (--profile) and the timeline (--trace), set up on a session before its run and
// ended after it.
#include <functional>
#include <memory>
#include <string>

#include "run/session.h"

namespace sim {

struct debug_options_t {
    std::string gdb;  // "" no server; PORT or HOST:PORT
    bool gdb_wait = false;
    std::string profile;  // files; "" none
    std::string trace;
};

class run_debug_t {
public:
    explicit run_debug_t(session_t& session);
    ~run_debug_t();
    run_debug_t(const run_debug_t&) = delete;
    run_debug_t& operator=(const run_debug_t&) = delete;

    // Before the run: the server listens (its address on standard error), the files are
    // made. `quit` is asked while the server waits for a client or a packet.
    bool open(const debug_options_t& options, std::function<bool()> quit, std::string& error);
    // "127.0.0.1:40123" while a server listens.
    std::string gdb_address() const;
    // The debugger killed the run (or it was interrupted while the core was held for one).
    bool ended_by_debugger() const;
    // After the run, with the program's exit status: a client is told the run ended, the
    // profile is written, the trace closed.
    bool finish(int status, std::string& error);

private:
    struct impl_t;
    std::unique_ptr<impl_t> impl_;
};

}  // namespace sim
