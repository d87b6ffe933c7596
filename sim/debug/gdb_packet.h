#pragma once
// GDB's remote serial protocol, its framing: "$payload#cs" packets, '+' and '-'
// acknowledgements, the interrupt byte 0x03. Bytes go in as they arrive from the socket,
// whole events come out; nothing is trusted: a packet with a bad checksum or past
// MAX_PACKET bytes is reported as such (its bytes are not kept), and bytes outside a packet
// are dropped.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

// The longest packet body kept (also advertised to the client as PacketSize).
constexpr size_t GDB_MAX_PACKET = 0x4000;

struct gdb_event_t {
    enum kind_t { PACKET, ACK, NAK, INTERRUPT, BAD_CHECKSUM, OVERLONG };
    kind_t kind = PACKET;
    std::string payload;  // PACKET: the body, '}' escapes undone
};

class gdb_reader_t {
public:
    void feed(const uint8_t* data, size_t n, std::vector<gdb_event_t>& out);
    void reset() { state_ = IDLE; }

private:
    enum state_t { IDLE, BODY, ESCAPE, SUM_HIGH, SUM_LOW };
    state_t state_ = IDLE;
    std::string body_;
    uint8_t sum_ = 0;     // of the raw body bytes
    uint8_t given_ = 0;   // the checksum the packet carries
    bool bad_hex_ = false;
    bool overlong_ = false;
};

// "$payload#cs", with '$', '#', '}' and '*' escaped.
std::string gdb_frame(const std::string& payload);

// Hex helpers. The parsers are strict: an empty text, a character that is not a hex digit or
// a value past 32 bits is refused.
std::string gdb_hex(const uint8_t* data, size_t n);
std::string gdb_hex(const std::string& text);
std::string gdb_hex_le32(uint32_t v);  // as the core's memory holds it: "78563412"
bool gdb_parse_u32(const std::string& text, uint32_t& out);
bool gdb_unhex(const std::string& text, std::vector<uint8_t>& out);

}  // namespace sim
