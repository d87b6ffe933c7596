/*
 * Shows the simulated board in an SDL window, turns mouse and keyboard input into presses on it,
 * plays its sound and paces board time against the wall clock. After open() has made the SDL
 * objects, attach() installs on_slice() as the session's hook. After each slice the hook passes on
 * new sound, handles input and waits until the wall clock catches up, redrawing meanwhile;
 * returning false stops the run. The sound ring is shared with SDL's audio callback under a mutex.
 * Drawing reads the board's state afresh each time.
 */
#include "window.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace sim {

using namespace board;
using wall_clock_t = std::chrono::steady_clock;

namespace {

// The classic 5 x 7 font, ' ' to '_', one byte per column, bit 0 at the top. Lower case is
// drawn as upper case.
const uint8_t FONT5X7[64][5] = {
    {0x00, 0x00, 0x00, 0x00, 0x00}, {0x00, 0x00, 0x5F, 0x00, 0x00}, {0x00, 0x07, 0x00, 0x07, 0x00},
    {0x14, 0x7F, 0x14, 0x7F, 0x14}, {0x24, 0x2A, 0x7F, 0x2A, 0x12}, {0x23, 0x13, 0x08, 0x64, 0x62},
    {0x36, 0x49, 0x55, 0x22, 0x50}, {0x00, 0x05, 0x03, 0x00, 0x00}, {0x00, 0x1C, 0x22, 0x41, 0x00},
    {0x00, 0x41, 0x22, 0x1C, 0x00}, {0x08, 0x2A, 0x1C, 0x2A, 0x08}, {0x08, 0x08, 0x3E, 0x08, 0x08},
    {0x00, 0x50, 0x30, 0x00, 0x00}, {0x08, 0x08, 0x08, 0x08, 0x08}, {0x00, 0x60, 0x60, 0x00, 0x00},
    {0x20, 0x10, 0x08, 0x04, 0x02}, {0x3E, 0x51, 0x49, 0x45, 0x3E}, {0x00, 0x42, 0x7F, 0x40, 0x00},
    {0x42, 0x61, 0x51, 0x49, 0x46}, {0x21, 0x41, 0x45, 0x4B, 0x31}, {0x18, 0x14, 0x12, 0x7F, 0x10},
    {0x27, 0x45, 0x45, 0x45, 0x39}, {0x3C, 0x4A, 0x49, 0x49, 0x30}, {0x01, 0x71, 0x09, 0x05, 0x03},
    {0x36, 0x49, 0x49, 0x49, 0x36}, {0x06, 0x49, 0x49, 0x29, 0x1E}, {0x00, 0x36, 0x36, 0x00, 0x00},
    {0x00, 0x56, 0x36, 0x00, 0x00}, {0x00, 0x08, 0x14, 0x22, 0x41}, {0x14, 0x14, 0x14, 0x14, 0x14},
    {0x41, 0x22, 0x14, 0x08, 0x00}, {0x02, 0x01, 0x51, 0x09, 0x06}, {0x32, 0x49, 0x79, 0x41, 0x3E},
    {0x7E, 0x11, 0x11, 0x11, 0x7E}, {0x7F, 0x49, 0x49, 0x49, 0x36}, {0x3E, 0x41, 0x41, 0x41, 0x22},
    {0x7F, 0x41, 0x41, 0x22, 0x1C}, {0x7F, 0x49, 0x49, 0x49, 0x41}, {0x7F, 0x09, 0x09, 0x01, 0x01},
    {0x3E, 0x41, 0x41, 0x51, 0x32}, {0x7F, 0x08, 0x08, 0x08, 0x7F}, {0x00, 0x41, 0x7F, 0x41, 0x00},
    {0x20, 0x40, 0x41, 0x3F, 0x01}, {0x7F, 0x08, 0x14, 0x22, 0x41}, {0x7F, 0x40, 0x40, 0x40, 0x40},
    {0x7F, 0x02, 0x04, 0x02, 0x7F}, {0x7F, 0x04, 0x08, 0x10, 0x7F}, {0x3E, 0x41, 0x41, 0x41, 0x3E},
    {0x7F, 0x09, 0x09, 0x09, 0x06}, {0x3E, 0x41, 0x51, 0x21, 0x5E}, {0x7F, 0x09, 0x19, 0x29, 0x46},
    {0x46, 0x49, 0x49, 0x49, 0x31}, {0x01, 0x01, 0x7F, 0x01, 0x01}, {0x3F, 0x40, 0x40, 0x40, 0x3F},
    {0x1F, 0x20, 0x40, 0x20, 0x1F}, {0x7F, 0x20, 0x18, 0x20, 0x7F}, {0x63, 0x14, 0x08, 0x14, 0x63},
    {0x03, 0x04, 0x78, 0x04, 0x03}, {0x61, 0x51, 0x49, 0x45, 0x43}, {0x00, 0x00, 0x7F, 0x41, 0x41},
    {0x02, 0x04, 0x08, 0x10, 0x20}, {0x41, 0x41, 0x7F, 0x00, 0x00}, {0x04, 0x02, 0x01, 0x02, 0x04},
    {0x40, 0x40, 0x40, 0x40, 0x40},
};

// Window layout in pixels. The panel right of the LCD is 210 wide: four keys of 48 with three gaps
// of 6, or two buttons of 99 with 12 between them. The keypad ends at 214 + 210 = 424, just above
// the help text at 440.
constexpr int WIN_W = 900, WIN_H = 540;
constexpr int PANEL_X = 680;
constexpr int KEY_SIZE = 48, KEY_GAP = 6, KEYPAD_Y = 214;
constexpr int BUTTON_Y = 134, BUTTON_W = 99, BUTTON_H = 56;
constexpr int STATUS_Y = 510;

// Speeds the + and - keys step through; 0 is "as fast as the board runs".
const double SPEEDS[] = {0.25, 0.5, 1, 2, 4, 8, 16, 32, 64, 128, 256, 1024, 0};
constexpr int SPEED_COUNT = sizeof SPEEDS / sizeof SPEEDS[0];
// The index of speed 1 in SPEEDS; it has to follow when entries are added before it.
constexpr int SPEED_ONE = 2;

// The second label of keys C to F. An empty one makes draw_keypad() centre the digit alone.
const char* const KEY_ROLE[16] = {"", "", "", "", "", "", "", "", "", "", "", "", "MODO", "SONIDO", "HORA", "CRONO"};

// Level 0 becomes white (255) and level 15 black, as 17 * 15 = 255; level 5 gives 170. Only the
// low four bits count.
uint8_t grey_of(uint8_t level) { return static_cast<uint8_t>(255 - 17 * (level & 0xF)); }

// Keys run left to right, then down, in rows of four: key 6 is row 1, column 2, so its corner is
// at 680 + 2 * 54 = 788 and 214 + 54 = 268.
SDL_Rect key_rect(int key) {
    const int r = key / 4, c = key % 4;
    return {PANEL_X + c * (KEY_SIZE + KEY_GAP), KEYPAD_Y + r * (KEY_SIZE + KEY_GAP), KEY_SIZE, KEY_SIZE};
}

SDL_Rect button_rect(int which) { return {PANEL_X + which * (BUTTON_W + 12), BUTTON_Y, BUTTON_W, BUTTON_H}; }

// The right and bottom edges are outside, which matches the pixels SDL fills.
bool inside(const SDL_Rect& r, int x, int y) { return x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h; }

// Live sound: the board's new frames, taken between slices, to the SDL audio callback.
struct sound_t {
    // Guards ring, head, count and primed, which the audio callback uses too. live is atomic
    // because it is read and set without the lock.
    std::mutex m;
    // One second of stereo at 31250 frames a second, left and right samples interleaved.
    std::vector<int16_t> ring = std::vector<int16_t>(2 * 31250);
    size_t head = 0, count = 0;  // in samples
    bool primed = false;
    std::atomic<bool> live{false};

