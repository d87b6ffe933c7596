#include "devices/leds_model.h"

#include <string>


namespace board {

namespace {
constexpr int PIN[2] = {9, 10};
const char* const NAME[2] = {"left", "right"};
}  // namespace

leds_model_t::leds_model_t(ports_t& ports, board_events_t& events, const board_clock_t& clock) : events_(events), clock_(clock) {
    ports.on_output(PORT_B, [this](uint32_t, uint32_t pins) { update(pins); });
}

void leds_model_t::reset() {
    // After a reset PB9 and PB10 are not outputs: both LEDs dark.
    lit_[0] = lit_[1] = false;
}

void leds_model_t::update(unsigned pins) {
    for (int i = 0; i < 2; ++i) {
        const bool lit = !((pins >> PIN[i]) & 1u);
        if (lit == lit_[i]) continue;
        lit_[i] = lit;
        events_.add(clock_.now(), "led", std::string(NAME[i]) + (lit ? " on" : " off"));
    }
}

}  // namespace board
