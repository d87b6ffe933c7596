#pragma once
// What a press reaches on the board, numbered alike by the scenario steps, the window and
// --record: 0..15 the keypad's keys, then the left and the right push-button.
#include <string>

#include "core/clock.h"

namespace sim {

constexpr int PRESS_KEYS = 16;
constexpr int PRESS_BUTTON_LEFT = 16, PRESS_BUTTON_RIGHT = 17;
constexpr int PRESS_TARGETS = 18;

// A press lasts this long unless told otherwise, and a press from the window at least this
// long in board time, however short the click: the keypad task looks at the key-down line
// every 100 ms and scans the key on the run after the one that saw it down, so a press must
// span two of its runs (up to 200 ms after it starts, plus the dispatch of the tasks before it).
constexpr int PRESS_HOLD_MS = 300;
constexpr board::cycles_t PRESS_HOLD = board::ms_to_cycles(PRESS_HOLD_MS);

// Presses made one after another, as a hand types them (the window, the set clock step),
// each wait for the firmware as well: a press stays down until the firmware has read it
// (the keypad's matrix for a key, port G for a push-button) and PRESS_SEEN_MARGIN more,
// for the code that acts on the read; then it stays up PRESS_GAP at least and until the
// firmware has read port G again (the key task sees the key-down line high before it
// watches for the next key). While the clock speaks, its tasks do not run: the press waits.
// A firmware that reads nothing within PRESS_SEEN_LIMIT is not waited for any longer.
constexpr board::cycles_t PRESS_SEEN_MARGIN = board::ms_to_cycles(50);
constexpr board::cycles_t PRESS_GAP = board::ms_to_cycles(150);
constexpr board::cycles_t PRESS_SEEN_LIMIT = board::s_to_cycles(30);
// How often a waiting press looks for the firmware's read.
constexpr board::cycles_t PRESS_POLL = board::ms_to_cycles(5);

// "key 5", "key E", "button left", "button right"; "" for no target.
std::string press_name(int target);

}  // namespace sim