    // Appends at the tail and never blocks for room: a full ring loses its oldest samples instead.
    // The ring's size is even, so as long as n is even whole frames are dropped and left and right
    // do not swap.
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

    // Empties the ring when live sound stops. Clearing primed makes the callback gather a reserve
    // again before it plays.
    void flush() {
        std::lock_guard<std::mutex> lk(m);
        count = 0;
        primed = false;
    }

    // SDL calls this from its own audio thread with the sound_t given as userdata. len is in
    // bytes, two to a sample, and the whole stream has to be filled.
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
                // A dry ring plays silence and drops primed, so sound resumes only once 4096
                // samples, about 66 ms of stereo, are in hand. Without that, each small delivery
                // would be heard as a separate crackle.
                out[i] = 0;
                self->primed = false;
            }
        }
    }
};

}  // namespace

// All the window's state and the work behind window_t's methods. It owns the SDL objects, which
// ~window_t() releases, but only borrows the session, which must outlive it.
struct window_t::impl_t {
    session_t& session;
    SDL_Window* win = nullptr;
    SDL_Renderer* ren = nullptr;
    SDL_Texture* lcd_tex = nullptr;
    SDL_AudioDeviceID audio = 0;
    // Which SDL subsystems open() has started, so that the destructor quits just those.
    bool video_up = false, audio_up = false;
    // Why there is no sound; open() can succeed with this set.
    std::string sound_error;
    std::string status_word;
    bool quit = false;
    bool paused = false;
    // When false, on_slice() may throw the recording away during silence, which keeps a long run
    // from filling memory.
    bool keep_recording = true;
    cycles_t last_trim = 0;
    // An index into SPEEDS, not the factor itself.
    int speed = SPEED_ONE;

