#pragma once
// The two push-buttons, each on a pin of the chip it pulls low while pressed (on the
// S3CEV40: PG6 left, EINT6; PG7 right, EINT7). They do not bounce.
#include <functional>
#include <vector>

#include "core/signals.h"

// Not modelled: bouncing; they have no registers of their own.
namespace board {

class buttons_model_t {
public:
    enum { LEFT = 0, RIGHT = 1 };

    buttons_model_t(port_pin_t left, port_pin_t right) : pins_{left, right} {}
    void reset();

    // Test-bench face: LEFT or RIGHT (other values are ignored).
    void press(int which) { set(which, true); }
    void release(int which) { set(which, false); }
    bool pressed(int which) const;
    // Each button going down or up, for observers (the trace).
    void on_change(std::function<void(int which, bool down)> fn) { listeners_.push_back(std::move(fn)); }

private:
    void set(int which, bool pressed);

    port_pin_t pins_[2];
    bool pressed_[2] = {false, false};
    std::vector<std::function<void(int, bool)>> listeners_;
};

}  // namespace board
