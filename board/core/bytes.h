#pragma once
// Little-endian fields, as the ARM7TDMI stores words in board RAM and as RIFF files (the
// clips' WAV headers) store theirs: the low byte first.
#include <cstdint>

namespace board {

constexpr uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

constexpr uint32_t le32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

}  // namespace board
