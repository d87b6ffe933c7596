// The window under SDL's offscreen driver: the LCD area shows the model's frame in its grey
// levels at a whole scale however the window is sized, the mouse and keys reach the keypad
// and are held long enough for the firmware to see them, text is drawn with a real font,
// and the screenshot key saves the LCD and the window.
#include <gtest/gtest.h>
#include <png.h>
#include <SDL.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "lcd.h"
#include "png_read.h"
#include "run/said.h"
#include "run/session.h"
#include "run/speed.h"
#include "window/window.h"
#include "window/window_layout.h"
#include "sim_program.h"
#include "window_events.h"

namespace {

using namespace windowtest;

using namespace sim;
using board::ms_to_cycles;
using board::s_to_cycles;

void use_offscreen_sdl() {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    // SDL's own software renderer: no GL driver is loaded (Mesa's allocations left at
    // exit would otherwise count as leaks in the sanitizer build).
    setenv("SDL_RENDER_DRIVER", "software", 1);
    setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 1);
}

class WindowFixture : public ::testing::Test {
protected:
    void open(bool with_clips) {
        use_offscreen_sdl();
        session_options_t o;
        o.load_clips = with_clips;
        session_ = std::make_unique<session_t>(o);
        ASSERT_TRUE(session_->ok()) << session_->error();
        window_ = std::make_unique<window_t>(*session_);
        window_->set_speed(SPEED_MAX);
        std::string err;
        ASSERT_TRUE(window_->open(err)) << err;
        ASSERT_EQ(window_->scale(), 2) << "the window opens at twice the LCD's size";
    }
    std::unique_ptr<session_t> session_;
    std::unique_ptr<window_t> window_;
};

// The window on a board without clips, its firmware driven directly.
class SimWindow : public WindowFixture {
protected:
    void SetUp() override { open(false); }
};

// The window on the whole clock.
class SimWindowClock : public WindowFixture {
protected:
    void SetUp() override { open(true); }
};

TEST_F(SimWindow, LcdAreaEqualsTheModelsFrame) {
    // The firmware's own driver draws, in direct mode: every grey level in bands, and text.
    lcd_init();
    lcd_clear();
    for (uint16 y = 0; y < LCD_HEIGHT; ++y)
        for (uint16 x = 0; x < LCD_WIDTH; ++x) lcd_putpixel(x, y, static_cast<uint8>((x / 20 + y / 60) % 16));
    lcd_puts_x2(40, 100, BLACK, "RELOJ 12:34");
    lcd_on();
    const std::vector<uint8_t> frame = session_->board().lcd.frame();
    ASSERT_EQ(frame.size(), 320u * 240u);
    bool level_seen[16] = {};
    for (uint8_t v : frame) level_seen[v & 0xF] = true;
    for (int l = 0; l < 16; ++l) ASSERT_TRUE(level_seen[l]) << "level " << l << " not drawn";

    // Level 0 is white (255) and 15 black (0), in even steps, as the panel shows them.
    std::vector<uint8_t> expected(frame.size());
    for (size_t i = 0; i < frame.size(); ++i) expected[i] = static_cast<uint8_t>(255 - 17 * frame[i]);
    std::vector<uint8_t> shown;
    std::string err;
    ASSERT_TRUE(window_->read_lcd(shown, err)) << err;
    EXPECT_EQ(shown, expected);

    // A dark panel (video output off) is white in the window, as the model says.
    lcd_off();
    ASSERT_TRUE(window_->read_lcd(shown, err)) << err;
    EXPECT_EQ(shown, std::vector<uint8_t>(320 * 240, 255));
}