    // Pacing: board time `anchor_board` was reached at wall time `anchor_wall`.
    wall_clock_t::time_point anchor_wall;
    cycles_t anchor_board = 0;
    wall_clock_t::time_point last_render;

    // What is held down, by mouse or keyboard: a key or button stays pressed on the board
    // until every source has let go.
    int key_holds[16] = {};
    int button_holds[2] = {};
    // One target at a time, remembered so that the release goes to what was pressed.
    int mouse_target = -1;  // 0..15 a key, 16 + which a button

    // Live sound. The frames are read from the sink's recording between slices rather than
    // taken one by one as they leave: a frame listener would make the interface schedule
    // every frame as an event, and the clock could then never run fast.
    std::unique_ptr<sound_t> sound = std::make_unique<sound_t>();
    size_t sound_read = 0;  // samples of the recording already handed to the ring

    explicit impl_t(session_t& s) : session(s) {}

    // Starts the pacing sum again from this moment. Both anchors have to move together, as
    // on_slice() derives the due time from the pair.
    void reanchor() {
        anchor_wall = wall_clock_t::now();
        anchor_board = session.now();
    }

    // Has to run after each change of speed, paused or audio_up: slice length, live sound and
    // pacing all follow from them. Sound is live only at speed 1, since at other speeds samples
    // arrive faster or slower than the device plays them.
    void apply_speed() {
        const double s = SPEEDS[speed];
        // Coarser slices at high speed: fewer hand-overs between window and firmware.
        session.set_slice(s == 0 ? s_to_cycles(1) : s > 64 ? ms_to_cycles(100) : s > 8 ? ms_to_cycles(20) : ms_to_cycles(5));
        // Only a change from off to on skips to the end of the recording. When sound was already
        // live, as when attach() follows open(), the unread samples are kept.
        const bool was_live = sound->live;
        sound->live = audio_up && !paused && s == 1;
        if (!sound->live) sound->flush();
        else if (!was_live) sound_read = session.board().audio.samples().size();  // from now on
        // Without this the new speed would apply to the time already run. After 10 s at 4x, 40
        // board seconds have passed; at 1x the next slice would then be due 30 s from now and the
        // window would seem stuck.
        reanchor();
    }

    // Only the first hold presses the board's key. With key 5 held by mouse and keyboard the count
    // is 2, and letting go of one leaves it pressed.
    void key_down(int key) {
        if (key_holds[key]++ == 0) session.board().keypad.press(key);
    }
    // A release with no counted press is ignored, so the count cannot go below zero and swallow a
    // later press.
    void key_up(int key) {
        if (key_holds[key] > 0 && --key_holds[key] == 0) session.board().keypad.release(key);
    }
    void button_down(int which) {
        if (button_holds[which]++ == 0) session.board().buttons.press(which);
    }
    void button_up(int which) {
        if (button_holds[which] > 0 && --button_holds[which] == 0) session.board().buttons.release(which);
    }

