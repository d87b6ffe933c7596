#pragma once
// The 4 x 4 keypad matrix on the external bus, and its key-down line to a pin of the chip
// (PG1, EINT1, on the S3CEV40).
//
// An 8-bit read at KEYPAD_ADDR + offset drives the rows whose address bit is 0 (bit 1 row
// of keys 0-3, bit 2 keys 4-7, bit 3 keys 8-B, bit 4 keys C-F); bits 3..0 of the byte are
// the columns, 0 where a key of a driven row is down (bit 3 the row's first key, bit 0 its
// last); bits 7..4 read 1. The key-down line is low while any key is down. Keys do not
// bounce.
// Not modelled: bouncing, several keys of different rows on one column (ghost keys), writes.
#include <cstdint>
#include <functional>
#include <vector>

#include "core/device.h"
#include "core/memory_map.h"
#include "core/signals.h"

namespace board {

class keypad_model_t : public device_t {
public:
    static constexpr uint32_t BASE = KEYPAD_BASE;
    static constexpr uint32_t SIZE = KEYPAD_SIZE;
    static constexpr int KEYS = 16;

    // key_down: the pin the key-down line drives.
    explicit keypad_model_t(port_pin_t key_down) : key_down_(key_down) { reset(); }
    const char* name() const override { return "keypad"; }
    uint32_t read(uint32_t addr, unsigned size) override;
    // The matrix is only read.
    void write(uint32_t addr, uint32_t value, unsigned) override { unmodelled_write(addr, value); }
    void reset() override;
    // The columns a read would give, the read not counted.
    uint32_t peek(uint32_t addr, unsigned size) const override;

    // Test-bench face: keys 0..15 (other numbers are ignored).
    void press(int key);
    void release(int key);
    void release_all();
    bool any_down() const { return down_ != 0; }
    bool down(int key) const { return key >= 0 && key < KEYS && ((down_ >> key) & 1u); }
    // Each key going down or up, for observers (the trace).
    void on_change(std::function<void(int key, bool down)> fn) { listeners_.push_back(std::move(fn)); }
    // Reads of the matrix so far.
    uint64_t reads() const { return reads_; }

private:
    void update_line();
    void set_down(uint32_t down);

    port_pin_t key_down_;
    uint32_t down_ = 0;  // bit k: key k is down
    uint64_t reads_ = 0;
    std::vector<std::function<void(int, bool)>> listeners_;
};

}  // namespace board
