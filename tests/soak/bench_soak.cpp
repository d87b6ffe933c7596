// The soak: random keys and buttons for a long stretch of board time (by default a week on
// the PC build, a day on the board image), also while the clock speaks, two at once, held
// from 1 ms to 60 s. Checked all along: the firmware never halts, every console line is one
// the firmware prints, every time line shows the real-time clock as board time has moved it
// (the clock changes only when a key set it), the transcript holds only clips of the set.
// Printed: board time, actions, clips heard, underruns, wall time and memory.
//
// And torivel-sim itself, as a user runs it, for a month of board time (by default): the
// same stream of presses as a scenario file, the console and the transcript to files. Its
// peak memory (resident, the kernel's high-water mark) is printed and held to MONTH_PEAK_MB.
//
//   bench_soak pc [TIME]    the PC build of the firmware (the simulator's session)
//   bench_soak arm [TIME]   the board image on the emulated ARM core
//   bench_soak sim [TIME]   torivel-sim --headless SCENARIO --console FILE --transcript FILE
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "run/press.h"
#include "run/session.h"
#include "run/timefmt.h"
#include "testbench/clipset.h"
#if TORIVEL_SOAK_ARM
#include "hosts/arm/arm_host.h"
#endif

namespace {

using namespace board;
using wall_clock_t = std::chrono::steady_clock;

long rss_mb() {
    std::ifstream f("/proc/self/statm");
    long pages = 0, resident = 0;
    f >> pages >> resident;
    return resident * sysconf(_SC_PAGESIZE) / (1024 * 1024);
}

long peak_rss_mb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss / 1024;
}

// ---- what the user does: a reproducible stream of presses ----

struct press_t {
    cycles_t at, hold;
    bool button;  // else a keypad key
    int which;    // key 0..15, or button 0 left, 1 right
};

class actions_t {
public:
    explicit actions_t(uint64_t seed) : rng_(seed) {}

    // Now and then the user answers the date-and-time dialogue properly (key E, then a valid
    // date and time, each digit after the clock has finished speaking): "" otherwise.
    std::string set_the_clock() {
        if (uniform() >= 0.06) return "";
        char digits[16];
        std::snprintf(digits, sizeof digits, "%02u%02u%02u%02u%02u%02u", 1 + static_cast<unsigned>(rng_() % 28),
                      1 + static_cast<unsigned>(rng_() % 12), static_cast<unsigned>(rng_() % 100),
                      static_cast<unsigned>(rng_() % 24), static_cast<unsigned>(rng_() % 60),
                      static_cast<unsigned>(rng_() % 60));
        return digits;
    }

    // The presses of the next group, from board time t on; returns when the next one starts.
    cycles_t next_group(cycles_t t, std::vector<press_t>& out) {
        const double kind = uniform();
        if (kind < 0.45) {
            out.push_back(one(t));
        } else if (kind < 0.70) {
            press_t p = one(t);
            p.button = true;
            p.which = static_cast<int>(rng_() % 2);
            out.push_back(p);
        } else if (kind < 0.85) {  // two at once: two keys, a key and a button, both buttons
            press_t a = one(t), b = one(t);
            const double how = uniform();
            if (how < 0.4) {
                b.which = (a.which + 1 + static_cast<int>(rng_() % 15)) % 16;
            } else if (how < 0.8) {
                b.button = true;
                b.which = static_cast<int>(rng_() % 2);
            } else {
                a.button = b.button = true;
                a.which = 0;
                b.which = 1;
            }
            out.push_back(a);
            out.push_back(b);
        } else {  // a burst, while the clock is busy answering the first
            const int n = 2 + static_cast<int>(rng_() % 4);
            cycles_t at = t;
            for (int i = 0; i < n; ++i) {
                press_t p = one(at);
                if (uniform() < 0.3) {
                    p.button = true;
                    p.which = static_cast<int>(rng_() % 2);
                }
                out.push_back(p);
                at += seconds(0.05 + 2.0 * uniform());
            }
        }
        // Often soon (during the answer to this group), otherwise minutes later.
        const double gap = uniform() < 0.35 ? 0.2 + 5.0 * uniform() : -240.0 * std::log(1.0 - uniform());
        return t + seconds(gap < 0.2 ? 0.2 : gap);
    }

private:
    double uniform() { return std::uniform_real_distribution<double>(0.0, 1.0)(rng_); }
    static cycles_t seconds(double s) { return static_cast<cycles_t>(s * MCLK_HZ); }
    // Held from 1 ms to 60 s: mostly as a finger does, sometimes a bounce or a long hold.
    cycles_t hold() {
        const double h = uniform();
        double s;
        if (h < 0.70) s = 0.05 + 0.45 * uniform();
        else if (h < 0.95) s = std::exp(std::log(0.001) + (std::log(2.0) - std::log(0.001)) * uniform());
        else s = std::exp(std::log(2.0) + (std::log(60.0) - std::log(2.0)) * uniform());
        return seconds(s);
    }
    press_t one(cycles_t at) { return press_t{at, hold(), false, static_cast<int>(rng_() % 16)}; }

