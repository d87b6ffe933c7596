#include "devices/buttons_model.h"


namespace board {

namespace {
constexpr int PIN[2] = {6, 7};
}

void buttons_model_t::reset() {
    pressed_[LEFT] = pressed_[RIGHT] = false;
    ports_.set_input(PORT_G, PIN[LEFT], true);
    ports_.set_input(PORT_G, PIN[RIGHT], true);
}

bool buttons_model_t::pressed(int which) const {
    return (which == LEFT || which == RIGHT) && pressed_[which];
}

void buttons_model_t::set(int which, bool pressed) {
    if (which != LEFT && which != RIGHT) return;
    if (pressed_[which] == pressed) return;
    pressed_[which] = pressed;
    ports_.set_input(PORT_G, PIN[which], !pressed);
    for (const auto& fn : listeners_) fn(which, pressed);
}

}  // namespace board
