// The GDB server's protocol without a socket or a core: framing of good, broken and hostile
// byte streams, and the replies to packets against a fake core.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "debug/gdb_address.h"
#include "debug/gdb_commands.h"
#include "debug/gdb_packet.h"

namespace {

using namespace sim;

// Each call starts a fresh reader, so an unfinished packet in one case cannot leak into the next.
// A test about state kept between reads has to hold its own gdb_reader_t.
std::vector<gdb_event_t> feed(const std::string& bytes) {
    gdb_reader_t r;
    std::vector<gdb_event_t> out;
    r.feed(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), out);
    return out;
}

// Flattens the events into one string, so a single comparison checks their number, order and
// packet payloads. A reader that reports nothing gives "".
std::string kinds(const std::vector<gdb_event_t>& events) {
    std::string s;
    for (const gdb_event_t& e : events) {
        // Indexed directly by e.kind, so the names must stay in the order of the enumerators of
        // gdb_event_t, and a new kind needs a new name here.
        static const char* const NAMES[] = {"P", "+", "-", "^C", "BAD", "LONG"};
        if (!s.empty()) s += ' ';
        s += NAMES[e.kind];
        if (e.kind == gdb_event_t::PACKET) s += "(" + e.payload + ")";
    }
    return s;
}

// A qXfer document read as gdb reads it, `piece` bytes at a time: false on a reply that is
// neither a piece ('m') nor the last one ('l').
bool read_in_pieces(gdb_commands_t& c, const std::string& request, uint32_t piece, std::string& doc) {
    // Two 32-bit numbers in hex take at most 8 digits each, so with the comma and the terminator
    // 18 bytes are enough.
    char tail[32];
    for (uint32_t off = 0;;) {
        std::snprintf(tail, sizeof tail, "%x,%x", off, piece);
        const std::string r = c.handle(request + tail).reply;
        if (r.empty() || (r[0] != 'm' && r[0] != 'l')) return false;
        doc += r.substr(1);
        // Moves on by the bytes received, not by `piece`, since a server may send fewer than
        // asked. The marker is not data: a reply of 65 characters moves the offset by 64. Escapes
        // are not undone, so this suits documents whose bytes need none.
        off += static_cast<uint32_t>(r.size() - 1);
        if (r[0] == 'l') return true;
    }
}

TEST(GdbReader, FramesGoodBrokenAndHostileStreams) {
    // The expected result is LONG alone: the reader must not also judge the checksum of a packet
    // it has given up on.
    const std::string overlong = "$" + std::string(GDB_MAX_PACKET + 10, 'a') + "#00";
    struct case_t { const char* what; std::string bytes; std::string events; };
    // The checksum is the sum of the payload bytes modulo 256, so "g" (0x67) is right as #67 and
    // wrong as #00. A 0x03 between packets is an interrupt, but inside one it is data and gives no
    // ^C. A bare '$' inside a packet drops what came before it and starts again, without an event
    // for the lost part.
    const case_t cases[] = {
        {"a packet", gdb_frame("g"), "P(g)"},
        {"acks, an interrupt and noise between packets", "+-\x03xyz" + gdb_frame("?"), "+ - ^C P(?)"},
        {"two packets in one read", gdb_frame("qC") + gdb_frame("c"), "P(qC) P(c)"},
        {"an escaped byte", "$X0,1:}\x03#" + std::string(), ""},  // no checksum yet: nothing
        {"a bad checksum", "$g#00", "BAD"},
        {"a checksum that is not hex", "$g#zz", "BAD"},
        {"a packet cut short by a new one", "$m0,4$g#67", "P(g)"},
        {"a packet past the limit", overlong, "LONG"},
        {"an unfinished packet", "$qSupported:multiprocess+", ""},
    };
    for (const case_t& c : cases) EXPECT_EQ(kinds(feed(c.bytes)), c.events) << c.what;

    // Bytes may arrive one at a time; escapes are undone, the checksum is over what was sent.
    const std::string framed = gdb_frame(std::string("X10,4:a#}$", 10));
    // One reader serves the rest of the test: it has to keep its state from byte to byte, and then
    // recover from the overlong packet.
    gdb_reader_t r;
    std::vector<gdb_event_t> out;
    for (char c : framed) r.feed(reinterpret_cast<const uint8_t*>(&c), 1, out);
    ASSERT_EQ(out.size(), 1u);
    // The payload holds '#', '}' and '$', which would end, escape or restart a packet if they were
    // sent bare. Getting all ten characters back shows that gdb_frame and the reader agree on the
    // escaping.
    EXPECT_EQ(out[0].payload, std::string("X10,4:a#}$", 10));
    // The overlong packet did not keep its bytes, and the reader goes on after it.
    out.clear();
    const std::string after = overlong + gdb_frame("s");
    r.feed(reinterpret_cast<const uint8_t*>(after.data()), after.size(), out);
    EXPECT_EQ(kinds(out), "LONG P(s)");
}

