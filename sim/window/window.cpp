#include "window/window.h"

#include <SDL.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "run/png_rgb.h"
#include "run/press.h"
#include "run/speed.h"
#include "run/timefmt.h"
#include "window/alsa_quiet.h"
#include "window/window_keys.h"
#include "window/window_layout.h"
#include "window/window_text.h"

namespace sim {

using namespace board;
using wall_clock_t = std::chrono::steady_clock;

namespace {

// Speeds the + and - keys step through; SPEED_MAX (0) comes after the last.
const double SPEEDS[] = {0.25, 0.5, 1, 2, 4, 8, 16, 32, 64, 128, 256, 1024};

const char* const KEY_ROLE[16] = {"", "", "", "", "", "", "", "", "", "", "", "", "MODO", "SONIDO", "HORA", "CRONO"};

constexpr int INITIAL_SCALE = 2;

uint8_t grey_of(uint8_t level) { return static_cast<uint8_t>(255 - 17 * (level & 0xF)); }

SDL_Rect sdl(const rect_t& r) { return {r.x, r.y, r.w, r.h}; }

bool file_exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Live sound: the board's new frames, taken between slices, to the SDL audio callback.
struct sound_t {
    std::mutex m;
    std::vector<int16_t> ring = std::vector<int16_t>(2 * 31250);
    size_t head = 0, count = 0;  // in samples
    bool primed = false;
    std::atomic<bool> live{false};

    void push(const int16_t* samples, size_t n) {
        std::lock_guard<std::mutex> lk(m);
        for (size_t i = 0; i < n; ++i) {
            if (count == ring.size()) {  // more than a second behind: drop the oldest
                head = (head + 1) % ring.size();
                --count;
            }
            ring[(head + count) % ring.size()] = samples[i];
            ++count;
        }
    }

    void flush() {
        std::lock_guard<std::mutex> lk(m);
        count = 0;
        primed = false;
    }

    static void callback(void* user, Uint8* stream, int len) {
        sound_t* self = static_cast<sound_t*>(user);
        int16_t* out = reinterpret_cast<int16_t*>(stream);
        const size_t samples = static_cast<size_t>(len) / 2;
        std::lock_guard<std::mutex> lk(self->m);
        // Start playing only with some sound in hand, so board time running a little
        // ahead or behind does not chop it.
        if (!self->primed && self->count >= 2 * 2048) self->primed = true;
        for (size_t i = 0; i < samples; ++i) {
            if (self->primed && self->count) {
                out[i] = self->ring[self->head];
                self->head = (self->head + 1) % self->ring.size();
                --self->count;
            } else {
                out[i] = 0;
                self->primed = false;
            }
        }
    }
};

}  // namespace

struct window_t::impl_t {
    session_t& session;
    SDL_Window* win = nullptr;
    SDL_Renderer* ren = nullptr;
    SDL_Texture* lcd_tex = nullptr;
    SDL_AudioDeviceID audio = 0;
    bool video_up = false, audio_up = false;
    std::string sound_error, font_error;
    window_text_t text;
    window_layout_t layout = layout_at(INITIAL_SCALE);
    std::string status_word;
    std::string notice;  // a line shown for a few seconds in the status line
    wall_clock_t::time_point notice_until;
    std::string shot_dir = ".";
    bool quit = false;
    bool paused = false;
    bool finished = false;  // held after the run: input no longer reaches the board
    cycles_t last_trim = 0;
    double speed = 1;

    // Pacing: board time `anchor_board` was reached at wall time `anchor_wall`.
    wall_clock_t::time_point anchor_wall;
    cycles_t anchor_board = 0;
    wall_clock_t::time_point last_render;

    int mouse_target = -1;  // what the mouse holds down

    // Live sound. The frames are read from the sink's recording between slices rather than
    // taken one by one as they leave: a frame listener would make the interface schedule
    // every frame as an event, and the clock could then never run fast.
    std::unique_ptr<sound_t> sound = std::make_unique<sound_t>();
    size_t sound_read = 0;  // samples of the recording already handed to the ring

    explicit impl_t(session_t& s) : session(s) {}

    void reanchor() {
        anchor_wall = wall_clock_t::now();
        anchor_board = session.now();
    }

