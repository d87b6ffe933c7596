// torivel-sim --record: the presses made in the window written as a scenario, and that
// scenario replayed headless giving the same console and transcript as the session it came
// from.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <SDL.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "run/outputs.h"
#include "run/record.h"
#include "run/rtc_date.h"
#include "run/scenario.h"
#include "run/session.h"
#include "run/speed.h"
#include "run/timefmt.h"
#include "window/window.h"
#include "window/window_layout.h"
#include "window_events.h"

namespace {

using namespace windowtest;

using namespace sim;
using board::ms_to_cycles;
using board::s_to_cycles;

const std::string SIM = std::string(TORIVEL_BIN_DIR) + "/torivel-sim";

std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

TEST(SimRecord, TimesAreWrittenExactlyAndReadBack) {
    for (cycles_t t : {cycles_t(0), cycles_t(1), ms_to_cycles(300), s_to_cycles(12) + 12345, s_to_cycles(86400) + 7}) {
        const std::string text = time_exact(t);
        cycles_t back = 1;
        std::string err;
        ASSERT_TRUE(time_parse(text, back, err)) << text << ": " << err;
        EXPECT_EQ(back, t) << text;
    }
    EXPECT_EQ(time_exact(0), "0s");
    EXPECT_EQ(time_exact(1), "0.000000015625s");
    EXPECT_EQ(time_exact(ms_to_cycles(12300)), "12.3s");
}

// A press alone is one step with its hold; presses that overlap are written down and up,
// so that the scenario presses and lets go at the same board times.
TEST(SimRecord, PressesBecomeStepsThatReplayThem) {
    press_recorder_t r;
    r.set_rtc("2024-12-31 23:59:55");
    r.change(14, true, s_to_cycles(12));  // E, held 300 ms
    r.change(14, false, s_to_cycles(12) + ms_to_cycles(300));
    r.change(16, true, s_to_cycles(20));  // the left button, and key 5 while it is held
    r.change(5, true, s_to_cycles(20) + ms_to_cycles(100));
    r.change(16, false, s_to_cycles(21));
    r.change(5, false, s_to_cycles(21) + 3);
    r.change(17, true, s_to_cycles(25));  // still held at the end
    const std::string text = r.scenario(s_to_cycles(30), "On the arm host", "--host arm");
    EXPECT_EQ(text,
              "# Recorded by torivel-sim --record: the presses made in the window, in board time.\n"
              "# On the arm host\n"
              "# Replay: torivel-sim --headless --host arm FILE\n"
              "rtc 2024-12-31 23:59:55            # --rtc: right after the start-up's own setting\n"
              "at 12s key E hold 0.3s\n"
              "at 20s button left down\n"
              "at 20.1s key 5 down\n"
              "at 21s button left up\n"
              "at 21.000000046875s key 5 up\n"
              "at 25s button right down\n"
              "end 30s\n");
    scenario_t sc;
    std::string err;
    ASSERT_TRUE(scenario_parse(text, "r.scn", sc, err)) << err;
    ASSERT_EQ(sc.steps.size(), 8u);
    EXPECT_EQ(sc.steps[1].hold, ms_to_cycles(300));
    EXPECT_EQ(sc.steps[5].at, s_to_cycles(21) + 3);
}

// ---- a session in the window, recorded and replayed ----

void use_offscreen_sdl() {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("SDL_RENDER_DRIVER", "software", 1);
    setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 1);
}

int run_sim(const std::vector<std::string>& args, const std::string& err_path) {
    const pid_t pid = fork();
    if (pid == 0) {
        const int e = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(e, 2);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(SIM.c_str()));
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(SIM.c_str(), argv.data());
        _exit(127);
    }
    int st = 0;
    waitpid(pid, &st, 0);
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

