// bench_speed: torivel-sim as people run it (its CLI defaults, --headless), on the PC build and
// on the board image (each ARM core --help lists under --core, or the default one), for the
// ways the clock spends its time:
//   idle           --until 1d: the clock not set, digits blinking, asleep between ticks;
//   clock set      the setting dialogue, then on to 1 day (screen redrawn, a console line a second);
//   set-the-clock  examples/set-the-clock.scn;
//   dense speech   `button left` every 3 s from 12 s to 72 s, `end 75s`.
// Figures: board time against wall time, MIPS (the board image's instructions over the wall
// time), ns per stereo sample (what the dense speech takes beyond the same 75 s without the
// buttons, over the stereo samples it plays beyond them: the frames of the clips in the two
// transcripts), CPU load (--profile's busy share of board time) and the peak resident memory.
// With --before PATH a second torivel-sim (a build of an older commit) runs the same
// workloads, alternated with this one: round after round, each configuration in turn, and
// every figure is the median of its rounds. Then a memory check: 30 days with the clock set,
// a push-button phrase each hour, console and transcript to files, on both hosts.
//
// A day of the board image on a slow core takes minutes: there a day-long workload that an
// idle probe says would take more than --day-cap (6 s) of wall time runs to the whole hours
// that fit (--full-days: the whole day), and the memory check runs the board image on its
// fastest core for the days --memory-budget (60 s) holds. What was measured is printed beside
// each figure.
//
// Every run is a process of its own, timed from its start to its exit. Prints; asserts nothing.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "run/timefmt.h"
#include "sim_program.h"
#include "testbench/clipset.h"

namespace {

using board::cycles_t;
using board::MCLK_HZ;
using wall_clock_t = std::chrono::steady_clock;

const char* const SET_THE_CLOCK = "wait 8s\nwait quiet\nkey E\nwait quiet\ntype 251224133045\n";
const cycles_t ARM_PROFILE_SPAN = board::s_to_cycles(3600);
constexpr double NO_FIGURE = -1;

struct options_t {
    std::string after = std::string(TORIVEL_BIN_DIR) + "/torivel-sim";
    std::string before;
    unsigned rounds = 3;
    double day_cap_s = 6;
    bool full_days = false;
    unsigned memory_days = 30;
    double memory_budget_s = 60;
    bool memory = true;
};

// One torivel-sim and one of its hosts.
struct config_t {
    std::string host;  // "PC build", "board image (dynarmic)"...
    bool arm = false;
    std::vector<std::string> args;  // --host arm --core X
    cycles_t day = board::s_to_cycles(86400);  // where its day-long workloads end
};

struct build_t {
    std::string label, sim;
    std::vector<config_t> configs;
};

struct workload_t {
    std::string name;
    std::string scenario;  // the text of a scenario file, or "" for none
    std::string file;      // a scenario file of the tree, or ""
    bool day_long = false;
    bool speech = false;
    bool shown = true;     // false: the quiet run the speech is measured against
};

// What one run gave.
struct run_t {
    bool ok = false;
    std::string error;
    double wall_s = 0;
    long peak_kb = 0;
};

// What a configuration gave on one workload, over its rounds.
struct figures_t {
    bool ok = true;
    std::string error;
    std::vector<double> wall_s;
    std::vector<long> peak_kb;
    double board_s = 0;      // from the profiled run
    double load = NO_FIGURE;  // CPU load, %
    double insns_per_s = NO_FIGURE;  // instructions per second of board time
    double samples = NO_FIGURE;
    unsigned runs = 0;        // timed runs to make
};

std::string tmp_dir;
bool verbose = false;

std::string trim_tail(const std::string& s, size_t n = 400) { return s.size() > n ? s.substr(s.size() - n) : s; }

// Runs one torivel-sim to its end: wall time and peak memory of the process.
run_t run_sim(const std::string& sim, const std::vector<std::string>& args) {
    simtest::proc_t p;
    p.argv.push_back(sim);
    p.argv.insert(p.argv.end(), args.begin(), args.end());
    p.err_path = tmp_dir + "/stderr.txt";
    run_t r;
    const auto t0 = wall_clock_t::now();
    const pid_t pid = simtest::proc_start(p);
    int status = 0;
    rusage ru{};
    if (pid < 0 || wait4(pid, &status, 0, &ru) != pid) {
        r.error = "cannot run " + sim;
        return r;
    }
    r.wall_s = std::chrono::duration<double>(wall_clock_t::now() - t0).count();
    if (verbose) {
        std::printf("  %.3f s:", r.wall_s);
        for (const std::string& a : p.argv) std::printf(" %s", a.c_str());
        std::printf("\n");
        std::fflush(stdout);
    }
    r.peak_kb = ru.ru_maxrss;
    r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!r.ok) {
        r.error = sim + " ";
        for (const std::string& a : args) r.error += a + " ";
        r.error += (WIFEXITED(status) ? "exited with " + std::to_string(WEXITSTATUS(status))
                                      : "was killed by signal " + std::to_string(WTERMSIG(status))) +
                   ": " + trim_tail(simtest::read_file(p.err_path));
    }
    return r;
}

