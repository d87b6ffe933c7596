// torivel-sim's real window on an X server of its own (Xvfb), driven as a user drives it:
// xdotool moves the pointer, clicks and types through the server, and the window is closed
// the way a window manager's close button does it. Every wait is for something the program
// shows (a console line, a message, a file); the deadlines only make a broken run fail.
#include <gtest/gtest.h>
#include <png.h>
#include <poll.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "chip/lcd_model.h"
#include "png_read.h"
#include "sim_program.h"
#include "window/window_layout.h"

bool x11_close_window(const std::string& display, unsigned long window);

namespace {

using namespace windowtest;

using namespace simtest;
namespace fs = std::filesystem;

const std::string SIM = std::string(TORIVEL_BIN_DIR) + "/torivel-sim";

class SimWindowX11 : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = make_temp_dir("sim-x11");
        ASSERT_FALSE(dir_.empty());
        ASSERT_TRUE(start_xvfb()) << "Xvfb did not start (xvfb and xdotool come with scripts/bootstrap)";
    }
    void TearDown() override {
        if (sim_ > 0) {
            kill(-sim_, SIGKILL);
            waitpid(sim_, nullptr, 0);
        }
        if (xvfb_ > 0) {
            kill(xvfb_, SIGTERM);
            waitpid(xvfb_, nullptr, 0);
        }
        if (!HasFailure()) {
            std::error_code ec;
            fs::remove_all(dir_, ec);
        }
    }

    // Xvfb picks a free display and writes its number on the descriptor given.
    bool start_xvfb() {
        int fds[2];
        if (pipe(fds) != 0) return false;
        xvfb_ = fork();
        if (xvfb_ == 0) {
            close(fds[0]);
            const int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            const std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1600x1200x24", "-nolisten", "tcp",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        char c;
        while (poll(&p, 1, 30000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if (number.empty()) return false;
        display_ = ":" + number;
        return true;
    }

    std::vector<std::pair<std::string, std::string>> x_env() const {
        return {{"DISPLAY", display_},
                {"WAYLAND_DISPLAY", UNSET},
                {"SDL_VIDEODRIVER", UNSET},
                // SDL's own renderer: no GL driver is loaded into the program.
                {"SDL_RENDER_DRIVER", "software"},
                // In the sanitizer build: the X client libraries SDL loads, and unloads before
                // the leak check, keep a few hundred bytes for good, and so does libdbus. The
                // program's own memory is leak-checked by the runs without a display.
                {"ASAN_OPTIONS", "detect_leaks=0"}};
    }

    // Each run starts with empty standard output and error files.
    void start_sim(std::vector<std::string> args, std::vector<std::pair<std::string, std::string>> env = {}) {
        fs::remove(dir_ + "/sim-out.txt");
        fs::remove(dir_ + "/sim-err.txt");
        proc_t p;
        p.argv = {SIM};
        p.argv.insert(p.argv.end(), args.begin(), args.end());
        p.env = x_env();
        p.env.insert(p.env.end(), env.begin(), env.end());
        p.out_path = dir_ + "/sim-out.txt";
        p.err_path = dir_ + "/sim-err.txt";
        sim_ = proc_start(p);
    }
    std::string sim_out() const { return read_file(dir_ + "/sim-out.txt"); }
    std::string sim_err() const { return read_file(dir_ + "/sim-err.txt"); }
    // The program's exit status once it ends by itself.
    int sim_exit() {
        const int st = proc_wait(sim_, 120);
        sim_ = 0;
        return st;
    }
    bool sim_running() const {
        int st;
        return waitpid(sim_, &st, WNOHANG) == 0;
    }

    std::string xdotool(std::vector<std::string> args) {
        proc_t p;
        p.argv = {"xdotool"};
        p.argv.insert(p.argv.end(), args.begin(), args.end());
        p.env = x_env();
        const run_result_t r = proc_run(p, dir_, 60);
        EXPECT_EQ(r.status, 0) << "xdotool: " << r.err;
        return r.out;
    }
    std::string window_id() {
        std::string id;
        wait_for([&] {
            proc_t p;
            p.argv = {"xdotool", "search", "--name", "^torivel-sim: "};
            p.env = x_env();
            const run_result_t r = proc_run(p, dir_, 60);
            id = r.out.substr(0, r.out.find('\n'));
            return !id.empty();
        });
        return id;
    }

    // What a window manager's close button sends.
    void close_window(const std::string& id) {
        ASSERT_TRUE(x11_close_window(display_, std::stoul(id))) << "cannot reach the X server " << display_;
    }

    std::string dir_, display_;
    pid_t xvfb_ = 0, sim_ = 0;
};

size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// A click on key 6 made while the window is paused reaches the board for no board time at
// all; the window holds it long enough that the keypad task reads it as 6, not as ff.
TEST_F(SimWindowX11, AQuickClickIsReadAsTheKey) {
    start_sim({"--speed", "max"});
    ASSERT_TRUE(wait_for([&] { return sim_out().find(" Task 9: iniciada.") != std::string::npos; })) << sim_err();
    const std::string id = window_id();
    ASSERT_FALSE(id.empty());
    const sim::rect_t key6 = sim::layout_at(2).keys[6];
    xdotool({"mousemove", "--window", id, "2", "2", "key", "space",  // pause
             "mousemove", "--window", id, std::to_string(key6.x + key6.w / 2), std::to_string(key6.y + key6.h / 2),
             "mousedown", "1", "mouseup", "1", "mousemove", "--window", id, "2", "2", "key", "space"});
    ASSERT_TRUE(wait_for([&] { return sim_out().find("Tecla pulsada: ") != std::string::npos; })) << sim_out();
    EXPECT_EQ(count(sim_out(), "  (Task 5) Tecla pulsada: 6\n"), 1u) << sim_out();
    EXPECT_EQ(count(sim_out(), "Tecla pulsada: ff"), 0u) << sim_out();
    close_window(id);
    EXPECT_EQ(sim_exit(), 0) << "closing the window ends the program: " << sim_err();
}

// At --until the run's outputs are complete and the window stays, paused: it can still be
// resized (the LCD takes the new whole scale) and the screenshot key saves both pictures.
// On a machine without sound (a device that does not exist stands for one) the program
// says so in one line, without libasound's own.
TEST_F(SimWindowX11, AtTheEndTheWindowStaysOpenPaused) {
    start_sim({"--speed", "max", "--until", "2s", "--out", dir_ + "/shots", "--console", dir_ + "/console.txt"},
              {{"SDL_AUDIODRIVER", "alsa"}, {"AUDIODEV", "hw:99,0"}});
    ASSERT_TRUE(wait_for([&] { return sim_err().find("stays open") != std::string::npos; })) << sim_err();
    EXPECT_NE(sim_err().find("the run ended at board time 2 s; the window stays open, paused, until it is closed"),
              std::string::npos)
        << sim_err();
    EXPECT_TRUE(sim_running());
    proc_t headless;
    headless.argv = {SIM, "--headless", "--until", "2s"};
    const run_result_t same = proc_run(headless, dir_);
    ASSERT_EQ(same.status, 0) << same.err;
    EXPECT_EQ(read_file(dir_ + "/console.txt"), same.out) << "the console is complete while the window stays";

    const std::string id = window_id();
    ASSERT_FALSE(id.empty());
    xdotool({"windowsize", "--sync", id, "1500", "1000"});
    xdotool({"mousemove", "--window", id, "2", "2", "key", "s"});
    ASSERT_TRUE(wait_for([&] { return sim_err().find("screenshot at board time") != std::string::npos; })) << sim_err();
    const std::string shot = dir_ + "/shots/torivel-001";
    EXPECT_NE(sim_err().find("screenshot at board time 2 s: " + shot + "-lcd.png (320 x 240), " + shot +
                             "-window.png (1500 x 1000)"),
              std::string::npos)
        << sim_err();

    std::vector<uint8_t> levels, rgb;
    unsigned lw = 0, lh = 0;
    int w = 0, h = 0;
    std::string err;
    ASSERT_TRUE(board::read_png_levels(shot + "-lcd.png", levels, lw, lh, err)) << err;
    EXPECT_EQ(lw * lh, 320u * 240u);
    ASSERT_TRUE(read_rgb_png(shot + "-window.png", rgb, w, h));
    ASSERT_EQ(w * h, 1500 * 1000);
    const sim::window_layout_t l = sim::layout_fit(1500, 1000);
    ASSERT_EQ(l.scale, 3);
    int wrong = 0;
    for (int y = 0; y < 240 * 3; ++y)
        for (int x = 0; x < 320 * 3; ++x) {
            const uint8_t* p = &rgb[(static_cast<size_t>(l.lcd.y + y) * w + l.lcd.x + x) * 3];
            const uint8_t grey = static_cast<uint8_t>(255 - 17 * levels[(y / 3) * 320 + x / 3]);
            wrong += p[0] != grey || p[1] != grey || p[2] != grey;
        }
    EXPECT_EQ(wrong, 0) << "pixels of the window's LCD area that are not the LCD at 3x";

    close_window(id);
    EXPECT_EQ(sim_exit(), 0) << sim_err();
    const std::string e = sim_err();
    EXPECT_EQ(count(e, "ALSA lib"), 0u) << e;
    EXPECT_EQ(count(e, "sound"), 1u) << e;
    EXPECT_NE(e.find("torivel-sim: no sound ("), std::string::npos) << e;
}

// Typing faster than the clock reads its keys: every key reaches the firmware, in order,
// and the twelve digits of a date typed in one go set the clock. At four times real time,
// keys 25 ms apart come 100 ms of board time apart: ten keys a second.
TEST_F(SimWindowX11, FastTypingReachesTheFirmwareKeyByKey) {
    start_sim({"--speed", "4"}, {{"SDL_AUDIODRIVER", "dummy"}});
    ASSERT_TRUE(wait_for([&] { return sim_out().find(" Task 9: iniciada.") != std::string::npos; })) << sim_err();
    const std::string id = window_id();
    ASSERT_FALSE(id.empty());
    auto echoes = [&] {
        std::string keys;
        const std::string out = sim_out();
        for (size_t at = out.find("Tecla pulsada: "); at != std::string::npos; at = out.find("Tecla pulsada: ", at + 1))
            keys += out.substr(at + 15, out.find('\n', at) - at - 15) + " ";
        return keys;
    };
    xdotool({"mousemove", "--window", id, "2", "2", "type", "--delay", "25", "123456"});
    ASSERT_TRUE(wait_for([&] { return count(sim_out(), "Tecla pulsada: ") >= 6; })) << sim_out();
    EXPECT_EQ(echoes(), "1 2 3 4 5 6 ");

    xdotool({"type", "--delay", "25", "e251224133045"});
    ASSERT_TRUE(wait_for([&] { return sim_out().find("  (Task 3) Hora: 13:30:") != std::string::npos; }))
        << "the clock was not set: " << echoes();
    EXPECT_EQ(echoes(), "1 2 3 4 5 6 e 2 5 1 2 2 4 1 3 3 0 4 5 ");
    close_window(id);
    EXPECT_EQ(sim_exit(), 0) << sim_err();
}

// SIGINT and SIGTERM end a run in the window as they end a headless one: exit 130 or 143,
// with the outputs finished, holding the run up to the board time the message names.
TEST_F(SimWindowX11, ASignalEndsTheRunWithItsOutputsComplete) {
    const struct {
        int sig;
        const char* name;
    } cases[] = {{SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}};
    for (const auto& c : cases) {
        const std::string transcript = dir_ + "/transcript-" + c.name + ".txt";
        start_sim({"--speed", "max", "--transcript", transcript}, {{"SDL_AUDIODRIVER", "dummy"}});
        ASSERT_TRUE(wait_for([&] { return sim_out().find(" Task 9: iniciada.") != std::string::npos; })) << sim_err();
        kill(sim_, c.sig);
        EXPECT_EQ(sim_exit(), 128 + c.sig) << c.name << ": " << sim_err();
        const std::string err = sim_err();
        const std::string said = std::string("torivel-sim: interrupted by ") + c.name + " at board time ";
        const size_t at = err.find(said);
        ASSERT_NE(at, std::string::npos) << err;
        const std::string until = err.substr(at + said.size(), err.find(' ', at + said.size()) - at - said.size()) + "s";

        proc_t headless;
        headless.argv = {SIM, "--headless", "--until", until, "--transcript", dir_ + "/transcript-headless.txt"};
        const run_result_t same = proc_run(headless, dir_);
        ASSERT_EQ(same.status, 0) << same.err;
        EXPECT_EQ(sim_out(), same.out) << c.name << ": the console up to " << until;
        EXPECT_EQ(read_file(transcript), read_file(dir_ + "/transcript-headless.txt")) << c.name;
        EXPECT_NE(read_file(transcript).find(" phrase "), std::string::npos) << c.name;
    }
}

// At the end of a scenario the window's status line shows its result: green for a pass,
// red for a failure (with the failing line); the program's exit status is the run's. Board
// time stands still then, so what was being said stays in the subtitle, and the console's
// latest lines in their pane.
TEST_F(SimWindowX11, TheStatusLineShowsTheScenariosResult) {
    const struct {
        const char* steps;
        int status;
        const char* said;  // on standard error
        bool green, console;
    } cases[] = {
        {"at 12s button left\nwait said \"son las\"\nend\n", 0, "the window stays open", true, true},
        {"wait 1s\nexpect said \"hola\"\nend\n", 1, "run.scn:2: expected said \"hola\"", false, false},
    };
    int shot = 0;
    for (const auto& c : cases) {
        const std::string scn = dir_ + "/run.scn";
        {
            std::ofstream(scn) << c.steps;
        }
        start_sim({"--speed", "max", "--out", dir_, scn}, {{"SDL_AUDIODRIVER", "dummy"}});
        ASSERT_TRUE(wait_for([&] { return sim_err().find(c.said) != std::string::npos; })) << sim_err();
        const std::string id = window_id();
        ASSERT_FALSE(id.empty());
        xdotool({"mousemove", "--window", id, "2", "2", "key", "s"});
        ++shot;
        const std::string png = dir_ + "/torivel-00" + std::to_string(shot) + "-window.png";
        ASSERT_TRUE(wait_for([&] { return fs::exists(png) && sim_err().find(png) != std::string::npos; })) << sim_err();
        std::vector<uint8_t> rgb;
        int w = 0, h = 0;
        ASSERT_TRUE(read_rgb_png(png, rgb, w, h));
        const sim::window_layout_t l = sim::layout_fit(w, h);
        int green = 0, red = 0;
        for (int y = l.status.y; y < l.status.y + l.status.h; ++y)
            for (int x = 0; x < w; ++x) {
                const uint8_t* p = &rgb[(static_cast<size_t>(y) * w + x) * 3];
                green += p[1] > 150 && p[0] < 150 && p[2] < 150;
                red += p[0] > 200 && p[1] < 120 && p[2] < 120;
            }
        EXPECT_GT(c.green ? green : red, 30) << c.steps;
        EXPECT_EQ(c.green ? red : green, 0) << c.steps;
        auto ink = [&](const sim::rect_t& r, auto is) {
            int n = 0;
            for (int y = r.y; y < r.y + r.h; ++y)
                for (int x = r.x; x < r.x + r.w; ++x) {
                    const uint8_t* p = &rgb[(static_cast<size_t>(y) * w + x) * 3];
                    n += is(p[0], p[1], p[2]);
                }
            return n;
        };
        EXPECT_GT(ink(l.subtitle, [](int r, int g, int b) { return r > 200 && g > 180 && b < 170; }), 50)
            << c.steps << ": the phrase being said";
        EXPECT_EQ(ink(l.console, [](int r, int g, int b) { return g > 150 && g > r + 20 && g > b + 20; }) > 100, c.console)
            << c.steps << ": the console's lines";
        close_window(id);
        EXPECT_EQ(sim_exit(), c.status) << sim_err();
    }
}

// --record's replay line names the board the presses were made on: the host, the core and
// the image, the image's path made absolute; the line, run as it is, replays the session.
TEST_F(SimWindowX11, ARecordingReplaysOnTheBoardItWasMadeOn) {
    const std::string elf = TORIVEL_ARM_ELF;
    const std::string rel = fs::relative(elf, dir_).string();
    const struct {
        std::vector<std::string> board;
        std::string replay;
    } cases[] = {
        {{}, "# Replay: torivel-sim --headless FILE\n"},
        {{"--host", "arm", "--core", "unicorn"}, "# Replay: torivel-sim --headless --host arm --core unicorn FILE\n"},
        {{"--image", rel}, "# Replay: torivel-sim --headless --image " + elf + " FILE\n"},
    };
    for (const auto& c : cases) {
        const std::string record = dir_ + "/recorded.scn";
        std::vector<std::string> args = {"--speed", "max", "--until", "14s", "--exit-at-end", "--record", record,
                                         "--transcript", dir_ + "/made.txt"};
        args.insert(args.end(), c.board.begin(), c.board.end());
        proc_t p;
        p.argv = {SIM};
        p.argv.insert(p.argv.end(), args.begin(), args.end());
        p.env = x_env();
        p.env.emplace_back("SDL_AUDIODRIVER", "dummy");
        p.cwd = dir_;  // the image's relative path is from here
        const run_result_t made = proc_run(p, dir_);
        ASSERT_EQ(made.status, 0) << made.err;
        const std::string script = read_file(record);
        ASSERT_NE(script.find(c.replay), std::string::npos) << script;

        // The replay line as a shell would split it (no path here holds a space).
        const std::string line = c.replay.substr(2, c.replay.size() - 3);
        proc_t replay;
        std::istringstream words(line.substr(line.find("torivel-sim ") + 12));
        replay.argv = {SIM};
        for (std::string w; words >> w;) replay.argv.push_back(w == "FILE" ? record : w);
        replay.argv.insert(replay.argv.end(), {"--transcript", dir_ + "/again.txt"});
        const run_result_t again = proc_run(replay, dir_);
        EXPECT_EQ(again.status, 0) << line << ": " << again.err;
        EXPECT_EQ(again.out, made.out) << line << ": the same console";
        // The clips' board times tell the hosts and cores apart (each counts its own costs).
        EXPECT_EQ(read_file(dir_ + "/again.txt"), read_file(dir_ + "/made.txt")) << line << ": the same clips, at the same times";
    }
}

TEST_F(SimWindowX11, ExitAtEndClosesTheWindowAtTheEnd) {
    start_sim({"--speed", "max", "--until", "2s", "--exit-at-end", "--console", dir_ + "/console.txt"},
              {{"SDL_AUDIODRIVER", "dummy"}});
    EXPECT_EQ(sim_exit(), 0) << sim_err();
    EXPECT_EQ(sim_err().find("stays open"), std::string::npos) << sim_err();
}

// A hang-up (the terminal it was started from closed) ends the window's run as it ends a
// headless one: the outputs are finished, the sound file whole, one line says so.
TEST_F(SimWindowX11, AHangUpEndsTheRunAndFinishesTheOutputs) {
    start_sim({"--wav", dir_ + "/a.wav", "--console", dir_ + "/console.txt"}, {{"SDL_AUDIODRIVER", "dummy"}});
    ASSERT_FALSE(window_id().empty()) << sim_err();
    ASSERT_TRUE(wait_for([&] { return fs::exists(dir_ + "/a.wav") && fs::file_size(dir_ + "/a.wav") > 44; })) << sim_err();
    kill(sim_, SIGHUP);
    EXPECT_EQ(sim_exit(), 129) << sim_err();
    EXPECT_NE(sim_err().find("torivel-sim: interrupted by SIGHUP at board time "), std::string::npos) << sim_err();
    // RIFF's size field: the whole file but its first 8 bytes, written when the file is completed.
    const std::string wav = read_file(dir_ + "/a.wav");
    ASSERT_GE(wav.size(), 44u);
    const uint32_t riff = static_cast<uint8_t>(wav[4]) | static_cast<uint8_t>(wav[5]) << 8 |
                          static_cast<uint8_t>(wav[6]) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(wav[7])) << 24;
    EXPECT_EQ(riff, wav.size() - 8);
}

// The title says what runs, as the line on standard error does: the PC build, or the board
// image by its whole path, with its core.
TEST_F(SimWindowX11, TheTitleSaysWhatRuns) {
    const std::string elf = TORIVEL_ARM_ELF;
    struct case_t {
        std::vector<std::string> args;
        std::string title;
    } cases[] = {
        {{}, "torivel-sim: the PC build (native host)"},
        {{"--host", "arm"}, "torivel-sim: the board image " + elf + " on the ARM host, dynarmic core"},
        {{"--image", elf, "--core", "unicorn"}, "torivel-sim: the board image " + elf + " on the ARM host, unicorn core"},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.title);
        if (!c.args.empty() && !fs::exists(elf)) continue;
        std::vector<std::string> args = {"--speed", "max", "--until", "1s", "--console", dir_ + "/console.txt"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        start_sim(args, {{"SDL_AUDIODRIVER", "dummy"}});
        ASSERT_TRUE(wait_for([&] { return sim_err().find("stays open") != std::string::npos; })) << sim_err();
        const std::string id = window_id();
        ASSERT_FALSE(id.empty());
        EXPECT_EQ(xdotool({"getwindowname", id}), c.title + "\n");
        EXPECT_EQ(sim_err().rfind("torivel-sim: running " + c.title.substr(13) + "\n", 0), 0u) << sim_err();
        close_window(id);
        EXPECT_EQ(sim_exit(), 0) << sim_err();
    }
}

}  // namespace
