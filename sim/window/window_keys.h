#pragma once
// The window's keys, in one place: its help panel and torivel-sim --help both list them.
namespace sim {

// A press from the window lasts at least this long in board time, however short the click:
// the keypad task looks at the key-down line every 100 ms and scans the key on the run after
// the one that saw it down, so a press must span two of its runs (up to 200 ms after it
// starts, plus the dispatch of the tasks before it).
constexpr int WINDOW_MIN_HOLD_MS = 300;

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