    std::mt19937_64 rng_;
};

// ---- what is checked ----

struct checks_t {
    uint64_t lines = 0, time_lines = 0, bad_lines = 0, bad_times = 0, drifts = 0, clock_sets = 0;
    std::vector<std::string> examples;
    void fail(uint64_t& counter, const std::string& what) {
        ++counter;
        if (examples.size() < 8) examples.push_back(what);
    }
};

// Watches the console as it goes out: each line must be one the firmware prints, and each
// "Hora" line must show the real-time clock's time as it was when the line started (or a
// second before: the firmware read the clock just before). While the clock holds a time of
// the calendar, its offset from board time changes only where a key was pressed since the
// line before (the dialogue or the chronometer set the clock). The dialogue also takes
// times beyond the calendar (hour 39, second 69): those are shown as they are.
class console_check_t {
public:
    console_check_t(board_t& b, checks_t& c) : b_(b), c_(c) {}

    void byte(uint8_t ch, cycles_t t) {
        if (line_.empty()) {
            start_ = t;
            clock_ = b_.rtc.time();
        }
        if (ch != '\n') {
            if (line_.size() < 200) line_ += static_cast<char>(ch);
            return;
        }
        line(line_, start_);
        line_.clear();
    }
    void key_pressed() { key_since_line_ = true; }

private:
    using fields_t = rtc_model_t::fields_t;
    static bool in_calendar(const fields_t& f) { return f.hour < 24 && f.min < 60 && f.sec < 60; }
    static long secs_of_day(const fields_t& f) { return f.hour * 3600 + f.min * 60 + f.sec; }
    static bool same(long h, long mi, long s, const fields_t& f) { return f.hour == h && f.min == mi && f.sec == s; }
    // Whether f is one count of the clock after h:mi:s (a field beyond its range counts as
    // its last value).
    static bool one_after(long h, long mi, long s, const fields_t& f) {
        if (s < 59) return same(h, mi, s + 1, f);
        if (f.sec != 0) return false;
        if (mi < 59) return f.hour == h && f.min == mi + 1;
        return f.min == 0 && f.hour == (h < 23 ? h + 1 : 0);
    }

