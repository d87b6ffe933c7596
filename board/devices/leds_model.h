#pragma once
// The two LEDs on PB9 (left) and PB10 (right), lit while the pin is an output driven low.
// Each change is a board event of kind "led" ("left on", "right off").
#include "chip/ports.h"
#include "core/clock.h"
#include "core/events.h"

// Not modelled: nothing is left out; they have no registers of their own.
namespace board {

class leds_model_t {
public:
    leds_model_t(ports_t& ports, board_events_t& events, const board_clock_t& clock);
    void reset();

    // Test-bench face: 0 left, 1 right.
    bool lit(int which) const { return (which == 0 || which == 1) && lit_[which]; }

private:
    void update(unsigned pins);

    board_events_t& events_;
    const board_clock_t& clock_;
    bool lit_[2] = {false, false};
};

}  // namespace board