// Presses from the mouse and the keyboard reach the board one after another, each held while
// its source holds it and until the firmware has read it; the next waits until the firmware
// has read the key-down line up again. Here the test is the firmware: it reads the keypad's
// matrix and port G itself.
TEST_F(SimWindow, PressesQueueAndWaitForTheFirmware) {
    board::board_t& b = session_->board();
    auto read_matrix = [&] { b.keypad.read(board::KEYPAD_BASE + 0x1C, 1); };
    auto read_line = [&] { b.ports.read(board::PORTS_BASE + board::ports_t::PDATG, 4); };
    auto run_for = [&](board::cycles_t d) { b.clock.advance_to(b.clock.now() + d); };
    std::vector<std::pair<int, board::cycles_t>> downs, ups;  // as the board sees them
    session_->on_press([&](int target, bool down, board::cycles_t t) { (down ? downs : ups).emplace_back(target, t); });
    const window_layout_t l = layout_at(2);

    push_mouse(SDL_MOUSEBUTTONDOWN, l.keys[6]);
    push_key(SDL_KEYDOWN, SDLK_e);
    push_key(SDL_KEYUP, SDLK_e);
    push_key(SDL_KEYDOWN, SDLK_l);
    push_key(SDL_KEYUP, SDLK_l);
    EXPECT_TRUE(window_->on_slice());
    EXPECT_TRUE(b.keypad.down(6));
    EXPECT_FALSE(b.keypad.down(14)) << "E waits for the 6 the mouse holds";
    run_for(s_to_cycles(1));
    push_mouse(SDL_MOUSEBUTTONUP, rect_t{0, 0, 1, 1});  // let go anywhere
    EXPECT_TRUE(window_->on_slice());
    run_for(s_to_cycles(1));
    EXPECT_TRUE(b.keypad.down(6)) << "let go, but not read yet";
    const board::cycles_t read_at = b.clock.now();
    read_matrix();
    run_for(PRESS_POLL + PRESS_SEEN_MARGIN);
    ASSERT_EQ(ups.size(), 1u) << "read, and let go";
    EXPECT_GE(ups[0].second, read_at + PRESS_SEEN_MARGIN);
    EXPECT_LE(ups[0].second, read_at + PRESS_SEEN_MARGIN + PRESS_POLL);
    read_line();  // the firmware sees the line up at once: E still waits out the gap
    run_for(s_to_cycles(1));
    ASSERT_EQ(downs.size(), 2u);
    EXPECT_EQ(downs[1], std::make_pair(14, ups[0].second + PRESS_GAP));

    EXPECT_TRUE(b.keypad.down(14)) << "a click the firmware has not read stays down";
    read_matrix();
    run_for(PRESS_POLL + PRESS_SEEN_MARGIN);
    EXPECT_FALSE(b.keypad.down(14));
    run_for(s_to_cycles(1));
    EXPECT_FALSE(b.buttons.pressed(0)) << "L waits until the firmware has seen the key-down line up";
    read_line();
    run_for(PRESS_POLL);
    EXPECT_TRUE(b.buttons.pressed(0));
    read_line();  // a push-button is read through port G: held its minimum only
    run_for(PRESS_HOLD);
    ASSERT_EQ(ups.size(), 3u);
    EXPECT_EQ(ups[2], std::make_pair(static_cast<int>(PRESS_BUTTON_LEFT), downs[2].second + PRESS_HOLD));

    // A firmware that never reads is not waited for without end.
    push_mouse(SDL_MOUSEBUTTONDOWN, l.buttons[1]);
    push_mouse(SDL_MOUSEBUTTONUP, l.buttons[1]);
    EXPECT_TRUE(window_->on_slice());
    run_for(3 * PRESS_SEEN_LIMIT);
    EXPECT_EQ(session_->queued(), 0u);
    EXPECT_EQ(session_->press_count(PRESS_BUTTON_RIGHT), 1u);
    EXPECT_FALSE(b.buttons.pressed(1));
    session_->on_press(nullptr);

    push_key(SDL_KEYDOWN, SDLK_ESCAPE);
    EXPECT_FALSE(window_->on_slice()) << "Esc closes the window";
}