TEST(SimRecordWindow, ARecordedSessionReplaysToTheSameConsoleAndTranscript) {
    use_offscreen_sdl();
    char tmpl[] = "/tmp/torivel-record-test-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;

    session_t session;
    ASSERT_TRUE(session.ok()) << session.error();
    window_t window(session);
    window.set_speed(SPEED_MAX);
    std::string err;
    ASSERT_TRUE(window.open(err)) << err;
    press_recorder_t recorder;
    session.on_press([&](int target, bool down, cycles_t t) { recorder.change(target, down, t); });
    // As --rtc does: the setting follows the start-up's own.
    rtc_date_t d;
    ASSERT_TRUE(rtc_date_parse("2024-12-31", "23:59:40", d, err)) << err;
    session.set_rtc(rtc_fields(d));
    recorder.set_rtc(rtc_date_text(d));
    window.attach();
    session.start();

    // What a person does, at board times of no particular round value: E clicked with the
    // mouse, the twelve digits typed with presses of different lengths, key 5 typed while the
    // left button is held (it waits its turn), the right button clicked.
    const window_layout_t l = layout_at(window.scale());
    // At board time t the window takes these events in, between two slices.
    auto at = [&](cycles_t t, const std::function<void()>& events) {
        session.run_until(t);
        events();
        ASSERT_TRUE(window.on_slice());
    };
    // First the date, from the --rtc setting.
    at(s_to_cycles(8) + ms_to_cycles(3), [&] {
        push_mouse(SDL_MOUSEBUTTONDOWN, l.buttons[1]);
        push_mouse(SDL_MOUSEBUTTONUP, l.buttons[1]);
    });
    cycles_t t = s_to_cycles(12) + ms_to_cycles(37);
    at(t, [&] {
        push_mouse(SDL_MOUSEBUTTONDOWN, l.keys[14]);
        push_mouse(SDL_MOUSEBUTTONUP, l.keys[14]);
    });
    t += s_to_cycles(6);
    const std::string digits = "311224235955";
    for (size_t i = 0; i < digits.size(); ++i) {
        const SDL_Keycode k = SDLK_0 + (digits[i] - '0');
        at(t, [&] { push_key(SDL_KEYDOWN, k); });
        at(t + ms_to_cycles(i % 2 ? 120 : 450), [&] { push_key(SDL_KEYUP, k); });  // a tap, a longer press
        t += ms_to_cycles(2500) + ms_to_cycles(13 * i);
    }
    at(t, [&] { push_key(SDL_KEYDOWN, SDLK_l); });
    at(t + ms_to_cycles(150), [&] { push_key(SDL_KEYDOWN, SDLK_5); });
    at(t + ms_to_cycles(700), [&] { push_key(SDL_KEYUP, SDLK_5); });
    at(t + ms_to_cycles(900), [&] { push_key(SDL_KEYUP, SDLK_l); });
    t += s_to_cycles(6);
    at(t, [&] {
        push_mouse(SDL_MOUSEBUTTONDOWN, l.buttons[1]);
        push_mouse(SDL_MOUSEBUTTONUP, l.buttons[1]);
    });
    session.run_until(t + s_to_cycles(6));
    const cycles_t end = session.now();

    const std::string record = dir + "/recorded.scn";
    ASSERT_TRUE(recorder.write(record, end, "", "", err)) << err;
    const std::string console = session.console();
    const std::string transcript = transcript_text(session.transcript());
    // The session did what was typed: the clock was set and spoke the time and the date.
    EXPECT_NE(console.find("  (Task 3) Hora: 23:59:"), std::string::npos) << console;
    EXPECT_NE(transcript.find(" phrase ", 0), std::string::npos);
    EXPECT_NE(transcript.find("es dia treintaiuno de diziembre"), std::string::npos) << transcript;
    const std::string script = read_file(record);
    EXPECT_EQ(script.find(" down\n"), std::string::npos) << "presses from the window never overlap:\n" << script;
    const size_t left = script.find(" button left hold 0.9s\n"), five = script.rfind(" key 5 hold 0.3s\n");
    EXPECT_TRUE(left != std::string::npos && five != std::string::npos && left < five) << script;

    const int status = run_sim({"--headless", "--console", dir + "/console.txt", "--transcript",
                                dir + "/transcript.txt", record},
                               dir + "/stderr.txt");
    ASSERT_EQ(status, 0) << read_file(dir + "/stderr.txt") << script;
    EXPECT_EQ(read_file(dir + "/console.txt"), console) << script;
    EXPECT_EQ(read_file(dir + "/transcript.txt"), transcript) << script;
    if (!HasFailure()) {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
}

}  // namespace
