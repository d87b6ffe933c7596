/*
 * Turns the body of one remote-protocol packet into a reply text and the action the core takes
 * next. handle() picks the command by its first letter, or by name for the longer q, Q and v ones,
 * and either answers itself or passes the arguments to a method that parses them and reaches the
 * core through target_. Two things last from one packet to the next: the stop given by set_stop(),
 * which "?" repeats, and whether acknowledgements were turned off. Nothing is resumed here: the
 * result carries CONTINUE, STEP, DETACH or KILL for the caller to carry out.
 */
#include "debug/gdb_commands.h"

#include <algorithm>
#include <cstdio>

#include "core/bytes.h"
#include "core/memory_map.h"
#include "debug/gdb_packet.h"

namespace sim {

namespace {

constexpr unsigned CORE_REGS = 17;  // r0..pc, CPSR: what g and G carry

bool starts_with(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// "ADDR,LEN" (and what follows LEN, after `stop`, into rest).
bool parse_addr_len(const std::string& args, uint32_t& addr, uint32_t& len, char stop = '\0', std::string* rest = nullptr) {
    // With stop ':', "1000,4:deadbeef" gives addr 0x1000, len 4 and rest "deadbeef". Both numbers
    // are hex without a 0x prefix.
    const size_t comma = args.find(',');
    if (comma == std::string::npos) return false;
    size_t end = stop ? args.find(stop, comma + 1) : args.size();
    // A missing stop is an error only when the caller wants what follows it; otherwise LEN runs to
    // the end of the text.
    if (end == std::string::npos) {
        if (rest) return false;
        end = args.size();
    }
    if (!gdb_parse_u32(args.substr(0, comma), addr) || !gdb_parse_u32(args.substr(comma + 1, end - comma - 1), len))
        return false;
    // rest may only be asked for together with a stop: without one, end is the size of args and
    // substr would throw.
    if (rest) *rest = args.substr(end + 1);
    return true;
}

}  // namespace

// gdb numbers the registers in the order they stand here, from 0, so r0..pc become 0..15 without
// saying so. cpsr names its number, which has to stay equal to CPSR_REGNUM, the value reg_index()
// translates. Adding or moving a register also changes what g and G must carry.
const std::string& gdb_commands_t::target_xml() {
    static const std::string XML =
        "<?xml version=\"1.0\"?>\n"
        "<!DOCTYPE target SYSTEM \"gdb-target.dtd\">\n"
        "<target version=\"1.0\">\n"
        "  <architecture>arm</architecture>\n"
        "  <feature name=\"org.gnu.gdb.arm.core\">\n"
        "    <reg name=\"r0\" bitsize=\"32\" type=\"uint32\"/>\n"
        "    <reg name=\"r1\" bitsize=\"32\" type=\"uint32\"/>\n"
        "    <reg name=\"r2\" bitsize=\"32\" type=\"uint32\"/>\n"
        "    <reg name=\"r3\" bitsize=\"32\" type=\"uint32\"/>\n"
        "    <reg name=\"r4\" bitsize=\"32\" type=\"uint32\"/>\n"
        "    <reg name=\"r5\" bitsize=\"32\" type=\"uint32\"/>\n"
        "    <reg name=\"r6\" bitsize=\"32\" type=\"uint32\"/>\n"
        "    <reg name=\"r7\" bitsize=\"32\" type=\"uint32\"/>\n"
        "    <reg name=\"r8\" bitsize=\"32\" type=\"uint32\"/>\n"
        "    <reg name=\"r9\" bitsize=\"32\" type=\"uint32\"/>\n"
        "    <reg name=\"r10\" bitsize=\"32\" type=\"uint32\"/>\n"
        "    <reg name=\"r11\" bitsize=\"32\" type=\"uint32\"/>\n"
        "    <reg name=\"r12\" bitsize=\"32\" type=\"uint32\"/>\n"
        "    <reg name=\"sp\" bitsize=\"32\" type=\"data_ptr\"/>\n"
        "    <reg name=\"lr\" bitsize=\"32\"/>\n"
        "    <reg name=\"pc\" bitsize=\"32\" type=\"code_ptr\"/>\n"
        "    <reg name=\"cpsr\" bitsize=\"32\" regnum=\"25\"/>\n"
        "  </feature>\n"
        "</target>\n";
    return XML;
}

// gdb reads and writes only where the map says there is memory. Its map knows ram, rom and
// flash: the device windows are given as ram too, so that gdb is willing to read and write
// them (rom would refuse its writes, flash turn them into flash programming); gdb keeps no
// cache of them either way. Every region is its own line of "info mem".
const std::string& gdb_commands_t::memory_map_xml() {
    // Built once, on the first call, and kept: xfer() cuts its pieces from the same text however
    // many packets gdb needs to fetch it.
    static const std::string XML = [] {
        struct region_t {
            const char* what;
            uint32_t base, size;
        };
        std::vector<region_t> regions = {
            {"the S3C44B0X's special registers", board::REGISTER_WINDOW_BASE, board::REGISTER_WINDOW_SIZE}};
        for (const board::ext_device_t& d : board::EXT_DEVICES) regions.push_back({d.name, d.base, d.size});
        // The sizes here are differences of unsigned addresses, so the board constants have to
        // keep this order (RAM_BASE, IMAGE_BASE, IMAGE_LIMIT, and CLIP_AREA_END before the end of
        // RAM); otherwise a length would wrap to a huge one.
        regions.push_back({"board RAM: the monitor's area", board::RAM_BASE, board::IMAGE_BASE - board::RAM_BASE});
        regions.push_back({"the image window", board::IMAGE_BASE, board::IMAGE_LIMIT - board::IMAGE_BASE});
        regions.push_back({"the clip area", board::CLIP_AREA_BASE, board::CLIP_AREA_SIZE});
        regions.push_back({"board RAM: the stacks and the vector slots", board::CLIP_AREA_END,
                           board::RAM_BASE + board::RAM_SIZE - board::CLIP_AREA_END});
        std::string out =
            "<?xml version=\"1.0\"?>\n"
            "<!DOCTYPE memory-map PUBLIC \"+//IDN gnu.org//DTD GDB Memory Map V1.0//EN\" "
            "\"http://sourceware.org/gdb/gdb-memory-map.dtd\">\n"
            "<memory-map>\n";
        char buf[160];
        for (const region_t& r : regions) {
            // The region's name lands inside an XML comment, so it must not contain "--". It must
            // also be short: snprintf cuts at the size of buf, and the memory element, coming
            // last, would be what is lost.
            std::snprintf(buf, sizeof buf, "  <!-- %s -->\n  <memory type=\"ram\" start=\"0x%08x\" length=\"0x%x\"/>\n",
                          r.what, r.base, r.size);
            out += buf;
        }
        return out + "</memory-map>\n";
    }();
    return XML;
}

// A write watchpoint hit at 0x0c001000 with signal 5 gives "T05watch:c001000;thread:1;", any other
// stop with that signal "T05thread:1;". The address goes out as a plain hex number, not in the
// core's byte order as register values do.
std::string gdb_stop_reply(const gdb_stop_t& stop) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "T%02x", stop.signal & 0xFF);
    std::string out = buf;
    if (stop.watch) {
        const char* kind = stop.watch_kind == GDB_WATCH_READ ? "rwatch" : stop.watch_kind == GDB_WATCH_ACCESS ? "awatch" : "watch";
        std::snprintf(buf, sizeof buf, "%s:%x;", kind, stop.watch_addr);
        out += buf;
    }
    return out + "thread:1;";
}