// The whole clock: a click through the window that reaches the board for no board time at
// all is still read by the keypad task as the key, whatever the phase of its 100 ms runs,
// and a quick click on the left push-button still has the time spoken.
TEST_F(SimWindowClock, FirmwareReadsEveryQuickClick) {
    session_->start();
    session_->run_until(s_to_cycles(12));  // the welcome is over
    ASSERT_TRUE(session_->wait_quiet());
    const window_layout_t l = layout_at(2);
    const size_t before = session_->console().size();
    std::string expected;
    for (int i = 0; i < 10; ++i) {
        // Phases 0, 11, 22 ... 99 ms past a whole second.
        session_->run_until(session_->now() - session_->now() % s_to_cycles(1) + s_to_cycles(1) + ms_to_cycles(11 * i));
        push_mouse(SDL_MOUSEBUTTONDOWN, l.keys[6]);
        push_mouse(SDL_MOUSEBUTTONUP, l.keys[6]);
        ASSERT_TRUE(window_->on_slice());
        session_->run_for(s_to_cycles(1));
        expected += "  (Task 5) Tecla pulsada: 6\n";
    }
    std::string echoes;
    const std::string console = session_->console().substr(before);
    for (size_t at = console.find("  (Task 5)"); at != std::string::npos; at = console.find("  (Task 5)", at + 1))
        echoes += console.substr(at, console.find('\n', at) + 1 - at);
    EXPECT_EQ(echoes, expected);

    const size_t heard = session_->transcript().size();
    push_mouse(SDL_MOUSEBUTTONDOWN, l.buttons[0]);
    push_mouse(SDL_MOUSEBUTTONUP, l.buttons[0]);
    ASSERT_TRUE(window_->on_slice());
    ASSERT_TRUE(session_->wait_quiet());
    std::string said;
    const auto clips = session_->transcript();
    for (size_t i = heard; i < clips.size() && i < heard + 5; ++i) said += clips[i].name + " ";
    EXPECT_EQ(said, "so n espacio la s ") << "the left button speaks the time";
}

// The board's recording of the speaker feeds the window's live sound and nothing else (a
// --wav streams to its file, the transcript reads the interface): the window lets it go
// once the speaker has been quiet, so a clock left talking in it does not fill the memory.
TEST_F(SimWindowClock, TheRecordingIsLetGoWhenQuiet) {
    window_->attach();
    session_->start();
    for (int i = 0; i < 8; ++i) {  // the time spoken every 30 s, for 4 minutes
        session_->run_until(s_to_cycles(12 + 30 * i));
        session_->press(PRESS_BUTTON_LEFT);
    }
    session_->run_until(s_to_cycles(12 + 30 * 8));
    const size_t kept = session_->board().audio.samples().size();
    EXPECT_LT(kept, 2u * 31250 * 90) << "more than a minute and a half of sound kept";
    EXPECT_GT(session_->transcript().size(), 8u * 20) << "the time was spoken";
}

namespace {

// Pixels of the window's rect r for which `is` holds.
template <class F>
int pixels(const std::vector<uint8_t>& rgb, int width, const rect_t& r, F is) {
    int n = 0;
    for (int y = r.y; y < r.y + r.h; ++y)
        for (int x = r.x; x < r.x + r.w; ++x) {
            const uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
            n += is(p[0], p[1], p[2]);
        }
    return n;
}

}  // namespace

// What the clock says is written under the LCD while it says it, in the words the
// transcript's phrase lines spell, and stays a little; the console pane shows the latest
// lines UART0 sent, the one being printed last.
TEST_F(SimWindowClock, TheSubtitleSaysWhatTheClockSaysAndThePaneWhatItPrints) {
    session_->start();
    session_->run_until(s_to_cycles(12));
    ASSERT_TRUE(session_->wait_quiet());
    std::vector<uint8_t> rgb;
    int w = 0, h = 0;
    std::string err;
    const window_layout_t l = layout_at(2);
    auto subtitle_ink = [&] {
        EXPECT_TRUE(window_->read_window(rgb, w, h, err)) << err;
        return pixels(rgb, w, l.subtitle, [](int r, int g, int b) { return r > 200 && g > 180 && b < 170; });
    };
    EXPECT_EQ(window_->subtitle(), "");
    EXPECT_EQ(subtitle_ink(), 0);

    session_->queue_release(session_->queue_press(PRESS_BUTTON_LEFT));
    session_->run_for(s_to_cycles(1));  // in the middle of "son las ..."
    const std::string part = window_->subtitle();
    EXPECT_EQ(part.rfind("son las ", 0), 0u) << part;
    EXPECT_GT(subtitle_ink(), 50) << "the subtitle is drawn";
    ASSERT_TRUE(session_->wait_quiet());
    const std::vector<said_phrase_t> phrases = said_phrases(session_->transcript());
    ASSERT_FALSE(phrases.empty());
    EXPECT_EQ(window_->subtitle(), phrases.back().text) << "spelled as the transcript's phrase line";
    EXPECT_NE(phrases.back().text, part) << "the subtitle grows with the phrase";
    session_->run_until(phrases.back().end + window_t::SUBTITLE_LINGER + ms_to_cycles(1));
    EXPECT_EQ(window_->subtitle(), "") << "gone once the clock has been quiet a while";
    EXPECT_EQ(subtitle_ink(), 0);

    // The pane's lines are the console's, split at its line ends.
    std::vector<std::string> lines;
    const std::string console = session_->console();
    for (size_t from = 0, nl; (nl = console.find('\n', from)) != std::string::npos; from = nl + 1)
        lines.push_back(console.substr(from, nl - from));
    EXPECT_EQ(window_->console_lines(), lines);
    EXPECT_EQ(lines.back(), "  (INT) Se ha pulsado algún pushbutton...");
    EXPECT_GT(pixels(rgb, w, l.console, [](int r, int g, int b) { return g > 150 && g > r + 20 && g > b + 20; }), 100)
        << "the console's lines are drawn";
}

