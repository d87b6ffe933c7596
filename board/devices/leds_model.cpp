#include "devices/leds_model.h"

#include <string>

namespace board {

namespace {
const char* const NAME[2] = {"left", "right"};
}  // namespace

leds_model_t::leds_model_t(port_pin_t left, port_pin_t right, board_events_t& events, const board_clock_t& clock)
    : events_(events), clock_(clock) {
    left.watch([this](bool high) { update(0, high); });
    right.watch([this](bool high) { update(1, high); });
}

void leds_model_t::reset() {
    // After a reset PB9 and PB10 are not outputs: both LEDs dark.
    lit_[0] = lit_[1] = false;
}

void leds_model_t::update(int which, bool high) {
    const bool lit = !high;
    if (lit == lit_[which]) return;
    lit_[which] = lit;
    events_.add(clock_.now(), "led", std::string(NAME[which]) + (lit ? " on" : " off"));
}

}  // namespace board