// The ARM cores a torivel-sim offers: the names --help lists after --core, or none.
std::vector<std::string> cores_of(const std::string& sim) {
    simtest::proc_t p;
    p.argv = {sim, "--help"};
    const simtest::run_result_t r = simtest::proc_run(p, tmp_dir, 60);
    std::vector<std::string> cores;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) {
        const size_t at = line.find("--core ");
        if (at == std::string::npos || line.find_first_not_of(' ') != at) continue;
        std::string names = line.substr(at + 7);
        names = names.substr(0, names.find(' '));
        std::istringstream list(names);
        for (std::string c; std::getline(list, c, '|');)
            if (!c.empty()) cores.push_back(c);
        break;
    }
    return cores;
}

build_t make_build(const std::string& label, const std::string& sim) {
    build_t b{label, sim, {}};
    b.configs.push_back({"PC build", false, {}});
    // Before --core there was one core, Unicorn's.
    const std::vector<std::string> cores = cores_of(sim);
    if (cores.empty()) b.configs.push_back({"board image (unicorn)", true, {"--host", "arm"}});
    for (const std::string& c : cores)
        b.configs.push_back({"board image (" + c + ")", true, {"--host", "arm", "--core", c}});
    return b;
}

std::string write_scenario(const std::string& name, const std::string& text) {
    const std::string path = tmp_dir + "/" + name + ".scn";
    simtest::write_file(path, text);
    return path;
}

// The arguments of a workload on a host; the span of a day-long one as it runs there.
std::vector<std::string> workload_args(const workload_t& w, const config_t& c, cycles_t& span) {
    span = w.day_long ? c.day : 0;
    std::vector<std::string> args = {"--headless", "--out", tmp_dir + "/out"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const std::string until = sim::time_format(span);
    if (w.name == "idle") {
        args.insert(args.end(), {"--until", until + "s"});
    } else if (w.name == "clock set") {
        args.push_back(write_scenario("clock-set", std::string(SET_THE_CLOCK) + "end " + until + "s\n"));
    } else if (!w.file.empty()) {
        args.push_back(w.file);
    } else {
        args.push_back(write_scenario("workload", w.scenario));
    }
    return args;
}

// A figure from the profile's text: the number between `before` and `after`.
// With last_before, `before` is looked for back from `after` (the start of after's line).
double profile_number(const std::string& text, const std::string& before, const std::string& after,
                      bool last_before = false) {
    size_t from, end;
    if (last_before) {
        end = text.find(after);
        if (end == std::string::npos) return NO_FIGURE;
        const size_t at = text.rfind(before, end);
        from = at == std::string::npos ? 0 : at + before.size();
    } else {
        const size_t at = text.find(before);
        if (at == std::string::npos) return NO_FIGURE;
        from = at + before.size();
        end = text.find(after, from);
        if (end == std::string::npos) return NO_FIGURE;
    }
    return std::atof(text.substr(from, end - from).c_str());
}

// The stereo samples a transcript's clips hold, by the clip set's lengths.
double transcript_samples(const std::string& text, const std::map<std::string, uint32_t>& frames) {
    double n = 0;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        std::istringstream l(line);
        std::string time, id, name;
        if (!(l >> time >> id >> name) || id == "phrase") continue;
        const auto f = frames.find(name);
        if (f == frames.end()) return NO_FIGURE;
        n += f->second;
    }
    return n;
}