    void apply_speed() {
        const double s = speed;
        // Coarser slices at high speed: fewer hand-overs between window and firmware.
        session.set_slice(s == SPEED_MAX ? s_to_cycles(1)
                          : s > 64       ? ms_to_cycles(100)
                          : s > 8        ? ms_to_cycles(20)
                                         : ms_to_cycles(5));
        const bool was_live = sound->live;
        sound->live = audio_up && !paused && !finished && s == 1;
        if (!sound->live) sound->flush();
        else if (!was_live) sound_read = session.board().audio.samples().size();  // from now on
        reanchor();
    }

    void faster() {
        if (speed == SPEED_MAX) return;
        for (double s : SPEEDS)
            if (s > speed) {
                speed = s;
                return;
            }
        speed = SPEED_MAX;
    }
    void slower() {
        if (speed == SPEED_MAX) {
            speed = SPEEDS[sizeof SPEEDS / sizeof SPEEDS[0] - 1];
            return;
        }
        for (size_t i = sizeof SPEEDS / sizeof SPEEDS[0]; i-- > 0;)
            if (SPEEDS[i] < speed) {
                speed = SPEEDS[i];
                return;
            }
    }

    void relayout() {
        int w = layout.width, h = layout.height;
        if (ren) SDL_GetRendererOutputSize(ren, &w, &h);
        const int before = layout.scale;
        layout = layout_fit(w, h);
        if (layout.scale != before) text.forget();
    }

    static int key_of(SDL_Keycode k) {
        if (k >= SDLK_0 && k <= SDLK_9) return static_cast<int>(k - SDLK_0);
        if (k >= SDLK_a && k <= SDLK_f) return 10 + static_cast<int>(k - SDLK_a);
        if (k >= SDLK_KP_1 && k <= SDLK_KP_9) return 1 + static_cast<int>(k - SDLK_KP_1);
        if (k == SDLK_KP_0) return 0;
        if (k == SDLK_l) return PRESS_BUTTON_LEFT;
        if (k == SDLK_r) return PRESS_BUTTON_RIGHT;
        return -1;
    }

    int target_at(int x, int y) const {
        for (int k = 0; k < 16; ++k)
            if (layout.keys[k].contains(x, y)) return k;
        for (int w = 0; w < 2; ++w)
            if (layout.buttons[w].contains(x, y)) return PRESS_BUTTON_LEFT + w;
        return -1;
    }

    // The mouse and the keyboard are two sources of presses: a target stays down while
    // either holds it, and for PRESS_HOLD at least, so the firmware sees a quick click.
    void press(int target, bool down) {
        if (finished) return;
        down ? session.press_down(target) : session.press_up(target, PRESS_HOLD);
    }

    void take_screenshot();
    bool save_screenshot(std::string& lcd_path, std::string& window_path, std::string& error);

