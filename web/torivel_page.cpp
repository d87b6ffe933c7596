// The page's side of the clock: the same session, scenario runner and checks as torivel-sim,
// driven from the page's script through a small C API. One run at a time: torivel_run()
// runs a scenario (or, with none, the clock until torivel_stop()) and hands the browser
// its turn between slices (emscripten_sleep, on Asyncify), pacing board time to wall time
// as the window does. The page reads the board's state between slices through the getters.
#include <emscripten.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "run/expect.h"
#include "run/outputs.h"
#include "run/press.h"
#include "run/said.h"
#include "run/scenario.h"
#include "run/scenario_outputs.h"
#include "run/scenario_run.h"
#include "run/session.h"
#include "run/speed.h"
#include "run/timefmt.h"
#include "window/window_layout.h"

using namespace board;
using namespace sim;

namespace {

// Slices as torivel-sim hands board time over headless, so a scenario at full speed is
// sliced as it is there: coarse at full speed, fine when paced.
constexpr cycles_t MAX_SPEED_SLICE = s_to_cycles(10);
constexpr cycles_t PACED_SLICE = ms_to_cycles(10);
// At full speed the browser gets its turn at least this often (wall time).
constexpr double YIELD_EVERY_MS = 30;
// The recording serves only the live sound: after a quiet minute it is let go, as in the window.
constexpr cycles_t TRIM_EVERY = s_to_cycles(60);
// The subtitle shows a phrase until this long after it ends.
constexpr cycles_t SUBTITLE_KEPT = s_to_cycles(2);

struct press_t {
    int target;
    bool down;
};

struct page_t {
    std::unique_ptr<session_t> session;
    std::string error;   // why the last call failed
    std::string result;  // "PASS", "FAIL", "HALTED", "ERROR" or "" while running
    std::string report;  // the failures and errors of the finished run
    bool running = false;
    bool stop = false;
    bool paused = false;
    double speed = 1;
    std::deque<press_t> presses;  // from the page, applied between slices

    double anchor_wall = 0;
    cycles_t anchor_board = 0;
    double last_yield = 0;
    cycles_t last_trim = 0;
    size_t sound_read = 0;

    // What the getters hand out, valid until the next call of the same getter; the text
    // getters (console, said, subtitle) share `text`.
    std::vector<uint8_t> lcd;
    std::string text;
    std::vector<int16_t> sound;
    std::vector<int32_t> layout;
};

page_t g_page;

void reanchor() {
    g_page.anchor_wall = emscripten_get_now();
    g_page.anchor_board = g_page.session ? g_page.session->now() : 0;
}

void apply_speed() {
    if (g_page.session) g_page.session->set_slice(g_page.speed == SPEED_MAX ? MAX_SPEED_SLICE : PACED_SLICE);
    reanchor();
}

bool live_sound() { return g_page.speed == 1 && !g_page.paused && g_page.running; }

// The presses the page queued reach the board, each held for PRESS_HOLD at least, as from
// the window, so that the firmware sees a quick click.
void apply_presses(session_t& s) {
    while (!g_page.presses.empty()) {
        const press_t p = g_page.presses.front();
        g_page.presses.pop_front();
        p.down ? s.press_down(p.target) : s.press_up(p.target, PRESS_HOLD);
    }
}

// The browser's turn: events, drawing, the page's calls. Then what they asked of the board.
void give_turn(session_t& s, unsigned ms) {
    emscripten_sleep(ms);
    g_page.last_yield = emscripten_get_now();
    apply_presses(s);
}

bool on_slice(session_t& s) {
    apply_presses(s);
    const cycles_t now = s.now();
    if (now - g_page.last_trim >= TRIM_EVERY) {
        g_page.last_trim = now;
        audio_record_t& audio = s.board().audio;
        if (now - std::min(now, audio.last_sound_time()) > s_to_cycles(2)) {
            audio.reset();
            g_page.sound_read = 0;
        }
    }
    if (g_page.stop) return false;
    if (g_page.speed == SPEED_MAX) {
        if (emscripten_get_now() - g_page.last_yield >= YIELD_EVERY_MS) give_turn(s, 0);
    } else {
        for (;;) {
            const double due = g_page.anchor_wall + cycles_to_seconds(s.now() - g_page.anchor_board) * 1000 / g_page.speed;
            const double wall = emscripten_get_now();
            if (wall >= due) {
                // Far behind (the board is slower than wall time here): do not rush to catch up.
                if (wall - due > 250) reanchor();
                break;
            }
            give_turn(s, static_cast<unsigned>(std::min(due - wall, 16.0)) + 1);
            if (g_page.stop) return false;
            if (g_page.paused || g_page.speed == SPEED_MAX) break;
        }
    }
    while (g_page.paused && !g_page.stop) {  // board time stands still; presses still reach it
        give_turn(s, 20);
        reanchor();
    }
    return !g_page.stop;
}

const char* keep_text(std::string text) {
    g_page.text = std::move(text);
    return g_page.text.c_str();
}

}  // namespace

