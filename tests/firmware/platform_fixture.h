#pragma once
// A bare board with the native host in direct mode, for tests of the platform drivers:
// the test calls firmware functions on its own thread and schedules test-bench actions
// (key presses, button presses) as clock events at given board times.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "hosts/native/native_host.h"

struct Platform : ::testing::Test {
    board::board_t b;
    board::native_host_t host{b};

    board::cycles_t now() const { return b.clock.now(); }
    double ms_since(board::cycles_t t0) const { return board::cycles_to_seconds(b.clock.now() - t0) * 1000.0; }
    void at(board::cycles_t t, std::function<void()> fn) { b.clock.at(t, board::PRIO_TESTBENCH, std::move(fn)); }
    void at_ms(double ms, std::function<void()> fn) {
        at(static_cast<board::cycles_t>(ms * 64000.0), std::move(fn));
    }
    // Let the UART finish what is in its FIFO, then the whole console so far.
    const std::string& console() {
        host.idle_for(board::ms_to_cycles(5));
        return b.uart.console();
    }
};

// Board time in the handler's view (handlers are plain functions).
inline board::cycles_t board_now() { return board::native_host_t::current()->board().clock.now(); }
