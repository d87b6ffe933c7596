// Board time against wall time, and memory, for the ways the clock spends its days, each run
// set up as `torivel-sim --headless` sets up a run (board time handed over in 10 s slices,
// the event list and the audio recording not kept):
//   speaking  examples/set-the-clock.scn (the setting dialogue, the time and the date spoken);
//   idle      a day with the clock not set (digits blinking, asleep between ticks);
//   clockset  a day after the setting dialogue (screen redrawn, a console line each second);
//   memory    30 days after the setting dialogue, a push-button phrase each hour, with the
//             console and the transcript recorded to files: the peak resident memory of the run.
//   phrases   the welcome and the push-buttons' phrases, timed by parts.
// Every run is a process of its own (the firmware's statics start from zero, and the peak
// memory is that run's alone); a figure is the median of its runs. Prints; asserts nothing.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "run/scenario.h"
#include "run/scenario_run.h"
#include "run/session.h"
#include "run/timefmt.h"

namespace {

using namespace sim;
using board::s_to_cycles;
using wall_clock_t = std::chrono::steady_clock;

constexpr cycles_t HEADLESS_SLICE = s_to_cycles(10);
const char* const SET_THE_CLOCK = "wait 8s\nwait quiet\nkey E\nwait quiet\ntype 251224133045\nend\n";

// What one run reports back to the parent.
struct figures_t {
    double board_s = 0;  // board time measured
    double wall_s = 0;   // wall time it took
    long peak_kb = 0;    // the run's peak resident memory (filled in by the parent)
    bool ok = false;
};

double seconds_since(wall_clock_t::time_point t) {
    return std::chrono::duration<double>(wall_clock_t::now() - t).count();
}

// Runs fn in a child process and collects its figures and its peak memory.
figures_t in_child(const std::function<figures_t()>& fn) {
    int fds[2];
    figures_t f;
    if (pipe(fds) != 0) return f;
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        const figures_t r = fn();
        const bool sent = write(fds[1], &r, sizeof r) == static_cast<ssize_t>(sizeof r);
        std::fflush(stdout);
        std::fflush(stderr);
        _exit(sent ? 0 : 1);
    }
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return f;
    }
    figures_t got;
    const bool read_ok = read(fds[0], &got, sizeof got) == static_cast<ssize_t>(sizeof got);
    close(fds[0]);
    int status = 0;
    rusage ru{};
    wait4(pid, &status, 0, &ru);
    if (read_ok && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        f = got;
        f.peak_kb = ru.ru_maxrss;
    }
    return f;
}

// Sets up a session as torivel-sim --headless does.
void headless(session_t& s) {
    s.board().events.set_keep(false);
    s.board().audio.set_recording(false);
    s.set_slice_hook([](session_t&) { return true; }, HEADLESS_SLICE);
}

bool run_text(session_t& s, const char* text, const run_outputs_t& outputs) {
    scenario_t sc;
    std::string err;
    if (!scenario_parse(text, "bench", sc, err) || !scenario_run(s, sc, outputs, err)) {
        std::fprintf(stderr, "%s\n", err.c_str());
        return false;
    }
    return true;
}

// Board time from the start of main to the scenario's end; screenshot steps are left out
// (they measure the PNG writer, not the board).
figures_t run_scenario(const std::string& path) {
    figures_t f;
    scenario_t sc;
    std::string err;
    if (!scenario_load(path, sc, err)) {
        std::fprintf(stderr, "%s\n", err.c_str());
        return f;
    }
    sc.steps.erase(std::remove_if(sc.steps.begin(), sc.steps.end(),
                                  [](const scenario_step_t& st) { return st.kind == scenario_step_t::SCREENSHOT; }),
                   sc.steps.end());
    session_t s;
    if (!s.ok()) {
        std::fprintf(stderr, "%s\n", s.error().c_str());
        return f;
    }
    headless(s);
    const auto t0 = wall_clock_t::now();
    if (!scenario_run(s, sc, run_outputs_t{}, err)) {
        std::fprintf(stderr, "%s\n", err.c_str());
        return f;
    }
    f.wall_s = seconds_since(t0);
    f.board_s = board::cycles_to_seconds(s.now());
    f.ok = !s.halted();
    return f;
}

// Board time after the set-up (the setting dialogue, when set) up to `until`, running the
// steps of `script` on the way.
figures_t run_clock(cycles_t until, bool set, const run_outputs_t& outputs, const std::string& script = "") {
    figures_t f;
    session_t s;
    if (!s.ok()) {
        std::fprintf(stderr, "%s\n", s.error().c_str());
        return f;
    }
    headless(s);
    s.start();
    if (set && !run_text(s, SET_THE_CLOCK, run_outputs_t{})) return f;
    run_outputs_t out = outputs;
    out.until = until;
    const cycles_t b0 = s.now();
    const auto t0 = wall_clock_t::now();
    if (!run_text(s, script.c_str(), out)) return f;
    f.wall_s = seconds_since(t0);
    f.board_s = board::cycles_to_seconds(s.now() - b0);
    f.ok = !s.halted();
    return f;
}