extern "C" {

// Opens a session on the clip set at clips_path; torivel_error() is "" on success, and says why
// not otherwise (a missing or damaged clip set). Ending the session before it unwinds the
// firmware's fiber: call it as an asynchronous export too.
EMSCRIPTEN_KEEPALIVE void torivel_open(const char* clips_path) {
    if (g_page.running) {
        g_page.error = "a run is still going: stop it first";
        return;
    }
    g_page.session.reset();
    session_options_t options;
    options.clips_path = clips_path;
    auto session = std::make_unique<session_t>(options);
    if (!session->ok()) {
        g_page.error = session->error();
        return;
    }
    g_page.session = std::move(session);
    g_page.session->board().events.set_keep(false);
    g_page.error.clear();
    g_page.result.clear();
    g_page.report.clear();
    g_page.stop = false;
    g_page.paused = false;
    g_page.presses.clear();
    g_page.last_trim = 0;
    g_page.sound_read = 0;
}

// Runs the scenario file at scenario_path ("" for none: the clock runs until torivel_stop()),
// from the start of the open session, to its end or its last step. Called as an asynchronous
// export: it returns to the browser between slices, and its promise settles at the end of the
// run; torivel_result() then says how it ended.
EMSCRIPTEN_KEEPALIVE void torivel_run(const char* scenario_path) {
    if (!g_page.session || g_page.running) return;
    session_t& s = *g_page.session;
    scenario_t scenario;
    std::string error;
    const std::string path = scenario_path;
    // Its screenshots (and a failed expect screen's pictures) go into its own folder of the
    // page's file system, where the page offers them: that folder is the page's --out.
    const std::string folder = std::filesystem::path(path).parent_path().string();
    if (!path.empty() && (!scenario_load(path, scenario, error) || !scenario_place_outputs(scenario, folder, error))) {
        g_page.result = "ERROR";
        g_page.report = error;
        return;
    }
    // As torivel-sim --headless does, a scenario without an end ends after its last step.
    const bool has_end = std::any_of(scenario.steps.begin(), scenario.steps.end(),
                                     [](const scenario_step_t& st) { return st.kind == scenario_step_t::END; });
    if (!scenario.steps.empty() && !has_end) {
        scenario_step_t last;
        last.kind = scenario_step_t::END;
        last.line = scenario.steps.back().line;
        scenario.steps.push_back(last);
    }
    g_page.running = true;
    s.set_slice_hook(on_slice, PACED_SLICE);
    apply_speed();
    g_page.last_yield = emscripten_get_now();
    std::vector<std::string> failures;
    check_options_t checks;
    checks.out_dir = folder;
    const bool ok = scenario_run(s, scenario, run_outputs_t{}, error, checks, &failures);
    g_page.running = false;
    g_page.presses.clear();
    if (s.halted()) {
        g_page.result = "HALTED";
        g_page.report = "the firmware stopped in a fatal handler: " + s.halt_report();
    } else if (!ok) {
        g_page.result = failures.empty() ? "ERROR" : "FAIL";
        g_page.report = error;
    } else {
        g_page.result = s.stopped() ? "STOPPED" : "PASS";
    }
}

// Ends the run at its next slice.
EMSCRIPTEN_KEEPALIVE void torivel_stop(void) { g_page.stop = true; }
EMSCRIPTEN_KEEPALIVE int torivel_running(void) { return g_page.running; }
EMSCRIPTEN_KEEPALIVE const char* torivel_error(void) { return g_page.error.c_str(); }
EMSCRIPTEN_KEEPALIVE const char* torivel_result(void) { return g_page.result.c_str(); }
EMSCRIPTEN_KEEPALIVE const char* torivel_report(void) { return g_page.report.c_str(); }

// Board time against wall time: 1 real time, 0 as fast as it goes.
EMSCRIPTEN_KEEPALIVE void torivel_set_speed(double speed) {
    g_page.speed = speed > 0 ? speed : SPEED_MAX;
    apply_speed();
}
EMSCRIPTEN_KEEPALIVE void torivel_set_paused(int paused) {
    g_page.paused = paused != 0;
    reanchor();
}

// A key (0..15) or push-button (16 left, 17 right: run/press.h) goes down or up, held on the
// board at least PRESS_HOLD as from the window. Applied between slices.
EMSCRIPTEN_KEEPALIVE void torivel_press(int target, int down) {
    if (target < 0 || target >= PRESS_TARGETS || !g_page.running) return;
    g_page.presses.push_back({target, down != 0});
}
// Bit n set: target n is down on the board.
EMSCRIPTEN_KEEPALIVE uint32_t torivel_held(void) {
    uint32_t bits = 0;
    if (g_page.session)
        for (int t = 0; t < PRESS_TARGETS; ++t)
            if (g_page.session->pressed(t)) bits |= 1u << t;
    return bits;
}

EMSCRIPTEN_KEEPALIVE double torivel_now_seconds(void) {
    return g_page.session ? cycles_to_seconds(g_page.session->now()) : 0;
}

// The LCD: 320 x 240 grey levels, 0 white to 15 black.
EMSCRIPTEN_KEEPALIVE const uint8_t* torivel_lcd(void) {
    g_page.lcd.assign(320 * 240, 0);
    if (g_page.session) {
        const std::vector<uint8_t> frame = g_page.session->board().lcd.frame();
        if (frame.size() == g_page.lcd.size()) g_page.lcd = frame;
    }
    return g_page.lcd.data();
}
// Bit 0 the left LED, bit 1 the right one.
EMSCRIPTEN_KEEPALIVE int torivel_leds(void) {
    if (!g_page.session) return 0;
    const board_t& b = g_page.session->board();
    return (b.leds.lit(0) ? 1 : 0) | (b.leds.lit(1) ? 2 : 0);
}
// The seven-segment latch: a segment is lit while its bit is 0.
EMSCRIPTEN_KEEPALIVE int torivel_digit(void) { return g_page.session ? g_page.session->board().segs.latch() : 0xFF; }

// What UART0 sent, as bytes (the latest session_t::CONSOLE_KEPT of them).
EMSCRIPTEN_KEEPALIVE const char* torivel_console(void) {
    return keep_text(g_page.session ? g_page.session->console() : std::string());
}
// The size of what the last text getter returned (the console may hold NUL bytes).
EMSCRIPTEN_KEEPALIVE int torivel_text_size(void) { return static_cast<int>(g_page.text.size()); }

// The phrases said, one a line as the transcript words them: "START phrase END TEXT".
EMSCRIPTEN_KEEPALIVE const char* torivel_said(void) {
    std::string out;
    if (g_page.session)
        for (const said_phrase_t& p : said_phrases(g_page.session->transcript()))
            out += time_format(p.start) + " phrase " + time_format(p.end) + " " + p.text + "\n";
    return keep_text(std::move(out));
}

// What is being said now, or was until SUBTITLE_KEPT ago: "" when nothing.
EMSCRIPTEN_KEEPALIVE const char* torivel_subtitle(void) {
    if (!g_page.session) return keep_text("");
    const std::vector<transcript_entry_t> entries = g_page.session->transcript();
    const std::vector<said_phrase_t> phrases = said_phrases(entries);
    const cycles_t now = g_page.session->now();
    if (phrases.empty() || now - std::min(now, phrases.back().end) > SUBTITLE_KEPT) return keep_text("");
    return keep_text(phrases.back().text);
}

// The speaker's samples since the last call (interleaved left and right, at 31250 frames a
// second), while the sound is live (real time, running); torivel_sound_count() says how many.
EMSCRIPTEN_KEEPALIVE const int16_t* torivel_sound(void) {
    g_page.sound.clear();
    if (g_page.session) {
        const std::vector<int16_t>& rec = g_page.session->board().audio.samples();
        if (rec.size() < g_page.sound_read) g_page.sound_read = 0;  // started afresh
        if (live_sound()) g_page.sound.assign(rec.begin() + static_cast<long>(g_page.sound_read), rec.end());
        g_page.sound_read = rec.size();
    }
    return g_page.sound.data();
}
EMSCRIPTEN_KEEPALIVE int torivel_sound_count(void) { return static_cast<int>(g_page.sound.size()); }

// Where everything sits, as in the window at this LCD scale (window_layout.h): whole-content
// width and height; then x, y, w, h of the LCD, its frame, the two LEDs, the digit, its
// frame, the two push-buttons, the 16 keys, the help and the status line; then the LEDs'
// label line, the help's line step and label column, and the label, key, role, help and
// status text sizes. 114 numbers.
EMSCRIPTEN_KEEPALIVE const int32_t* torivel_layout(int scale) {
    const window_layout_t l = layout_at(scale);
    std::vector<int32_t>& v = g_page.layout;
    v = {l.width, l.height};
    auto put = [&](const rect_t& r) { v.insert(v.end(), {r.x, r.y, r.w, r.h}); };
    put(l.lcd);
    put(l.lcd_frame);
    put(l.leds[0]);
    put(l.leds[1]);
    put(l.digit);
    put(l.digit_frame);
    put(l.buttons[0]);
    put(l.buttons[1]);
    for (const rect_t& k : l.keys) put(k);
    put(l.help);
    put(l.status);
    v.insert(v.end(), {l.led_label_y, l.help_line, l.help_label_x, l.label_px, l.key_px, l.role_px, l.help_px,
                       l.status_px});
    return v.data();
}

}  // extern "C"