TEST(GdbHex, ParsersRefuseWhatIsNotStrictHex) {
    struct case_t { const char* text; bool ok; uint32_t value; };
    // The limit is on the value, not on the number of digits: sixteen digits that make 1 pass,
    // while 100000000, which is 2^32, does not. The "-1" case matters because strtoul would take
    // it and wrap it round.
    const case_t cases[] = {{"0", true, 0},          {"c100000", true, 0xc100000}, {"FFFFFFFF", true, 0xFFFFFFFF},
                            {"", false, 0},          {"100000000", false, 0},      {"12g", false, 0},
                            {"-1", false, 0},        {"0000000000000001", true, 1}};
    for (const case_t& c : cases) {
        uint32_t v = 0;
        EXPECT_EQ(gdb_parse_u32(c.text, v), c.ok) << c.text;
        // The output is compared after a success only; this test promises nothing about what a
        // refused parse leaves in it.
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
    std::vector<uint8_t> b;
    EXPECT_TRUE(gdb_unhex("00ff7A", b));
    EXPECT_EQ(b, (std::vector<uint8_t>{0x00, 0xff, 0x7a}));
    // An odd number of digits is refused as a whole, not padded to a full byte.
    EXPECT_FALSE(gdb_unhex("abc", b));
    EXPECT_FALSE(gdb_unhex("zz", b));
    // Register values travel in the byte order of the target, so the lowest byte, 78, comes first.
    EXPECT_EQ(gdb_hex_le32(0x12345678), "78563412");
}

TEST(GdbAddress, PortOnLoopbackOrAnExplicitHost) {
    struct case_t { const char* text; bool ok; const char* host; uint16_t port; };
    // A bare port stays on loopback, so being reached from other machines takes an explicit host.
    // Port 0 is valid and asks the system for a free one, while 65536 is one past the range.
    // Brackets keep the colons of an IPv6 address apart from the one before the port, and are
    // stripped from the host. The 20-digit number does not fit even in 64 bits, so overflow in the
    // conversion must be refused too.
    const case_t cases[] = {
        {"1234", true, "127.0.0.1", 1234}, {"0", true, "127.0.0.1", 0},     {"0.0.0.0:99", true, "0.0.0.0", 99},
        {"[::1]:5000", true, "::1", 5000}, {"localhost:7", true, "localhost", 7}, {"", false, "", 0},
        {"65536", false, "", 0},           {":80", false, "", 0},           {"host:", false, "", 0},
        {"12ab", false, "", 0},            {"99999999999999999999", false, "", 0},
    };
    for (const case_t& c : cases) {
        std::string host, error;
        uint16_t port = 0;
        EXPECT_EQ(gdb_listen_parse(c.text, host, port, error), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(host, c.host) << c.text;
            EXPECT_EQ(port, c.port) << c.text;
        } else {
            // The message has to name the option, so that the user can tell which argument was
            // refused.
            EXPECT_NE(error.find("--gdb"), std::string::npos) << c.text;
        }
    }
}

// A core of 17 registers and 64 bytes of RAM at 0x1000.
class fake_target_t : public gdb_target_t {
public:
    // Indexes 0 to 15 are r0 to pc and 16 is the CPSR. gdb's number for the CPSR is 25, so the
    // commands have to translate it before they reach this array.
    uint32_t regs[17] = {};
    // The bounds checks below use ram.size(), so a test may resize this to get a bigger core.
    std::vector<uint8_t> ram = std::vector<uint8_t>(64);
    std::map<uint32_t, int> breakpoints;
    // A log of each add_watchpoint call, refused ones included; removing a watchpoint takes
    // nothing out of it.
    std::vector<std::string> watches;

    uint32_t reg(unsigned i) override { return regs[i]; }
    bool set_reg(unsigned i, uint32_t v) override {
        if (i >= 17) return false;
        regs[i] = v;
        return true;
    }
    bool read(uint32_t addr, uint8_t* out, uint32_t n) override {
        // The sum is made in 64 bits because in 32 bits it could wrap: 0x1000 + 0xffffffff would
        // become 0xfff and pass. The first test also keeps addr - 0x1000 from going below zero.
        if (addr < 0x1000 || uint64_t{addr} + n > 0x1000 + ram.size()) return false;
        std::copy(ram.begin() + (addr - 0x1000), ram.begin() + (addr - 0x1000 + n), out);
        return true;
    }
    bool write(uint32_t addr, const uint8_t* in, uint32_t n) override {
        // All or nothing: two bytes at 0x103f would end at 0x1041, past the end at 0x1040, so not
        // even the first is written.
        if (addr < 0x1000 || uint64_t{addr} + n > 0x1000 + ram.size()) return false;
        std::copy(in, in + n, ram.begin() + (addr - 0x1000));
        return true;
    }
    // Counts how often an address was added, starting from the zero that operator[] creates.
    bool add_breakpoint(uint32_t addr) override { return ++breakpoints[addr] > 0; }
    // Drops the whole entry whatever its count, so a second removal in a row fails. The table
    // below relies on that for its E01.
    bool remove_breakpoint(uint32_t addr) override { return breakpoints.erase(addr) > 0; }
    bool add_watchpoint(uint32_t addr, uint32_t len, gdb_watch_t kind) override {
        // The numbers are in decimal, so a write watch of 4 bytes at 0x1000 is logged as
        // "0@4096+4". It is logged before the length is judged.
        watches.push_back(std::to_string(kind) + "@" + std::to_string(addr) + "+" + std::to_string(len));
        return len <= 16;
    }
    bool remove_watchpoint(uint32_t, uint32_t, gdb_watch_t) override { return !watches.empty(); }
    std::string monitor(const std::string& c) override { return c == "time" ? "board time 1 s\n" : ""; }
};

TEST(GdbCommands, AnswersEveryPacketAndRefusesHostileOnes) {
    fake_target_t t;
    // A different pattern in each register makes a swapped or skipped one show up in the reply to
    // "g".
    for (unsigned i = 0; i < 17; ++i) t.regs[i] = i == 16 ? 0xD3 : 0x11111111u * i;
    // Its bytes differ when reversed, so the "pf" reply 0000100c also proves the byte order.
    t.regs[15] = 0x0C100000;
    gdb_commands_t c(t);
    using A = gdb_result_t;
    // The packet is a C string, so a case cannot hold a zero byte; binary data for X has to avoid
    // it.
    struct case_t { const char* packet; std::string reply; A::action_t action; bool has_reply; };
    // Taken before any packet runs. "P1=" and "S05;c100004" change registers later, so the "g"
    // case must stay ahead of them.
    const std::string all_regs = [&] {
        std::string s;
        for (unsigned i = 0; i < 17; ++i) s += gdb_hex_le32(t.regs[i]);
        return s;
    }();
    // The cases share one server and one core, and run in order. "m1000,4" reads zeros because the
    // M packets come later, and the second "z0,c100010,4" fails because the first removed the
    // breakpoint. Insert new cases with that in mind. CONTINUE, STEP, DETACH and KILL are just
    // returned to the caller, so the table can go on after them.
    const case_t cases[] = {
        {"?", "T05thread:1;", A::STAY, true},
        {"g", all_regs, A::STAY, true},
        {"p f", "E00", A::STAY, true},  // not hex
        {"pf", "0000100c", A::STAY, true},
        {"p19", "d3000000", A::STAY, true},  // CPSR is register 25
        {"p10", "E00", A::STAY, true},       // no FPA registers
        {"pffffffffff", "E00", A::STAY, true},
        {"P1=78563412", "OK", A::STAY, true},
        {"P1=7856", "E00", A::STAY, true},
        {"G00", "E01", A::STAY, true},
        {"m1000,4", "00000000", A::STAY, true},
        {"m1000,ffffffff", "E01", A::STAY, true},  // clipped to MAX_TRANSFER, which is past the RAM
        {"m0,4", "E01", A::STAY, true},
        {"m1000", "E01", A::STAY, true},
        {"m,4", "E01", A::STAY, true},
        {"m1000,100000000", "E01", A::STAY, true},
        {"M1000,2:abcd", "OK", A::STAY, true},
        {"M1000,2:abc", "E01", A::STAY, true},
        {"M1000,3:abcd", "E01", A::STAY, true},
        {"M1000,2:zzzz", "E01", A::STAY, true},
        {"M1000,2", "E01", A::STAY, true},
        {"M103f,2:0102", "E01", A::STAY, true},
        {"X1000,0:", "OK", A::STAY, true},
        {"X1004,2:\x01\x02", "OK", A::STAY, true},
        {"X1004,5:\x01", "E01", A::STAY, true},
        {"Z0,c100010,4", "OK", A::STAY, true},
        {"Z1,c100020,4;X2,abcd", "OK", A::STAY, true},
        {"Z0,c100010,2", "E01", A::STAY, true},  // no Thumb
        {"Z0,c100001,4", "E01", A::STAY, true},  // an ARM instruction starts on a word: it could never hit
        {"Z1,c100012,4", "E01", A::STAY, true},
        {"z0,c100001,4", "E01", A::STAY, true},
        {"z0,c100010,4", "OK", A::STAY, true},
        {"z0,c100010,4", "E01", A::STAY, true},  // gone already
        {"Z2,1000,4", "OK", A::STAY, true},
        {"Z3,1000,1", "OK", A::STAY, true},
        {"Z4,1000,ffffffff", "E01", A::STAY, true},
        {"Z5,1000,4", "", A::STAY, true},
        {"Z0", "E01", A::STAY, true},
        {"Z0,zz,4", "E01", A::STAY, true},
        {"c", "", A::CONTINUE, false},
        {"s", "", A::STEP, false},
        {"cnothex", "E01", A::STAY, true},
        {"C05", "", A::CONTINUE, false},
        {"S05;c100004", "", A::STEP, false},
        {"vCont?", "vCont;c;C;s;S", A::STAY, true},
        {"vCont;s:1;c", "", A::STEP, false},
        {"vCont;c", "", A::CONTINUE, false},
        {"vCont;t", "E01", A::STAY, true},
        {"vCont;", "E01", A::STAY, true},
        {"qSupported:multiprocess+;swbreak+",
         "PacketSize=4000;qXfer:features:read+;qXfer:memory-map:read+;QStartNoAckMode+;vContSupported+", A::STAY, true},
        {"qXfer:memory-map:read::ffffffff,10", "l", A::STAY, true},
        {"qXfer:memory-map:read:other:0,10", "E00", A::STAY, true},
        {"qXfer:memory-map:read::", "E01", A::STAY, true},
        {"qXfer:features:read:target.xml:ffffffff,10", "l", A::STAY, true},
        {"qXfer:features:read:other.xml:0,10", "E00", A::STAY, true},
        {"qXfer:features:read:target.xml", "E01", A::STAY, true},
        {"qAttached", "1", A::STAY, true},
        {"qC", "QC1", A::STAY, true},
        {"qfThreadInfo", "m1", A::STAY, true},
        {"qsThreadInfo", "l", A::STAY, true},
        {"Hg0", "OK", A::STAY, true},
        {"qRcmd,74696d65", gdb_hex("board time 1 s\n"), A::STAY, true},
        {"qRcmd,zz", "E01", A::STAY, true},
        {"vMustReplyEmpty", "", A::STAY, true},
        {"qTStatus", "", A::STAY, true},
        {"!", "", A::STAY, true},
        {"", "", A::STAY, true},
        {"\xff\xfe", "", A::STAY, true},
        {"D", "OK", A::DETACH, true},
        {"vKill;1", "OK", A::KILL, true},
        {"k", "", A::KILL, false},
    };
    for (const case_t& k : cases) {
        const gdb_result_t r = c.handle(k.packet);
        EXPECT_EQ(r.reply, k.reply) << k.packet;
        EXPECT_EQ(r.action, k.action) << k.packet;
        // Tells an empty reply from no reply. "qTStatus" is answered with an empty packet, meaning
        // unsupported, while "c" sends nothing yet; both have "" as their text.
        EXPECT_EQ(r.has_reply, k.has_reply) << k.packet;
    }
    // What the packets did to the core.
    EXPECT_EQ(t.regs[1], 0x12345678u);
    // Written by "M1000,2:abcd". The malformed writes to the same address that follow it must
    // leave it alone.
    EXPECT_EQ(t.ram[0], 0xab);
    EXPECT_EQ(t.ram[4], 0x01);
    EXPECT_EQ(t.regs[15], 0x0C100004u);  // S05;ADDR resumed there
    // The condition list after the semicolon in the Z1 packet did not keep the breakpoint from
    // being set.
    EXPECT_EQ(t.breakpoints.count(0xc100020), 1u);
    // count() looks without inserting, where operator[] would create the very entries this rules
    // out.
    EXPECT_EQ(t.breakpoints.count(0xc100001) + t.breakpoints.count(0xc100012), 0u) << "a misaligned one reached the core";
    EXPECT_EQ(t.watches.front(), "0@4096+4");

    // The target description, read in pieces, is the whole document.
    std::string xml;
    ASSERT_TRUE(read_in_pieces(c, "qXfer:features:read:target.xml:", 0x40, xml)) << xml;
    EXPECT_EQ(xml, gdb_commands_t::target_xml());
    // The description must give the CPSR the number that "p19" answers to, as 0x19 is 25;
    // otherwise gdb would ask for the wrong register.
    EXPECT_NE(xml.find("<reg name=\"cpsr\" bitsize=\"32\" regnum=\"25\"/>"), std::string::npos);
}

// gdb's load sends each section in X packets as long as the packet size allows (and M packets
// of half as many bytes when the client does not use X): the whole of one is written.
TEST(GdbCommands, WritesAsLongAsAPacketAllows) {
    fake_target_t t;
    // Room for the largest write below; the default 64 bytes would refuse them all.
    t.ram.assign(GDB_MAX_PACKET, 0);
    gdb_commands_t c(t);
    struct case_t { const char* what; std::string packet; std::string reply; };
    // Builds the payload as it is after unframing, so there is no '$', checksum or escape in it.
    auto x = [](uint32_t n, char fill) {
        char head[32];
        std::snprintf(head, sizeof head, "X1000,%x:", n);
        return head + std::string(n, fill);
    };
    // Two hex digits make a byte, so n bytes need 2 * n characters, and each pair "77" is stored
    // as 0x77.
    auto m = [](uint32_t n) {
        char head[32];
        std::snprintf(head, sizeof head, "M1000,%x:", n);
        return head + std::string(2 * n, '7');
    };
    // The 16 bytes held back leave room for the command's head. With a packet size of 0x4000,
    // "X1000,3ff0:" takes 11 of them. For M, 0x1ff0 bytes become 0x3fe0 digits, which with the
    // head still fit.
    const case_t cases[] = {
        {"a section of 0x3c30 bytes in one X packet", x(0x3c30, 'a'), "OK"},
        {"as many bytes as the packet size", x(GDB_MAX_PACKET - 16, 'b'), "OK"},
        {"more bytes than a packet holds", x(GDB_MAX_PACKET + 1, 'c'), "E01"},
        {"M, half a packet of hex", m(GDB_MAX_PACKET / 2 - 16), "OK"},
    };
    for (const case_t& k : cases) EXPECT_EQ(c.handle(k.packet).reply, k.reply) << k.what;
    // These three checks depend on the order of the cases. The M packet came last and overwrote
    // the start with 0x77. The first byte after it and the last byte of the long X packet still
    // hold 'b', so the refused 'c' packet wrote nothing.
    EXPECT_EQ(t.ram[0], 0x77);
    EXPECT_EQ(t.ram[GDB_MAX_PACKET / 2 - 16], 'b');
    EXPECT_EQ(t.ram[GDB_MAX_PACKET - 17], 'b');
}

// The memory map, read in pieces, lists every region of the board once, in address order,
// without overlaps: board RAM from its base to its end in four regions, and the devices.
TEST(GdbCommands, MemoryMapCoversRamAndTheDeviceWindows) {
    fake_target_t t;
    gdb_commands_t c(t);
    std::string xml;
    ASSERT_TRUE(read_in_pieces(c, "qXfer:memory-map:read::", 0x80, xml)) << xml;
    ASSERT_EQ(xml, gdb_commands_t::memory_map_xml());
    EXPECT_NE(xml.find("<!DOCTYPE memory-map"), std::string::npos);
    // Matches ram regions alone, with lowercase hex. A region written in another way drops out of
    // `got` and fails the comparison, and the other types are looked for separately below.
    const std::regex region("<memory type=\"ram\" start=\"0x([0-9a-f]+)\" length=\"0x([0-9a-f]+)\"/>");
    std::vector<std::pair<uint32_t, uint32_t>> got;
    for (std::sregex_iterator it(xml.begin(), xml.end(), region), end; it != end; ++it)
        got.push_back({static_cast<uint32_t>(std::stoul((*it)[1], nullptr, 16)),
                       static_cast<uint32_t>(std::stoul((*it)[2], nullptr, 16))});
    // The order counts as well as the values. The four RAM regions touch: 0x0C000000 + 0x100000 is
    // 0x0C100000, then come 0x0C120000 and 0x0C7B0000, and the last ends at 0x0C800000, 8 MB from
    // the base.
    const std::vector<std::pair<uint32_t, uint32_t>> want = {
        {0x01C00000, 0x400000}, {0x02140000, 1},        {0x06000000, 0x20},       {0x0C000000, 0x100000},
        {0x0C100000, 0x20000},  {0x0C120000, 0x690000}, {0x0C7B0000, 0x50000},
    };
    EXPECT_EQ(got, want) << xml;
    // gdb treats a rom region as read-only, so it would refuse to write there.
    EXPECT_EQ(xml.find("type=\"rom\""), std::string::npos);
    EXPECT_EQ(xml.find("type=\"flash\""), std::string::npos) << "gdb's load would program it as flash";
}

TEST(GdbCommands, StopRepliesNameTheWatchpointAndTheSignal) {
    struct case_t { gdb_stop_t stop; const char* reply; };
    // The fields are the signal, whether a watchpoint was hit, its kind and its address. Without a
    // hit the last two do not show in the reply. The signal has two digits, and the address is hex
    // without leading zeros.
    const case_t cases[] = {
        {{5, false, GDB_WATCH_WRITE, 0}, "T05thread:1;"},
        {{2, false, GDB_WATCH_WRITE, 0}, "T02thread:1;"},
        {{5, true, GDB_WATCH_WRITE, 0xc10fe00}, "T05watch:c10fe00;thread:1;"},
        {{5, true, GDB_WATCH_READ, 0x10}, "T05rwatch:10;thread:1;"},
        {{5, true, GDB_WATCH_ACCESS, 0x10}, "T05awatch:10;thread:1;"},
    };
    for (const case_t& c : cases) EXPECT_EQ(gdb_stop_reply(c.stop), c.reply);
    fake_target_t t;
    gdb_commands_t c(t);
    // "?" repeats the last stop it was given. The server in the big table was given none and
    // answered T05.
    c.set_stop({6, false, GDB_WATCH_WRITE, 0});
    EXPECT_EQ(c.handle("?").reply, "T06thread:1;");
    EXPECT_FALSE(c.no_ack());
    EXPECT_EQ(c.handle("QStartNoAckMode").reply, "OK");
    EXPECT_TRUE(c.no_ack());
}

}  // namespace