    void handle_events() {
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
            switch (e.type) {
            case SDL_QUIT: quit = true; break;
            case SDL_WINDOWEVENT:
                if (e.window.event == SDL_WINDOWEVENT_CLOSE) quit = true;
                if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) relayout();
                break;
            case SDL_KEYDOWN:
            case SDL_KEYUP: {
                const bool down = e.type == SDL_KEYDOWN;
                if (down && e.key.repeat) break;
                const SDL_Keycode k = e.key.keysym.sym;
                const int target = key_of(k);
                if (target >= 0) {
                    press(target, down);
                } else if (down && k == SDLK_SPACE) {
                    if (finished) break;
                    paused = !paused;
                    apply_speed();
                } else if (down && (k == SDLK_PLUS || k == SDLK_EQUALS || k == SDLK_KP_PLUS)) {
                    faster();
                    apply_speed();
                } else if (down && (k == SDLK_MINUS || k == SDLK_KP_MINUS)) {
                    slower();
                    apply_speed();
                } else if (down && (k == SDLK_s || k == SDLK_PRINTSCREEN)) {
                    take_screenshot();
                } else if (down && (k == SDLK_ESCAPE || k == SDLK_q)) {
                    quit = true;
                }
                break;
            }
            case SDL_MOUSEBUTTONDOWN:
                if (e.button.button == SDL_BUTTON_LEFT && mouse_target < 0) {
                    mouse_target = target_at(e.button.x, e.button.y);
                    if (mouse_target >= 0) press(mouse_target, true);
                }
                break;
            case SDL_MOUSEBUTTONUP:
                if (e.button.button == SDL_BUTTON_LEFT && mouse_target >= 0) {
                    press(mouse_target, false);
                    mouse_target = -1;
                }
                break;
            default: break;
            }
        }
    }

    // ---- drawing ----

    void color(uint8_t r, uint8_t g, uint8_t b) { SDL_SetRenderDrawColor(ren, r, g, b, 255); }
    void fill(const rect_t& r) {
        const SDL_Rect s = sdl(r);
        SDL_RenderFillRect(ren, &s);
    }
    void fill(int x, int y, int w, int h) { fill(rect_t{x, y, w, h}); }

    void draw_lcd() {
        const std::vector<uint8_t> frame = session.board().lcd.frame();
        void* pixels;
        int pitch;
        if (SDL_LockTexture(lcd_tex, nullptr, &pixels, &pitch) == 0) {
            for (unsigned y = 0; y < 240; ++y) {
                uint32_t* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pixels) + y * pitch);
                for (unsigned x = 0; x < 320; ++x) {
                    const uint32_t g = grey_of(frame.size() == 320 * 240 ? frame[y * 320 + x] : 0);
                    row[x] = 0xFF000000u | g << 16 | g << 8 | g;
                }
            }
            SDL_UnlockTexture(lcd_tex);
        }
        color(40, 40, 44);
        fill(layout.lcd_frame);
        const SDL_Rect dst = sdl(layout.lcd);
        SDL_RenderCopy(ren, lcd_tex, nullptr, &dst);
    }

    void draw_leds() {
        const int s = layout.scale;
        for (int w = 0; w < 2; ++w) {
            const rect_t& r = layout.leds[w];
            const bool lit = session.board().leds.lit(w);
            color(20, 20, 20);
            fill(r.x - s, r.y - s, r.w + 2 * s, r.h + 2 * s);
            lit ? color(255, 40, 30) : color(70, 18, 16);
            fill(r);
            text.draw(r.x + r.w / 2, layout.led_label_y, FONT_BOLD, layout.label_px, {200, 200, 200, 255},
                      w == 0 ? "IZQ" : "DER", window_text_t::CENTRE);
        }
    }

    void draw_digit() {
        const uint8_t latch = session.board().segs.latch();
        const rect_t& d = layout.digit;
        const int x = d.x, y = d.y, w = d.w, h = d.h, t = std::max(2, 9 * layout.scale / 2);
        color(20, 20, 20);
        fill(layout.digit_frame);
        auto seg = [&](int bit, const rect_t& r) {
            !(latch & (1 << bit)) ? color(255, 40, 30) : color(60, 16, 14);  // lit while its bit is 0
            fill(r);
        };
        const int half = h / 2;
        seg(7, {x + t, y, w - 2 * t, t});                            // a
        seg(6, {x + w - t, y + t, t, half - t - t / 2});             // b
        seg(5, {x + w - t, y + half + t / 2, t, half - t - t / 2});  // c
        seg(3, {x + t, y + h - t, w - 2 * t, t});                    // d
        seg(2, {x, y + half + t / 2, t, half - t - t / 2});          // e
        seg(1, {x + t, y + half - t / 2, w - 2 * t, t});             // g
        seg(0, {x, y + t, t, half - t - t / 2});                     // f
        seg(4, {x + w + 5 * layout.scale / 2, y + h - t, t, t});     // the point
    }

    void draw_buttons() {
        for (int w = 0; w < 2; ++w) {
            const rect_t& r = layout.buttons[w];
            session.pressed(PRESS_BUTTON_LEFT + w) ? color(150, 150, 160) : color(90, 90, 100);
            fill(r);
            const int line = text.height(FONT_BOLD, layout.label_px);
            const int top = r.y + (r.h - 2 * line) / 2;
            text.draw(r.x + r.w / 2, top, FONT_BOLD, layout.label_px, {235, 235, 235, 255}, w == 0 ? "IZQ" : "DER",
                      window_text_t::CENTRE);
            text.draw(r.x + r.w / 2, top + line, FONT_SANS, layout.label_px, {190, 190, 120, 255},
                      w == 0 ? "[L]" : "[R]", window_text_t::CENTRE);
        }
    }

    void draw_keypad() {
        for (int k = 0; k < 16; ++k) {
            const rect_t& r = layout.keys[k];
            session.pressed(k) ? color(170, 170, 180) : color(70, 70, 80);
            fill(r);
            const char label[2] = {static_cast<char>(k < 10 ? '0' + k : 'A' + k - 10), 0};
            const int key_h = text.height(FONT_BOLD, layout.key_px);
            const int role_h = KEY_ROLE[k][0] ? text.height(FONT_SANS, layout.role_px) : 0;
            const int top = r.y + (r.h - key_h - role_h) / 2;
            text.draw(r.x + r.w / 2, top, FONT_BOLD, layout.key_px, {240, 240, 240, 255}, label, window_text_t::CENTRE);
            if (role_h && text.width(FONT_SANS, layout.role_px, KEY_ROLE[k]) <= r.w - 2)
                text.draw(r.x + r.w / 2, top + key_h - layout.scale, FONT_SANS, layout.role_px, {190, 190, 120, 255},
                          KEY_ROLE[k], window_text_t::CENTRE);
        }
    }

    std::string status_text() const {
        const cycles_t t = session.now();
        std::string s = "board time " + time_text(t - t % ms_to_cycles(100));
        if (!finished) s += "   speed " + speed_text(speed);
        if (paused) s += "   paused";
        s += !audio_up ? "   no sound" : (sound->live || finished ? "" : "   sound off");
        if (finished) s += "   close the window to quit";
        return s;
    }

    void draw_help_and_status() {
        const SDL_Color key_colour{220, 220, 160, 255}, label_colour{175, 175, 175, 255};
        int y = layout.help.y;
        for (const window_key_t& k : WINDOW_KEYS) {
            text.draw(layout.help.x, y, FONT_BOLD, layout.help_px, key_colour, k.keys);
            text.draw(layout.help_label_x, y, FONT_SANS, layout.help_px, label_colour, k.label);
            y += layout.help_line;
        }
        color(28, 28, 32);
        fill(layout.status);
        const int ty = layout.status.y + (layout.status.h - text.height(FONT_MONO, layout.status_px)) / 2;
        const bool show_notice = !notice.empty() && wall_clock_t::now() < notice_until;
        text.draw(layout.lcd.x, ty, FONT_MONO, layout.status_px, {220, 220, 220, 255},
                  show_notice ? notice : status_text());
        if (!status_word.empty())
            text.draw(layout.status.x + layout.status.w - layout.lcd.x, ty, FONT_BOLD, layout.status_px,
                      {255, 90, 70, 255}, status_word, window_text_t::RIGHT);
    }

    void draw() {
        color(52, 54, 60);
        SDL_RenderClear(ren);
        draw_lcd();
        draw_leds();
        draw_digit();
        draw_buttons();
        draw_keypad();
        draw_help_and_status();
        last_render = wall_clock_t::now();
    }

    void render_if_due() {
        if (wall_clock_t::now() - last_render >= std::chrono::milliseconds(16)) {
            draw();
            SDL_RenderPresent(ren);
        }
    }

    // The whole window as drawn now, 3 bytes a pixel.
    bool read_window(std::vector<uint8_t>& rgb, int& w, int& h, std::string& error) {
        draw();
        if (SDL_GetRendererOutputSize(ren, &w, &h) != 0) {
            error = SDL_GetError();
            return false;
        }
        rgb.assign(static_cast<size_t>(w) * h * 3, 0);
        if (SDL_RenderReadPixels(ren, nullptr, SDL_PIXELFORMAT_RGB24, rgb.data(), w * 3) != 0) {
            error = SDL_GetError();
            return false;
        }
        SDL_RenderPresent(ren);
        return true;
    }
};

