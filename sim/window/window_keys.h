#pragma once
// The window's keys, in one place: its help panel and torivel-sim --help both list them.
namespace sim {

struct window_key_t {
    const char* keys;
    const char* label;  // in the window's help panel
    const char* what;   // in --help
};

inline constexpr window_key_t WINDOW_KEYS[] = {
    {"0-9 A-F", "keypad", "press that key of the keypad (or click it)"},
    {"L R", "push-buttons", "press the left or the right push-button (or click it)"},
    {"Space", "pause", "pause, and go on"},
    {"+ -", "speed", "faster, slower: 1/4x to 1024x, then max"},
    {"S", "screenshot", "save the LCD (320 x 240) and the whole window as PNG files"},
    {"Q Esc", "quit", "quit, as closing the window does"},
};

}  // namespace sim
