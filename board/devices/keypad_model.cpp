/*
 * Answers matrix reads from a bit mask of held keys and keeps the key-down line in step with it.
 * Presses and releases meet in set_down, which stores the mask and drives the line before it tells
 * the listeners.
 */
#include "devices/keypad_model.h"

namespace board {

void keypad_model_t::reset() {
    down_ = 0;
    reads_ = 0;
    update_line();
}

uint32_t keypad_model_t::read(uint32_t addr, unsigned size) {
    ++reads_;
    return peek(addr, size);
}

uint32_t keypad_model_t::peek(uint32_t addr, unsigned) const {
    const uint32_t off = addr - BASE;
    uint8_t cols = 0xF;
    for (int row = 0; row < 4; ++row) {
        if ((off >> (row + 1)) & 1u) continue;  // row not driven
        // With key 6 down (row 1, column 2), offset 0x1A selects row 1 alone and 0x8 >> 2 clears
        // bit 1: the read gives 0xFD.
        for (int col = 0; col < 4; ++col)
            if (down(4 * row + col)) cols &= static_cast<uint8_t>(~(0x8u >> col));
    }
    return 0xF0u | cols;
}

void keypad_model_t::press(int key) {
    if (key < 0 || key >= KEYS) return;
    set_down(down_ | 1u << key);
}

void keypad_model_t::release(int key) {
    if (key < 0 || key >= KEYS) return;
    set_down(down_ & ~(1u << key));
}

void keypad_model_t::release_all() { set_down(0); }

void keypad_model_t::set_down(uint32_t down) {
    const uint32_t changed = down_ ^ down;
    down_ = down;
    update_line();
    for (int k = 0; k < KEYS; ++k)
        if ((changed >> k) & 1u)
            for (const auto& fn : listeners_) fn(k, (down >> k) & 1u);
}

void keypad_model_t::update_line() {
    const bool high = down_ == 0;
    if (key_down_.driven() != high) key_down_.drive(high);
}

}  // namespace board