window_t::window_t(session_t& session) : impl_(std::make_unique<impl_t>(session)) {}

window_t::~window_t() {
    impl_t& w = *impl_;
    w.sound->live = false;
    if (w.audio) SDL_CloseAudioDevice(w.audio);
    w.text.close();
    if (w.lcd_tex) SDL_DestroyTexture(w.lcd_tex);
    if (w.ren) SDL_DestroyRenderer(w.ren);
    if (w.win) SDL_DestroyWindow(w.win);
    if (w.audio_up) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    if (w.video_up) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) SDL_Quit();
}

void window_t::set_speed(double speed) { impl_->speed = speed; }
void window_t::set_screenshot_dir(const std::string& dir) { impl_->shot_dir = dir.empty() ? "." : dir; }
double window_t::speed() const { return impl_->speed; }
int window_t::scale() const { return impl_->layout.scale; }
const std::string& window_t::sound_error() const { return impl_->sound_error; }
const std::string& window_t::font_error() const { return impl_->font_error; }

bool window_t::open(std::string& error) {
    impl_t& w = *impl_;
    // SDL falls back to drawing into memory when there is no display: that is no window
    // for a user, unless the offscreen or dummy driver was asked for by name.
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    const bool asked_for_one = asked && *asked;
    if (!asked_for_one && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
        error = "DISPLAY and WAYLAND_DISPLAY are not set";
        return false;
    }
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        error = SDL_GetError();
        return false;
    }
    w.video_up = true;
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver && (SDL_strcasecmp(driver, "offscreen") == 0 || SDL_strcasecmp(driver, "dummy") == 0) &&
        !(asked_for_one && SDL_strcasecmp(asked, driver) == 0)) {
        error = std::string("SDL found only its ") + driver + " video driver";
        return false;
    }
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");  // the LCD's pixels stay sharp squares
    // The first size: scale 2, or less when the screen is smaller.
    int scale = INITIAL_SCALE;
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(0, &usable) == 0)
        while (scale > 1 && (layout_at(scale).width > usable.w || layout_at(scale).height > usable.h)) --scale;
    w.layout = layout_at(scale);
    w.win = SDL_CreateWindow("torivel-sim", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w.layout.width,
                             w.layout.height, SDL_WINDOW_RESIZABLE);
    if (!w.win) {
        error = SDL_GetError();
        return false;
    }
    const window_layout_t least = layout_at(1);
    SDL_SetWindowMinimumSize(w.win, least.width, least.height);
    w.ren = SDL_CreateRenderer(w.win, -1, 0);
    if (!w.ren) w.ren = SDL_CreateRenderer(w.win, -1, SDL_RENDERER_SOFTWARE);
    if (!w.ren) {
        error = SDL_GetError();
        return false;
    }
    w.lcd_tex = SDL_CreateTexture(w.ren, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, 320, 240);
    if (!w.lcd_tex) {
        error = SDL_GetError();
        return false;
    }
    w.relayout();
    if (!w.text.open(w.ren, w.font_error)) w.text.close();

    alsa_quiet();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        w.sound_error = SDL_GetError();
    } else {
        w.audio_up = true;
        SDL_AudioSpec want{}, have{};
        want.freq = 31250;  // the board's IIS frame rate; SDL converts to the device's
        want.format = AUDIO_S16SYS;
        want.channels = 2;
        want.samples = 1024;
        want.callback = &sound_t::callback;
        want.userdata = w.sound.get();
        w.audio = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (!w.audio) {
            w.sound_error = SDL_GetError();
            w.audio_up = false;
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
        } else {
            SDL_PauseAudioDevice(w.audio, 0);
        }
    }
    w.apply_speed();
    w.draw();
    SDL_RenderPresent(w.ren);
    return true;
}