// The result keeps its defaults STAY and has_reply, so a command that only answers leaves the core
// stopped.
gdb_result_t gdb_commands_t::reply(std::string text) const {
    gdb_result_t r;
    r.reply = std::move(text);
    return r;
}

// Maps gdb's register number to the target's index: 0..15 stay as they are, 25 becomes 16. Number
// 16 itself is refused, and index is left unset whenever the answer is false.
bool gdb_commands_t::reg_index(uint32_t regnum, unsigned& index) const {
    if (regnum < 16) index = regnum;
    else if (regnum == CPSR_REGNUM) index = 16;
    else return false;
    return true;
}

// The letters in the switch return from it; only names that start with another letter, such as q,
// Q and v, reach the string comparisons below.
gdb_result_t gdb_commands_t::handle(const std::string& p) {
    if (p.empty()) return reply("");
    const std::string args = p.substr(1);
    switch (p[0]) {
    case '?': return reply(gdb_stop_reply(stop_));
    case 'g': {
        if (!args.empty()) return reply("E01");
        std::string out;
        // The order is fixed by the protocol: r0 to pc, then CPSR, each as 8 hex digits, 136 in
        // all.
        for (unsigned i = 0; i < CORE_REGS; ++i) out += gdb_hex_le32(target_.reg(i));
        return reply(out);
    }
    case 'G': return registers_write(args);
    case 'p': return register_read(args);
    case 'P': return register_write(args);
    case 'm': return read_memory(args);
    case 'M': return write_memory(args, false);
    case 'X': return write_memory(args, true);
    case 'Z':
    case 'z': return point(p);
    case 'c':
    case 's': return resume(p[0], args);
    case 'C':
    case 'S': {
        // A signal to deliver means nothing to a bare core: resumed as c or s.
        const size_t semi = args.find(';');
        // "C05;1000" becomes resume('c', "1000"): the signal 05 is dropped and the core goes on
        // from 0x1000. Without a ';' it goes on from where it is.
        return resume(static_cast<char>(p[0] + ('a' - 'A')), semi == std::string::npos ? std::string() : args.substr(semi + 1));
    }
    case 'D': {
        gdb_result_t r = reply("OK");
        r.action = gdb_result_t::DETACH;
        return r;
    }
    // k expects no answer, unlike vKill below, which gets its OK before the run ends.
    case 'k': {
        gdb_result_t r;
        r.action = gdb_result_t::KILL;
        r.has_reply = false;
        return r;
    }
    case 'H':
    case 'T': return reply("OK");  // one thread, always alive
    default: break;
    }
    // "1" tells gdb it attached to something that already existed, so on quitting it detaches
    // rather than kills.
    if (p == "qAttached" || starts_with(p, "qAttached:")) return reply("1");
    if (p == "qC") return reply("QC1");
    // The thread list takes two questions: the first gets the one thread, the second "l", the end
    // of the list.
    if (p == "qfThreadInfo") return reply("m1");
    if (p == "qsThreadInfo") return reply("l");
    // PacketSize is written in hex, as the protocol wants it: 4000 for GDB_MAX_PACKET.
    if (starts_with(p, "qSupported")) {
        char buf[128];
        std::snprintf(buf, sizeof buf,
                      "PacketSize=%zx;qXfer:features:read+;qXfer:memory-map:read+;QStartNoAckMode+;vContSupported+",
                      GDB_MAX_PACKET);
        return reply(buf);
    }
    if (p == "QStartNoAckMode") {
        // This takes effect from the next packet on: the caller looks at no_ack() before it calls
        // handle(), so this packet is still acknowledged.
        no_ack_ = true;
        return reply("OK");
    }
    // The number given to substr is the length of the prefix just matched, here 20; the two have
    // to change together.
    if (starts_with(p, "qXfer:features:read:")) return xfer(p.substr(20), "target.xml", target_xml());
    if (starts_with(p, "qXfer:memory-map:read:")) return xfer(p.substr(22), "", memory_map_xml());
    if (starts_with(p, "qSymbol")) return reply("OK");
    if (starts_with(p, "qRcmd,")) return monitor(p.substr(6));
    if (p == "vCont?") return reply("vCont;c;C;s;S");
    if (starts_with(p, "vCont;")) return vcont(p.substr(6));
    if (starts_with(p, "vKill")) {
        gdb_result_t r = reply("OK");
        r.action = gdb_result_t::KILL;
        return r;
    }
    return reply("");  // not supported
}

