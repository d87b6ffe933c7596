// torivel-sim's real window on an X server of its own (Xvfb), driven as a user drives it:
// xdotool moves the pointer, clicks and types through the server, and the window is closed
// the way a window manager's close button does it. Every wait is for something the program
// shows (a console line, a message, a file); the deadlines only make a broken run fail.
#include <gtest/gtest.h>
#include <png.h>
#include <poll.h>

#include <filesystem>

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

    void start_sim(std::vector<std::string> args, std::vector<std::pair<std::string, std::string>> env = {}) {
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
            p.argv = {"xdotool", "search", "--name", "^torivel-sim$"};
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
    xdotool({"windowsize", "--sync", id, "1400", "900"});
    xdotool({"mousemove", "--window", id, "2", "2", "key", "s"});
    ASSERT_TRUE(wait_for([&] { return sim_err().find("screenshot at board time") != std::string::npos; })) << sim_err();
    const std::string shot = dir_ + "/shots/torivel-001";
    EXPECT_NE(sim_err().find("screenshot at board time 2 s: " + shot + "-lcd.png (320 x 240), " + shot +
                             "-window.png (1400 x 900)"),
              std::string::npos)
        << sim_err();

    std::vector<uint8_t> levels, rgb;
    unsigned lw = 0, lh = 0;
    int w = 0, h = 0;
    std::string err;
    ASSERT_TRUE(board::read_png_levels(shot + "-lcd.png", levels, lw, lh, err)) << err;
    EXPECT_EQ(lw * lh, 320u * 240u);
    ASSERT_TRUE(read_rgb_png(shot + "-window.png", rgb, w, h));
    ASSERT_EQ(w * h, 1400 * 900);
    const sim::window_layout_t l = sim::layout_fit(1400, 900);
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

TEST_F(SimWindowX11, ExitAtEndClosesTheWindowAtTheEnd) {
    start_sim({"--speed", "max", "--until", "2s", "--exit-at-end", "--console", dir_ + "/console.txt"},
              {{"SDL_AUDIODRIVER", "dummy"}});
    EXPECT_EQ(sim_exit(), 0) << sim_err();
    EXPECT_EQ(sim_err().find("stays open"), std::string::npos) << sim_err();
}

// A hang-up (the terminal it was started from closed) ends the window's run as its close
// button does: the outputs are finished, the sound file whole.
TEST_F(SimWindowX11, AHangUpClosesTheWindowAndFinishesTheOutputs) {
    start_sim({"--wav", dir_ + "/a.wav", "--console", dir_ + "/console.txt"}, {{"SDL_AUDIODRIVER", "dummy"}});
    ASSERT_FALSE(window_id().empty()) << sim_err();
    ASSERT_TRUE(wait_for([&] { return fs::exists(dir_ + "/a.wav") && fs::file_size(dir_ + "/a.wav") > 44; })) << sim_err();
    kill(sim_, SIGHUP);
    EXPECT_EQ(sim_exit(), 0) << sim_err();
    // RIFF's size field: the whole file but its first 8 bytes, written when the file is completed.
    const std::string wav = read_file(dir_ + "/a.wav");
    ASSERT_GE(wav.size(), 44u);
    const uint32_t riff = static_cast<uint8_t>(wav[4]) | static_cast<uint8_t>(wav[5]) << 8 |
                          static_cast<uint8_t>(wav[6]) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(wav[7])) << 24;
    EXPECT_EQ(riff, wav.size() - 8);
}

}  // namespace
