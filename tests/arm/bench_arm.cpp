// bench_arm [HOURS [PHRASES]]: board time against wall time for the board image on the ARM
// host, on each of its cores (unicorn, the default, and dynarmic), beside the PC build on the
// native host, in the clock's two ways of spending its days:
//   clock mode: the clock set (the screen redrawn and a console line every second), asleep
//               between ticks, for HOURS of board time (1 unless given);
//   speaking:   the welcome and PHRASES push-button phrases (6 unless given), from power-on.
// "unicorn before" is the Unicorn core with the image's zero-filled data mapped as plain RAM,
// as the host did before (each store there on Unicorn's slow path); the image is the ELF
// torivel-sim runs by default. For the board image also the instructions it executed per wall second and its CPU load (the
// share of board time the core was not in IDLE), and the core's own counts of how it ran.
// Prints figures; asserts nothing.
//
// Every run has a process of its own: the PC build's statics start from zero only once.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "board.h"
#include "hosts/arm/arm_host.h"
#include "hosts/native/native_host.h"
#include "testbench/clipset.h"
#include "torivel_main.h"

namespace {

using namespace board;
using wall_clock_t = std::chrono::steady_clock;

constexpr cycles_t HOLD = ms_to_cycles(300);
constexpr cycles_t SILENCE = ms_to_cycles(500);
constexpr cycles_t QUIET_LIMIT = s_to_cycles(120);

// What a run measured, sent back by its process.
struct figures_t {
    bool ok;
    char error[160];
    double board_s, wall_s;
    uint64_t insns;      // ARM host only
    cycles_t busy;       // board time the core was not idle (ARM host only)
    uint64_t clips;      // clips heard
    uint64_t console;    // console bytes
    char counts[200];    // the core's own counts (ARM host only)
};

// One host driven through the same steps.
struct host_run_t {
    board_t b;
    std::unique_ptr<native_host_t> native;
    std::unique_ptr<arm_host_t> arm;
    std::string error;

    explicit host_run_t(bool on_arm, arm_core_kind_t core, bool before = false) {
        clipset_t set;
        const std::string clips = TORIVEL_CLIPS_DIR "/clips.bin";
        if (!clipset_load(clips, b.ram, set, error)) {
            error = "no clip set (" + clips + "): " + error;
            return;
        }
        b.transcript.set_clipset(set);
        b.transcript.set_keep_frames(false);  // as a session keeps it
        b.audio.set_recording(false);
        if (on_arm) {
            arm = std::make_unique<arm_host_t>(b, core);
            if (before) arm->map_data_as_plain_ram();
            if (!arm->load_file(TORIVEL_ARM_IMAGE)) error = arm->error();
        } else {
            native = std::make_unique<native_host_t>(b);
            native->start(torivel_main);
        }
    }
    bool running() const {
        return arm ? arm->state() == arm_host_t::RUNNING : native->state() == native_host_t::RUNNING;
    }
    void run_until(cycles_t t) {
        if (arm) arm->run_until(t);
        else native->run_until(t);
    }
    // As torivel-sim runs headless: in slices of 10 s of board time.
    void run_sliced(cycles_t t) {
        const cycles_t slice = s_to_cycles(10);
        while (running() && b.clock.now() < t) run_until(std::min(t, (b.clock.now() / slice + 1) * slice));
    }
    void run_for(cycles_t d) { run_until(b.clock.now() + d); }
    // Until the speaker has been silent for SILENCE (counted from now at the earliest).
    void wait_quiet() {
        const cycles_t start = b.clock.now(), limit = start + QUIET_LIMIT;
        while (running() && b.clock.now() < limit) {
            const cycles_t quiet_at = std::max(b.audio.last_sound_time(), start) + SILENCE;
            if (b.clock.now() >= quiet_at) return;
            run_until(std::min(quiet_at, limit));
        }
    }
    void key(int k) {
        b.keypad.press(k);
        b.clock.after(HOLD, PRIO_TESTBENCH, [this, k] { b.keypad.release(k); });
        run_for(HOLD);
    }
    void button(int which) {
        b.buttons.press(which);
        b.clock.after(HOLD, PRIO_TESTBENCH, [this, which] { b.buttons.release(which); });
        run_for(HOLD);
    }
    uint64_t insns() const { return arm ? arm->instructions() : 0; }
    cycles_t idle() const { return arm ? arm->idle_cycles() : 0; }
};

// Measures fn on a fresh host: board and wall time, instructions, idle time.
figures_t measure(host_run_t& h, const std::function<void()>& fn) {
    figures_t f{};
    const cycles_t b0 = h.b.clock.now();
    const uint64_t i0 = h.insns();
    const cycles_t idle0 = h.idle();
    const auto t0 = wall_clock_t::now();
    fn();
    f.wall_s = std::chrono::duration<double>(wall_clock_t::now() - t0).count();
    f.board_s = cycles_to_seconds(h.b.clock.now() - b0);
    f.insns = h.insns() - i0;
    f.busy = (h.b.clock.now() - b0) - (h.idle() - idle0);
    f.clips = h.b.transcript.entries().size();
    f.console = h.b.uart.console().size();
    f.ok = h.running();
    if (h.arm) std::snprintf(f.counts, sizeof f.counts, "%s", h.arm->core_counts().c_str());
    if (!f.ok) std::snprintf(f.error, sizeof f.error, "the firmware stopped");
    return f;
}

// Sets the clock as a user would (the date-and-time dialogue), then measures `hours` of board time.
figures_t clock_mode(bool on_arm, arm_core_kind_t core, double hours, bool before = false) {
    host_run_t h(on_arm, core, before);
    if (!h.error.empty()) {
        figures_t f{};
        std::snprintf(f.error, sizeof f.error, "%s", h.error.c_str());
        return f;
    }
    h.run_until(s_to_cycles(8));
    h.wait_quiet();
    h.key(0xE);
    h.wait_quiet();
    for (char c : std::string("251224133045")) {
        h.key(c - '0');
        h.wait_quiet();
    }
    const cycles_t end = h.b.clock.now() + static_cast<cycles_t>(hours * 3600.0 * MCLK_HZ);
    return measure(h, [&] { h.run_sliced(end); });
}

// The welcome, then `phrases` presses of the push-buttons, each spoken to its end.
figures_t speaking(bool on_arm, arm_core_kind_t core, int phrases, bool before = false) {
    host_run_t h(on_arm, core, before);
    if (!h.error.empty()) {
        figures_t f{};
        std::snprintf(f.error, sizeof f.error, "%s", h.error.c_str());
        return f;
    }
    return measure(h, [&] {
        h.run_until(s_to_cycles(6));
        h.wait_quiet();
        for (int i = 0; i < phrases && h.running(); ++i) {
            h.button(i % 2);
            h.wait_quiet();
        }
    });
}

// Runs fn in a child process and takes its figures back through a pipe.
figures_t in_child(const std::function<figures_t()>& fn) {
    figures_t f{};
    int fds[2];
    if (pipe(fds) != 0) {
        std::snprintf(f.error, sizeof f.error, "no pipe");
        return f;
    }
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        const figures_t r = fn();
        const ssize_t n = write(fds[1], &r, sizeof r);
        _exit(n == static_cast<ssize_t>(sizeof r) ? 0 : 1);
    }
    close(fds[1]);
    const ssize_t n = pid > 0 ? read(fds[0], &f, sizeof f) : -1;
    close(fds[0]);
    if (pid > 0) waitpid(pid, nullptr, 0);
    if (n != static_cast<ssize_t>(sizeof f)) {
        f = figures_t{};
        std::snprintf(f.error, sizeof f.error, "the run ended without figures");
    }
    return f;
}