// The profiled run: board time, CPU load and instructions (deterministic, so one run), and
// the samples played. The board image is profiled on Unicorn where the build has it (its
// profile costs little; the cores run the same instructions, to a thousandth), a day-long
// workload over its first hour.
void profile_run(const build_t& b, const config_t& c, const workload_t& w, unsigned rounds,
                 const std::map<std::string, uint32_t>& clip_frames, figures_t& f) {
    config_t profiled = c;
    if (c.arm) {
        for (const config_t& other : b.configs)
            if (other.host == "board image (unicorn)") profiled = other;
        profiled.day = std::min(c.day, ARM_PROFILE_SPAN);
    }
    cycles_t span = 0;
    std::vector<std::string> args = workload_args(w, profiled, span);
    const std::string profile = tmp_dir + "/profile.txt", transcript = tmp_dir + "/transcript.txt";
    std::remove(profile.c_str());
    args.insert(args.begin(), {"--profile", profile, "--transcript", transcript});
    const run_t r = run_sim(b.sim, args);
    if (!r.ok) {
        f.ok = false;
        f.error = r.error;
        return;
    }
    // A short workload runs more often, as many times as about 3 s of its runs hold: on this
    // kind of machine one run in a few is much slower than the others.
    f.runs = w.day_long ? rounds : static_cast<unsigned>(std::clamp(3.0 / r.wall_s, 2.0 * rounds, 8.0 * rounds));
    const std::string text = simtest::read_file(profile);
    const double profiled_s = profile_number(text, "board time ", " s,");
    f.board_s = w.day_long ? board::cycles_to_seconds(c.day) : profiled_s;
    f.load = profile_number(text, "CPU load ", "%");
    const double insns = c.arm ? profile_number(text, "\n", " instructions\n", true) : NO_FIGURE;
    if (insns > 0 && profiled_s > 0) f.insns_per_s = insns / profiled_s;
    if (w.speech) f.samples = transcript_samples(simtest::read_file(transcript), clip_frames);
    if (profiled_s <= 0) {
        f.ok = false;
        f.error = "no board time in the profile of " + b.sim;
    }
}

