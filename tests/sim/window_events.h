#pragma once
// What a person does in the window, as SDL events pushed onto its queue: the in-process
// window tests' hands.
#include <SDL.h>

#include "window/window_layout.h"

namespace windowtest {

inline void push_key(Uint32 type, SDL_Keycode k) {
    SDL_Event e{};
    e.type = type;
    e.key.keysym.sym = k;
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    SDL_PushEvent(&e);
}

// A left click at the middle of r.
inline void push_mouse(Uint32 type, const sim::rect_t& r) {
    SDL_Event e{};
    e.type = type;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.x = r.x + r.w / 2;
    e.button.y = r.y + r.h / 2;
    e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    SDL_PushEvent(&e);
}

}  // namespace windowtest