// A press shorter than a frame is still drawn: the next frame shows it, and frames show it
// for PRESS_SHOWN_MS of wall time from then; a press held longer is drawn while it is down.
TEST_F(SimWindowClock, EveryPressIsDrawn) {
    session_->start();
    session_->run_until(s_to_cycles(12));
    ASSERT_TRUE(session_->wait_quiet());
    const window_layout_t l = layout_at(2);
    std::vector<uint8_t> rgb;
    int w = 0, h = 0;
    std::string err;
    // The button's face, off its labels.
    auto face = [&](int target) {
        const rect_t& b = target == PRESS_BUTTON_RIGHT ? l.buttons[1] : l.keys[target];
        EXPECT_TRUE(window_->read_window(rgb, w, h, err)) << err;
        const uint8_t* p = &rgb[(static_cast<size_t>(b.y + 2) * w + b.x + 2) * 3];
        return std::array<int, 3>{p[0], p[1], p[2]};
    };
    const std::array<int, 3> button_up = face(PRESS_BUTTON_RIGHT), key_up = face(8);
    for (int target : {static_cast<int>(PRESS_BUTTON_RIGHT), 9}) {
        const std::array<int, 3>& up = target == PRESS_BUTTON_RIGHT ? button_up : key_up;
        session_->queue_release(session_->queue_press(target));
        ASSERT_TRUE(session_->wait_quiet());  // the press, and what it makes the clock say, are over
        ASSERT_FALSE(session_->pressed(target));
        EXPECT_TRUE(window_->drawn_pressed(target));
        EXPECT_NE(face(target), up) << press_name(target) << " is drawn pressed in the first frame after it";
        EXPECT_TRUE(simtest::wait_for([&] { return !window_->drawn_pressed(target); }, 60));
        EXPECT_EQ(face(target), up) << press_name(target) << " drawn up again";
    }
    session_->press_down(3);
    session_->run_for(s_to_cycles(5));
    EXPECT_TRUE(window_->drawn_pressed(3)) << "held: drawn while down";
    session_->press_up(3);
    session_->run_for(s_to_cycles(1));
}

// On the board image the status line names the image's file and the core it runs on.
TEST(SimWindowStatus, TheStatusLineNamesTheBoardImageAndItsCore) {
    if (!std::filesystem::exists(TORIVEL_ARM_ELF)) GTEST_SKIP() << "no board image (make arm)";
    use_offscreen_sdl();
    for (const char* core : {"dynarmic", "unicorn"}) {
        session_options_t o;
        o.load_clips = false;
        o.image = TORIVEL_ARM_ELF;
        o.core = core;
        session_t session(o);
        ASSERT_TRUE(session.ok()) << session.error();
        window_t window(session);
        const std::string st = window.status();
        EXPECT_EQ(st.rfind(std::string("board image torivel.elf, ") + core + "   RTC ", 0), 0u) << st;
    }
}