void print_row(const char* host, const figures_t& f) {
    if (!f.ok && f.error[0] && f.board_s == 0) {
        std::printf("  %-14s %s\n", host, f.error);
        return;
    }
    std::printf("  %-14s %8.1f s board in %7.2f s wall: %8.1fx real time", host, f.board_s, f.wall_s,
                f.board_s / f.wall_s);
    if (f.insns)
        std::printf(", %6.1f MIPS, CPU load %5.2f %%", f.insns / f.wall_s / 1e6,
                    100.0 * cycles_to_seconds(f.busy) / f.board_s);
    std::printf(" (%llu clips, %llu console bytes)%s\n", static_cast<unsigned long long>(f.clips),
                static_cast<unsigned long long>(f.console), f.ok ? "" : " STOPPED");
    if (f.counts[0]) std::printf("  %-14s %s\n", "", f.counts);
}

}  // namespace

int main(int argc, char** argv) {
    const double hours = argc >= 2 ? std::atof(argv[1]) : 1.0;
    const int phrases = argc >= 3 ? std::atoi(argv[2]) : 6;
    if (hours <= 0 || phrases < 0) {
        std::fprintf(stderr, "usage: bench_arm [HOURS [PHRASES]]\n");
        return 2;
    }
    if (!std::ifstream(TORIVEL_ARM_IMAGE).good()) {
        std::printf("bench_arm: no board image at %s (make arm builds it); skipped\n", TORIVEL_ARM_IMAGE);
        return 0;
    }
    // The two cores and the PC build alternate, each in a process of its own.
    std::printf("clock mode, set (the screen redrawn, a console line each second), %.2g h of board time:\n",
                hours);
    print_row("unicorn before", in_child([&] { return clock_mode(true, CORE_UNICORN, hours, true); }));
    print_row("arm dynarmic", in_child([&] { return clock_mode(true, CORE_DYNARMIC, hours); }));
    print_row("arm unicorn", in_child([&] { return clock_mode(true, CORE_UNICORN, hours); }));
    print_row("native", in_child([&] { return clock_mode(false, CORE_DYNARMIC, hours); }));
    std::printf("speaking: the welcome and %d push-button phrases, from power-on:\n", phrases);
    print_row("unicorn before", in_child([&] { return speaking(true, CORE_UNICORN, phrases, true); }));
    print_row("arm dynarmic", in_child([&] { return speaking(true, CORE_DYNARMIC, phrases); }));
    print_row("arm unicorn", in_child([&] { return speaking(true, CORE_UNICORN, phrases); }));
    print_row("native", in_child([&] { return speaking(false, CORE_DYNARMIC, phrases); }));
    return 0;
}