    void line(const std::string& l, cycles_t t) {
        ++c_.lines;
        static const std::regex fixed(
            "|  \\(INT\\) Se ha pulsado algún pushbutton\\.\\.\\.| Task [1-9]: iniciada\\."
            "| Ejecutando kernel de planificación no expropiativa| -{50}|  \\(Task 5\\) Tecla pulsada: ([0-9a-f]|ff)");
        static const std::regex hora("  \\(Task 3\\) Hora: ([0-9]+):([0-9]+):([0-9]+)");
        std::smatch m;
        if (std::regex_match(l, fixed)) return;
        if (!std::regex_match(l, m, hora)) {
            c_.fail(c_.bad_lines, "console line '" + l + "' at " + sim::time_format(t) + " s");
            return;
        }
        ++c_.time_lines;
        const long h = std::stol(m[1]), mi = std::stol(m[2]), s = std::stol(m[3]);
        if (!same(h, mi, s, clock_) && !one_after(h, mi, s, clock_)) {
            char said[32];
            std::snprintf(said, sizeof said, "%02u:%02u:%02u", clock_.hour, clock_.min, clock_.sec);
            c_.fail(c_.bad_times, "'" + l + "' at " + sim::time_format(t) + " s, the clock said " + said);
        }
        if (!in_calendar(clock_)) {
            have_offset_ = false;
            return;
        }
        const long board_s = static_cast<long>((t / MCLK_HZ) % 86400);
        const long offset = ((secs_of_day(clock_) - board_s) % 86400 + 86400) % 86400;
        if (have_offset_ && offset != offset_) {
            if (key_since_line_) ++c_.clock_sets;
            else c_.fail(c_.drifts, "the clock moved against board time at " + sim::time_format(t) + " s with no key");
        }
        have_offset_ = true;
        offset_ = offset;
        key_since_line_ = false;
    }

    board_t& b_;
    checks_t& c_;
    std::string line_;
    cycles_t start_ = 0;
    fields_t clock_{};
    bool have_offset_ = false, key_since_line_ = true;
    long offset_ = 0;
};

// ---- one soak on either host ----

struct host_face_t {
    const char* name;
    board_t* b;
    std::function<void(cycles_t)> run_until;
    std::function<bool()> halted;
    std::function<std::string()> report;
};

