/*
 * Cuts the byte stream from gdb into events and wraps replies into packets, with the hex
 * conversions both directions need. gdb_reader_t::feed() is a state machine that keeps its place
 * between calls, so a packet may arrive split at any byte, and one call may yield several events.
 * It goes from IDLE through BODY, with ESCAPE after a '}', to the two checksum digits and back.
 * gdb_frame() is the reverse: it escapes, sums and frames a payload.
 */
#include "debug/gdb_packet.h"

namespace sim {

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

const char HEX[] = "0123456789abcdef";

}  // namespace

void gdb_reader_t::feed(const uint8_t* data, size_t n, std::vector<gdb_event_t>& out) {
    for (size_t i = 0; i < n; ++i) {
        const uint8_t c = data[i];
        // A '$' in the body must be escaped, so a bare one always starts a packet. Among the
        // checksum digits it counts as a bad digit instead.
        if (c == '$' && state_ != SUM_HIGH && state_ != SUM_LOW) {
            // A new packet; one cut short before it is dropped.
            state_ = BODY;
            body_.clear();
            sum_ = 0;
            overlong_ = false;
            continue;
        }
        switch (state_) {
        case IDLE:
            if (c == '+') out.push_back({gdb_event_t::ACK, {}});
            else if (c == '-') out.push_back({gdb_event_t::NAK, {}});
            else if (c == 0x03) out.push_back({gdb_event_t::INTERRUPT, {}});
            break;  // anything else between packets is noise
        case BODY:
        case ESCAPE:
            // In ESCAPE a '#' is data and does not end the body.
            if (c == '#' && state_ == BODY) {
                state_ = SUM_HIGH;
                bad_hex_ = false;
                given_ = 0;
                break;
            }
            // The sum covers the bytes as sent, the '}' and the escaped byte after it included, so
            // it is added before the escape is undone.
            sum_ = static_cast<uint8_t>(sum_ + c);
            if (state_ == BODY && c == '}') {
                state_ = ESCAPE;
                break;
            }
            // Past the limit the bytes are dropped but still summed and followed to the '#', so
            // the reader stays in step with the stream.
            if (body_.size() >= GDB_MAX_PACKET) overlong_ = true;
            else body_.push_back(static_cast<char>(state_ == ESCAPE ? c ^ 0x20 : c));
            state_ = BODY;
            break;
        case SUM_HIGH:
        case SUM_LOW: {
            const int v = hex_value(static_cast<char>(c));
            if (v < 0) bad_hex_ = true;
            // A bad digit counts as 0 here; bad_hex_ is what makes the packet fail.
            given_ = static_cast<uint8_t>((given_ << 4) | (v < 0 ? 0 : v));
            if (state_ == SUM_HIGH) {
                state_ = SUM_LOW;
                break;
            }
            state_ = IDLE;
            // Too long is reported ahead of a wrong checksum, since sending the packet again would
            // not help.
            if (overlong_) out.push_back({gdb_event_t::OVERLONG, {}});
            else if (bad_hex_ || given_ != sum_) out.push_back({gdb_event_t::BAD_CHECKSUM, {}});
            else out.push_back({gdb_event_t::PACKET, body_});
            body_.clear();
            body_.shrink_to_fit();
            break;
        }
        }
    }
}

// "OK" becomes "$OK#9a" (0x4f + 0x4b). A '}' goes out as "}]", and both bytes enter the sum. '*'
// is escaped because in a reply it would announce a repeat count.
std::string gdb_frame(const std::string& payload) {
    std::string out = "$";
    uint8_t sum = 0;
    for (char ch : payload) {
        const uint8_t c = static_cast<uint8_t>(ch);
        if (c == '$' || c == '#' || c == '}' || c == '*') {
            out.push_back('}');
            sum = static_cast<uint8_t>(sum + '}');
            out.push_back(static_cast<char>(c ^ 0x20));
            sum = static_cast<uint8_t>(sum + (c ^ 0x20));
        } else {
            out.push_back(ch);
            sum = static_cast<uint8_t>(sum + c);
        }
    }
    out.push_back('#');
    out.push_back(HEX[sum >> 4]);
    out.push_back(HEX[sum & 0xF]);
    return out;
}

std::string gdb_hex(const uint8_t* data, size_t n) {
    std::string out;
    out.reserve(2 * n);
    for (size_t i = 0; i < n; ++i) {
        out.push_back(HEX[data[i] >> 4]);
        out.push_back(HEX[data[i] & 0xF]);
    }
    return out;
}

std::string gdb_hex(const std::string& text) {
    return gdb_hex(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

std::string gdb_hex_le32(uint32_t v) {
    const uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                          static_cast<uint8_t>(v >> 24)};
    return gdb_hex(b, 4);
}

// Leading zeros are fine, however many. The range is checked after each digit, so v has at most 36
// bits and cannot overflow.
bool gdb_parse_u32(const std::string& text, uint32_t& out) {
    if (text.empty()) return false;
    uint64_t v = 0;
    for (char c : text) {
        const int d = hex_value(c);
        if (d < 0) return false;
        v = (v << 4) | static_cast<unsigned>(d);
        if (v > 0xFFFFFFFFu) return false;
    }
    out = static_cast<uint32_t>(v);
    return true;
}

// An empty text succeeds with no bytes. After a failure out may hold the bytes before the bad
// digit, so callers must not use it.
bool gdb_unhex(const std::string& text, std::vector<uint8_t>& out) {
    out.clear();
    if (text.size() % 2) return false;
    out.reserve(text.size() / 2);
    for (size_t i = 0; i < text.size(); i += 2) {
        const int h = hex_value(text[i]), l = hex_value(text[i + 1]);
        if (h < 0 || l < 0) return false;
        out.push_back(static_cast<uint8_t>(h << 4 | l));
    }
    return true;
}

}  // namespace sim
