/*
 * Attaches the debugging aids that the options ask for to a session, and winds them down after the
 * run. open() makes the trace before whatever feeds it: on the ARM host observers of the core,
 * gathered behind one arm_observers_t, and otherwise a single native_calls_t for both profile and
 * trace. finish() goes the other way and cuts off the feeders before it closes the trace. Call
 * open() before the run and finish() after it; the destructor only detaches and frees.
 */
#include "debug/run_debug.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "debug/native_calls.h"
#include "debug/profile.h"
#include "debug/trace.h"
#include "run/first_error.h"
#include "run/outputs.h"
#if TORIVEL_HAVE_ARM_HOST
#include "debug/gdb_server.h"
#include "debug/profile_arm.h"
#include "debug/trace_arm.h"
#include "hosts/arm/arm_host.h"
#endif

namespace sim {

namespace {

#if TORIVEL_HAVE_ARM_HOST
// The profile and the trace both watch the core.
class arm_observers_t : public board::arm_observer_t {
public:
    void add(board::arm_observer_t* o) { list_.push_back(o); }
    bool empty() const { return list_.empty(); }
    void on_block(uint32_t addr) override {
        for (board::arm_observer_t* o : list_) o->on_block(addr);
    }
    void on_irq(int source, uint32_t handler, uint32_t return_pc) override {
        for (board::arm_observer_t* o : list_) o->on_irq(source, handler, return_pc);
    }

private:
    std::vector<board::arm_observer_t*> list_;
};
#endif

}  // namespace

// Members are destroyed in reverse order, so native and trace_arm, which are handed the trace, go
// before it. The pointers in observers are not owned.
struct run_debug_t::impl_t {
    session_t& session;
    debug_options_t options;
    std::unique_ptr<trace_t> trace;
    std::unique_ptr<native_calls_t> native;
#if TORIVEL_HAVE_ARM_HOST
    board::arm_host_t* arm = nullptr;
    std::unique_ptr<gdb_server_t> gdb;
    std::unique_ptr<profile_arm_t> profile_arm;
    std::unique_ptr<trace_arm_t> trace_arm;
    arm_observers_t observers;
#endif
    bool finished = false;

    explicit impl_t(session_t& s) : session(s) {}
    ~impl_t() {
#if TORIVEL_HAVE_ARM_HOST
        // This runs before the members are destroyed, so the core lets go of observers while it
        // still exists, also when open() failed halfway.
        if (arm) arm->set_observer(nullptr);
#endif
    }
};

run_debug_t::run_debug_t(session_t& session) : impl_(std::make_unique<impl_t>(session)) {}

run_debug_t::~run_debug_t() = default;

bool run_debug_t::open(const debug_options_t& o, std::function<bool()> quit, std::string& error) {
    impl_t& d = *impl_;
    d.options = o;
    session_t& s = d.session;
#if TORIVEL_HAVE_ARM_HOST
    d.arm = s.arm_host();
#endif
    const bool on_arm = s.host_name() == std::string("arm");
    if (!o.gdb.empty() && !on_arm) {
        error = "--gdb serves the board image on the ARM host (--host arm or --image FILE); the PC build is "
                "debugged with the PC's own gdb (see the README)";
        return false;
    }
    if (o.gdb_wait && o.gdb.empty()) {
        error = "--gdb-wait holds the core for the GDB server: give --gdb PORT too";
        return false;
    }
    // The profile is written only in finish(), so its path is checked here, before time is spent
    // on the run.
    if (!output_writable(o.profile, error)) return false;
    if (!o.trace.empty()) {
        d.trace = std::make_unique<trace_t>(s.board());
        if (!d.trace->open(o.trace, error)) return false;
    }
    if (!on_arm) {
        // With --profile alone the trace pointer passed is null; with --trace alone the last
        // argument is false.
        if (d.trace || !o.profile.empty()) d.native = std::make_unique<native_calls_t>(s.board(), d.trace.get(), !o.profile.empty());
        return true;
    }
#if TORIVEL_HAVE_ARM_HOST
    if (!o.profile.empty()) {
        d.profile_arm = std::make_unique<profile_arm_t>(*d.arm, s.board(), s.image_path());
        d.observers.add(d.profile_arm.get());
    }
    if (d.trace) {
        d.trace_arm = std::make_unique<trace_arm_t>(*d.arm, s.board(), *d.trace);
        d.observers.add(d.trace_arm.get());
    }
    if (!d.observers.empty()) d.arm->set_observer(&d.observers);
    if (!o.gdb.empty()) {
        d.gdb = std::make_unique<gdb_server_t>(s, *d.arm);
        d.gdb->set_quit_check(std::move(quit));
        // The observers are already set when this fails; ~impl_t detaches them.
        if (!d.gdb->listen(o.gdb, error)) return false;
        std::fprintf(stderr, "torivel-sim: GDB server on %s (gdb-multiarch %s, then: target remote %s)\n",
                     d.gdb->address().c_str(), s.image_path().c_str(), d.gdb->address().c_str());
        if (o.gdb_wait) d.gdb->wait_for_client();
    }
#else
    (void)quit;
#endif
    return true;
}

std::string run_debug_t::gdb_address() const {
#if TORIVEL_HAVE_ARM_HOST
    if (impl_->gdb) return impl_->gdb->address();
#endif
    return "";
}

bool run_debug_t::ended_by_debugger() const {
#if TORIVEL_HAVE_ARM_HOST
    if (impl_->gdb) return impl_->gdb->ended_run();
#endif
    return false;
}

bool run_debug_t::finish(int status, std::string& error) {
    impl_t& d = *impl_;
    // A second call returns true and leaves error alone, even if the first one failed.
    if (d.finished) return true;
    d.finished = true;
    // The later steps still run when an earlier one failed, so a profile that cannot be written
    // does not leave the trace unclosed.
    first_error_t result(error);
    std::string why;
#if TORIVEL_HAVE_ARM_HOST
    if (d.gdb) d.gdb->finish(status);
    if (d.profile_arm) result.keep(write_text(d.options.profile, profile_text(d.profile_arm->report()), why), why);
    if (d.arm) d.arm->set_observer(nullptr);
#else
    (void)status;
#endif
    if (d.native && !d.options.profile.empty())
        result.keep(write_text(d.options.profile, profile_text(d.native->profile_report()), why), why);
    // native was given the trace pointer, so it goes before the trace is finished, but after its
    // profile report has been read above.
    d.native.reset();
    if (d.trace) result.keep(d.trace->finish(why), why);
    return result.ok();
}

}  // namespace sim
