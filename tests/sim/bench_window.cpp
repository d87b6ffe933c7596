// The window at --speed max: board time against wall time while it draws as it goes, on
// SDL's offscreen driver unless a display is given. Prints figures; asserts nothing.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "run/session.h"
#include "run/speed.h"
#include "run/timefmt.h"
#include "window/window.h"

namespace {

using namespace sim;
using board::s_to_cycles;
using wall_clock_t = std::chrono::steady_clock;

double seconds_since(wall_clock_t::time_point t) {
    return std::chrono::duration<double>(wall_clock_t::now() - t).count();
}

// The window at --speed max: board time handed over in its slices, a frame drawn every
// 16 ms of wall time. On SDL's offscreen driver unless a display is given.
int bench_window(cycles_t until) {
    const bool display = std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
    if (!display) setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    session_t s;
    if (!s.ok()) {
        std::fprintf(stderr, "%s\n", s.error().c_str());
        return 1;
    }
    window_t w(s);
    w.set_speed(SPEED_MAX);
    std::string err;
    if (!w.open(err)) {
        std::fprintf(stderr, "no window: %s\n", err.c_str());
        return 1;
    }
    w.attach();
    s.start();
    double wall = 0, board_s = 0;
    auto timed = [&](cycles_t to) {
        const cycles_t b0 = s.now();
        const auto t0 = wall_clock_t::now();
        s.run_until(to);
        wall = seconds_since(t0);
        board_s = board::cycles_to_seconds(s.now() - b0);
    };
    timed(s_to_cycles(12));
    std::printf("window at max speed (%s), the welcome: %.1f s of board time in %.2f s of wall time: %.0fx real time\n",
                display ? "the display" : "SDL offscreen", board_s, wall, board_s / wall);
    timed(until);
    std::printf("window at max speed (%s), the clock after it: %.0f s of board time in %.1f s of wall time: %.0fx real time\n",
                display ? "the display" : "SDL offscreen", board_s, wall, board_s / wall);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    cycles_t until = s_to_cycles(3600);
    std::string err;
    if (argc >= 2 && !time_parse(argv[1], until, err)) {
        std::fprintf(stderr, "%s\nusage: sim_bench_window [TIME]\n", err.c_str());
        return 2;
    }
    return bench_window(until);
}