    // Maps a key to 0..15, or -1 when it is no keypad key. SDL's codes for digits and letters are
    // consecutive, so 'c' gives 10 + 2 = 12. On the number pad 0 comes after 9 in SDL's order, so
    // it is tested by itself.
    static int key_of(SDL_Keycode k) {
        if (k >= SDLK_0 && k <= SDLK_9) return static_cast<int>(k - SDLK_0);
        if (k >= SDLK_a && k <= SDLK_f) return 10 + static_cast<int>(k - SDLK_a);
        if (k >= SDLK_KP_1 && k <= SDLK_KP_9) return 1 + static_cast<int>(k - SDLK_KP_1);
        if (k == SDLK_KP_0) return 0;
        return -1;
    }

    // Empties SDL's event queue. Presses reach the board at once, while quit and paused are only
    // recorded here for the loops that call this.
    void handle_events() {
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
            switch (e.type) {
            case SDL_QUIT: quit = true; break;
            case SDL_WINDOWEVENT:
                if (e.window.event == SDL_WINDOWEVENT_CLOSE) quit = true;
                break;
            case SDL_KEYDOWN:
            case SDL_KEYUP: {
                const bool down = e.type == SDL_KEYDOWN;
                // Auto-repeat sends many key-downs but one key-up. Counted, they would leave the
                // key held for good, and a held space bar would flip the pause over and over.
                if (down && e.key.repeat) break;
                const SDL_Keycode k = e.key.keysym.sym;
                const int key = key_of(k);
                if (key >= 0) {
                    down ? key_down(key) : key_up(key);
                } else if (k == SDLK_l || k == SDLK_r) {
                    const int which = k == SDLK_l ? 0 : 1;
                    down ? button_down(which) : button_up(which);
                } else if (down && k == SDLK_SPACE) {
                    paused = !paused;
                    // Pausing silences the ring; resuming sets new anchors, so the time spent
                    // paused is not made up for.
                    apply_speed();
                } else if (down && (k == SDLK_PLUS || k == SDLK_EQUALS || k == SDLK_KP_PLUS)) {
                    // The last step, past 1024, is the 0 that turns pacing off. Further presses
                    // stay there.
                    if (speed + 1 < SPEED_COUNT) ++speed;
                    apply_speed();
                } else if (down && (k == SDLK_MINUS || k == SDLK_KP_MINUS)) {
                    if (speed > 0) --speed;
                    apply_speed();
                } else if (down && (k == SDLK_ESCAPE || k == SDLK_q)) {
                    quit = true;
                }
                break;
            }
            case SDL_MOUSEBUTTONDOWN:
                // The rectangles do not overlap, so at most one target is found. A press outside
                // them all leaves mouse_target at -1.
                if (e.button.button == SDL_BUTTON_LEFT && mouse_target < 0) {
                    for (int k = 0; k < 16; ++k)
                        if (inside(key_rect(k), e.button.x, e.button.y)) {
                            mouse_target = k;
                            key_down(k);
                        }
                    for (int w = 0; w < 2; ++w)
                        if (inside(button_rect(w), e.button.x, e.button.y)) {
                            mouse_target = 16 + w;
                            button_down(w);
                        }
                }
                break;
            case SDL_MOUSEBUTTONUP:
                if (e.button.button == SDL_BUTTON_LEFT && mouse_target >= 0) {
                    // Releases what was pressed wherever the pointer is now; going by the pointer
                    // would leave a key stuck after a drag off it.
                    mouse_target < 16 ? key_up(mouse_target) : button_up(mouse_target - 16);
                    mouse_target = -1;
                }
                break;
            default: break;
            }
        }
    }

    // ---- drawing ----

    void color(uint8_t r, uint8_t g, uint8_t b) { SDL_SetRenderDrawColor(ren, r, g, b, 255); }
    void fill(const SDL_Rect& r) { SDL_RenderFillRect(ren, &r); }
    void fill(int x, int y, int w, int h) { fill(SDL_Rect{x, y, w, h}); }

    // Draws each set font bit as a square of scale pixels, in cells six columns wide. 'm' (109)
    // becomes 'M' (77), entry 45 of the font. Characters the font lacks become '?', one for each
    // byte of a UTF-8 sequence.
    void text(int x, int y, int scale, const std::string& s) {
        for (char ch : s) {
            int c = static_cast<unsigned char>(ch);
            if (c >= 'a' && c <= 'z') c -= 32;
            if (c < 32 || c > 95) c = '?';
            const uint8_t* g = FONT5X7[c - 32];
            for (int col = 0; col < 5; ++col)
                for (int row = 0; row < 7; ++row)
                    if (g[col] & (1 << row)) fill(x + col * scale, y + row * scale, scale, scale);
            x += 6 * scale;
        }
    }
    // The gap after the last letter is left out, or centred text would sit too far left: three
    // letters at scale 2 are 36 - 2 = 34 pixels wide.
    static int text_width(const std::string& s, int scale) { return static_cast<int>(s.size()) * 6 * scale - scale; }
    void text_centered(const SDL_Rect& r, int y, int scale, const std::string& s) {
        text(r.x + (r.w - text_width(s, scale)) / 2, y, scale, s);
    }

    // Copies the frame into the texture as opaque greys and lets SDL enlarge it. If the texture
    // cannot be locked, the picture it held before is drawn.
    void draw_lcd() {
        const std::vector<uint8_t> frame = session.board().lcd.frame();
        void* pixels;
        int pitch;
        if (SDL_LockTexture(lcd_tex, nullptr, &pixels, &pitch) == 0) {
            for (unsigned y = 0; y < 240; ++y) {
                // pitch is in bytes and may be more than 320 * 4, so each row is found through it.
                uint32_t* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pixels) + y * pitch);
                for (unsigned x = 0; x < 320; ++x) {
                    // A frame of any other size is drawn as level 0, a white screen, and is never
                    // indexed.
                    const uint32_t g = grey_of(frame.size() == 320 * 240 ? frame[y * 320 + x] : 0);
                    row[x] = 0xFF000000u | g << 16 | g << 8 | g;
                }
            }
            SDL_UnlockTexture(lcd_tex);
        }
        color(40, 40, 44);
        fill(LCD_X - 8, LCD_Y - 8, 320 * LCD_SCALE + 16, 240 * LCD_SCALE + 16);
        const SDL_Rect dst{LCD_X, LCD_Y, 320 * LCD_SCALE, 240 * LCD_SCALE};
        SDL_RenderCopy(ren, lcd_tex, nullptr, &dst);
    }

    void draw_leds() {
        for (int w = 0; w < 2; ++w) {
            const bool lit = session.board().leds.lit(w);
            const int x = PANEL_X + 6 + w * 56, y = 22;
            color(20, 20, 20);
            fill(x - 2, y - 2, 32, 32);
            lit ? color(255, 40, 30) : color(70, 18, 16);
            fill(x, y, 28, 28);
            color(200, 200, 200);
            text(x - 2, y + 36, 2, w == 0 ? "IZQ" : "DER");
        }
    }

    void draw_segs() {
        // A segment is lit by a 0 bit: a latch of 0xFF is dark, and 0x9F, with bits 6 and 5 clear,
        // lights b and c, the figure 1.
        const uint8_t latch = session.board().segs.latch();
        const int x = PANEL_X + 130, y = 12, w = 54, h = 96, t = 9;
        color(20, 20, 20);
        fill(x - 10, y - 6, w + 32, h + 12);
        auto seg = [&](int bit, const SDL_Rect& r) {
            !(latch & (1 << bit)) ? color(255, 40, 30) : color(60, 16, 14);  // lit while its bit is 0
            fill(r);
        };
        // The upright segments fit between the level ones: 48 - 9 - 4 = 35 pixels long.
        const int half = h / 2;
        seg(7, {x + t, y, w - 2 * t, t});                          // a
        seg(6, {x + w - t, y + t, t, half - t - t / 2});           // b
        seg(5, {x + w - t, y + half + t / 2, t, half - t - t / 2}); // c
        seg(3, {x + t, y + h - t, w - 2 * t, t});                  // d
        seg(2, {x, y + half + t / 2, t, half - t - t / 2});        // e
        seg(1, {x + t, y + half - t / 2, w - 2 * t, t});           // g
        seg(0, {x, y + t, t, half - t - t / 2});                   // f
        seg(4, {x + w + 5, y + h - t, t, t});                      // the point
    }

    void draw_buttons() {
        for (int w = 0; w < 2; ++w) {
            const SDL_Rect r = button_rect(w);
            // Shows the window's own holds, not the board's state: a press the session makes
            // itself does not light the button. The keypad works the same way.
            button_holds[w] ? color(150, 150, 160) : color(90, 90, 100);
            fill(r);
            color(235, 235, 235);
            text_centered(r, r.y + 10, 2, w == 0 ? "IZQ" : "DER");
            color(190, 190, 120);
            text_centered(r, r.y + 36, 2, w == 0 ? "[L]" : "[R]");
        }
    }

    void draw_keypad() {
        for (int k = 0; k < 16; ++k) {
            const SDL_Rect r = key_rect(k);
            key_holds[k] ? color(170, 170, 180) : color(70, 70, 80);
            fill(r);
            color(240, 240, 240);
            const char label[2] = {static_cast<char>(k < 10 ? '0' + k : 'A' + k - 10), 0};
            // A digit at scale 3 is 21 high, so 13 centres it in the 48-pixel key; 6 makes room
            // for a role below.
            text_centered(r, r.y + (KEY_ROLE[k][0] ? 6 : 13), 3, label);
            if (KEY_ROLE[k][0]) {
                color(190, 190, 120);
                text_centered(r, r.y + 35, 1, KEY_ROLE[k]);
            }
        }
    }

    void draw_help_and_status() {
        color(150, 150, 150);
        text(PANEL_X, 440, 1, "KEYS 0-9 A-F: KEYPAD");
        text(PANEL_X, 452, 1, "L / R: PUSH-BUTTONS");
        text(PANEL_X, 464, 1, "SPACE: PAUSE   + -: SPEED");
        text(PANEL_X, 476, 1, "ESC: QUIT");
        color(28, 28, 32);
        fill(0, STATUS_Y, WIN_W, WIN_H - STATUS_Y);
        const cycles_t t = session.now();
        // Whole milliseconds, split up below by division and remainder: 93784500 is printed as "1D
        // 02:03:04.5".
        const uint64_t ms = t / (MCLK_HZ / 1000);
        char buf[160];
        const double s = SPEEDS[speed];
        char speed_txt[24];
        // Zero is tested first because the next case divides by the speed. There 0.25 prints as
        // "1/4X", with 0.5 added so the cast rounds instead of cutting.
        if (s == 0) std::snprintf(speed_txt, sizeof speed_txt, "MAX");
        else if (s < 1) std::snprintf(speed_txt, sizeof speed_txt, "1/%dX", static_cast<int>(1 / s + 0.5));
        else std::snprintf(speed_txt, sizeof speed_txt, "%dX", static_cast<int>(s));
        // "NO SOUND" means there is no audio device; "SOUND OFF" means there is one, but the speed
        // or a pause keeps it silent.
        std::snprintf(buf, sizeof buf, "BOARD TIME %" PRIu64 "D %02" PRIu64 ":%02" PRIu64 ":%02" PRIu64 ".%01" PRIu64
                      "   SPEED %s%s%s",
                      ms / 86400000, ms / 3600000 % 24, ms / 60000 % 60, ms / 1000 % 60, ms / 100 % 10, speed_txt,
                      paused ? "   PAUSED" : "", !audio_up ? "   NO SOUND" : (sound->live ? "" : "   SOUND OFF"));
        color(220, 220, 220);
        text(12, STATUS_Y + 9, 2, buf);
        if (!status_word.empty()) {
            color(255, 90, 70);
            // Placed from the right edge, so its end stays 12 pixels inside the window whatever
            // its length.
            text(WIN_W - 12 - text_width(status_word, 2), STATUS_Y + 9, 2, status_word);
        }
    }

    // Paints the whole window from the back forward but does not present it. The caller does that,
    // which lets read_lcd() read the pixels in between.
    void draw() {
        color(52, 54, 60);
        SDL_RenderClear(ren);
        draw_lcd();
        draw_leds();
        draw_segs();
        draw_buttons();
        draw_keypad();
        draw_help_and_status();
        // Set by each draw, so a forced one also puts off the next render_if_due().
        last_render = wall_clock_t::now();
    }

    // Limits drawing to about 60 pictures a second however often the loops call it.
    void render_if_due() {
        if (wall_clock_t::now() - last_render >= std::chrono::milliseconds(16)) {
            draw();
            SDL_RenderPresent(ren);
        }
    }
};