int soak(host_face_t h, cycles_t duration) {
    board_t& b = *h.b;
    b.events.set_keep(false);
    b.audio.set_recording(false);
    b.transcript.set_keep_frames(false);
    checks_t c;
    console_check_t console(b, c);
    b.uart.on_byte([&console](uint8_t ch, cycles_t t) { console.byte(ch, t); });

    actions_t actions(20240615);
    // Until the speaker has been silent for half a second (or a minute has passed).
    auto wait_quiet = [&](cycles_t from) {
        const cycles_t limit = from + s_to_cycles(60);
        for (;;) {
            const cycles_t quiet_at = std::max(b.audio.last_sound_time(), from) + ms_to_cycles(500);
            if (b.clock.now() >= quiet_at || b.clock.now() >= limit || b.clock.now() >= duration || h.halted()) return;
            h.run_until(std::min(quiet_at, limit));
        }
    };
    uint64_t clock_settings = 0;
    cycles_t key_free[16] = {}, button_free[2] = {};
    uint64_t presses = 0, skipped = 0, long_holds = 0, together = 0;
    std::vector<long> rss_by_day;
    const auto wall0 = wall_clock_t::now();
    cycles_t t = s_to_cycles(10);  // after the welcome has started
    std::vector<press_t> group;
    while (t < duration && !h.halted()) {
        group.clear();
        const std::string digits = actions.set_the_clock();
        if (!digits.empty() && b.clock.now() < t) {
            h.run_until(t);
            ++clock_settings;
            for (size_t i = 0; i <= digits.size() && !h.halted() && b.clock.now() < duration; ++i) {
                const int key = i == 0 ? 0xE : digits[i - 1] - '0';
                b.keypad.press(key);
                console.key_pressed();
                ++presses;
                const cycles_t up = b.clock.now() + sim::PRESS_HOLD;
                b.clock.at(up, PRIO_TESTBENCH, [&b, key] { b.keypad.release(key); });
                h.run_until(up);
                wait_quiet(b.clock.now());
            }
            t = b.clock.now() + s_to_cycles(2);
            continue;
        }
        const cycles_t next = actions.next_group(t, group);
        together += group.size() > 1 && group[0].at == group[1].at;
        for (const press_t& p : group) {
            if (p.at >= duration) break;
            h.run_until(p.at);
            if (h.halted()) break;
            cycles_t& free_at = p.button ? button_free[p.which] : key_free[p.which];
            if (b.clock.now() < free_at) {  // still held from before: a finger cannot press it again
                ++skipped;
                continue;
            }
            free_at = b.clock.now() + p.hold;
            ++presses;
            long_holds += p.hold >= s_to_cycles(2);
            const int which = p.which;
            if (p.button) {
                b.buttons.press(which);
                b.clock.after(p.hold, PRIO_TESTBENCH, [&b, which] { b.buttons.release(which); });
            } else {
                b.keypad.press(which);
                console.key_pressed();
                b.clock.after(p.hold, PRIO_TESTBENCH, [&b, which] { b.keypad.release(which); });
            }
        }
        const cycles_t day = s_to_cycles(86400);
        while (rss_by_day.size() < next / day && (rss_by_day.size() + 1) * day <= duration) {
            h.run_until((rss_by_day.size() + 1) * day);
            rss_by_day.push_back(rss_mb());
        }
        t = next;
    }
    if (!h.halted()) h.run_until(duration);
    const double wall = std::chrono::duration<double>(wall_clock_t::now() - wall0).count();

    // The transcript: clips of the set only, in time order.
    const std::vector<transcript_entry_t> heard = b.transcript.entries();
    uint64_t bad_clips = 0;
    cycles_t last = 0;
    for (const transcript_entry_t& e : heard) {
        const bool known = e.name == clipset_syllable_name(e.id) || (e.id < CLIPSET_SOUNDS && e.name == clipset_sound_name(e.id));
        if (!known || e.time < last)
            c.fail(bad_clips, "clip " + std::to_string(e.id) + " '" + e.name + "' at " + sim::time_format(e.time) + " s");
        last = e.time;
    }

    const double hours = cycles_to_seconds(b.clock.now()) / 3600.0;
    std::printf("soak, %s: %.1f h of board time in %.0f s of wall time (%.0fx real time)%s\n", h.name, hours, wall,
                hours * 3600.0 / wall, h.halted() ? ", HALTED" : "");
    std::printf("  %" PRIu64 " presses (%" PRIu64 " of two at once, %" PRIu64 " held 2 s to 60 s, %" PRIu64
                " left out as still held; %" PRIu64 " dialogues answered with a valid date and time)\n",
                presses, together, long_holds, skipped, clock_settings);
    std::printf("  %" PRIu64 " console lines, %" PRIu64 " time lines, %" PRIu64 " times the clock was set; %zu clips heard\n",
                c.lines, c.time_lines, c.clock_sets, heard.size());
    std::printf("  starvation inside a clip %" PRIu64 " (must be 0); stalls between the clips of a phrase %" PRIu64 "\n",
                b.transcript.starvations(), b.audio.underruns());
    std::printf("  peak memory %ld MB (goal: flat, under 64 MB); resident after each day:", peak_rss_mb());
    for (long mb : rss_by_day) std::printf(" %ld", mb);
    std::printf(" MB\n");
    const uint64_t failures = c.bad_lines + c.bad_times + c.drifts + bad_clips + (h.halted() ? 1 : 0);
    if (h.halted()) c.examples.push_back("halted: " + h.report());
    std::printf("  checks: halts %d, unknown console lines %" PRIu64 ", time lines off the clock %" PRIu64
                ", clock drifts %" PRIu64 ", bad clips %" PRIu64 ": %s\n",
                h.halted() ? 1 : 0, c.bad_lines, c.bad_times, c.drifts, bad_clips, failures ? "FAILED" : "all passed");
    for (const std::string& e : c.examples) std::printf("    %s\n", e.c_str());
    return failures ? 1 : 0;
}

int soak_pc(cycles_t duration) {
    sim::session_t s;
    if (!s.ok()) {
        std::fprintf(stderr, "%s\n", s.error().c_str());
        return 1;
    }
    s.start();
    return soak({"PC build", &s.board(), [&s](cycles_t t) { s.run_until(t); }, [&s] { return s.halted(); },
                 [&s] { return s.halt_report(); }},
                duration);
}

