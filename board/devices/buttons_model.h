#pragma once
// The two push-buttons on PG6 (left, EINT6) and PG7 (right, EINT7), reading 0 while
// pressed. They do not bounce.
#include <functional>
#include <vector>

#include "chip/ports.h"

// Not modelled: bouncing; they have no registers of their own.
namespace board {

class buttons_model_t {
public:
    enum { LEFT = 0, RIGHT = 1 };

    explicit buttons_model_t(ports_t& ports) : ports_(ports) {}
    void reset();

    // Test-bench face: LEFT or RIGHT (other values are ignored).
    void press(int which) { set(which, true); }
    void release(int which) { set(which, false); }
    bool pressed(int which) const;
    // Each button going down or up, for observers (the trace).
    void on_change(std::function<void(int which, bool down)> fn) { listeners_.push_back(std::move(fn)); }

private:
    void set(int which, bool pressed);

    ports_t& ports_;
    bool pressed_[2] = {false, false};
    std::vector<std::function<void(int, bool)>> listeners_;
};

}  // namespace board