window_t::window_t(session_t& session) : impl_(std::make_unique<impl_t>(session)) {}

// Works after an open() that failed at any point, since each object is checked first. The audio
// device is closed before anything else because its callback uses the sound_t that goes away with
// impl_.
window_t::~window_t() {
    impl_t& w = *impl_;
    w.sound->live = false;
    if (w.audio) SDL_CloseAudioDevice(w.audio);
    if (w.lcd_tex) SDL_DestroyTexture(w.lcd_tex);
    if (w.ren) SDL_DestroyRenderer(w.ren);
    if (w.win) SDL_DestroyWindow(w.win);
    if (w.audio_up) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    if (w.video_up) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    // SDL as a whole is shut down only when no other part of the program still has a subsystem
    // running.
    if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) SDL_Quit();
}

const std::string& window_t::sound_error() const { return impl_->sound_error; }

// Fails only for want of a picture; missing sound is left in sound_error(). What was made before a
// failure stays in impl_ for the destructor to release.
bool window_t::open(std::string& error) {
    impl_t& w = *impl_;
    // SDL falls back to drawing into memory when there is no display: that is no window
    // for a user, unless the offscreen or dummy driver was asked for by name.
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    // A variable that is set but empty counts as not asked for.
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
    // SDL reads this hint when a texture is created, so it has to come before SDL_CreateTexture.
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");  // the LCD's pixels stay sharp squares
    w.win = SDL_CreateWindow("torivel-sim", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, WIN_W, WIN_H, 0);
    if (!w.win) {
        error = SDL_GetError();
        return false;
    }
    w.ren = SDL_CreateRenderer(w.win, -1, 0);
    // Any renderer will do, so the software one is tried before giving up.
    if (!w.ren) w.ren = SDL_CreateRenderer(w.win, -1, SDL_RENDERER_SOFTWARE);
    if (!w.ren) {
        error = SDL_GetError();
        return false;
    }
    // Streaming access is what allows SDL_LockTexture, and the format matches the 32-bit words
    // draw_lcd() writes.
    w.lcd_tex = SDL_CreateTexture(w.ren, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, 320, 240);
    if (!w.lcd_tex) {
        error = SDL_GetError();
        return false;
    }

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
        // With no changes allowed (the last 0), SDL converts to the device's format itself, so the
        // callback always deals in the format asked for.
        w.audio = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (!w.audio) {
            w.sound_error = SDL_GetError();
            // The subsystem is quit right here, so the flag is cleared to keep the destructor from
            // quitting it a second time.
            w.audio_up = false;
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
        } else {
            // SDL opens a device paused. From here the callback runs, giving silence until the
            // ring is primed.
            SDL_PauseAudioDevice(w.audio, 0);
        }
    }
    // Comes after the audio set-up because it decides from audio_up whether sound is live.
    w.apply_speed();
    w.draw();
    SDL_RenderPresent(w.ren);
    return true;
}

