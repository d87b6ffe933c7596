#pragma once
// --trace FILE: the run as a timeline in Chrome's trace-event JSON (its array form), which
// Perfetto's UI opens. One track ("thread") each for the nine tasks, the interrupt handlers,
// the clips and the words spoken, key and button presses, each LED, the seven-segment
// digit, console lines (with their text), the codec commands and fatal halts; every time is
// board time, in microseconds.
//
// The board's own tracks come from its observers (console bytes, board events, the
// transcript, the keypad and buttons). Tasks and handlers come from the host: on the ARM
// host from the core entering their symbols (trace_arm.h), on the native host from the
// instrumented firmware functions (trace_native.h). Events stream to the file as they end;
// what is kept is one open slice per track and the console line being written.
#include <cstdint>
#include <memory>
#include <string>

#include "board.h"

namespace sim {

using board::cycles_t;

class trace_t {
public:
    enum track_t {
        TRACK_TASK1 = 1,  // ... TRACK_TASK1 + 8 for Task9
        TRACK_INTERRUPTS = 10,
        TRACK_CLIPS,
        TRACK_WORDS,
        TRACK_INPUT,
        TRACK_LED_LEFT,
        TRACK_LED_RIGHT,
        TRACK_DIGIT,
        TRACK_CONSOLE,
        TRACK_CODEC,
        TRACK_BOARD,
    };
    static constexpr int TASKS = 9;

    explicit trace_t(board::board_t& b);
    ~trace_t();
    trace_t(const trace_t&) = delete;
    trace_t& operator=(const trace_t&) = delete;

    // Creates the file and starts listening to the board.
    bool open(const std::string& path, std::string& error);
    // Ends the slices still open at the board time now and closes the file.
    bool finish(std::string& error);

    // From the host: a run of task 0..8 (Task1..Task9), an interrupt handler.
    void task_begin(int task, cycles_t t);
    void task_end(int task, cycles_t t);
    void handler_begin(const std::string& name, cycles_t t);
    void handler_end(cycles_t t);

    uint64_t bytes() const;

private:
    struct state_t;
    board::board_t& board_;
    std::shared_ptr<state_t> s_;
};

// A JSON string's contents: quotes, backslashes and control characters escaped; bytes that
// are not UTF-8 are taken as Latin-1, so any bytes make valid JSON.
std::string json_escape(const std::string& text);
// Board time in microseconds, exact: "1234.015625".
std::string trace_time(cycles_t t);

}  // namespace sim
