// torivel-sim's debugging outputs, driven as a user drives them: gdb-multiarch in batch mode
// against --gdb on the board image and on its unoptimised build, and the --trace timeline of a
// scenario on both hosts.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <thread>

namespace {

using json = nlohmann::json;
using wall_clock_t = std::chrono::steady_clock;

const std::string SIM = std::string(TORIVEL_BIN_DIR) + "/torivel-sim";
const std::string ELF = TORIVEL_ARM_ELF;
const std::string DEBUG_ELF = TORIVEL_ARM_DEBUG_ELF;
const std::string SOURCE_DIR = TORIVEL_SOURCE_DIR;

std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

void write_file(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

bool exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Starts a program, its output to files; no shell in between.
pid_t spawn(const std::string& program, const std::vector<std::string>& args, const std::string& out,
            const std::string& err) {
    const pid_t pid = fork();
    if (pid == 0) {
        const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int in = open("/dev/null", O_RDONLY);
        dup2(o, 1);
        dup2(e, 2);
        dup2(in, 0);
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(program.c_str(), argv.data());
        _exit(127);
    }
    return pid;
}

// The exit status, or -1 when it did not end within the time (it is killed then).
int wait_for(pid_t pid, std::chrono::seconds limit) {
    const auto end = wall_clock_t::now() + limit;
    for (;;) {
        int st = 0;
        if (waitpid(pid, &st, WNOHANG) == pid) return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        if (wall_clock_t::now() > end) {
            kill(pid, SIGKILL);
            waitpid(pid, &st, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

int run(const std::vector<std::string>& args, const std::string& dir) {
    return wait_for(spawn(SIM, args, dir + "/out.txt", dir + "/err.txt"), std::chrono::seconds(300));
}

bool on_path(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "");
    std::string d;
    while (std::getline(dirs, d, ':'))
        if (access((d + "/" + program).c_str(), X_OK) == 0) return true;
    return false;
}

class SimDebug : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/torivel-debug-test-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override {
        if (!HasFailure()) {
            std::error_code ec;
            std::filesystem::remove_all(dir_, ec);
        }
    }
    std::string dir_;
};

// ---- gdb-multiarch against the board image ----

class SimDebugOnCore : public SimDebug, public ::testing::WithParamInterface<const char*> {};

TEST_P(SimDebugOnCore, GdbMultiarchBreaksStepsAndWatchesWithoutChangingTheRun) {
    if (!on_path("gdb-multiarch")) {
        if (std::getenv("CI")) FAIL() << "gdb-multiarch is missing (scripts/bootstrap installs it)";
        GTEST_SKIP() << "gdb-multiarch is not installed (scripts/bootstrap installs it)";
    }
    if (!exists(ELF)) GTEST_SKIP() << "no board image at " << ELF << " (make arm)";
    // The time spoken by the left button, then the chronometer started and stopped.
    const std::string scenario = dir_ + "/run.scn";
    write_file(scenario,
               "at 12s button left\nwait quiet\nkey C\nwait quiet\nkey C\nwait quiet\n"
               "key F\nwait 3s\nkey F\nwait quiet\nend\n");
    auto outputs = [&](const std::string& tag) {
        return std::vector<std::string>{"--headless", "--host", "arm", "--core", GetParam(), "--console", dir_ + "/" + tag + "console.txt",
                                        "--transcript", dir_ + "/" + tag + "transcript.txt", scenario};
    };
    ASSERT_EQ(run(outputs("plain-"), dir_), 0) << read_file(dir_ + "/err.txt");

    std::vector<std::string> args = outputs("gdb-");
    args.insert(args.begin(), {"--gdb", "0", "--gdb-wait"});
    const pid_t sim = spawn(SIM, args, dir_ + "/sim-out.txt", dir_ + "/sim-err.txt");
    // The server picks a free port and says which.
    std::string port;
    const std::regex listening("GDB server on 127\\.0\\.0\\.1:([0-9]+)");
    for (const auto end = wall_clock_t::now() + std::chrono::seconds(30); port.empty() && wall_clock_t::now() < end;) {
        std::smatch m;
        const std::string err = read_file(dir_ + "/sim-err.txt");
        if (std::regex_search(err, m, listening)) port = m[1];
        else std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (port.empty()) {
        kill(sim, SIGKILL);
        waitpid(sim, nullptr, 0);
        FAIL() << "torivel-sim did not say where it listens: " << read_file(dir_ + "/sim-err.txt");
    }
    write_file(dir_ + "/cmds.gdb",
               "set pagination off\n"
               "set confirm off\n"
               "target remote 127.0.0.1:" + port + "\n"
               "break decirHora\n"
               "continue\n"
               "backtrace\n"
               "print pb_pressed\n"
               "print modo_crono\n"
               "next\n"
               "info line\n"
               "delete\n"
               "watch crono_stop\n"
               "continue\n"
               "delete\n"
               "continue\n");
    const pid_t gdb = spawn("gdb-multiarch", {"-batch", "-nx", "-x", dir_ + "/cmds.gdb", ELF}, dir_ + "/gdb.txt",
                            dir_ + "/gdb.txt");
    const int gdb_status = wait_for(gdb, std::chrono::seconds(120));
    const int sim_status = wait_for(sim, std::chrono::seconds(60));
    const std::string said = read_file(dir_ + "/gdb.txt");
    EXPECT_EQ(gdb_status, 0) << said;
    ASSERT_EQ(sim_status, 0) << read_file(dir_ + "/sim-err.txt");

    // Stopped in the function that speaks the hour, reached from main's button service.
    EXPECT_NE(said.find("Breakpoint 1, decirHora"), std::string::npos) << said;
    EXPECT_TRUE(std::regex_search(said, std::regex("#1 .* in atiendeBoton|#1 .* main"))) << said;
    EXPECT_TRUE(std::regex_search(said, std::regex("\n#[12] .*main \\(\\)"))) << said;
    EXPECT_NE(said.find("$1 = 1 '\\001'"), std::string::npos) << "pb_pressed while the time is spoken\n" << said;
    EXPECT_NE(said.find("$2 = 0 '\\000'"), std::string::npos) << "clock mode\n" << said;
    EXPECT_TRUE(std::regex_search(said, std::regex("Line [0-9]+ of \".*proyecto.cpp\""))) << said;
    // The chronometer's stop sets crono_stop; its start wrote the 0 it already held.
    EXPECT_NE(said.find("Hardware watchpoint 2: crono_stop\n\nOld value = 0 '\\000'\nNew value = 1 '\\001'"),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("in Task8"), std::string::npos) << said;
    EXPECT_NE(said.find("exited normally"), std::string::npos) << said;

    EXPECT_EQ(read_file(dir_ + "/gdb-console.txt"), read_file(dir_ + "/plain-console.txt"));
    EXPECT_EQ(read_file(dir_ + "/gdb-transcript.txt"), read_file(dir_ + "/plain-transcript.txt"));
    EXPECT_FALSE(read_file(dir_ + "/plain-transcript.txt").empty());
}

INSTANTIATE_TEST_SUITE_P(Cores, SimDebugOnCore, ::testing::Values("dynarmic", "unicorn"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });


// ---- the firmware developer's loop: load a rebuilt image, reset, drive the board ----

bool gdb_ready() {
    if (on_path("gdb-multiarch")) return true;
    if (std::getenv("CI")) ADD_FAILURE() << "gdb-multiarch is missing (scripts/bootstrap installs it)";
    return false;
}

// A torivel-sim held at its first instruction for gdb (--gdb-wait), and gdb-multiarch in
// batch mode against it: the script's commands after "target remote".
struct gdb_run_t {
    int gdb_status = -1, sim_status = -1;
    std::string said;  // what gdb printed
    std::string sim_err;
};

gdb_run_t run_under_gdb(const std::string& dir, const std::vector<std::string>& sim_args, const std::string& script,
                        const std::string& elf = ELF) {
    gdb_run_t r;
    std::vector<std::string> args = {"--gdb", "0", "--gdb-wait"};
    args.insert(args.end(), sim_args.begin(), sim_args.end());
    const pid_t sim = spawn(SIM, args, dir + "/sim-out.txt", dir + "/sim-err.txt");
    const std::regex listening("GDB server on 127\\.0\\.0\\.1:([0-9]+)");
    std::string port;
    for (const auto end = wall_clock_t::now() + std::chrono::seconds(30); port.empty() && wall_clock_t::now() < end;) {
        std::smatch m;
        const std::string err = read_file(dir + "/sim-err.txt");
        if (std::regex_search(err, m, listening)) port = m[1];
        else std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (port.empty()) {
        kill(sim, SIGKILL);
        waitpid(sim, nullptr, 0);
        r.sim_err = read_file(dir + "/sim-err.txt");
        return r;
    }
    write_file(dir + "/cmds.gdb", "set pagination off\nset confirm off\ntarget remote 127.0.0.1:" + port + "\n" + script);
    // Its two streams apart: gdb buffers them differently, and the lines of one would cut
    // into the other's.
    const pid_t gdb = spawn("gdb-multiarch", {"-batch", "-nx", "-x", dir + "/cmds.gdb", elf}, dir + "/gdb-out.txt",
                            dir + "/gdb-err.txt");
    r.gdb_status = wait_for(gdb, std::chrono::seconds(120));
    r.sim_status = wait_for(sim, std::chrono::seconds(60));
    r.said = read_file(dir + "/gdb-out.txt") + read_file(dir + "/gdb-err.txt");
    r.sim_err = read_file(dir + "/sim-err.txt");
    return r;
}

// The board image with the console's banner changed ("kernel" in capitals): a rebuilt image.
std::string banner_changed(const std::string& text) {
    std::string out = text;
    const std::string from = "Ejecutando kernel", to = "Ejecutando KERNEL";
    const size_t at = out.find(from);
    if (at != std::string::npos) out.replace(at, from.size(), to);
    return out;
}

// The events after the line that starts with `marker` ("" if none).
std::string after_line(const std::string& text, const std::string& marker) {
    const size_t at = text.find(marker);
    if (at == std::string::npos) return "";
    const size_t eol = text.find('\n', at);
    return eol == std::string::npos ? "" : text.substr(eol + 1);
}

// Board times of the led events before `end` (the first `end` bytes of an events file).
std::vector<double> led_times(const std::string& events) {
    std::vector<double> out;
    std::istringstream in(events);
    for (std::string line; std::getline(in, line);)
        if (line.find(" led ") != std::string::npos) out.push_back(std::stod(line));
    return out;
}

// A run that a debugger stops at 12 s, where code already translated is replaced (the LED
// task returns at once), runs 0.9 s more (past an LED change of the plain run), loads a
// rebuilt image and resets the board: from there the board does what a fresh board does
// with the new image, board time 0 on.
TEST_P(SimDebugOnCore, LoadsARebuiltImageAndResetRestartsTheBoardWithIt) {
    if (!gdb_ready()) GTEST_SKIP() << "gdb-multiarch is not installed (scripts/bootstrap installs it)";
    if (!exists(ELF)) GTEST_SKIP() << "no board image at " << ELF << " (make arm)";
    const std::string image = read_file(ELF);
    ASSERT_NE(banner_changed(image), image) << "the banner is not in the image";
    const std::string rebuilt = dir_ + "/rebuilt.elf";
    write_file(rebuilt, banner_changed(image));

    auto outputs = [&](const std::string& tag) {
        return std::vector<std::string>{"--headless", "--host", "arm", "--core", GetParam(), "--until", "13s",
                                        "--console", dir_ + "/" + tag + "console.txt", "--events",
                                        dir_ + "/" + tag + "events.txt"};
    };
    ASSERT_EQ(run(outputs("plain-"), dir_), 0) << read_file(dir_ + "/err.txt");
    const std::string plain_console = read_file(dir_ + "/plain-console.txt");
    const std::string plain_events = read_file(dir_ + "/plain-events.txt");
    ASSERT_NE(plain_console.find("Ejecutando kernel"), std::string::npos) << plain_console;
    const std::vector<double> plain_leds = led_times(plain_events);
    ASSERT_TRUE(std::any_of(plain_leds.begin(), plain_leds.end(), [](double t) { return t > 12.0 && t < 12.9; }))
        << "no LED change between 12 s and 12.9 s to miss\n" << plain_events;

    const gdb_run_t r = run_under_gdb(dir_, outputs("gdb-"),
                                      "monitor run-for 12s\n"
                                      "continue\n"
                                      "set {unsigned int}Task4 = 0xe12fff1e\n"  // bx lr
                                      "monitor run-for 900ms\n"
                                      "continue\n"
                                      // The clip area's last byte, the RAM above it, the image window's last byte.
                                      "set {unsigned char}0x0c7affff = 0x55\n"
                                      "set {unsigned int}0x0c7b0000 = 0x12345678\n"
                                      "set {unsigned char}0x0c11ffff = 0x66\n"
                                      "load\n"
                                      "monitor reset\n"
                                      "x/bx 0x0c7affff\n"
                                      "x/wx 0x0c7b0000\n"
                                      "x/bx 0x0c11ffff\n"
                                      "monitor time\n"
                                      "info registers pc\n"
                                      "continue\n",
                                      rebuilt);
    ASSERT_EQ(r.sim_status, 0) << r.sim_err << r.said;
    EXPECT_EQ(r.gdb_status, 0) << r.said;
    EXPECT_EQ(r.said.find("Load failed"), std::string::npos) << r.said;
    EXPECT_TRUE(std::regex_search(r.said, std::regex("Loading section \\.text, size 0x[0-9a-f]+ lma 0xc100000"))) << r.said;
    EXPECT_NE(r.said.find("board time 0.000000 s, 0 instructions"), std::string::npos) << r.said;
    EXPECT_TRUE(std::regex_search(r.said, std::regex("pc +0xc100000 +0xc100000 <main"))) << r.said;
    EXPECT_NE(r.said.find("exited normally"), std::string::npos) << r.said;
    // The reset keeps the clip area as gdb left it, clears the rest of RAM, and the new image's
    // window holds nothing but what was loaded.
    EXPECT_TRUE(std::regex_search(r.said, std::regex("0xc7affff[^:\n]*:\\s+0x55\n"))) << r.said;
    EXPECT_TRUE(std::regex_search(r.said, std::regex("0xc7b0000[^:\n]*:\\s+0x00000000\n"))) << r.said;
    EXPECT_TRUE(std::regex_search(r.said, std::regex("0xc11ffff[^:\n]*:\\s+0x00\n"))) << r.said;

    // The console goes on: the old image's (all said before 12 s), then the rebuilt one's.
    EXPECT_EQ(read_file(dir_ + "/gdb-console.txt"), plain_console + banner_changed(plain_console));
    // The LED task's code was replaced at 12 s: no LED changes from there to the reset.
    const std::string events = read_file(dir_ + "/gdb-events.txt");
    const std::string marker = "0.000000 reset the debugger reset the board at 12.900000 s";
    ASSERT_NE(events.find(marker), std::string::npos) << events;
    for (double t : led_times(events.substr(0, events.find(marker)))) EXPECT_LT(t, 12.0) << "an LED changed after the patch";
    // After the reset, every model starts afresh: the events of a fresh board's 13 s.
    EXPECT_EQ(after_line(events, marker), plain_events);
}

// gdb's load at the first instruction sets PC to the entry: continue runs the new image.
TEST_P(SimDebugOnCore, LoadAtTheFirstInstructionRunsTheNewImage) {
    if (!gdb_ready()) GTEST_SKIP() << "gdb-multiarch is not installed (scripts/bootstrap installs it)";
    if (!exists(ELF)) GTEST_SKIP() << "no board image at " << ELF << " (make arm)";
    const std::string rebuilt = dir_ + "/rebuilt.elf";
    write_file(rebuilt, banner_changed(read_file(ELF)));
    const std::vector<std::string> outputs = {"--headless", "--host", "arm", "--core", GetParam(), "--until", "13s",
                                              "--console", dir_ + "/console.txt"};
    ASSERT_EQ(run({"--headless", "--host", "arm", "--core", GetParam(), "--until", "13s", "--console",
                   dir_ + "/plain-console.txt"},
                  dir_),
              0)
        << read_file(dir_ + "/err.txt");
    const gdb_run_t r = run_under_gdb(dir_, outputs, "load\ncontinue\n", rebuilt);
    ASSERT_EQ(r.sim_status, 0) << r.sim_err << r.said;
    EXPECT_EQ(r.gdb_status, 0) << r.said;
    EXPECT_NE(r.said.find("Start address 0x0c100000"), std::string::npos) << r.said;
    const std::string console = read_file(dir_ + "/console.txt");
    EXPECT_NE(console.find("Ejecutando KERNEL"), std::string::npos) << console;
    EXPECT_EQ(console, banner_changed(read_file(dir_ + "/plain-console.txt")));
}

// The memory map as gdb shows it, and every monitor command: its main path and a bad argument.
TEST_P(SimDebugOnCore, MonitorCommandsDriveTheBoardAndRefuseBadArguments) {
    if (!gdb_ready()) GTEST_SKIP() << "gdb-multiarch is not installed (scripts/bootstrap installs it)";
    if (!exists(ELF)) GTEST_SKIP() << "no board image at " << ELF << " (make arm)";
    struct bad_t { const char* command; const char* says; };
    const bad_t bad[] = {
        {"run-for", "run-for needs one TIME (500ms, 2s, 1m)"},
        {"run-for soon", "run-for: 'soon' is not a time"},
        {"run-for 0s", "run-for: TIME must be more than 0"},
        {"run-for 1s 2s", "run-for needs one TIME"},
        {"press", "press needs KEY (0-9, A-F), left or right"},
        {"press G", "press: 'G' is not a key (0-9, A-F) nor a button (left, right)"},
        {"press middle", "press: 'middle' is not a key"},
        {"press 5 forever", "press: 'forever' is not a time"},
        {"press 5 0ms", "press: the hold TIME must be more than 0"},
        {"time now", "time takes no argument"},
        {"reset please", "reset takes no argument"},
        {"events 3", "events takes no argument"},
        {"frobnicate", "unknown monitor command 'frobnicate' (monitor help lists them)"},
    };
    std::string script = "info mem\nmonitor help\nmonitor time\n";
    for (const bad_t& b : bad) script += std::string("monitor ") + b.command + "\n";
    script +=
        "monitor run-for 1500ms\n"
        "continue\n"
        "monitor time\n"
        "monitor events\n"
        "monitor run-for 10500ms\n"
        "continue\n"
        "monitor press left\n"
        "monitor events\n"
        "monitor run-for 10s\n"
        "continue\n"
        "monitor time\n"
        "monitor reset\n"
        "maintenance flush register-cache\n"
        "info registers pc sp cpsr\n"
        "monitor time\n"
        "monitor run-for 5400ms\n"
        "continue\n"
        "monitor time\n"
        "kill\n";
    const gdb_run_t r = run_under_gdb(dir_,
                                      {"--headless", "--host", "arm", "--core", GetParam(), "--until", "60s",
                                       "--console", "/dev/null", "--transcript", dir_ + "/transcript.txt"},
                                      script);
    const std::string& said = r.said;
    EXPECT_EQ(r.gdb_status, 0) << said;
    EXPECT_NE(r.sim_status, -1) << r.sim_err;
    EXPECT_LT(r.sim_status, 128) << "torivel-sim crashed\n" << r.sim_err;

    // info mem: the regions the server's memory map gives, devices included.
    for (const char* region : {"0x01c00000 0x02000000 rw nocache", "0x02140000 0x02140001 rw nocache",
                               "0x06000000 0x06000020 rw nocache", "0x0c000000 0x0c100000 rw nocache",
                               "0x0c100000 0x0c120000 rw nocache", "0x0c120000 0x0c7b0000 rw nocache",
                               "0x0c7b0000 0x0c800000 rw nocache"})
        EXPECT_NE(said.find(region), std::string::npos) << region << "\n" << said;
    EXPECT_NE(said.find("Using memory regions provided by the target."), std::string::npos) << said;
    for (const char* usage : {"help ", "time ", "reset ", "run-for TIME ", "press KEY|left|right [TIME] ", "events "})
        EXPECT_NE(said.find(std::string("\n  ") + usage), std::string::npos) << usage << "\n" << said;
    EXPECT_NE(said.find("board time 0.000000 s, 0 instructions"), std::string::npos) << said;
    for (const bad_t& b : bad) EXPECT_NE(said.find(b.says), std::string::npos) << b.command << "\n" << said;

    // run-for stops the core at that board time, as a SIGTRAP stop gdb shows.
    EXPECT_NE(said.find("the next continue stops at board time 1.500000 s (SIGTRAP)"), std::string::npos) << said;
    EXPECT_NE(said.find("Program received signal SIGTRAP"), std::string::npos) << said;
    EXPECT_TRUE(std::regex_search(said, std::regex("board time 1\\.500000 s, [1-9][0-9]* instructions"))) << said;
    // events: what is scheduled, from now on, in order (nothing while the firmware starts).
    EXPECT_NE(said.find("no board event is scheduled at board time 1.500000 s"), std::string::npos) << said;
    std::smatch list;
    ASSERT_TRUE(std::regex_search(said, list, std::regex("next board events \\(board time now 12\\.000000 s\\):\n((  [0-9.]+ s  .*\n)+)")))
        << said;
    std::istringstream lines(list[1].str());
    double last = 12.0;
    for (std::string line; std::getline(lines, line);) {
        const double t = std::stod(line);
        EXPECT_GE(t, last) << line;
        last = t;
    }
    // press: the push-button is down at 12 s, its release scheduled, and the clock speaks the time.
    EXPECT_NE(said.find("button left down at board time 12.000000 s for 300 ms"), std::string::npos) << said;
    EXPECT_NE(said.find("12.300000 s  press released"), std::string::npos) << said;
    EXPECT_NE(said.find("board time 22.000000 s"), std::string::npos) << said;
    // The transcript goes on over the reset: the time spoken whole, then the greeting of the
    // board that starts again, each a phrase of its own.
    const std::string transcript = read_file(dir_ + "/transcript.txt");
    EXPECT_TRUE(std::regex_search(transcript, std::regex("\n12\\.[0-9]+ phrase [0-9.]+ son las [a-z ]+\n"))) << transcript;
    std::vector<std::string> phrases;
    std::istringstream tl(transcript);
    for (std::string line; std::getline(tl, line);)
        if (line.find(" phrase ") != std::string::npos) phrases.push_back(line.substr(0, line.find(' ')));
    EXPECT_EQ(phrases, (std::vector<std::string>{"0.682290", "1.969138", phrases.size() > 2 ? phrases[2] : "", "0.682290",
                                                 "1.969138"}))
        << transcript;
    // reset: the core enters main again on the supervisor stack, IRQ and FIQ off, board time 0,
    // and run-for counts from there.
    EXPECT_NE(said.find("board reset: board time 0, the core at 0x0C100000"), std::string::npos) << said;
    EXPECT_TRUE(std::regex_search(said, std::regex("pc +0xc100000 +0xc100000 <main"))) << said;
    EXPECT_TRUE(std::regex_search(said, std::regex("sp +0xc7ff000 "))) << said;
    EXPECT_TRUE(std::regex_search(said, std::regex("cpsr +0xd3 "))) << said;
    size_t zero = 0;
    for (size_t at = 0; (at = said.find("board time 0.000000 s, 0 instructions", at)) != std::string::npos; ++at) ++zero;
    EXPECT_EQ(zero, 2u) << said;
    EXPECT_NE(said.find("the next continue stops at board time 5.400000 s"), std::string::npos) << said;
    EXPECT_TRUE(std::regex_search(said, std::regex("board time 5\\.400000 s, [1-9][0-9]* instructions"))) << said;
}

// ---- the server itself, from a client that misbehaves ----

// Where a torivel-sim started with --gdb 0 listens, from its standard error.
std::string gdb_port(const std::string& err_path, pid_t sim) {
    const std::regex listening("GDB server on 127\\.0\\.0\\.1:([0-9]+)");
    for (const auto end = wall_clock_t::now() + std::chrono::seconds(30); wall_clock_t::now() < end;) {
        std::smatch m;
        const std::string err = read_file(err_path);
        if (std::regex_search(err, m, listening)) return m[1];
        int st;
        if (waitpid(sim, &st, WNOHANG) == sim) return "";
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return "";
}

// The peripherals from gdb, stopped where the time is spoken: memory reads of the register
// windows and `monitor regs` look with the models' peek, so the run that goes on is the run
// nobody looked at.
TEST_F(SimDebug, GdbReadsThePeripheralsWithoutChangingTheRun) {
    if (!on_path("gdb-multiarch")) {
        if (std::getenv("CI")) FAIL() << "gdb-multiarch is missing (scripts/bootstrap installs it)";
        GTEST_SKIP() << "gdb-multiarch is not installed (scripts/bootstrap installs it)";
    }
    if (!exists(ELF)) GTEST_SKIP() << "no board image at " << ELF << " (make arm)";
    const std::string scenario = dir_ + "/run.scn";
    write_file(scenario, "at 12s button left\nwait quiet\nkey C\nwait 2s\nkey C\nwait quiet\nend\n");
    auto outputs = [&](const std::string& tag) {
        return std::vector<std::string>{"--headless", "--host", "arm", "--console", dir_ + "/" + tag + "console.txt",
                                        "--transcript", dir_ + "/" + tag + "transcript.txt", scenario};
    };
    ASSERT_EQ(run(outputs("plain-"), dir_), 0) << read_file(dir_ + "/err.txt");

    std::vector<std::string> args = outputs("gdb-");
    args.insert(args.begin(), {"--gdb", "0", "--gdb-wait"});
    const pid_t sim = spawn(SIM, args, dir_ + "/sim-out.txt", dir_ + "/sim-err.txt");
    const std::string port = gdb_port(dir_ + "/sim-err.txt", sim);
    if (port.empty()) {
        kill(sim, SIGKILL);
        waitpid(sim, nullptr, 0);
        FAIL() << "torivel-sim did not say where it listens: " << read_file(dir_ + "/sim-err.txt");
    }
    // Every look twice, the FIFO and the pending bits among them, at the first stop and a
    // later one.
    const std::string looks =
        "x/4xw 0x01D20000\n"
        "p/x *(unsigned *)0x01D00028\n"
        "x/12xw 0x01E00000\n"
        "x/12xw 0x01E00000\n"
        "x/11xw 0x01D00000\n"
        "x/5xw 0x01D18000\n"
        "x/5xw 0x01D18000\n"
        "monitor regs RTC\n"
        "monitor regs INTC\n"
        "monitor regs UDA1341\n"
        "monitor regs IIS\n";
    write_file(dir_ + "/cmds.gdb",
               "set pagination off\n"
               "set confirm off\n"
               "target remote 127.0.0.1:" + port + "\n"
               "echo ==first\\n\n" + looks +
               "break decirHora\n"
               "continue\n"
               "echo ==speaking\\n\n"
               "monitor time\n"
               "monitor events\n" + looks +
               "monitor events\n"
               "monitor regs UART1\n"
               // A hole: the error ends the batch, and the board runs on once gdb has left.
               "x/2xw 0x01C00004\n");
    // What gdb prints, and what it passes on from the target (the monitor's text) with its
    // errors, in files of their own.
    const pid_t gdb = spawn("gdb-multiarch", {"-batch", "-nx", "-x", dir_ + "/cmds.gdb", ELF}, dir_ + "/gdb-out.txt",
                            dir_ + "/gdb-err.txt");
    const int gdb_status = wait_for(gdb, std::chrono::seconds(120));
    const int sim_status = wait_for(sim, std::chrono::seconds(60));
    const std::string said = read_file(dir_ + "/gdb-out.txt"), errors = read_file(dir_ + "/gdb-err.txt");
    EXPECT_EQ(gdb_status, 1) << "the hole's error ends the batch\n" << said << errors;
    ASSERT_EQ(sim_status, 0) << read_file(dir_ + "/sim-err.txt");

    // At the first instruction: the ports' registers as they come out of reset, PCONA and
    // PCONB at their functions.
    const size_t speaking = said.find("==speaking"), speaking_monitor = errors.find("board time ");
    ASSERT_NE(speaking, std::string::npos) << said;
    ASSERT_NE(speaking_monitor, std::string::npos) << errors;
    const std::string first = said.substr(0, speaking), later = said.substr(speaking);
    const std::string monitor = errors.substr(speaking_monitor);
    EXPECT_TRUE(std::regex_search(first, std::regex("0x1d20000:\t0x000003ff\t0x[0-9a-f]{8}\t0x000007ff\t"))) << first;
    // Speaking: the ports as the start-up set them (PCONA 0xFE, PCONB 0x14F), UART0 at 115200.
    EXPECT_NE(said.find("Breakpoint 1, decirHora"), std::string::npos) << said;
    EXPECT_TRUE(std::regex_search(later, std::regex("0x1d20000:\t0x000000fe\t0x[0-9a-f]{8}\t0x0000014f\t"))) << later;
    EXPECT_NE(later.find("= 0x22\n"), std::string::npos) << later;
    // The interrupt controller and the IIS interface read twice give the same, pending bits,
    // FIFO counts and all.
    const std::regex twice[] = {
        std::regex("0x1e00000:(\t0x[0-9a-f]{8}){4}\n0x1e00010:(\t0x[0-9a-f]{8}){4}\n0x1e00020:(\t0x[0-9a-f]{8}){4}\n"),
        std::regex("0x1d18000:(\t0x[0-9a-f]{8}){4}\n0x1d18010:\t0x[0-9a-f]{8}\n"),
    };
    for (const std::regex& dump : twice)
        for (const std::string& part : {first, later}) {
            std::vector<std::string> seen;
            for (auto it = std::sregex_iterator(part.begin(), part.end(), dump); it != std::sregex_iterator(); ++it)
                seen.push_back((*it)[0]);
            ASSERT_EQ(seen.size(), 2u) << part;
            EXPECT_EQ(seen[0], seen[1]);
        }
    // The decoded dumps, by datasheet names.
    EXPECT_NE(monitor.find("RTC at 0x01D70040\n  RTCCON     0x01D70040  0x00000000  time writes locked\n"),
              std::string::npos)
        << monitor;
    EXPECT_TRUE(std::regex_search(monitor, std::regex("\n  BCDSEC     0x01D70070  0x000000[0-5][0-9]  [0-9]+\n")))
        << monitor;
    EXPECT_TRUE(std::regex_search(
        monitor, std::regex("\n  INTMSK     0x01E0000C  0x03DFDFFF  global unmasked, unmasked: EINT4567 TIMER0\n")))
        << monitor;
    EXPECT_NE(monitor.find("\n  VOLUME      DATA0 00vvvvvv"), std::string::npos) << monitor;
    EXPECT_NE(monitor.find("\n  IISFCON    0x01D1800C"), std::string::npos) << monitor;
    // The board's next events, listed before and after the looks, stand where they stood.
    const std::regex events_list("next board events \\(board time now [0-9.]+ s\\):\n(  [0-9.]+ s  [^\n]+\n)+");
    std::vector<std::string> lists;
    for (auto it = std::sregex_iterator(monitor.begin(), monitor.end(), events_list); it != std::sregex_iterator(); ++it)
        lists.push_back((*it)[0]);
    ASSERT_EQ(lists.size(), 2u) << monitor;
    EXPECT_EQ(lists[0], lists[1]);
    EXPECT_NE(monitor.find("regs: no peripheral UART1; one of: INTC PORTS TIMERS RTC UART0 IIS BDMA0 LCD UDA1341\n"),
              std::string::npos)
        << monitor;
    EXPECT_NE(errors.find("Cannot access memory at address 0x1c00004"), std::string::npos) << "a hole\n" << errors;

    EXPECT_EQ(read_file(dir_ + "/gdb-console.txt"), read_file(dir_ + "/plain-console.txt"));
    EXPECT_EQ(read_file(dir_ + "/gdb-transcript.txt"), read_file(dir_ + "/plain-transcript.txt"));
    EXPECT_FALSE(read_file(dir_ + "/plain-transcript.txt").empty());
}

int connect_to(const std::string& port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(std::stoi(port)));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// What the server sends within the time, up to `until` appearing (or the connection closing).
std::string receive(int fd, const std::string& until, int ms = 10000) {
    std::string got;
    const auto end = wall_clock_t::now() + std::chrono::milliseconds(ms);
    while (got.find(until) == std::string::npos && wall_clock_t::now() < end) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        char buf[4096];
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        got.append(buf, static_cast<size_t>(n));
    }
    return got;
}

void send_text(int fd, const std::string& text) { ASSERT_EQ(send(fd, text.data(), text.size(), MSG_NOSIGNAL), static_cast<ssize_t>(text.size())); }

TEST_F(SimDebug, ServerAnswersAHostileClientAndServesOneAtATime) {
    if (!exists(ELF)) GTEST_SKIP() << "no board image at " << ELF << " (make arm)";
    const pid_t sim = spawn(SIM, {"--headless", "--host", "arm", "--gdb", "0", "--gdb-wait", "--until", "12s", "--console",
                                  dir_ + "/console.txt"},
                            dir_ + "/out.txt", dir_ + "/err.txt");
    const std::string port = gdb_port(dir_ + "/err.txt", sim);
    ASSERT_FALSE(port.empty()) << read_file(dir_ + "/err.txt");
    const int fd = connect_to(port);
    ASSERT_GE(fd, 0);
    // Noise, a bad checksum (asked again), a packet past the limit and hostile lengths (errors).
    send_text(fd, "garbage\x01\xff$g#00");
    EXPECT_EQ(receive(fd, "-"), "-");
    send_text(fd, "$" + std::string(100000, 'M') + "#00");
    EXPECT_NE(receive(fd, "$E01#a6").find("$E01#a6"), std::string::npos);
    send_text(fd, "$m0,ffffffff#f9");
    EXPECT_NE(receive(fd, "#").find("$E01#"), std::string::npos);
    send_text(fd, "$Z0,ffffffff,4#46");
    EXPECT_NE(receive(fd, "#").find("$E01#"), std::string::npos);
    // A second client is turned away while the first is served.
    const int second = connect_to(port);
    ASSERT_GE(second, 0);
    EXPECT_EQ(receive(second, "never", 5000), "") << "refused: closed without a word";
    close(second);
    // The first one is still served, and detaching lets the board run to its end.
    send_text(fd, "$?#3f");
    EXPECT_NE(receive(fd, "thread:1;").find("T05"), std::string::npos);
    send_text(fd, "$D#44");
    EXPECT_NE(receive(fd, "$OK#9a").find("$OK#9a"), std::string::npos);
    close(fd);
    EXPECT_EQ(wait_for(sim, std::chrono::seconds(60)), 0) << read_file(dir_ + "/err.txt");
    EXPECT_NE(read_file(dir_ + "/err.txt").find("a second debugger tried to attach; refused"), std::string::npos);
    EXPECT_NE(read_file(dir_ + "/console.txt").find(" Task 9: iniciada."), std::string::npos) << "the board ran on";
}

// A Ctrl-C stops the core whenever it comes after a resume: also in the same read as the
// packet that resumed it, as a client that types fast (or a script) sends them.
TEST_F(SimDebug, ACtrlCRightBehindTheResumeStopsTheCore) {
    if (!exists(ELF)) GTEST_SKIP() << "no board image at " << ELF << " (make arm)";
    const pid_t sim = spawn(SIM, {"--headless", "--host", "arm", "--gdb", "0", "--gdb-wait", "--until", "10m", "--console",
                                  "/dev/null"},
                            dir_ + "/out.txt", dir_ + "/err.txt");
    const std::string port = gdb_port(dir_ + "/err.txt", sim);
    ASSERT_FALSE(port.empty()) << read_file(dir_ + "/err.txt");
    const int fd = connect_to(port);
    ASSERT_GE(fd, 0);
    send_text(fd, "$c#63\x03");
    const std::string stop = receive(fd, "#");
    EXPECT_NE(stop.find("$T02"), std::string::npos) << "not stopped by the Ctrl-C: " << stop;
    EXPECT_EQ(stop.find("$W"), std::string::npos) << "the run went on to its end: " << stop;
    send_text(fd, "$k#6b");
    close(fd);
    EXPECT_NE(wait_for(sim, std::chrono::seconds(60)), -1) << read_file(dir_ + "/err.txt");
}

// ---- stepping the unoptimised image ----

// gdb's "#0  FUNCTION (...) at FILE:LINE" of each `frame` printed after a step.
struct frame_line_t {
    std::string function;
    int line;
};

std::vector<frame_line_t> frames_after_steps(const std::string& said) {
    std::vector<frame_line_t> got;
    const std::regex frame("@@step\n#0 +(?:0x[0-9a-f]+ in )?([A-Za-z_][A-Za-z0-9_]*) \\([^\n]*\\) at [^\n]*:([0-9]+)\n");
    for (std::sregex_iterator i(said.begin(), said.end(), frame), end; i != end; ++i)
        got.push_back({(*i)[1], std::stoi((*i)[2])});
    return got;
}

// The lines of a function's body that hold code, from the line after its opening brace to its
// closing brace (included): no blank lines, comments or braces of its own.
std::vector<int> body_lines(const std::string& path, const std::string& signature) {
    std::istringstream source(read_file(path));
    std::vector<int> lines;
    std::string text;
    bool in_body = false;
    for (int n = 1; std::getline(source, text); ++n) {
        if (!in_body) {
            in_body = text.rfind(signature, 0) == 0;
            continue;
        }
        const size_t first = text.find_first_not_of(" \t");
        if (first == std::string::npos || text.compare(first, 2, "//") == 0 || text == "{") continue;
        lines.push_back(n);
        if (text == "}") break;
    }
    return lines;
}

class SimDebugImage : public SimDebug, public ::testing::WithParamInterface<const char*> {};

// The debug image steps as its source reads: `next` from decirHora's first line goes down its
// lines in order (it has no loop) and returns to the caller, with its local and argument shown.
TEST_P(SimDebugImage, NextStepsDecirHoraInSourceOrderWithItsLocalsVisible) {
    if (!on_path("gdb-multiarch")) {
        if (std::getenv("CI")) FAIL() << "gdb-multiarch is missing (scripts/bootstrap installs it)";
        GTEST_SKIP() << "gdb-multiarch is not installed (scripts/bootstrap installs it)";
    }
    if (!exists(DEBUG_ELF)) {
        if (std::getenv("CI")) FAIL() << "no debug image at " << DEBUG_ELF << " (make arm-debug)";
        GTEST_SKIP() << "no debug image at " << DEBUG_ELF << " (make arm-debug)";
    }
    // The time is spoken at 12:50 (menos diez): decirHora takes the branch for the next hour.
    const std::string scenario = dir_ + "/run.scn";
    write_file(scenario, "rtc 2025-12-24 12:50:00\nat 12s button left\nwait quiet\nend\n");
    const pid_t sim = spawn(SIM, {"--headless", "--image", DEBUG_ELF, "--core", GetParam(), "--gdb", "0", "--gdb-wait",
                                  "--console", dir_ + "/console.txt", scenario},
                            dir_ + "/sim-out.txt", dir_ + "/sim-err.txt");
    const std::string port = gdb_port(dir_ + "/sim-err.txt", sim);
    if (port.empty()) {
        kill(sim, SIGKILL);
        waitpid(sim, nullptr, 0);
        FAIL() << "torivel-sim did not say where it listens: " << read_file(dir_ + "/sim-err.txt");
    }
    std::string cmds = "set pagination off\nset confirm off\ntarget remote 127.0.0.1:" + port +
                       "\nbreak decirHora\ncontinue\necho @@step\\n\nframe\ninfo args\n";
    // More steps than the function has lines: the last ones run on in its caller.
    for (int i = 0; i < 10; ++i) {
        cmds += "next\necho @@step\\n\nframe\n";
        if (i == 0) cmds += "echo @@locals\\n\ninfo locals\necho @@end\\n\n";
    }
    cmds += "delete\ncontinue\n";
    write_file(dir_ + "/cmds.gdb", cmds);
    const pid_t gdb = spawn("gdb-multiarch", {"-batch", "-nx", "-x", dir_ + "/cmds.gdb", DEBUG_ELF}, dir_ + "/gdb.txt",
                            dir_ + "/gdb.txt");
    const int gdb_status = wait_for(gdb, std::chrono::seconds(120));
    const int sim_status = wait_for(sim, std::chrono::seconds(60));
    const std::string said = read_file(dir_ + "/gdb.txt");
    ASSERT_EQ(gdb_status, 0) << said;
    ASSERT_EQ(sim_status, 0) << read_file(dir_ + "/sim-err.txt");
    ASSERT_NE(said.find("Breakpoint 1, decirHora"), std::string::npos) << said;

    // Nothing is optimised away; the argument and the local hold the time being spoken.
    EXPECT_EQ(said.find("<optimized out>"), std::string::npos) << said;
    EXPECT_TRUE(std::regex_search(said, std::regex("rtc_time = \\{[^\n]*min = 50 '2', hour = 12 '\\\\f'"))) << said;
    const size_t locals = said.find("@@locals\n"), locals_end = said.find("@@end\n");
    ASSERT_NE(locals, std::string::npos) << said;
    EXPECT_EQ(said.substr(locals + 9, locals_end - locals - 9), "h = 12\n") << said;

    // Down decirHora's lines, never back: every statement of its body (at 12:50 the branch is
    // taken too), each once, then its closing brace and the caller.
    const std::vector<int> expected = body_lines(SOURCE_DIR + "/firmware/proyecto/proyecto.cpp", "void decirHora(");
    ASSERT_GE(expected.size(), 6u) << "decirHora's body, from the source";
    const std::vector<frame_line_t> frames = frames_after_steps(said);
    std::vector<int> stepped;
    size_t in_fn = 0;
    for (; in_fn < frames.size() && frames[in_fn].function == "decirHora"; ++in_fn) stepped.push_back(frames[in_fn].line);
    EXPECT_EQ(stepped, expected) << said;
    for (size_t i = 1; i < stepped.size(); ++i) EXPECT_GT(stepped[i], stepped[i - 1]) << "step " << i << " went back";
    ASSERT_LT(in_fn, frames.size()) << "never returned to the caller\n" << said;
    EXPECT_EQ(frames[in_fn].function, "atiendeBoton") << said;
    EXPECT_NE(said.find("exited normally"), std::string::npos) << said;
    EXPECT_NE(read_file(dir_ + "/console.txt").find(" Task 9: iniciada."), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Cores, SimDebugImage, ::testing::Values("dynarmic", "unicorn"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// ---- the timeline ----

struct slice_t {
    double from, to;  // microseconds
    std::string name;
};

class trace_view_t {
public:
    explicit trace_view_t(const json& events) {
        for (const json& e : events) {
            const std::string ph = e.at("ph");
            if (ph == "M" && e.at("name") == "thread_name") names[e.at("tid").get<int>()] = e.at("args").at("name");
            if (ph == "i") ++instants[e.at("tid").get<int>()];
            if (ph != "X") continue;
            const double ts = e.at("ts"), dur = e.at("dur");
            slices[e.at("tid").get<int>()].push_back({ts, ts + dur, e.at("name")});
        }
        for (auto& [tid, list] : slices)
            std::sort(list.begin(), list.end(), [](const slice_t& a, const slice_t& b) { return a.from < b.from; });
    }
    const std::vector<slice_t>& track(const std::string& name) {
        for (const auto& [tid, n] : names)
            if (n == name) return slices[tid];
        static const std::vector<slice_t> NONE;
        return NONE;
    }
    size_t instants_on(const std::string& name) {
        for (const auto& [tid, n] : names)
            if (n == name) return instants[tid];
        return 0;
    }
    std::map<int, std::string> names;
    std::map<int, std::vector<slice_t>> slices;
    std::map<int, size_t> instants;
};

class TraceOnHost : public SimDebug, public ::testing::WithParamInterface<const char*> {};

TEST_P(TraceOnHost, HoldsTheSlicesOfTheScenario) {
    const std::string host = GetParam();
    if (host == "arm" && !exists(ELF)) GTEST_SKIP() << "no board image at " << ELF << " (make arm)";
    const std::string scenario = dir_ + "/set.scn";
    write_file(scenario, "at 12s key E\nwait quiet\ntype 251224133045\nwait 5s\nbutton left\nwait quiet\nend\n");
    const std::string trace = dir_ + "/trace.json", profile = dir_ + "/profile.txt";
    ASSERT_EQ(run({"--headless", "--host", host, "--console", dir_ + "/console.txt", "--trace", trace, "--profile",
                   profile, scenario},
                  dir_),
              0)
        << read_file(dir_ + "/err.txt");

    json events;
    ASSERT_NO_THROW(events = json::parse(read_file(trace)));
    ASSERT_TRUE(events.is_array());
    trace_view_t v(events);
    for (const char* name : {"Task1", "Task2", "Task3", "Task4", "Task5", "Task6", "Task7", "Task8", "Task9",
                             "interrupts", "clips", "words", "keys and buttons", "LED left", "LED right", "digit",
                             "console"})
        EXPECT_FALSE(v.track(name).empty()) << "no slice on the track " << name;
    EXPECT_GT(v.instants_on("codec"), 0u) << "the codec's set-up commands";

    // The button press, and the quiet seconds before it, once the clock is set.
    const auto& input = v.track("keys and buttons");
    auto button = std::find_if(input.begin(), input.end(), [](const slice_t& s) { return s.name == "button left"; });
    ASSERT_NE(button, input.end());
    const auto& clips = v.track("clips");
    double quiet_from = 0;
    for (const slice_t& c : clips)
        if (c.to < button->from) quiet_from = c.to;
    ASSERT_GT(button->from - quiet_from, 3.5e6) << "the scenario waits 5 s after the dialogue";
    // Task 3 redraws the clock every second.
    std::vector<double> starts;
    for (const slice_t& s : v.track("Task3"))
        if (s.from > quiet_from && s.from < button->from) starts.push_back(s.from);
    ASSERT_GE(starts.size(), 3u);
    for (size_t i = 1; i < starts.size(); ++i) EXPECT_NEAR(starts[i] - starts[i - 1], 1e6, 1e3);
    // ...and says so on the console, a line a second.
    size_t hora_lines = 0;
    for (const slice_t& s : v.track("console"))
        hora_lines += s.from > quiet_from && s.from < button->from && s.name.find("(Task 3) Hora:") != std::string::npos;
    EXPECT_GE(hora_lines, 3u);
    // The tick: a handler run every 10 ms.
    size_t ticks = 0;
    for (const slice_t& s : v.track("interrupts")) ticks += s.name == "scheduler" && s.from > quiet_from && s.from < button->from;
    EXPECT_NEAR(static_cast<double>(ticks), (button->from - quiet_from) / 1e4, 3.0);

    // The dialogue task speaks its answers: the clips of its longest run lie inside it (give
    // or take what the FIFO still held when it returned).
    const auto& task1 = v.track("Task1");
    ASSERT_FALSE(task1.empty());
    const slice_t longest = *std::max_element(task1.begin(), task1.end(), [](const slice_t& a, const slice_t& b) {
        return a.to - a.from < b.to - b.from;
    });
    size_t inside = 0;
    for (const slice_t& c : clips) {
        if (c.from < longest.from || c.from >= longest.to) continue;
        ++inside;
        EXPECT_LE(c.to, longest.to + 1000) << c.name;
    }
    EXPECT_GE(inside, 3u);
    // After the button, the time is spoken: "son las una y media de la tarde".
    std::string words;
    for (const slice_t& w : v.track("words"))
        if (w.from > button->from) words += w.name + " ";
    EXPECT_EQ(words.rfind("son las ", 0), 0u) << words;

    const std::string p = read_file(profile);
    EXPECT_TRUE(std::regex_search(p, std::regex("busy [0-9.]+ s, idle [0-9.]+ s: CPU load [0-9.]+%"))) << p;
    EXPECT_NE(p.find(host == "arm" ? " instructions\n" : "no instruction counts"), std::string::npos) << p;
    EXPECT_NE(p.find(host == "arm" ? "iis_putSample" : "Task1"), std::string::npos) << p;
}

INSTANTIATE_TEST_SUITE_P(Hosts, TraceOnHost, ::testing::Values("native", "arm"));

}  // namespace