// The hook keeps a pointer to this window, so the window has to live as long as the session runs
// with it. apply_speed() then replaces the 5 ms slice with the one for the current speed and
// starts pacing from now, not from open().
void window_t::attach() {
    impl_->session.set_slice_hook([this](session_t&) { return on_slice(); }, ms_to_cycles(5));
    impl_->apply_speed();
}

void window_t::set_keep_recording(bool keep) { impl_->keep_recording = keep; }

// The slice hook: board time stands still until it returns, so the waits in here are what slow the
// board down to the chosen speed.
bool window_t::on_slice() {
    impl_t& w = *impl_;
    const cycles_t now = w.session.now();
    if (!w.keep_recording && now - w.last_trim >= s_to_cycles(60)) {
        // Noted even if sound is playing and nothing is dropped, so the next try comes a board
        // minute later.
        w.last_trim = now;
        board::audio_record_t& audio = w.session.board().audio;
        // The min keeps the unsigned subtraction from wrapping when the last sound is stamped
        // later than now.
        if (now - std::min(now, audio.last_sound_time()) > s_to_cycles(2)) {
            audio.reset();
            // The position counted samples of the recording just dropped.
            w.sound_read = 0;
        }
    }
    if (w.sound->live) {
        const std::vector<int16_t>& rec = w.session.board().audio.samples();
        if (rec.size() < w.sound_read) w.sound_read = 0;  // the recording was started afresh
        // Only the samples added since the last slice are passed on.
        w.sound->push(rec.data() + w.sound_read, rec.size() - w.sound_read);
        w.sound_read = rec.size();
    }
    w.handle_events();
    // Holds the run inside the hook while the window still redraws and takes input. Closing the
    // window ends the wait too.
    while (w.paused && !w.quit) {
        w.render_if_due();
        SDL_Delay(10);
        w.handle_events();
    }
    if (w.quit) return false;
    const double speed = SPEEDS[w.speed];
    if (speed != 0) {
        // Board time since the anchor, divided by the speed, is the wall time it should have
        // taken: 100 ms of board time at 4x is due 25 ms after the anchor. The due time is fixed
        // for this wait, so a speed changed during it counts from the next slice.
        const auto board_elapsed = std::chrono::duration<double>(cycles_to_seconds(w.session.now() - w.anchor_board) / speed);
        const auto due = w.anchor_wall + std::chrono::duration_cast<wall_clock_t::duration>(board_elapsed);
        for (;;) {
            const auto now = wall_clock_t::now();
            if (now >= due) {
                // Far behind (the board is slower than wall time here): do not rush to catch up.
                if (now - due > std::chrono::milliseconds(250)) w.reanchor();
                break;
            }
            w.render_if_due();
            // Sleeps at most 4 ms at a time, so a long wait, as at speed 0.25, still answers keys
            // and redraws.
            std::this_thread::sleep_for(std::min<wall_clock_t::duration>(due - now, std::chrono::milliseconds(4)));
            w.handle_events();
            if (w.quit) return false;
            if (w.paused) return true;  // the next slice waits in the pause loop
        }
    }
    // When the board runs late or unpaced, the wait above draws nothing, so this call keeps the
    // picture moving.
    w.render_if_due();
    return !w.quit;
}

