/*
 * Keeps the last byte written to the display and logs an event with its character when it changes.
 */
#include "devices/segs_model.h"

#include <cstdio>


namespace board {

namespace {
constexpr uint8_t GLYPHS[16] = {
    0x12, 0x9F, 0x31, 0x15, 0x9C, 0x54, 0x50, 0x1F,
    0x10, 0x1C, 0x18, 0xD0, 0x72, 0x91, 0x70, 0x78,
};
}  // namespace

char segs_model_t::decode(uint8_t latch) {
    if (latch == 0xFF) return ' ';
    if (latch == 0x75) return '=';
    // 0x78 matches the last entry, index 15, and so decodes to 'F'.
    for (int d = 0; d < 16; ++d)
        if (GLYPHS[d] == latch) return "0123456789ABCDEF"[d];
    return '?';
}

void segs_model_t::write(uint32_t, uint32_t value, unsigned) {
    const uint8_t v = static_cast<uint8_t>(value);
    // Rewriting the byte already shown adds no event.
    if (v == latch_) return;
    latch_ = v;
    char text[16];
    std::snprintf(text, sizeof text, "%c 0x%02X", decode(v), v);
    events_.add(clock_.now(), "segs", text);
}

}  // namespace board
