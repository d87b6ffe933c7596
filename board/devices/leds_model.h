#pragma once
// The two LEDs, each on a pin of the chip (on the S3CEV40: PB9 left, PB10 right), lit while
// the pin is an output driven low. Each change is a board event of kind "led" ("left on",
// "right off").
#include "core/clock.h"
#include "core/events.h"
#include "core/signals.h"

// Not modelled: nothing is left out; they have no registers of their own.
namespace board {

class leds_model_t {
public:
    leds_model_t(port_pin_t left, port_pin_t right, board_events_t& events, const board_clock_t& clock);
    void reset();

    // Test-bench face: 0 left, 1 right.
    bool lit(int which) const { return (which == 0 || which == 1) && lit_[which]; }

private:
    void update(int which, bool high);

    board_events_t& events_;
    const board_clock_t& clock_;
    bool lit_[2] = {false, false};
};

}  // namespace board
