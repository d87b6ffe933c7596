#pragma once
// The commands of GDB's remote protocol that torivel-sim serves, for a stopped ARM core:
// one packet in, at most one reply out, and what the core should do next. No socket and no
// core here: the core is reached through gdb_target_t, so the table of good and hostile
// packets can be tested alone.
//
// Served: qSupported, QStartNoAckMode, qXfer:features:read (the target description: the ARM
// core registers r0-r15 and CPSR), qXfer:memory-map:read (board RAM, the image window, the
// clip area and the device windows), ?, g, G, p, P, m, M, X, Z0-Z4 and z0-z4 (software and
// hardware breakpoints, write, read and access watchpoints), c, C, s, S, vCont, vCont?, D,
// k, vKill, qAttached, qC, qfThreadInfo, qsThreadInfo, H, T, qSymbol, qRcmd (monitor
// commands). Anything else gets the empty reply ("not supported"); a malformed packet an
// error reply Enn, and so does a breakpoint that could never hit (not a 4-byte ARM one, or
// not on a word).
#include <cstdint>
#include <string>
#include <vector>

#include "debug/gdb_packet.h"

namespace sim {

enum gdb_watch_t { GDB_WATCH_WRITE, GDB_WATCH_READ, GDB_WATCH_ACCESS };

// What the commands need of the core.
class gdb_target_t {
public:
    virtual ~gdb_target_t() = default;
    // 0..15 r0..pc, 16 CPSR.
    virtual uint32_t reg(unsigned i) = 0;
    virtual bool set_reg(unsigned i, uint32_t v) = 0;
    virtual bool read(uint32_t addr, uint8_t* out, uint32_t n) = 0;
    virtual bool write(uint32_t addr, const uint8_t* in, uint32_t n) = 0;
    virtual bool add_breakpoint(uint32_t addr) = 0;
    virtual bool remove_breakpoint(uint32_t addr) = 0;
    virtual bool add_watchpoint(uint32_t addr, uint32_t len, gdb_watch_t kind) = 0;
    virtual bool remove_watchpoint(uint32_t addr, uint32_t len, gdb_watch_t kind) = 0;
    // "monitor CMD": the text to show.
    virtual std::string monitor(const std::string& command) = 0;
};

// Why the core is stopped, as a stop reply tells it.
struct gdb_stop_t {
    int signal = 5;  // SIGTRAP; 2 SIGINT for an interrupt, 6 SIGABRT for a fatal handler...
    bool watch = false;
    gdb_watch_t watch_kind = GDB_WATCH_WRITE;
    uint32_t watch_addr = 0;
};
std::string gdb_stop_reply(const gdb_stop_t& stop);

struct gdb_result_t {
    enum action_t { STAY, CONTINUE, STEP, DETACH, KILL };
    action_t action = STAY;
    bool has_reply = true;
    std::string reply;
};

class gdb_commands_t {
public:
    // The longest memory read of one m packet (a shorter answer makes the client ask again).
    static constexpr uint32_t MAX_TRANSFER = 0x1000;
    // The longest write of one M or X packet: what fits in a packet (gdb's load sends
    // sections of up to PacketSize bytes in one X packet).
    static constexpr uint32_t MAX_WRITE = GDB_MAX_PACKET;
    // The register numbers of the target description: r0..pc 0..15, CPSR 25.
    static constexpr unsigned CPSR_REGNUM = 25;

    explicit gdb_commands_t(gdb_target_t& target) : target_(target) {}

    // A stopped core: the reply to one packet (its body), and what to do next.
    gdb_result_t handle(const std::string& packet);
    // Where the core stopped, for "?".
    void set_stop(const gdb_stop_t& stop) { stop_ = stop; }
    // The client asked for no acknowledgements (QStartNoAckMode).
    bool no_ack() const { return no_ack_; }

    static const std::string& target_xml();
    static const std::string& memory_map_xml();

private:
    gdb_result_t reply(std::string text) const;
    gdb_result_t read_memory(const std::string& args);
    gdb_result_t write_memory(const std::string& args, bool binary);
    gdb_result_t point(const std::string& packet);
    gdb_result_t resume(char how, const std::string& args);
    gdb_result_t vcont(const std::string& args);
    // OBJECT's ANNEX:OFFSET,LENGTH, from a document of its own.
    gdb_result_t xfer(const std::string& args, const std::string& annex, const std::string& document) const;
    gdb_result_t registers_write(const std::string& hex);
    gdb_result_t register_read(const std::string& args);
    gdb_result_t register_write(const std::string& args);
    gdb_result_t monitor(const std::string& hex);
    bool reg_index(uint32_t regnum, unsigned& index) const;

    gdb_target_t& target_;
    gdb_stop_t stop_;
    bool no_ack_ = false;
};

}  // namespace sim
