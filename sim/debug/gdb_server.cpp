/*
 * Connects one gdb client over TCP to the simulated core. While the core runs, the host calls
 * poll(), which takes in waiting bytes without blocking and turns a new client or a Ctrl-C into a
 * stop request. When the core stops, on_stop() notes why and serve() answers packets until one of
 * them resumes, detaches or ends the run; its return value tells the host what to do.
 * read_client() fills pending_ and serve() empties it, while client_running_ says whether gdb is
 * owed a stop reply. listen() comes first, since it registers this object with the host, and
 * finish() last.
 */
#include "debug/gdb_server.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "run/timefmt.h"

namespace sim {

using board::arm_resume_t;
using board::arm_stop_t;

namespace {

// The events a client may send while the core runs, kept until it stops: a client that
// floods the socket loses the excess, not the program its memory.
constexpr size_t MAX_PENDING = 256;
// A client that does not take our bytes within this time is dropped.
constexpr int SEND_TIMEOUT_MS = 5000;
// How often a wait looks at the quit check.
constexpr int WAIT_SLICE_MS = 100;

std::string port_text(const sockaddr_storage& ss) {
    char host[INET6_ADDRSTRLEN] = "?";
    unsigned port = 0;
    if (ss.ss_family == AF_INET) {
        const auto* a = reinterpret_cast<const sockaddr_in*>(&ss);
        inet_ntop(AF_INET, &a->sin_addr, host, sizeof host);
        port = ntohs(a->sin_port);
        return std::string(host) + ":" + std::to_string(port);
    }
    const auto* a = reinterpret_cast<const sockaddr_in6*>(&ss);
    inet_ntop(AF_INET6, &a->sin6_addr, host, sizeof host);
    port = ntohs(a->sin6_port);
    return "[" + std::string(host) + "]:" + std::to_string(port);
}

}  // namespace

gdb_server_t::gdb_server_t(session_t& session, board::arm_host_t& host)
    : session_(session), host_(host), monitor_{session, host} {}

gdb_server_t::~gdb_server_t() {
    // The host holds a pointer to this object, so it is taken back before anything else goes.
    host_.set_debugger(nullptr);
    if (client_fd_ >= 0) close(client_fd_);
    if (listen_fd_ >= 0) close(listen_fd_);
}

bool gdb_server_t::listen(const std::string& where, std::string& error) {
    std::string host;
    uint16_t port = 0;
    if (!gdb_listen_parse(where, host, port, error)) return false;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    // A name can resolve to several addresses, IPv4 and IPv6; the loop below takes the first that
    // can be bound, and why keeps the reason of the last failure.
    const int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
    if (rc != 0) {
        error = "--gdb " + where + ": cannot resolve " + host + ": " + gai_strerror(rc);
        return false;
    }
    std::string why = "no address";
    for (addrinfo* a = found; a; a = a->ai_next) {
        const int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            why = std::strerror(errno);
            continue;
        }
        const int one = 1;
        // Lets a new run take the port again while connections of the previous one are still in
        // TIME_WAIT.
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (bind(fd, a->ai_addr, a->ai_addrlen) != 0 || ::listen(fd, 1) != 0) {
            // Read before close(), which may change errno.
            why = std::strerror(errno);
            close(fd);
            continue;
        }
        listen_fd_ = fd;
        break;
    }
    freeaddrinfo(found);
    if (listen_fd_ < 0) {
        error = "--gdb " + where + ": cannot listen on " + host + " port " + service + ": " + why;
        return false;
    }
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    // Asks the socket for its real address: with port 0 the system has just chosen the port, and
    // address_ has to show that one.
    getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&ss), &len);
    address_ = port_text(ss);
    // Registered only once the socket listens, so a failed listen() leaves the host without a
    // debugger.
    host_.set_debugger(this);
    return true;
}

// The flag makes the stop requested here block in on_stop() until a client attaches; without it, a
// stop with no client just continues.
void gdb_server_t::wait_for_client() {
    waiting_for_client_ = true;
    host_.debug_request_stop();
}

