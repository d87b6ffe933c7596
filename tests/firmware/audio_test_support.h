// Shared by the audio driver tests: a board with the native host in direct mode, the ports
// as start-up leaves them, and WAV clips written into board RAM.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "board.h"
#include "hosts/native/native_host.h"

namespace audio_test {

constexpr uint32_t PCONA = 0x01D20000, PDATA = 0x01D20004, PCONB = 0x01D20008, PDATB = 0x01D2000C;
constexpr board::cycles_t FRAME = 2048;

inline uint32_t frame(int16_t l, int16_t r) {
    return static_cast<uint16_t>(l) | (static_cast<uint32_t>(static_cast<uint16_t>(r)) << 16);
}

// Frames no other call shares (seeded), never silent.
inline std::vector<uint32_t> noise(uint32_t seed, size_t n) {
    std::vector<uint32_t> f(n);
    uint32_t x = seed * 2654435761u + 7;
    for (uint32_t& v : f) {
        x = x * 1664525u + 1013904223u;
        v = (x >> 8) | 0x00010001u;
    }
    return f;
}

// The bytes of a RIFF WAVE file: 16-bit stereo PCM at 31250 frames a second, with optional
// chunks before "data".
inline std::vector<uint8_t> wav_bytes(const std::vector<uint32_t>& frames, const std::vector<uint8_t>& extra = {}) {
    std::vector<uint8_t> out;
    auto put = [&out](const char* s) { out.insert(out.end(), s, s + 4); };
    auto put32 = [&out](uint32_t v) { for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i))); };
    auto put16 = [&out](uint16_t v) { out.push_back(static_cast<uint8_t>(v)); out.push_back(static_cast<uint8_t>(v >> 8)); };
    const uint32_t data_bytes = static_cast<uint32_t>(frames.size() * 4);
    put("RIFF");
    put32(static_cast<uint32_t>(4 + 24 + extra.size() + 8 + data_bytes));
    put("WAVE");
    put("fmt ");
    put32(16);
    put16(1);
    put16(2);
    put32(31250);
    put32(31250 * 4);
    put16(4);
    put16(16);
    out.insert(out.end(), extra.begin(), extra.end());
    put("data");
    put32(data_bytes);
    for (uint32_t f : frames) put32(f);
    return out;
}

struct bench_t {
    board::board_t b;
    board::native_host_t host{b};

    bench_t() { ports_as_at_start_up(); }
    // What port_init leaves: every pin high, PA9 and PB4, PB5, PB9, PB10 outputs.
    void ports_as_at_start_up() {
        b.bus.write(PDATA, 0xFFFFFFFF, 4);
        b.bus.write(PCONA, 0xFE, 4);
        b.bus.write(PDATB, 0xFFFFFFFF, 4);
        b.bus.write(PCONB, 0x14F, 4);
    }
    void put(uint32_t addr, const std::vector<uint8_t>& bytes) {
        if (bytes.empty()) return;
        std::memcpy(b.ram.at(addr), bytes.data(), bytes.size());
    }
    // Lets the FIFO empty: everything handed to the IIS has gone out.
    void drain() { host.idle_for(10 * FRAME); }
};

}  // namespace audio_test