template <typename T>
T median(std::vector<T> v) {
    if (v.empty()) return T{};
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

std::string fmt(double v, const char* format) {
    if (v < 0) return "-";
    char buf[48];
    std::snprintf(buf, sizeof buf, format, v);
    return buf;
}

std::string grouped(double v) {
    if (v < 0) return "-";
    const long n = std::lround(v);
    std::string s = std::to_string(n);
    for (int i = static_cast<int>(s.size()) - 3; i > 0; i -= 3) s.insert(static_cast<size_t>(i), ",");
    return s;
}

struct row_t {
    std::string speed, mips, ns, load, rss;
};

// ns/sample of a speech workload: what its samples cost beyond the quiet run's.
row_t row_of(const figures_t& f, const figures_t* quiet) {
    if (!f.ok) return {"failed", "", "", "", ""};
    const double wall = median(f.wall_s);
    row_t r;
    r.speed = grouped(f.board_s / wall) + "x";
    r.mips = f.insns_per_s < 0 ? "-" : fmt(f.insns_per_s * f.board_s / wall / 1e6, "%.0f");
    r.ns = "-";
    if (quiet && quiet->ok && f.samples > quiet->samples && quiet->samples >= 0)
        r.ns = fmt((wall - median(quiet->wall_s)) * 1e9 / (f.samples - quiet->samples), "%.0f");
    r.load = fmt(f.load, "%.2f%%");
    r.rss = fmt(static_cast<double>(median(f.peak_kb)) / 1024.0, "%.1f");
    return r;
}

std::string cell(const std::string& before, const std::string& after, bool have_before) {
    return have_before ? before + " -> " + after : after;
}

// The memory check: days with the clock set, a push-button phrase each hour, the console
// and the transcript to files.
void memory_check(const build_t& b, const std::map<std::string, double>& idle_speed, const options_t& o) {
    std::printf("\nmemory: %u days with the clock set, a push-button phrase each hour, console and transcript to "
                "files (%s)\n", o.memory_days, b.sim.c_str());
    // The PC build, and the board image on its fastest core (the host's observers are what
    // could grow; the fastest core runs the most days in the budget).
    const config_t* fastest = nullptr;
    for (const config_t& c : b.configs) {
        const auto s = idle_speed.find(c.host);
        const double speed = s == idle_speed.end() ? 0 : s->second;
        if (c.arm && (!fastest || speed > idle_speed.at(fastest->host))) fastest = s == idle_speed.end() ? fastest : &c;
    }
    for (const config_t& c : b.configs) {
        if (c.arm && &c != fastest) continue;
        unsigned days = o.memory_days;
        std::string note;
        const auto speed = idle_speed.find(c.host);
        if (c.arm && speed != idle_speed.end() && speed->second > 0) {
            const double wall = days * 86400.0 / speed->second;
            if (wall > o.memory_budget_s) {
                days = std::max(1u, static_cast<unsigned>(speed->second * o.memory_budget_s / 86400.0));
                char buf[160];
                std::snprintf(buf, sizeof buf, " (%u days would take about %.0f s at the idle speed measured; "
                              "--memory-budget holds %u)", o.memory_days, wall, days);
                note = buf;
            }
        }
        std::string script = SET_THE_CLOCK;
        const cycles_t end = board::s_to_cycles(days * 86400ull);
        unsigned phrases = 0;
        for (cycles_t h = board::s_to_cycles(3600); h < end; h += board::s_to_cycles(3600), ++phrases)
            script += "at " + std::to_string(h / MCLK_HZ) + "s button " + (phrases % 2 ? "right\n" : "left\n");
        script += "end " + std::to_string(end / MCLK_HZ) + "s\n";
        std::vector<std::string> args = {"--headless", "--console", tmp_dir + "/console.txt", "--transcript",
                                         tmp_dir + "/transcript.txt"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back(write_scenario("memory", script));
        const run_t r = run_sim(b.sim, args);
        if (!r.ok) {
            std::printf("  %-24s failed: %s\n", c.host.c_str(), r.error.c_str());
            continue;
        }
        std::printf("  %-24s %u days, %u phrases: peak memory %.1f MB (goal: under 64 MB), %sx real time%s\n",
                    c.host.c_str(), days, phrases, r.peak_kb / 1024.0,
                    grouped(days * 86400.0 / r.wall_s).c_str(), note.c_str());
    }
}

int usage() {
    std::fprintf(stderr,
                 "usage: bench_speed [--before PATH] [--after PATH] [--rounds N] [--day-cap SECONDS] [--full-days]\n"
                 "                   [--memory-days N] [--memory-budget SECONDS] [--no-memory] [--verbose]\n"
                 "  --before PATH      a torivel-sim to compare with (also TORIVEL_BENCH_BEFORE)\n"
                 "  --rounds N         timed runs of each day-long workload (3); the short ones 2 N to 8 N\n"
                 "  --day-cap SECONDS  on the board image, a day-long run that would take longer (6)\n"
                 "                     runs to the whole hours that fit\n"
                 "  --full-days        every day-long run to the whole day\n"
                 "  --memory-budget S  the wall time the memory check may take on the board image (60)\n"
                 "  --verbose          every run's wall time and command\n");
    return 2;
}

bool parse_options(int argc, char** argv, options_t& o) {
    if (const char* env = std::getenv("TORIVEL_BENCH_BEFORE")) o.before = env;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "bench_speed: %s needs a value\n", a.c_str());
                return false;
            }
            out = argv[++i];
            return true;
        };
        std::string v;
        if (a == "--no-memory" || a == "--verbose" || a == "--full-days") {
            if (a == "--verbose") verbose = true;
            else if (a == "--full-days") o.full_days = true;
            else o.memory = false;
            continue;
        }
        if (!value(v)) return false;
        if (a == "--before") {
            o.before = v;
        } else if (a == "--after") {
            o.after = v;
        } else if (a == "--rounds") {
            o.rounds = static_cast<unsigned>(std::max(1, std::atoi(v.c_str())));
        } else if (a == "--day-cap") {
            o.day_cap_s = std::max(0.1, std::atof(v.c_str()));
        } else if (a == "--memory-days") {
            o.memory_days = static_cast<unsigned>(std::max(1, std::atoi(v.c_str())));
        } else if (a == "--memory-budget") {
            o.memory_budget_s = std::max(1.0, std::atof(v.c_str()));
        } else {
            std::fprintf(stderr, "bench_speed: unknown option %s\n", a.c_str());
            return false;
        }
    }
    for (const std::string* p : {&o.after, &o.before})
        if (!p->empty() && access(p->c_str(), X_OK) != 0) {
            std::fprintf(stderr, "bench_speed: %s: not a program I can run\n", p->c_str());
            return false;
        }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    options_t o;
    if (!parse_options(argc, argv, o)) return usage();
    tmp_dir = simtest::make_temp_dir("bench-speed");
    if (tmp_dir.empty()) {
        std::fprintf(stderr, "bench_speed: cannot make a temporary folder\n");
        return 1;
    }
    std::map<std::string, uint32_t> clip_frames;
    {
        board::clipset_t set;
        std::string err;
        const std::string clips = std::string(TORIVEL_CLIPS_DIR) + "/clips.bin";
        if (!board::clipset_load(clips, set, err)) {
            std::fprintf(stderr, "bench_speed: no clip set (%s): %s\n", clips.c_str(), err.c_str());
            return 1;
        }
        for (const board::clip_info_t& c : set.clips) clip_frames[c.name] = c.data_bytes / 4;
    }

    std::string dense;
    for (int t = 12; t <= 72; t += 3) dense += "at " + std::to_string(t) + "s button left\n";
    dense += "end 75s\n";
    const std::vector<workload_t> workloads = {
        {"idle", "", "", true, false},
        {"clock set", "", "", true, false},
        {"set-the-clock", "", std::string(TORIVEL_SOURCE_DIR) + "/examples/set-the-clock.scn", false, false},
        {"dense speech", dense, "", false, true},
        {"quiet", "end 75s\n", "", false, true, false},
    };

    std::vector<build_t> builds;
    if (!o.before.empty()) builds.push_back(make_build("before", o.before));
    builds.push_back(make_build("after", o.after));
    const bool have_before = builds.size() == 2;

    // Hosts in the order first seen; each build's figures by host and workload.
    std::vector<std::string> hosts;
    for (const build_t& b : builds)
        for (const config_t& c : b.configs)
            if (std::find(hosts.begin(), hosts.end(), c.host) == hosts.end()) hosts.push_back(c.host);
    std::map<std::string, figures_t> figs;  // build|host|workload
    auto key = [](const build_t& b, const config_t& c, const workload_t& w) { return b.label + "|" + c.host + "|" + w.name; };

    std::printf("torivel-sim, --headless: %u rounds, the configurations in turn, medians\n", o.rounds);
    for (const build_t& b : builds) std::printf("  %-6s %s\n", b.label.c_str(), b.sim.c_str());
    std::fflush(stdout);

    // How far the board image's day-long runs go: the whole day, or the hours --day-cap holds
    // at the speed of an idle probe (10 minutes of board time less 1 s, the start-up).
    for (build_t& b : builds)
        for (config_t& c : b.configs) {
            if (!c.arm || o.full_days) continue;
            double wall[2] = {0, 0};
            const char* const spans[2] = {"1s", "10m"};
            for (int i = 0; i < 2; ++i) {
                std::vector<std::string> args = {"--headless", "--until", spans[i]};
                args.insert(args.end(), c.args.begin(), c.args.end());
                const run_t r = run_sim(b.sim, args);
                wall[i] = r.ok ? r.wall_s : 0;  // a failure shows in the workloads
            }
            if (wall[1] <= wall[0]) continue;
            const double fits = 599 / (wall[1] - wall[0]) * o.day_cap_s;
            if (fits < 86400)
                c.day = board::s_to_cycles(std::max<uint64_t>(1, static_cast<uint64_t>(fits / 3600)) * 3600);
        }

    // The profiled runs first (board time, load, instructions, samples: deterministic), then
    // the timed rounds.
    for (const workload_t& w : workloads)
        for (const build_t& b : builds)
            for (const config_t& c : b.configs) profile_run(b, c, w, o.rounds, clip_frames, figs[key(b, c, w)]);
    // Round after round, each host's configurations in turn (before and after, swapped every
    // other round so that a drift of the machine weighs on both alike), until each has made
    // its runs.
    for (unsigned round = 0; round < 8 * o.rounds; ++round)
        for (const workload_t& w : workloads) {
            for (const std::string& host : hosts)
                for (size_t k = 0; k < builds.size(); ++k) {
                    const build_t& b = builds[round % 2 ? builds.size() - 1 - k : k];
                    for (const config_t& c : b.configs) {
                        if (c.host != host) continue;
                        figures_t& f = figs[key(b, c, w)];
                        if (!f.ok || round >= f.runs) continue;
                        cycles_t span = 0;
                        const run_t r = run_sim(b.sim, workload_args(w, c, span));
                        if (!r.ok) {
                            f.ok = false;
                            f.error = r.error;
                            continue;
                        }
                        f.wall_s.push_back(r.wall_s);
                        f.peak_kb.push_back(r.peak_kb);
                    }
                }
        }

    std::printf("\n%-22s %-24s %-22s %-12s %-12s %-18s %s\n", "workload", "host", "speed", "MIPS", "ns/sample",
                "CPU load", "peak MB");
    if (have_before) std::printf("%-22s %-24s %s\n", "", "", "(before -> after)");
    std::vector<std::string> errors;
    std::map<std::string, double> idle_speed;  // of the last build, by host
    const workload_t* quiet = &workloads.back();
    for (const workload_t& w : workloads) {
        if (!w.shown) continue;
        for (const std::string& host : hosts) {
            row_t rows[2];
            bool any = false;
            for (size_t i = 0; i < builds.size(); ++i)
                for (const config_t& c : builds[i].configs) {
                    if (c.host != host) continue;
                    const figures_t& f = figs[key(builds[i], c, w)];
                    rows[i] = row_of(f, w.speech ? &figs[key(builds[i], c, *quiet)] : nullptr);
                    any = true;
                    if (!f.ok) errors.push_back(builds[i].label + ", " + host + ", " + w.name + ": " + f.error);
                    else if (w.name == "idle" && i + 1 == builds.size()) idle_speed[host] = f.board_s / median(f.wall_s);
                }
            if (!any) continue;
            const row_t& a = rows[builds.size() - 1];
            const row_t& bf = rows[0];
            std::string name = w.name;
            if (w.day_long) {
                // Where the runs of this row ended (the after build's, or the before one's).
                cycles_t day = 0;
                for (const build_t& b : builds)
                    for (const config_t& c : b.configs)
                        if (c.host == host) day = day ? std::min(day, c.day) : c.day;
                bool same = true;
                for (const build_t& b : builds)
                    for (const config_t& c : b.configs)
                        if (c.host == host && c.day != day) same = false;
                name += day == board::s_to_cycles(86400) ? ", 1 d" : ", " + sim::time_text(day) + (same ? "" : "*");
            }
            std::printf("%-22s %-24s %-22s %-12s %-12s %-18s %s\n", name.c_str(), host.c_str(),
                        cell(bf.speed, a.speed, have_before).c_str(), cell(bf.mips, a.mips, have_before).c_str(),
                        cell(bf.ns, a.ns, have_before).c_str(), cell(bf.load, a.load, have_before).c_str(),
                        cell(bf.rss, a.rss, have_before).c_str());
        }
    }
    for (const std::string& e : errors) std::printf("  %s\n", e.c_str());
    std::printf("speed: board time over wall time (the whole process); MIPS: the board image's instructions over "
                "the wall time;\nns/sample: the wall time the dense speech takes beyond the same 75 s without the "
                "buttons, over the stereo samples\nit plays beyond them; CPU load: busy board time (--profile). The "
                "board image's load and instructions come\nfrom a profile on Unicorn, over the first hour of a "
                "day-long workload.\n");
    std::fflush(stdout);

    if (o.memory) memory_check(builds.back(), idle_speed, o);
    std::string rm = "rm -rf '" + tmp_dir + "'";
    if (std::system(rm.c_str()) != 0) std::fprintf(stderr, "bench_speed: cannot remove %s\n", tmp_dir.c_str());
    return errors.empty() ? 0 : 1;
}