bool gdb_server_t::add_watchpoint(uint32_t addr, uint32_t len, gdb_watch_t kind) {
    // The cast carries the number over, so gdb_watch_t and watch_kind_t must list their kinds in
    // the same order. on_stop() relies on the same in the other direction.
    return host_.add_watchpoint(addr, len, static_cast<board::watch_kind_t>(kind));
}

bool gdb_server_t::remove_watchpoint(uint32_t addr, uint32_t len, gdb_watch_t kind) {
    return host_.remove_watchpoint(addr, len, static_cast<board::watch_kind_t>(kind));
}

std::string gdb_server_t::monitor(const std::string& command) { return gdb_monitor_run(monitor_, command); }

// ---- the connection ----

bool gdb_server_t::wait_readable(int timeout_ms, bool& client_ready, bool& listener_ready) {
    // The listener stands first so that a count of 1 leaves out the client when there is none.
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {client_fd_, POLLIN, 0}};
    const int n = ::poll(fds, client_fd_ >= 0 ? 2 : 1, timeout_ms);
    listener_ready = n > 0 && (fds[0].revents & POLLIN);
    // A hang-up or an error counts as ready too: the recv that follows is what finds out and
    // closes the client.
    client_ready = n > 0 && client_fd_ >= 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR));
    return n > 0;
}

bool gdb_server_t::accept_client(bool refuse_only) {
    // A second client is accepted and then closed, not ignored: left in the queue it would keep
    // the listener readable, and each wait in serve() would return at once.
    const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return false;
    if (refuse_only || client_fd_ >= 0) {
        std::fprintf(stderr, "torivel-sim: a second debugger tried to attach; refused (one at a time)\n");
        close(fd);
        return false;
    }
    const int one = 1;
    // Packets are small and each waits for its answer, so they must not be held back to be joined
    // with later ones.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    client_fd_ = fd;
    reader_.reset();
    pending_.clear();
    last_sent_.clear();
    // A new object for each client, so acknowledgements are on again even if the previous client
    // had turned them off.
    commands_ = std::make_unique<gdb_commands_t>(static_cast<gdb_target_t&>(*this));
    client_running_ = false;
    interrupted_ = false;
    monitor_.stop_at = board::NEVER;
    std::fprintf(stderr, "torivel-sim: debugger attached at board time %s\n", time_text(session_.now()).c_str());
    return true;
}

void gdb_server_t::close_client(const char* why) {
    // Several paths may find the same connection gone; the second call does nothing.
    if (client_fd_ < 0) return;
    close(client_fd_);
    client_fd_ = -1;
    client_running_ = false;
    // What the client had still queued must not be served after it left, or reach the next one.
    pending_.clear();
    // The board runs on as it would have without the debugger.
    host_.clear_debug_points();
    // A run-for not yet due would otherwise stop a board that nobody is debugging.
    session_.board().clock.cancel(timed_stop_);
    timed_stop_ = 0;
    std::fprintf(stderr, "torivel-sim: debugger %s at board time %s\n", why, time_text(session_.now()).c_str());
}

void gdb_server_t::end_run() {
    ended_run_ = true;
    session_.request_stop();
}

bool gdb_server_t::read_client() {
    uint8_t buf[4096];
    const ssize_t n = recv(client_fd_, buf, sizeof buf, MSG_DONTWAIT);
    // Zero bytes mean the client closed its end. The three errno values only mean that nothing
    // could be read now, and the connection stays.
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        close_client("went away");
        return false;
    }
    if (n < 0) return true;
    std::vector<gdb_event_t> events;
    reader_.feed(buf, static_cast<size_t>(n), events);
    for (gdb_event_t& e : events) {
        // A Ctrl-C for a running core acts at once. Other events wait in pending_, as they can
        // only be answered when the core is stopped.
        if (e.kind == gdb_event_t::INTERRUPT && client_running_) {
            interrupted_ = true;
            host_.debug_request_stop();
            continue;
        }
        if (pending_.size() < MAX_PENDING) pending_.push_back(std::move(e));
    }
    return true;
}