gdb_result_t gdb_commands_t::registers_write(const std::string& hex) {
    std::vector<uint8_t> bytes;
    // Exactly 17 * 8 = 136 digits: a shorter or longer set is refused before a register is
    // touched, and the loop can then index bytes without a check.
    if (hex.size() != CORE_REGS * 8 || !gdb_unhex(hex, bytes)) return reply("E01");
    for (unsigned i = 0; i < CORE_REGS; ++i) {
        if (!target_.set_reg(i, board::le32(&bytes[4 * i]))) return reply("E01");
    }
    return reply("OK");
}

// The number is hex: "p19" asks for register 25, CPSR, while "p10" means 16 and gets E00.
gdb_result_t gdb_commands_t::register_read(const std::string& args) {
    uint32_t n;
    unsigned i;
    if (!gdb_parse_u32(args, n) || !reg_index(n, i)) return reply("E00");
    return reply(gdb_hex_le32(target_.reg(i)));
}

gdb_result_t gdb_commands_t::register_write(const std::string& args) {
    const size_t eq = args.find('=');
    uint32_t n;
    unsigned i;
    std::vector<uint8_t> b;
    // The order of these tests matters: eq is known to be valid before it is used to cut the text.
    // "f=78563412" sets register 15, pc, to 0x12345678, since the value comes lowest byte first.
    if (eq == std::string::npos || !gdb_parse_u32(args.substr(0, eq), n) || !reg_index(n, i) ||
        args.size() - eq - 1 != 8 || !gdb_unhex(args.substr(eq + 1), b))
        return reply("E00");
    return reply(target_.set_reg(i, board::le32(b.data())) ? "OK" : "E01");
}