figures_t run_phrases(int phrases) {
    figures_t f;
    session_t s;
    if (!s.ok()) {
        std::fprintf(stderr, "%s\n", s.error().c_str());
        return f;
    }
    s.start();
    auto timed = [&](auto fn) {
        const cycles_t b0 = s.now();
        const auto t0 = wall_clock_t::now();
        fn();
        f.wall_s += seconds_since(t0);
        f.board_s += board::cycles_to_seconds(s.now() - b0);
    };
    timed([&] {
        s.run_until(s_to_cycles(6));
        s.wait_quiet();
    });
    for (int i = 0; i < phrases && !s.halted(); ++i)
        timed([&] {
            s.press(PRESS_BUTTON_LEFT + i % 2);
            s.run_for(PRESS_HOLD);
            s.wait_quiet();
        });
    f.ok = !s.halted();
    return f;
}

// Runs fn `runs` times, each in a process of its own, and prints the median ratio.
int report(const char* what, int runs, const std::function<figures_t()>& fn) {
    std::vector<double> ratios;
    std::string each;
    figures_t last;
    for (int i = 0; i < runs; ++i) {
        last = in_child(fn);
        if (!last.ok || last.wall_s <= 0) {
            std::printf("%s: run %d failed\n", what, i + 1);
            return 1;
        }
        ratios.push_back(last.board_s / last.wall_s);
        char buf[32];
        std::snprintf(buf, sizeof buf, "%s%.0f", each.empty() ? "" : " ", ratios.back());
        each += buf;
    }
    std::vector<double> sorted = ratios;
    std::sort(sorted.begin(), sorted.end());
    std::printf("%s: %.1f s of board time, %.0fx real time (median of %d runs: %s)\n", what, last.board_s,
                sorted[sorted.size() / 2], runs, each.c_str());
    return 0;
}

std::string temp_folder() {
    const char* tmpdir = std::getenv("TMPDIR");
    std::string tmpl = std::string(tmpdir && *tmpdir ? tmpdir : "/tmp") + "/torivel-bench-XXXXXX";
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    return mkdtemp(name.data()) ? std::string(name.data()) : std::string();
}

long file_size(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return -1;
    std::fseek(f, 0, SEEK_END);
    const long n = std::ftell(f);
    std::fclose(f);
    return n;
}

int bench_memory(cycles_t until) {
    const std::string dir = temp_folder();
    if (dir.empty()) {
        std::fprintf(stderr, "sim_bench: cannot make a temporary folder\n");
        return 1;
    }
    run_outputs_t out;
    out.console = dir + "/console.txt";
    out.transcript = dir + "/transcript.txt";
    // Something to transcribe all along: a push-button each hour, the time and the date in turn.
    std::string script;
    unsigned phrases = 0;
    for (cycles_t h = s_to_cycles(3600); h < until; h += s_to_cycles(3600), ++phrases)
        script += "at " + std::to_string(h / board::MCLK_HZ) + "s button " + (phrases % 2 ? "right\n" : "left\n");
    const figures_t f = in_child([&] { return run_clock(until, true, out, script); });
    const long console = file_size(out.console), transcript = file_size(out.transcript);
    std::remove(out.console.c_str());
    std::remove(out.transcript.c_str());
    rmdir(dir.c_str());
    if (!f.ok || f.wall_s <= 0) {
        std::printf("memory: the run failed\n");
        return 1;
    }
    std::printf("memory: %.1f days with the clock set and %u push-button phrases, console (%ld bytes) and "
                "transcript (%ld bytes) recorded to files: peak memory %.1f MB (goal: under 64 MB); %.0fx real time\n",
                f.board_s / 86400, phrases, console, transcript, f.peak_kb / 1024.0, f.board_s / f.wall_s);
    return 0;
}

int usage() {
    std::fprintf(stderr,
                 "usage: sim_bench speaking [RUNS] | idle [TIME [RUNS]] | clockset [TIME [RUNS]] | memory [TIME]"
                 " | phrases [PHRASES]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    const std::string mode = argv[1];
    auto time_arg = [&](int i, cycles_t fallback, cycles_t& out) {
        out = fallback;
        std::string err;
        if (argc > i && !time_parse(argv[i], out, err)) {
            std::fprintf(stderr, "%s\n", err.c_str());
            return false;
        }
        return true;
    };
    auto count_arg = [&](int i, int fallback) { return argc > i ? std::max(1, std::atoi(argv[i])) : fallback; };

    if (mode == "speaking") {
        const std::string path = std::string(TORIVEL_SOURCE_DIR) + "/examples/set-the-clock.scn";
        return report("speaking, examples/set-the-clock.scn", count_arg(2, 5), [&] { return run_scenario(path); });
    }
    if (mode == "idle" || mode == "clockset") {
        const bool set = mode == "clockset";
        cycles_t until;
        if (!time_arg(2, s_to_cycles(86400), until)) return 2;
        return report(set ? "clock set (screen redrawn, a console line each second)" : "idle (clock not set, digits blinking)",
                      count_arg(3, 3), [&] { return run_clock(until, set, run_outputs_t{}); });
    }
    if (mode == "memory") {
        cycles_t until;
        if (!time_arg(2, s_to_cycles(30ull * 86400), until)) return 2;
        return bench_memory(until);
    }
    if (mode == "phrases") {
        const int n = count_arg(2, 10);
        return report(("speaking, the welcome and " + std::to_string(n) + " push-button phrases").c_str(), 3,
                      [&] { return run_phrases(n); });
    }
    return usage();
}