void window_t::attach() {
    impl_->session.set_slice_hook([this](session_t&) { return on_slice(); }, ms_to_cycles(5));
    impl_->apply_speed();
}

bool window_t::on_slice() {
    impl_t& w = *impl_;
    const cycles_t now = w.session.now();
    if (now - w.last_trim >= s_to_cycles(60)) {
        w.last_trim = now;
        board::audio_record_t& audio = w.session.board().audio;
        if (now - std::min(now, audio.last_sound_time()) > s_to_cycles(2)) {
            audio.reset();
            w.sound_read = 0;
        }
    }
    if (w.sound->live) {
        const std::vector<int16_t>& rec = w.session.board().audio.samples();
        if (rec.size() < w.sound_read) w.sound_read = 0;  // the recording was started afresh
        w.sound->push(rec.data() + w.sound_read, rec.size() - w.sound_read);
        w.sound_read = rec.size();
    }
    w.handle_events();
    while (w.paused && !w.quit) {
        w.render_if_due();
        SDL_Delay(10);
        w.handle_events();
    }
    if (w.quit) return false;
    if (w.speed != SPEED_MAX) {
        const auto board_elapsed =
            std::chrono::duration<double>(cycles_to_seconds(w.session.now() - w.anchor_board) / w.speed);
        const auto due = w.anchor_wall + std::chrono::duration_cast<wall_clock_t::duration>(board_elapsed);
        for (;;) {
            const auto now = wall_clock_t::now();
            if (now >= due) {
                // Far behind (the board is slower than wall time here): do not rush to catch up.
                if (now - due > std::chrono::milliseconds(250)) w.reanchor();
                break;
            }
            w.render_if_due();
            std::this_thread::sleep_for(std::min<wall_clock_t::duration>(due - now, std::chrono::milliseconds(4)));
            w.handle_events();
            if (w.quit) return false;
            if (w.paused) return true;  // the next slice waits in the pause loop
        }
    }
    w.render_if_due();
    return !w.quit;
}