gdb_result_t gdb_commands_t::read_memory(const std::string& args) {
    uint32_t addr, len;
    if (!parse_addr_len(args, addr, len)) return reply("E01");
    // A shorter answer is allowed: the client asks again for the rest.
    if (len > MAX_TRANSFER) len = MAX_TRANSFER;
    // len comes from the client and can be any 32-bit number, so it has to be capped before it
    // sizes this buffer. At the cap the reply is 0x2000 hex digits, within GDB_MAX_PACKET.
    std::vector<uint8_t> data(len);
    if (len && !target_.read(addr, data.data(), len)) return reply("E01");
    return reply(gdb_hex(data.data(), data.size()));
}

gdb_result_t gdb_commands_t::write_memory(const std::string& args, bool binary) {
    uint32_t addr, len;
    std::string rest;
    // A write that is too long is refused, not shortened like a read: OK tells the client that all
    // of it was written.
    if (!parse_addr_len(args, addr, len, ':', &rest) || len > MAX_WRITE) return reply("E01");
    std::vector<uint8_t> data;
    // X carries raw bytes whose '}' escapes gdb_reader_t has already undone; M carries two hex
    // digits a byte.
    if (binary) data.assign(rest.begin(), rest.end());
    else if (!gdb_unhex(rest, data)) return reply("E01");
    // Must hold before the write: the target is told len bytes and reads that many from data. With
    // len 0 the target is not called and the answer is OK, which is how gdb probes whether X is
    // served.
    if (data.size() != len) return reply("E01");
    if (len && !target_.write(addr, data.data(), len)) return reply("E01");
    return reply("OK");
}

