#pragma once
// Scenario files: what a run does, one step a line (keys, buttons, waits, screenshots, the
// checks of expect.h, the end), read whole and checked before anything runs. scenario_run.h
// runs them.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "chip/rtc_model.h"
#include "core/clock.h"
#include "run/press.h"
#include "run/rtc_date.h"

namespace sim {

using board::cycles_t;

// A type step presses each key for PRESS_HOLD, then waits for the speaker's silence for
// SCENARIO_SILENCE, as a wait quiet step waits for unless told. A wait for silence gives up
// after SCENARIO_QUIET_LIMIT.
constexpr cycles_t SCENARIO_SILENCE = board::ms_to_cycles(500);
constexpr cycles_t SCENARIO_QUIET_LIMIT = board::s_to_cycles(120);

struct scenario_step_t {
    enum kind_t {
        KEY, TYPE, BUTTON, WAIT, WAIT_QUIET, SCREENSHOT, END, AT,
        // What the clock says, prints and shows, and the bench's setting of its clock.
        WAIT_SAID, EXPECT_SAID, WAIT_CONSOLE, EXPECT_CONSOLE, EXPECT_LED, EXPECT_DIGIT, EXPECT_SCREEN,
        EXPECT_HASH, RTC,
        // The clock set through its own dialogue (run/set_clock.h).
        SET_CLOCK
    } kind = WAIT;
    int line = 0;
    bool has_at = false;  // "at TIME" before the step
    cycles_t at = 0;
    int key = 0;          // KEY: 0..15; BUTTON, EXPECT_LED: 0 left, 1 right
    std::string keys;     // TYPE: the keys, each 0..15 as a char value
    enum press_t { HOLD, DOWN, UP } press = HOLD;  // KEY, BUTTON: held for `hold`, or down or up
    cycles_t hold = PRESS_HOLD;  // KEY, BUTTON
    bool has_time = false;  // WAIT (always), WAIT_QUIET (silence), END (board time to stop at),
    cycles_t time = 0;      // WAIT_SAID and WAIT_CONSOLE (the bound)
    std::string file;     // SCREENSHOT; EXPECT_SCREEN: the picture, as found
    std::string text;     // the TEXT of the said and console steps, unescaped
    bool nothing = false;  // EXPECT_SAID, EXPECT_CONSOLE: "nothing" instead of a TEXT
    bool on = false;       // EXPECT_LED
    char symbol = ' ';     // EXPECT_DIGIT: '0'..'9', 'A'..'F', ' ' for off
    uint64_t hash = 0;     // EXPECT_HASH
    std::shared_ptr<const std::vector<uint8_t>> picture;  // EXPECT_SCREEN: 320 x 240 grey levels
    board::rtc_model_t::fields_t rtc{};  // RTC
    std::string rtc_text;                // RTC, SET_CLOCK: "2024-12-31 23:59:55"; SET_CLOCK: or "now"
    rtc_date_t date;                     // SET_CLOCK, unless "now": the PC's time when the setting ends

    // KEY, BUTTON: what the step presses (run/press.h).
    int target() const { return kind == BUTTON ? PRESS_BUTTON_LEFT + key : key; }
};

struct scenario_t {
    std::string filename;
    std::vector<scenario_step_t> steps;
};

// A scenario is a short text: a larger file is refused, not read to its end (/dev/zero).
constexpr size_t SCENARIO_MAX_BYTES = 1 << 20;

// error: "FILE:LINE: what is wrong" for every wrong line, one a line. A UTF-8 byte-order
// mark at the start is skipped. An expect screen picture is read here, from the scenario's
// folder unless its name is absolute.
bool scenario_parse(const std::string& text, const std::string& filename, scenario_t& out, std::string& error);
// Reads and parses a file ("-": standard input); error also covers a file that cannot be
// read: a folder, a read error, more than SCENARIO_MAX_BYTES.
bool scenario_load(const std::string& path, scenario_t& out, std::string& error);

}  // namespace sim