int soak_arm(cycles_t duration) {
#if TORIVEL_SOAK_ARM
    board_t b;
    arm_host_t host(b);
    if (!host.load_file(TORIVEL_ARM_IMAGE)) {
        std::printf("soak, board image: skipped, %s (make arm builds it)\n", host.error().c_str());
        return 0;
    }
    clipset_t set;
    std::string error;
    if (!clipset_load(sim::default_clips_path(), b.ram, set, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    b.transcript.set_clipset(set);
    return soak({"board image", &b, [&host](cycles_t t) { host.run_until(t); },
                 [&host] { return host.state() != arm_host_t::RUNNING; }, [&host] { return host.halt_report(); }},
                duration);
#else
    (void)duration;
    std::printf("soak, board image: skipped, this build has no ARM host (libunicorn-dev)\n");
    return 0;
#endif
}

// ---- torivel-sim for a month ----

constexpr long MONTH_PEAK_MB = 64;

std::string ms_text(cycles_t t) { return std::to_string(t / ms_to_cycles(1)) + "ms"; }

// The soak's presses as scenario steps, one after another: gaps as waits, two at once as
// downs and ups, the dialogue answered by a type step. Steps take their board time in turn,
// so the presses keep their holds and gaps but not the soak's absolute times.
std::string month_scenario(cycles_t duration) {
    actions_t actions(20240615);
    std::string text = "# The soak's presses for " + sim::time_text(duration) + " of board time (bench_soak sim).\n";
    static const char* const BUTTON[] = {"left", "right"};
    auto name = [](const press_t& p) {
        static const char HEX[] = "0123456789ABCDEF";
        return p.button ? std::string("button ") + BUTTON[p.which] : std::string("key ") + HEX[p.which];
    };
    cycles_t t = s_to_cycles(10);  // after the welcome has started
    text += "wait 10s\n";
    std::vector<press_t> group;
    // Board time t is where the steps so far end at the latest (a dialogue is counted as
    // 40 s): an hour is left for the last steps to end in.
    while (t < duration - s_to_cycles(3600)) {
        const std::string digits = actions.set_the_clock();
        if (!digits.empty()) {
            text += "key E\nwait quiet\ntype " + digits + "\nwait 2s\n";
            t += s_to_cycles(40);
            continue;
        }
        group.clear();
        const cycles_t next = actions.next_group(t, group);
        for (press_t& p : group) p.hold = std::max(p.hold - p.hold % ms_to_cycles(1), ms_to_cycles(1));
        if (group.size() == 2 && group[0].at == group[1].at && name(group[0]) != name(group[1])) {
            const press_t& a = group[0].hold <= group[1].hold ? group[0] : group[1];
            const press_t& b = &a == &group[0] ? group[1] : group[0];
            text += name(a) + " down\n" + name(b) + " down\nwait " + ms_text(a.hold) + "\n" + name(a) + " up\n";
            if (b.hold > a.hold) text += "wait " + ms_text(b.hold - a.hold) + "\n";
            text += name(b) + " up\n";
            t += b.hold;
        } else {
            for (const press_t& p : group) {
                text += name(p) + " hold " + ms_text(p.hold) + "\n";
                t += p.hold;
            }
        }
        if (next > t + ms_to_cycles(1)) {
            text += "wait " + ms_text(next - t) + "\n";
            t += (next - t) - (next - t) % ms_to_cycles(1);
        }
    }
    return text + "end " + ms_text(duration) + "\n";
}

size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

struct month_run_t {
    int status = -1;
    long peak_mb = 0;  // resident, the kernel's high-water mark
    double wall = 0;
    std::string console, transcript;
};

// One run of the program over the scenario, its peak resident memory from the kernel.
month_run_t run_month(const std::string& program, const std::string& scenario, const std::string& dir) {
    const std::string console = dir + "/console.txt", transcript = dir + "/transcript.txt";
    const std::vector<std::string> args = {program, "--headless", scenario, "--console", console, "--transcript",
                                           transcript};
    month_run_t r;
    const auto wall0 = wall_clock_t::now();
    const pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage u{};
    wait4(pid, &status, 0, &u);
    r.wall = std::chrono::duration<double>(wall_clock_t::now() - wall0).count();
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.peak_mb = u.ru_maxrss / 1024;
    for (auto [path, text] : {std::pair{console, &r.console}, std::pair{transcript, &r.transcript}}) {
        std::ifstream f(path, std::ios::binary);
        text->assign((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        std::remove(path.c_str());
    }
    return r;
}

void print_month(const char* who, const month_run_t& r, cycles_t duration) {
    const size_t phrases = count_of(r.transcript, " phrase ");
    const double days = cycles_to_seconds(duration) / 86400.0;
    std::printf("  %s: exit status %d, %.0f s of wall time (%.0fx real time), peak memory %ld MB; console %.1f MB "
                "(%zu time lines), transcript %.1f MB (%zu clips, %zu phrases)\n",
                who, r.status, r.wall, days * 86400.0 / r.wall, r.peak_mb, r.console.size() / 1e6,
                count_of(r.console, "(Task 3) Hora:"), r.transcript.size() / 1e6, count_of(r.transcript, "\n") - phrases,
                phrases);
    std::fflush(stdout);
}

// before: another torivel-sim (an older build's) run on the same scenario, printed beside.
int soak_sim(cycles_t duration, const std::string& before) {
    char tmpl[] = "/tmp/torivel-soak-XXXXXX";
    if (!mkdtemp(tmpl)) return std::perror("mkdtemp"), 1;
    const std::string dir = tmpl, scenario = dir + "/month.scn";
    const std::string text = month_scenario(duration);
    std::ofstream(scenario) << text;
    std::printf("soak, torivel-sim --headless SCENARIO --console FILE --transcript FILE: %.0f days of board time, a "
                "scenario of %zu steps (%zu bytes)\n",
                cycles_to_seconds(duration) / 86400.0, count_of(text, "\n") - 1, text.size());
    std::fflush(stdout);
    if (!before.empty()) print_month(("before, " + before).c_str(), run_month(before, scenario, dir), duration);
    const month_run_t r = run_month(TORIVEL_SIM, scenario, dir);
    print_month("this build", r, duration);
    std::remove(scenario.c_str());
    rmdir(dir.c_str());
    const bool ok = r.status == 0 && r.peak_mb < MONTH_PEAK_MB;
    std::printf("  checks: the run ends normally, its peak memory %ld MB under %ld MB: %s\n", r.peak_mb, MONTH_PEAK_MB,
                ok ? "all passed" : "FAILED");
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string before;  // sim: --before PROGRAM
    for (size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == "--before") {
            before = args[i + 1];
            args.erase(args.begin() + static_cast<std::ptrdiff_t>(i), args.begin() + static_cast<std::ptrdiff_t>(i) + 2);
            break;
        }
    const std::string what = args.empty() ? "" : args[0];
    if ((what != "pc" && what != "arm" && what != "sim") || args.size() > 2 || (!before.empty() && what != "sim")) {
        std::fprintf(stderr,
                     "usage: bench_soak pc|arm [TIME]        (default: 7d on the PC build, 1d on the board image)\n"
                     "       bench_soak sim [TIME] [--before PROGRAM]   (default: 30d of torivel-sim; PROGRAM: another\n"
                     "                                        torivel-sim run beside it)\n");
        return 2;
    }
    cycles_t duration = s_to_cycles(what == "arm" ? 86400 : what == "pc" ? 7 * 86400 : 30 * 86400);
    std::string err;
    if (args.size() == 2 && !sim::time_parse(args[1], duration, err)) {
        std::fprintf(stderr, "%s\n", err.c_str());
        return 2;
    }
    return what == "arm" ? soak_arm(duration) : what == "pc" ? soak_pc(duration) : soak_sim(duration, before);
}