void window_t::render() {
    impl_->draw();
    SDL_RenderPresent(impl_->ren);
}

void window_t::hold_until_closed(const std::string& status) {
    impl_t& w = *impl_;
    w.status_word = status;
    w.finished = true;
    w.paused = false;
    w.apply_speed();  // the sound falls silent
    while (!w.quit) {
        w.handle_events();
        w.render_if_due();
        SDL_Delay(15);
    }
}

bool window_t::impl_t::save_screenshot(std::string& lcd_path, std::string& window_path, std::string& error) {
    impl_t& w = *this;
    std::string base;
    for (int n = 1; n < 100000; ++n) {
        char name[48];
        std::snprintf(name, sizeof name, "torivel-%03d", n);
        base = (w.shot_dir == "." ? std::string() : w.shot_dir + "/") + name;
        if (!file_exists(base + "-lcd.png") && !file_exists(base + "-window.png")) break;
    }
    lcd_path = base + "-lcd.png";
    window_path = base + "-window.png";
    std::vector<uint8_t> rgb;
    int width = 0, height = 0;
    if (!w.read_window(rgb, width, height, error)) return false;
    if (!w.session.board().lcd.write_png(lcd_path, 1, error)) return false;
    return png_write_rgb(window_path, rgb, width, height, error);
}

void window_t::impl_t::take_screenshot() {
    std::string lcd_path, window_path, error;
    if (!save_screenshot(lcd_path, window_path, error)) {
        std::fprintf(stderr, "torivel-sim: screenshot not saved: %s\n", error.c_str());
        notice = "screenshot not saved";
    } else {
        int w = 0, h = 0;
        SDL_GetRendererOutputSize(ren, &w, &h);
        std::fprintf(stderr, "torivel-sim: screenshot at board time %s: %s (320 x 240), %s (%d x %d)\n",
                     time_text(session.now()).c_str(), lcd_path.c_str(), window_path.c_str(), w, h);
        notice = "saved " + lcd_path + " and " + window_path;
    }
    notice_until = wall_clock_t::now() + std::chrono::seconds(3);
}

bool window_t::screenshot(std::string& lcd_path, std::string& window_path, std::string& error) {
    return impl_->save_screenshot(lcd_path, window_path, error);
}

bool window_t::read_lcd(std::vector<uint8_t>& grey, std::string& error) {
    impl_t& w = *impl_;
    w.draw();
    const int S = w.layout.scale;
    const int W = 320 * S, H = 240 * S;
    std::vector<uint32_t> px(static_cast<size_t>(W) * H);
    const SDL_Rect area = sdl(w.layout.lcd);
    if (SDL_RenderReadPixels(w.ren, &area, SDL_PIXELFORMAT_ARGB8888, px.data(), W * 4) != 0) {
        error = SDL_GetError();
        return false;
    }
    SDL_RenderPresent(w.ren);
    grey.assign(320 * 240, 0);
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) {
            const uint32_t p = px[static_cast<size_t>(y * S) * W + x * S];
            for (int dy = 0; dy < S; ++dy)
                for (int dx = 0; dx < S; ++dx)
                    if (px[static_cast<size_t>(y * S + dy) * W + x * S + dx] != p) {
                        error = "LCD pixel (" + std::to_string(x) + ", " + std::to_string(y) +
                                ") is not drawn as one square";
                        return false;
                    }
            const unsigned r = p >> 16 & 0xFF, g = p >> 8 & 0xFF, b = p & 0xFF;
            if (r != g || g != b) {
                char buf[96];
                std::snprintf(buf, sizeof buf, "LCD pixel (%d, %d) is #%06X, not a grey", x, y, p & 0xFFFFFF);
                error = buf;
                return false;
            }
            grey[static_cast<size_t>(y) * 320 + x] = static_cast<uint8_t>(r);
        }
    return true;
}

}  // namespace sim
