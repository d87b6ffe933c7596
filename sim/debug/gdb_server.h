#pragma once
// torivel-sim's GDB server for the ARM host: gdb-multiarch attaches with "target remote" and
// stops, steps and inspects the board image as it runs, in board time.
//
// One client at a time (a second one is refused); it may attach while the board runs (the
// core stops at the next block) or, with wait_for_client(), before the first instruction.
// While the core is stopped board time stands still, so a run with stops gives the same
// console, transcript and outputs as one without; the wall time a client takes is never seen
// by the board. Ctrl-C from the client stops the core; detaching (or a client that goes
// away) lets the board run on; kill ends the run. The socket is polled every few thousand
// blocks; what a client sends is framed and bounded by gdb_reader_t and answered by
// gdb_commands_t, its monitor commands by gdb_monitor.h.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "debug/gdb_address.h"
#include "debug/gdb_commands.h"
#include "debug/gdb_monitor.h"
#include "debug/gdb_packet.h"
#include "hosts/arm/arm_host.h"
#include "run/session.h"

namespace sim {

class gdb_server_t : public board::arm_debugger_t, private gdb_target_t {
public:
    gdb_server_t(session_t& session, board::arm_host_t& host);
    ~gdb_server_t() override;
    gdb_server_t(const gdb_server_t&) = delete;
    gdb_server_t& operator=(const gdb_server_t&) = delete;

    // Listens (see gdb_listen_parse) and becomes the host's debugger.
    bool listen(const std::string& where, std::string& error);
    // "127.0.0.1:40123", the port chosen when 0 was asked for.
    const std::string& address() const { return address_; }
    // The core stays at its first instruction until a client attaches and resumes it.
    void wait_for_client();
    // Asked while waiting for a client or a packet: true ends the wait (and the run).
    void set_quit_check(std::function<bool()> quit) { quit_ = std::move(quit); }
    // The run is over with this exit status: a client waiting for the core is told so.
    void finish(int status);
    // The client killed the run, or the program was told to quit while waiting.
    bool ended_run() const { return ended_run_; }

    board::arm_resume_t on_stop(const board::arm_stop_t& stop) override;
    void poll() override;

private:
    // gdb_target_t
    uint32_t reg(unsigned i) override { return host_.debug_reg(i); }
    bool set_reg(unsigned i, uint32_t v) override { return host_.debug_set_reg(i, v); }
    bool read(uint32_t addr, uint8_t* out, uint32_t n) override { return host_.debug_read(addr, out, n); }
    bool write(uint32_t addr, const uint8_t* in, uint32_t n) override { return host_.debug_write(addr, in, n); }
    bool add_breakpoint(uint32_t addr) override { return host_.add_breakpoint(addr); }
    bool remove_breakpoint(uint32_t addr) override { return host_.remove_breakpoint(addr); }
    bool add_watchpoint(uint32_t addr, uint32_t len, gdb_watch_t kind) override;
    bool remove_watchpoint(uint32_t addr, uint32_t len, gdb_watch_t kind) override;
    std::string monitor(const std::string& command) override;

    bool accept_client(bool refuse_only);
    void close_client(const char* why);
    void end_run();
    bool wait_readable(int timeout_ms, bool& client_ready, bool& listener_ready);
    bool read_client();
    bool send_raw(const std::string& bytes);
    void send_packet(const std::string& payload);
    board::arm_resume_t serve();
    void take_interrupts(bool stop_the_core);
    void arm_timed_stop();

    session_t& session_;
    board::arm_host_t& host_;
    int listen_fd_ = -1;
    int client_fd_ = -1;
    std::string address_;
    std::function<bool()> quit_;
    gdb_reader_t reader_;
    std::unique_ptr<gdb_commands_t> commands_;
    std::vector<gdb_event_t> pending_;
    std::string last_sent_;
    bool waiting_for_client_ = false;
    bool client_running_ = false;  // the client resumed the core and waits for its stop
    bool interrupted_ = false;     // the next requested stop is the client's Ctrl-C
    gdb_monitor_context_t monitor_;
    board::event_id_t timed_stop_ = 0;  // run-for's stop, while the core runs to it
    bool ended_run_ = false;
};

}  // namespace sim
