#pragma once
// The seven-segment latch on the external bus: 8-bit writes, a segment lit while its bit
// is 0 (7 a, 6 b, 5 c, 4 no segment, 3 d, 2 e, 1 g, 0 f). Decoded to the hexadecimal
// digit its glyph shows, ' ' when dark, '=' for the three bars (a, d, g) of a fatal stop,
// '?' for any other pattern. Each change is a board event of kind "segs" ("F 0x78").
// Not modelled: reads (the latch has no read-back on the board).
#include <cstdint>

#include "core/device.h"
#include "core/memory_map.h"

#include "core/clock.h"
#include "core/events.h"

namespace board {

class segs_model_t : public device_t {
public:
    static constexpr uint32_t BASE = SEGS_BASE;
    static constexpr uint32_t SIZE = SEGS_SIZE;

    segs_model_t(board_events_t& events, const board_clock_t& clock) : events_(events), clock_(clock) { reset(); }
    const char* name() const override { return "segs"; }
    // Not readable on the board: reported, and answered with the latch.
    uint32_t read(uint32_t addr, unsigned) override {
        unmodelled_read(addr);
        return latch_;
    }
    void write(uint32_t addr, uint32_t value, unsigned size) override;
    void reset() override { latch_ = 0xFF; }
    uint32_t peek(uint32_t, unsigned) const override { return latch_; }

    // Test-bench face.
    uint8_t latch() const { return latch_; }
    char shown() const { return decode(latch_); }
    static char decode(uint8_t latch);

private:
    board_events_t& events_;
    const board_clock_t& clock_;
    uint8_t latch_ = 0xFF;
};

}  // namespace board
