// Board time against wall time for the two ways the clock spends its days: asleep between
// ticks (a 30-day headless run, sliced as torivel-sim slices it) and speaking (the welcome
// and the push-buttons' phrases); and the window at full speed, drawing as it goes. Prints
// figures; asserts nothing.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "session.h"
#include "speed.h"
#include "window.h"

namespace {

using namespace sim;
using board::ms_to_cycles;
using board::s_to_cycles;
using wall_clock_t = std::chrono::steady_clock;

double seconds_since(wall_clock_t::time_point t) {
    return std::chrono::duration<double>(wall_clock_t::now() - t).count();
}

long peak_rss_mb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss / 1024;
}

// set: first answer the date-and-time dialogue, so the screen is redrawn and a console
// line goes out every second (otherwise the digits blink, waiting to be set).
int bench_clock(cycles_t until, bool set) {
    session_t s;
    if (!s.ok()) {
        std::fprintf(stderr, "%s\n", s.error().c_str());
        return 1;
    }
    s.start();
    if (set) {
        scenario_t sc;
        std::string err;
        if (!scenario_parse("wait 8s\nwait quiet\nkey E\nwait quiet\ntype 251224133045\nend\n", "set", sc, err) ||
            !scenario_run(s, sc, run_outputs_t{}, err)) {
            std::fprintf(stderr, "%s\n", err.c_str());
            return 1;
        }
    }
    s.set_slice_hook([](session_t&) { return true; }, s_to_cycles(10));
    const cycles_t b0 = s.now();
    const auto t0 = wall_clock_t::now();
    s.run_until(until);
    const double wall = seconds_since(t0);
    const double board_s = board::cycles_to_seconds(s.now() - b0);
    std::printf("clock %s, headless: %.0f s of board time in %.1f s of wall time: %.0fx real time\n",
                set ? "set (screen redrawn, a console line each second)" : "not set (digits blinking)", board_s,
                wall, board_s / wall);
    std::printf("  console %zu bytes, peak memory %ld MB%s\n", s.console().size(), peak_rss_mb(),
                s.halted() ? ", HALTED" : "");
    return 0;
}

int bench_speech(int phrases) {
    session_t s;
    if (!s.ok()) {
        std::fprintf(stderr, "%s\n", s.error().c_str());
        return 1;
    }
    s.start();
    double wall = 0, board_s = 0;
    auto timed = [&](auto fn) {
        const cycles_t b0 = s.now();
        const auto t0 = wall_clock_t::now();
        fn();
        wall += seconds_since(t0);
        board_s += board::cycles_to_seconds(s.now() - b0);
    };
    timed([&] {
        s.run_until(s_to_cycles(6));
        s.wait_quiet();
    });
    for (int i = 0; i < phrases && !s.halted(); ++i)
        timed([&] {
            s.press_button(i % 2);
            s.run_for(ms_to_cycles(300));
            s.wait_quiet();
        });
    std::printf("speech: %.1f s of board time (welcome and %d phrases, %zu clips) in %.2f s of wall time: %.1fx real time\n",
                board_s, phrases, s.transcript().size(), wall, board_s / wall);
    return 0;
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
    const bool set = argc >= 2 && std::strcmp(argv[1], "clockset") == 0;
    if (argc >= 2 && (set || std::strcmp(argv[1], "clock") == 0)) {
        cycles_t until = set ? s_to_cycles(86400) : s_to_cycles(30ull * 86400);
        std::string err;
        if (argc >= 3 && !time_parse(argv[2], until, err)) {
            std::fprintf(stderr, "%s\n", err.c_str());
            return 2;
        }
        return bench_clock(until, set);
    }
    if (argc >= 2 && std::strcmp(argv[1], "speech") == 0) return bench_speech(argc >= 3 ? std::atoi(argv[2]) : 10);
    if (argc >= 2 && std::strcmp(argv[1], "window") == 0) {
        cycles_t until = s_to_cycles(6 * 3600);
        std::string err;
        if (argc >= 3 && !time_parse(argv[2], until, err)) {
            std::fprintf(stderr, "%s\n", err.c_str());
            return 2;
        }
        return bench_window(until);
    }
    std::fprintf(stderr, "usage: sim_bench clock [TIME] | clockset [TIME] | speech [PHRASES] | window [TIME]\n");
    return 2;
}