void window_t::render() {
    impl_->draw();
    SDL_RenderPresent(impl_->ren);
}

// Keeps the last picture up after a run. No more slices arrive to feed the ring, so live sound is
// turned off first.
void window_t::hold_until_closed(const std::string& status) {
    impl_t& w = *impl_;
    w.status_word = status;
    w.sound->live = false;
    while (!w.quit) {
        w.handle_events();
        w.render_if_due();
        SDL_Delay(15);
    }
}

// Gives the LCD as it was really drawn, one grey per LCD pixel, by reading the window's pixels
// back. The values are the drawn greys, 255 for white, not the LCD's levels.
bool window_t::read_lcd(std::vector<uint8_t>& grey, std::string& error) {
    impl_t& w = *impl_;
    w.draw();
    const int W = 320 * LCD_SCALE, H = 240 * LCD_SCALE;
    std::vector<uint32_t> px(static_cast<size_t>(W) * H);
    const SDL_Rect area{LCD_X, LCD_Y, W, H};
    // Read before presenting, because the back buffer's contents are not defined afterwards.
    if (SDL_RenderReadPixels(w.ren, &area, SDL_PIXELFORMAT_ARGB8888, px.data(), W * 4) != 0) {
        error = SDL_GetError();
        return false;
    }
    SDL_RenderPresent(w.ren);
    grey.assign(320 * 240, 0);
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) {
            // The top left pixel of each square stands for it, and the rest must equal it;
            // smoothed or shifted scaling is caught this way.
            const uint32_t p = px[static_cast<size_t>(y * LCD_SCALE) * W + x * LCD_SCALE];
            for (int dy = 0; dy < LCD_SCALE; ++dy)
                for (int dx = 0; dx < LCD_SCALE; ++dx)
                    if (px[static_cast<size_t>(y * LCD_SCALE + dy) * W + x * LCD_SCALE + dx] != p) {
                        error = "LCD pixel (" + std::to_string(x) + ", " + std::to_string(y) +
                                ") is not drawn as one square";
                        return false;
                    }
            const unsigned r = p >> 16 & 0xFF, g = p >> 8 & 0xFF, b = p & 0xFF;
            // grey_of() gives equal red, green and blue, so unequal ones mean the colour was
            // changed on its way to the screen.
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