gdb_result_t gdb_commands_t::point(const std::string& p) {
    // Z TYPE,ADDR,KIND[;cond...]: conditions and commands are the client's business.
    const bool insert = p[0] == 'Z';
    // "Z2,c001000,4" has its type at index 1 and its comma at index 2; the address and the kind
    // start at index 3.
    if (p.size() < 3 || p[2] != ',') return reply("E01");
    const char type = p[1];
    std::string args = p.substr(3);
    const size_t semi = args.find(';');
    if (semi != std::string::npos) args.resize(semi);
    uint32_t addr, kind;
    // The empty reply, not an error: gdb takes it that this type is not served at all, where E01
    // refuses just this one point.
    if (type < '0' || type > '4') return reply("");
    if (!parse_addr_len(args, addr, kind)) return reply("E01");
    bool ok;
    // Software and hardware breakpoints end up in the same target call, so to the target they are
    // one and the same.
    if (type == '0' || type == '1') {
        if (kind != 4) return reply("E01");  // ARM instructions only
        if (addr % 4 != 0) return reply("E01");  // no ARM instruction starts there: it could never hit
        ok = insert ? target_.add_breakpoint(addr) : target_.remove_breakpoint(addr);
    } else {
        // For the watch types 2, 3 and 4, kind is the number of bytes watched, not an instruction
        // size.
        const gdb_watch_t w = type == '2' ? GDB_WATCH_WRITE : type == '3' ? GDB_WATCH_READ : GDB_WATCH_ACCESS;
        ok = insert ? target_.add_watchpoint(addr, kind, w) : target_.remove_watchpoint(addr, kind, w);
    }
    return reply(ok ? "OK" : "E01");
}

// An address, when given, is put into pc (register 15) before the core goes on. If it cannot be
// parsed or set, the answer is E01 and the action stays STAY, so the core does not move.
gdb_result_t gdb_commands_t::resume(char how, const std::string& args) {
    if (!args.empty()) {
        uint32_t addr;
        if (!gdb_parse_u32(args, addr) || !target_.set_reg(15, addr)) return reply("E01");
    }
    gdb_result_t r;
    r.has_reply = false;  // the stop reply comes when the core stops
    r.action = how == 's' ? gdb_result_t::STEP : gdb_result_t::CONTINUE;
    return r;
}

gdb_result_t gdb_commands_t::vcont(const std::string& args) {
    // One thread: the first action is the one for it ("s:1;c" steps).
    const char a = args.empty() ? '\0' : args[0];
    // An empty list or another action is refused with the core left stopped. The accepted letters
    // are those the "vCont?" reply announces.
    if (a != 'c' && a != 'C' && a != 's' && a != 'S') return reply("E01");
    gdb_result_t r;
    r.has_reply = false;
    r.action = a == 's' || a == 'S' ? gdb_result_t::STEP : gdb_result_t::CONTINUE;
    return r;
}

// Serves a document piece by piece: "m" before a piece means more follows, "l" that it is the
// last. For 5000 bytes asked in steps of 0xfff, offset 0 gives "m" and 4095 bytes, offset fff
// gives "l" and the remaining 905.
gdb_result_t gdb_commands_t::xfer(const std::string& args, const std::string& annex, const std::string& xml) const {
    // ANNEX:OFFSET,LENGTH
    const size_t colon = args.find(':');
    if (colon == std::string::npos) return reply("E01");
    if (args.substr(0, colon) != annex) return reply("E00");
    uint32_t off, len;
    if (!parse_addr_len(args.substr(colon + 1), off, len)) return reply("E01");
    // Also keeps substr below in range, which throws for an offset past the end.
    if (off >= xml.size()) return reply("l");
    len = std::min<uint32_t>(len, MAX_TRANSFER);
    const std::string part = xml.substr(off, len);
    return reply((off + part.size() >= xml.size() ? "l" : "m") + part);
}

gdb_result_t gdb_commands_t::monitor(const std::string& hex) {
    std::vector<uint8_t> text;
    if (!gdb_unhex(hex, text)) return reply("E01");
    const std::string out = target_.monitor(std::string(text.begin(), text.end()));
    // A command that printed nothing answers OK, as an empty reply would tell gdb that monitor
    // commands are not supported.
    return reply(out.empty() ? "OK" : gdb_hex(out));
}

}  // namespace sim
