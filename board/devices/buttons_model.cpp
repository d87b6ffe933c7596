/*
 * Turns button presses into pin levels: a change is stored, driven inverted on the pin, then told
 * to the listeners; reset leaves the listeners untold.
 */
#include "devices/buttons_model.h"

namespace board {

void buttons_model_t::reset() {
    pressed_[LEFT] = pressed_[RIGHT] = false;
    pins_[LEFT].drive(true);
    pins_[RIGHT].drive(true);
}

bool buttons_model_t::pressed(int which) const {
    return (which == LEFT || which == RIGHT) && pressed_[which];
}

void buttons_model_t::set(int which, bool pressed) {
    if (which != LEFT && which != RIGHT) return;
    // Pressing a held button again neither drives nor notifies.
    if (pressed_[which] == pressed) return;
    pressed_[which] = pressed;
    pins_[which].drive(!pressed);
    for (const auto& fn : listeners_) fn(which, pressed);
}

}  // namespace board