// The status line: the host, the board's real-time clock and board time, and once the run
// is over its result, in green for a pass and red for a failure.
TEST_F(SimWindowClock, TheStatusLineShowsTheHostTheClockAndTheResult) {
    session_->start();
    session_->run_until(s_to_cycles(3));
    const std::string st = window_->status();
    EXPECT_EQ(st.rfind("PC build   RTC 2013-01-01 00:00:", 0), 0u) << st;
    EXPECT_NE(st.find("board time 3 s"), std::string::npos) << st;
    const window_layout_t l = layout_at(2);
    struct case_t {
        const char* result;
        window_t::result_t kind;
        bool green;
    } cases[] = {{"PASS run.scn", window_t::RESULT_PASS, true},
                 {"FAIL run.scn:4: expected led left on at board time 3 s, got off", window_t::RESULT_FAIL, false}};
    for (const case_t& c : cases) {
        SDL_Event quit{};
        quit.type = SDL_QUIT;
        SDL_PushEvent(&quit);  // closed at once: the held window returns
        window_->hold_until_closed(c.result, c.kind);
        EXPECT_NE(window_->status().find(std::string("   ") + c.result), std::string::npos) << window_->status();
        std::vector<uint8_t> rgb;
        int w = 0, h = 0;
        std::string err;
        ASSERT_TRUE(window_->read_window(rgb, w, h, err)) << err;
        const int green = pixels(rgb, w, l.status, [](int r, int g, int b) { return g > 150 && r < 150 && b < 150; });
        const int red = pixels(rgb, w, l.status, [](int r, int g, int b) { return r > 200 && g < 120 && b < 120; });
        EXPECT_GT(c.green ? green : red, 30) << c.result;
        EXPECT_EQ(c.green ? red : green, 0) << c.result;
    }
}

// Any window size gets the largest whole LCD scale whose layout fits, with nothing outside
// the window and no two parts on top of each other; the panel and the console pane fill the
// rest, so that no large area is left empty, and the console shows a few lines at least.
TEST(SimWindowLayout, TheLargestWholeScaleThatFitsAndTheRestFilled) {
    const window_layout_t one = layout_at(1), two = layout_at(2), three = layout_at(3);
    struct case_t {
        int w, h, scale;
    } cases[] = {
        {one.width, one.height, 1},     {two.width - 1, two.height, 1}, {two.width, two.height, 2},
        {two.width, two.height - 1, 1}, {three.width - 1, 2000, 2},     {three.width, three.height, 3},
        {1400, 900, 2},                 {1500, 1000, 3},                {1920, 1080, 3},
        {2560, 1440, 4},                {3840, 2160, 6},                {1000, 1400, 2},
        {2500, 700, 2},                 {800, 600, 1},                  {100, 100, 1},
    };
    for (const case_t& c : cases) {
        const window_layout_t l = layout_fit(c.w, c.h);
        const std::string size = std::to_string(c.w) + " x " + std::to_string(c.h);
        EXPECT_EQ(l.scale, c.scale) << size;
        EXPECT_EQ(l.lcd.w, 320 * l.scale);
        EXPECT_EQ(l.lcd.h, 240 * l.scale);
        if (c.w < one.width || c.h < one.height) continue;
        EXPECT_GE(l.panel_scale, l.scale) << size;
        EXPECT_GE(l.console_rows(), LAYOUT_CONSOLE_LINES) << size;
        std::vector<rect_t> parts = {l.lcd_frame, l.subtitle, l.digit_frame, l.buttons[0], l.buttons[1],
                                     l.help, l.console, l.status};
        for (const rect_t& k : l.keys) parts.push_back(k);
        for (size_t i = 0; i < parts.size(); ++i) {
            const rect_t& a = parts[i];
            EXPECT_TRUE(a.x >= 0 && a.y >= 0 && a.x + a.w <= c.w && a.y + a.h <= c.h)
                << size << ": part " << i << " is outside the window";
            for (size_t j = i + 1; j < parts.size(); ++j) {
                const rect_t& b = parts[j];
                const bool apart = a.x + a.w <= b.x || b.x + b.w <= a.x || a.y + a.h <= b.y || b.y + b.h <= a.y;
                EXPECT_TRUE(apart) << size << ": parts " << i << " and " << j << " overlap";
            }
        }
        // The parts, the panel as the box around its controls and help, cover most of it.
        const rect_t panel{l.leds[0].x, l.digit_frame.y, l.keys[15].x + l.keys[15].w - l.leds[0].x,
                           l.help.y + l.help.h - l.digit_frame.y};
        double area = 0;
        for (const rect_t& r : {l.lcd_frame, l.subtitle, panel, l.console, l.status}) area += double(r.w) * r.h;
        EXPECT_GE(area / (double(c.w) * c.h), 0.65) << size << ": too much of the window is empty";
    }
}