// Sends all the bytes, however many calls it takes, since the socket may accept just a part at a
// time. The time limit applies to each wait, not to the whole text. False means the client has
// been closed.
bool gdb_server_t::send_raw(const std::string& bytes) {
    size_t done = 0;
    while (client_fd_ >= 0 && done < bytes.size()) {
        pollfd p = {client_fd_, POLLOUT, 0};
        if (::poll(&p, 1, SEND_TIMEOUT_MS) <= 0) {
            close_client("stopped reading and was dropped");
            return false;
        }
        // MSG_NOSIGNAL turns a lost connection into an error here, where SIGPIPE would end the
        // whole simulator.
        const ssize_t n = send(client_fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
        if (n <= 0) {
            close_client("went away");
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return client_fd_ >= 0;
}

void gdb_server_t::send_packet(const std::string& payload) {
    // Kept as framed, so that a '-' from the client can be answered with the very same bytes.
    last_sent_ = gdb_frame(payload);
    send_raw(last_sent_);
}

// ---- the debugger's side of the host ----

void gdb_server_t::poll() {
    if (listen_fd_ < 0) return;
    bool client_ready = false, listener_ready = false;
    if (!wait_readable(0, client_ready, listener_ready)) return;
    if (listener_ready && accept_client(false)) host_.debug_request_stop();  // it expects a stopped core
    // client_ready speaks of the client that was there before the wait; the first bytes of one
    // accepted just now are read later.
    if (client_ready) read_client();
}

arm_resume_t gdb_server_t::on_stop(const arm_stop_t& stop) {
    if (client_fd_ < 0) {
        // Without a client, and none to wait for, the core must not be held up.
        if (!waiting_for_client_) return board::RESUME_CONTINUE;
        waiting_for_client_ = false;
        std::fprintf(stderr, "torivel-sim: the core waits at its first instruction for gdb: target remote %s\n",
                     address_.c_str());
        for (;;) {
            // Looked at between waits of WAIT_SLICE_MS, so the run can be ended even if gdb never
            // comes.
            if (quit_ && quit_()) {
                end_run();
                return board::RESUME_END_RUN;
            }
            bool client_ready = false, listener_ready = false;
            wait_readable(WAIT_SLICE_MS, client_ready, listener_ready);
            if (listener_ready && accept_client(false)) break;
        }
    }
    gdb_stop_t s;
    switch (stop.kind) {
    // 2 is SIGINT, for a Ctrl-C; 5 is SIGTRAP, for run-for or a fresh attach. Kinds not named here
    // keep the default 5.
    case arm_stop_t::REQUESTED: s.signal = interrupted_ ? 2 : 5; break;
    case arm_stop_t::HALTED: s.signal = 6; break;
    case arm_stop_t::FAULTED: s.signal = 11; break;
    case arm_stop_t::WATCHPOINT:
        s.watch = true;
        s.watch_kind = static_cast<gdb_watch_t>(stop.watch);
        s.watch_addr = stop.data_addr;
        break;
    default: break;
    }
    // Cleared after it was used above, so that the next requested stop is not taken for a Ctrl-C.
    interrupted_ = false;
    // A stop before run-for's time ends that run-for.
    session_.board().clock.cancel(timed_stop_);
    timed_stop_ = 0;
    commands_->set_stop(s);
    // Only a client that resumed the core gets a stop reply. One that has just attached did not
    // ask for it and would take it for the answer to something else; it asks with "?".
    if (client_running_) {
        client_running_ = false;
        send_packet(gdb_stop_reply(s));
    }
    return serve();
}

arm_resume_t gdb_server_t::serve() {
    for (;;) {
        while (!pending_.empty() && client_fd_ >= 0) {
            // Taken out of the queue first: handling it may close the client, which clears
            // pending_.
            const gdb_event_t e = std::move(pending_.front());
            pending_.erase(pending_.begin());
            // Read before handle(), so the packet that turns acknowledgements off still gets its
            // '+'.
            const bool ack = !commands_->no_ack();
            switch (e.kind) {
            case gdb_event_t::ACK:
            case gdb_event_t::INTERRUPT: break;  // the core is stopped already
            case gdb_event_t::NAK:
                if (ack && !last_sent_.empty()) send_raw(last_sent_);
                break;
            case gdb_event_t::BAD_CHECKSUM:
                // '-' asks gdb to send the packet again. Without acknowledgements there is no such
                // request, so an error is the answer.
                if (ack) send_raw("-");
                else send_packet("E01");
                break;
            case gdb_event_t::OVERLONG:
                // Acknowledged although refused: after a '-' gdb would send the same overlong
                // packet again.
                if (ack) send_raw("+");
                send_packet("E01");
                break;
            case gdb_event_t::PACKET: {
                if (ack) send_raw("+");
                const gdb_result_t r = commands_->handle(e.payload);
                if (r.has_reply) send_packet(r.reply);
                switch (r.action) {
                case gdb_result_t::STAY: break;
                case gdb_result_t::CONTINUE:
                case gdb_result_t::STEP:
                    // Set before the core runs: it makes the next on_stop() send the stop reply
                    // and read_client() act on a Ctrl-C. Packets still in pending_ wait for that
                    // stop.
                    client_running_ = true;
                    take_interrupts(r.action == gdb_result_t::CONTINUE);
                    if (r.action == gdb_result_t::CONTINUE) arm_timed_stop();
                    return r.action == gdb_result_t::STEP ? board::RESUME_STEP : board::RESUME_CONTINUE;
                case gdb_result_t::DETACH:
                    // The OK has gone out by now, so the connection can be closed.
                    close_client("detached");
                    return board::RESUME_CONTINUE;
                case gdb_result_t::KILL:
                    close_client("killed the run");
                    end_run();
                    return board::RESUME_END_RUN;
                }
                break;
            }
            }
        }
        if (client_fd_ < 0) return board::RESUME_CONTINUE;  // gone: the board runs on
        if (quit_ && quit_()) {
            close_client("was left: the run was interrupted");
            end_run();
            return board::RESUME_END_RUN;
        }
        bool client_ready = false, listener_ready = false;
        wait_readable(WAIT_SLICE_MS, client_ready, listener_ready);
        // There is a client here, so another one can only be turned away.
        if (listener_ready) accept_client(true);
        if (client_ready) read_client();
    }
}

// run-for: the core stops at the first block it enters at or after that board time (a
// sleeping core, when it wakes), and gdb hears of it as of any requested stop, a SIGTRAP.
void gdb_server_t::arm_timed_stop() {
    if (monitor_.stop_at == board::NEVER) return;
    timed_stop_ = session_.board().clock.at(monitor_.stop_at, board::PRIO_TESTBENCH, [this] {
        // The event has fired, so its handle is forgotten first and a later cancel does not use
        // it.
        timed_stop_ = 0;
        host_.debug_request_stop();
    }, "debugger stop (monitor run-for)");
    // One run-for serves one continue; the next runs without a limit unless run-for is given
    // again.
    monitor_.stop_at = board::NEVER;
}

// A Ctrl-C read in the same bytes as the packet that resumed the core, or after it, is for
// the core now running: it stops at the next block. A step stops by itself anyway.
void gdb_server_t::take_interrupts(bool stop_the_core) {
    for (auto it = pending_.begin(); it != pending_.end();) {
        if (it->kind != gdb_event_t::INTERRUPT) {
            ++it;
            continue;
        }
        // Erased in either case: left in the queue, it would be read at the next stop, when it no
        // longer means anything.
        it = pending_.erase(it);
        if (stop_the_core) {
            interrupted_ = true;
            host_.debug_request_stop();
        }
    }
}

void gdb_server_t::finish(int status) {
    if (client_fd_ >= 0) {
        char buf[8];
        // "W03" tells gdb the program ended with status 3. Only the low 8 bits fit, so 256 shows
        // as 0.
        std::snprintf(buf, sizeof buf, "W%02x", status & 0xFF);
        send_packet(buf);
        close_client("was told the run ended");
    }
    host_.set_debugger(nullptr);
    if (listen_fd_ >= 0) close(listen_fd_);
    // Marks the listener as closed, so the destructor does not close it again and poll() returns
    // at once.
    listen_fd_ = -1;
}

}  // namespace sim