// After a resize, the screenshot key's two files: the LCD at its own 320 x 240, and the
// whole window at its new size, whose LCD area is that picture at the new whole scale and
// whose help is drawn in an anti-aliased font of a readable size.
TEST_F(SimWindow, ResizedWindowAndItsScreenshots) {
    lcd_init();
    lcd_clear();
    lcd_puts_x2(40, 100, BLACK, "RELOJ 12:34");
    for (uint16 x = 0; x < LCD_WIDTH; ++x) lcd_putpixel(x, 200, static_cast<uint8>(x % 16));
    lcd_on();
    char tmpl[] = "/tmp/torivel-window-test-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    window_->set_screenshot_dir(dir);

    SDL_Window* win = SDL_GetWindowFromID(1);
    ASSERT_NE(win, nullptr);
    SDL_SetWindowSize(win, 1500, 1000);
    ASSERT_TRUE(window_->on_slice());
    ASSERT_EQ(window_->scale(), 3);

    std::string lcd_path, window_path, err;
    ASSERT_TRUE(window_->screenshot(lcd_path, window_path, err)) << err;
    EXPECT_EQ(lcd_path, dir + "/torivel-001-lcd.png");
    EXPECT_EQ(window_path, dir + "/torivel-001-window.png");
    std::vector<uint8_t> levels;
    unsigned lw = 0, lh = 0;
    ASSERT_TRUE(board::read_png_levels(lcd_path, levels, lw, lh, err)) << err;
    EXPECT_EQ(lw, 320u);
    EXPECT_EQ(lh, 240u);
    EXPECT_EQ(levels, session_->board().lcd.frame());

    std::vector<uint8_t> rgb;
    int w = 0, h = 0;
    ASSERT_TRUE(read_rgb_png(window_path, rgb, w, h));
    EXPECT_EQ(w, 1500);
    EXPECT_EQ(h, 1000);
    const window_layout_t l = layout_fit(1500, 1000);
    auto at = [&](int x, int y) { return &rgb[(static_cast<size_t>(y) * w + x) * 3]; };
    int wrong = 0;
    for (int y = 0; y < 240 * 3; ++y)
        for (int x = 0; x < 320 * 3; ++x) {
            const uint8_t* p = at(l.lcd.x + x, l.lcd.y + y);
            const uint8_t grey = static_cast<uint8_t>(255 - 17 * levels[(y / 3) * 320 + x / 3]);
            wrong += p[0] != grey || p[1] != grey || p[2] != grey;
        }
    EXPECT_EQ(wrong, 0) << "pixels of the window's LCD area that are not the LCD at 3x";

    // The first help line: its ink is some rows tall and has the in-between shades of an
    // anti-aliased font (a bitmap font has two colours).
    const rect_t line{l.help.x, l.help.y, l.help.w, l.help_line};
    const uint8_t* bg = at(line.x + line.w - 1, line.y);
    std::set<uint32_t> shades;
    int top = line.h, bottom = -1;
    for (int y = 0; y < line.h; ++y)
        for (int x = 0; x < line.w; ++x) {
            const uint8_t* p = at(line.x + x, line.y + y);
            if (p[0] == bg[0] && p[1] == bg[1] && p[2] == bg[2]) continue;
            shades.insert(static_cast<uint32_t>(p[0]) << 16 | p[1] << 8 | p[2]);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    EXPECT_GE(bottom - top + 1, 13) << "the help text's height in pixels at 3x";
    EXPECT_GE(shades.size(), 8u) << "shades in the help text";

    // The next screenshot takes the next free number.
    ASSERT_TRUE(window_->screenshot(lcd_path, window_path, err)) << err;
    EXPECT_EQ(window_path, dir + "/torivel-002-window.png");
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

}  // namespace
