/*
 * Shows the simulated board in an SDL window and sends mouse and keyboard input back to it. The
 * session calls on_slice() between slices of board time: it hands new audio to the sound ring,
 * takes input, then waits until wall time has caught up, drawing meanwhile. SDL runs the audio
 * callback on a thread of its own, which shares only the sound_t ring with the window, under its
 * mutex. open() must succeed before anything is drawn, and attach() comes before the run. After
 * the run, hold_until_closed() goes on taking input and drawing while the board stands still.
 */
#include "window/window.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "run/png_rgb.h"
#include "run/press.h"
#include "core/printable.h"
#include "run/said.h"
#include "run/speed.h"
#include "run/timefmt.h"
#include "run/what_runs.h"
#include "window/alsa_quiet.h"
#include "window/sdl_lib.h"
#include "window/window_keys.h"
#include "window/window_layout.h"
#include "window/window_text.h"

namespace sim {

using namespace board;
using wall_clock_t = std::chrono::steady_clock;

namespace {

// Speeds the + and - keys step through; SPEED_MAX (0) comes after the last.
const double SPEEDS[] = {0.25, 0.5, 1, 2, 4, 8, 16, 32, 64, 128, 256, 1024};

// Second line of each key, by key number: entry 12, MODO, goes under the key labelled C. An empty
// string leaves the label alone on its key.
const char* const KEY_ROLE[16] = {"", "", "", "", "", "", "", "", "", "", "", "", "MODO", "SONIDO", "HORA", "CRONO"};

constexpr int INITIAL_SCALE = 2;
// The subtitle needs the phrase being said: the window keeps the latest clips the transcript
// made final (a phrase is some tens), as a long run keeps no list of them all.
constexpr size_t RECENT_CLIPS_KEPT = 512;

// The 513th clip makes the oldest 256 go in one step, leaving 257, so the vector is not shifted on
// every later clip.
struct recent_clips_t {
    std::vector<transcript_entry_t> clips;
    void put(const transcript_entry_t& e) {
        clips.push_back(e);
        if (clips.size() > RECENT_CLIPS_KEPT)
            clips.erase(clips.begin(), clips.begin() + static_cast<std::ptrdiff_t>(clips.size() / 2));
    }
};

// Level 0 is white and 15 black, as 17 * 15 = 255; level 8 gives 119. Bits above the low four are
// ignored.
uint8_t grey_of(uint8_t level) { return static_cast<uint8_t>(255 - 17 * (level & 0xF)); }

SDL_Rect sdl(const rect_t& r) { return {r.x, r.y, r.w, r.h}; }

// Anything at the path counts as taken, a directory too.
bool file_exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Live sound: the board's new frames, taken between slices, to the SDL audio callback.
struct sound_t {
    std::mutex m;
    // One second of interleaved stereo: 31250 frames, 62500 samples. The oldest sample is at head
    // and the next free place is (head + count) modulo the size.
    std::vector<int16_t> ring = std::vector<int16_t>(2 * 31250);
    size_t head = 0, count = 0;  // in samples
    bool primed = false;
    // Whether new frames are handed over. The callback does not look at it: it falls silent
    // because flush() empties the ring.
    std::atomic<bool> live{false};

    // n counts samples, not frames. A caller pushes whole frames, so that left and right keep
    // their places in the ring.
    void push(const int16_t* samples, size_t n) {
        std::lock_guard<std::mutex> lk(m);
        for (size_t i = 0; i < n; ++i) {
            if (count == ring.size()) {  // more than a second behind: drop the oldest
                // Each sample too many displaces exactly one, so count never passes the ring's
                // size and the newest second is what remains.
                head = (head + 1) % ring.size();
                --count;
            }
            ring[(head + count) % ring.size()] = samples[i];
            ++count;
        }
    }

    // head may stay where it is, since positions are reckoned from it. Clearing primed makes the
    // next sound build up its reserve again.
    void flush() {
        std::lock_guard<std::mutex> lk(m);
        count = 0;
        primed = false;
    }

    // len is in bytes: the 1024 frames asked for in open() come as 4096 bytes, 2048 samples. The
    // whole stream must be written, with zeros where there is no sound.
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
                // Running dry also ends the primed state, so silence lasts until 4096 samples
                // (2048 frames, about 66 ms) have gathered again. Otherwise each late slice would
                // let through a short scrap of sound.
                out[i] = 0;
                self->primed = false;
            }
        }
    }
};

// The console's lines as UART0 sends them, kept for the pane. The board keeps its listeners
// for good, so the listener holds this through a shared pointer.
struct console_lines_t {
    static constexpr size_t LINE_MAX = 400;  // bytes of one line kept
    std::deque<std::string> lines;
    std::string partial;

    // A line enters the list only at its newline. Carriage returns are dropped, and so are bytes
    // past LINE_MAX until the next newline.
    void put(uint8_t byte) {
        if (byte == '\n') {
            lines.push_back(std::move(partial));
            // A moved-from string has an unspecified value, so it is emptied before the next line
            // starts in it.
            partial.clear();
            if (lines.size() > window_t::CONSOLE_LINES_KEPT) lines.pop_front();
        } else if (byte != '\r' && partial.size() < LINE_MAX) {
            partial += static_cast<char>(byte);
        }
    }
};

// The longest end of s that fits in `width` pixels (from_end) or its longest start, cut at
// a character.
std::string fit_text(window_text_t& text, font_kind_t kind, int px, std::string s, int width, bool from_end) {
    // The width is measured again after each character removed. A width of zero or less ends with
    // an empty string once the text has been used up.
    while (!s.empty() && text.width(kind, px, s) > width) {
        // n grows over UTF-8 continuation bytes (10xxxxxx), so a character of several bytes goes
        // whole: for one stored as C3 B1, n becomes 2 from either end.
        size_t n = 1;
        if (from_end) {
            while (n < s.size() && (static_cast<uint8_t>(s[n]) & 0xC0) == 0x80) ++n;
            s.erase(0, n);
        } else {
            while (n < s.size() && (static_cast<uint8_t>(s[s.size() - n]) & 0xC0) == 0x80) ++n;
            s.erase(s.size() - n);
        }
    }
    return s;
}

}  // namespace

// The state behind window_t. The SDL handles are plain pointers that ~window_t() releases; a null
// handle or a false flag marks a step that open() did not reach.
struct window_t::impl_t {
    session_t& session;
    SDL_Window* win = nullptr;
    SDL_Renderer* ren = nullptr;
    SDL_Texture* lcd_tex = nullptr;
    SDL_AudioDeviceID audio = 0;
    // Which SDL subsystems this window has to quit again. After open(), audio_up also means that a
    // sound device is open.
    bool video_up = false, audio_up = false;
    std::string sound_error, font_error;
    window_text_t text;
    window_layout_t layout = layout_at(INITIAL_SCALE);
    std::function<bool()> interrupted;
    std::string result;  // the run's, once it is over
    result_t result_kind = RESULT_ENDED;
    std::shared_ptr<console_lines_t> console = std::make_shared<console_lines_t>();
    std::shared_ptr<recent_clips_t> recent = std::make_shared<recent_clips_t>();
    // The subtitle as last worked out, with the time of that, so that draw_subtitle() need not
    // search the clips for each frame.
    std::string subtitle_shown;
    wall_clock_t::time_point subtitle_at;
    // Presses drawn: the board's count of each target's presses as last drawn, and until when
    // a press is drawn whether or not it is still down.
    uint64_t drawn_count[PRESS_TARGETS] = {};
    wall_clock_t::time_point shown_until[PRESS_TARGETS];
    std::string notice;  // a line shown for a few seconds in the status line
    wall_clock_t::time_point notice_until;
    std::string shot_dir = ".";
    bool quit = false;
    bool paused = false;
    bool finished = false;  // held after the run: input no longer reaches the board
    // Board time of the last once-a-minute look at the recording in on_slice().
    cycles_t last_trim = 0;
    // Board seconds per wall second; SPEED_MAX (0) means no pacing at all. After a change
    // apply_speed() must run.
    double speed = 1;

    // Pacing: board time `anchor_board` was reached at wall time `anchor_wall`.
    wall_clock_t::time_point anchor_wall;
    cycles_t anchor_board = 0;
    wall_clock_t::time_point last_render;

    // 0 means that the mouse holds nothing.
    int mouse_ticket = 0;  // the queued press the mouse holds (session_t::queue_press)
    // An entry stays in the map with ticket 0 after its key is let go.
    std::map<SDL_Keycode, int> key_tickets;  // and each key of the keyboard held

    // Live sound. The frames are read from the sink's recording between slices rather than
    // taken one by one as they leave: a frame listener would make the interface schedule
    // every frame as an event, and the clock could then never run fast.
    std::unique_ptr<sound_t> sound = std::make_unique<sound_t>();
    size_t sound_read = 0;  // samples of the recording already handed to the ring

    explicit impl_t(session_t& s) : session(s) {
        // Both listeners start with the object, so output from before open() is kept too. They
        // capture the shared pointers and not this, so they can still be called after the window
        // has gone.
        std::shared_ptr<console_lines_t> lines = console;
        session.board().uart.on_byte([lines](uint8_t byte, cycles_t) { lines->put(byte); });
        std::shared_ptr<recent_clips_t> clips = recent;
        session.board().transcript.on_entry([clips](const transcript_entry_t& e) { clips->put(e); });
    }

    // An empty function means that nobody asks for a stop.
    bool stop_asked() const { return interrupted && interrupted(); }

    // True in three cases: the target is down now, it was pressed since the last frame, or its
    // display time is still running. A click that came and went between two frames raises the
    // count from 4 to 5 and is drawn for that reason.
    bool drawn_pressed(int target) const {
        return session.pressed(target) || session.press_count(target) != drawn_count[target] ||
               wall_clock_t::now() < shown_until[target];
    }
    // After a frame: a press it showed for the first time stays drawn PRESS_SHOWN_MS.
    void presses_drawn() {
        const auto now = wall_clock_t::now();
        for (int t = 0; t < PRESS_TARGETS; ++t) {
            const uint64_t n = session.press_count(t);
            // An unchanged count must not extend the time, or a press once shown would stay lit
            // for good.
            if (n == drawn_count[t]) continue;
            drawn_count[t] = n;
            shown_until[t] = now + std::chrono::milliseconds(PRESS_SHOWN_MS);
        }
    }

    // The latest phrase heard, while it is said and SUBTITLE_LINGER after.
    std::string subtitle() const {
        // Asked first: the clips that turn final on the way join the recent ones.
        const std::vector<transcript_entry_t> open = session.board().transcript.provisional();
        // Final clips first, then those still provisional, so the search below can work back from
        // the newest.
        std::vector<transcript_entry_t> e = recent->clips;
        e.insert(e.end(), open.begin(), open.end());
        size_t end = e.size();
        // Each round takes the last phrase off the end. With clips 0 to 9 and a long gap before
        // clip 6, the first round passes 6 to 9 to said_phrases(), and only if that yields nothing
        // does the next one try what lies before 6.
        while (end > 0) {
            size_t first = end - 1;  // the phrase's first clip, as said_phrases cuts them
            while (first > 0 && e[first].time < e[first - 1].end + SAID_PHRASE_GAP) --first;
            const std::vector<said_phrase_t> p = said_phrases(
                std::vector<transcript_entry_t>(e.begin() + static_cast<std::ptrdiff_t>(first),
                                                e.begin() + static_cast<std::ptrdiff_t>(end)));
            // The search stops here even when the phrase is too old to show, as an earlier one
            // would be older still.
            if (!p.empty()) return session.now() > p.back().end + SUBTITLE_LINGER ? "" : p.back().text;
            end = first;  // pauses alone: the phrase before
        }
        return "";
    }

    // The lines are stored as raw bytes and made printable only here, because a UTF-8 character
    // arrives one byte at a time. The unfinished line comes last, so a prompt without a newline is
    // seen.
    std::vector<std::string> console_lines() const {
        std::vector<std::string> out;
        for (const std::string& l : console->lines) out.push_back(board::printable(l, board::PRINTABLE_UTF8));
        if (!console->partial.empty()) out.push_back(board::printable(console->partial, board::PRINTABLE_UTF8));
        return out;
    }

    // Starts the pacing afresh from this moment. It is needed when the speed changes and when wall
    // time has passed without board time, as in a pause.
    void reanchor() {
        anchor_wall = wall_clock_t::now();
        anchor_board = session.now();
    }

    // Must run after each change of speed, paused, finished or audio_up: the slice length, the
    // live sound and the pacing anchor all follow from them.
    void apply_speed() {
        // SPEED_MAX is 0, so it is tested before the comparisons, which would give it the shortest
        // slice. A speed of 64 still gets 20 ms and 128 gets 100 ms.
        const double s = speed;
        // Coarser slices at high speed: fewer hand-overs between window and firmware.
        session.set_slice(s == SPEED_MAX ? s_to_cycles(1)
                          : s > 64       ? ms_to_cycles(100)
                          : s > 8        ? ms_to_cycles(20)
                                         : ms_to_cycles(5));
        // On going live, what was recorded while the sound was off is skipped. If it was live
        // already the read position stands, or frames not yet pushed would be lost.
        const bool was_live = sound->live;
        // Only at speed 1 do frames arrive at the rate the device plays them.
        sound->live = audio_up && !paused && !finished && s == 1;
        if (!sound->live) sound->flush();
        else if (!was_live) sound_read = session.board().audio.samples().size();  // from now on
        // With the old anchor the new speed would apply to time already run: 10 s after an anchor
        // at speed 1, a change to 0.5 would put the due time at 20 s and the board would stand
        // still for 10 s.
        reanchor();
    }

    // Goes to the next higher step, also from a speed between two steps: 3 becomes 4. After 1024
    // comes SPEED_MAX, where it stays.
    void faster() {
        if (speed == SPEED_MAX) return;
        for (double s : SPEEDS)
            if (s > speed) {
                speed = s;
                return;
            }
        speed = SPEED_MAX;
    }
    // The counterpart of faster(): 3 becomes 2, SPEED_MAX becomes 1024, and at 0.25 nothing
    // changes.
    void slower() {
        if (speed == SPEED_MAX) {
            speed = SPEEDS[sizeof SPEEDS / sizeof SPEEDS[0] - 1];
            return;
        }
        // Searches from the fastest step down. The test comes before the decrement takes effect,
        // so the unsigned index stops at 0 without wrapping.
        for (size_t i = sizeof SPEEDS / sizeof SPEEDS[0]; i-- > 0;)
            if (SPEEDS[i] < speed) {
                speed = SPEEDS[i];
                return;
            }
    }

    // Fits the layout to the renderer's real output size; without a renderer, or if the query
    // fails, the present size is used. text.forget() is called only when one of the scales has
    // changed.
    void relayout() {
        int w = layout.width, h = layout.height;
        if (ren) sdl_lib().SDL_GetRendererOutputSize(ren, &w, &h);
        const window_layout_t before = layout;
        layout = layout_fit(w, h);
        if (layout.scale != before.scale || layout.panel_scale != before.panel_scale) text.forget();
    }

    // Gives the board target of a key, or -1. The letters a to f are keypad keys 10 to 15, so
    // window commands cannot use them, nor l and r.
    static int key_of(SDL_Keycode k) {
        if (k >= SDLK_0 && k <= SDLK_9) return static_cast<int>(k - SDLK_0);
        if (k >= SDLK_a && k <= SDLK_f) return 10 + static_cast<int>(k - SDLK_a);
        if (k >= SDLK_KP_1 && k <= SDLK_KP_9) return 1 + static_cast<int>(k - SDLK_KP_1);
        // SDL numbers the numeric pad 1 to 9 and then 0, so 0 falls outside the range above.
        if (k == SDLK_KP_0) return 0;
        if (k == SDLK_l) return PRESS_BUTTON_LEFT;
        if (k == SDLK_r) return PRESS_BUTTON_RIGHT;
        return -1;
    }

    // Takes window pixels and gives a press target, or -1 between the keys.
    int target_at(int x, int y) const {
        for (int k = 0; k < 16; ++k)
            if (layout.keys[k].contains(x, y)) return k;
        for (int w = 0; w < 2; ++w)
            if (layout.buttons[w].contains(x, y)) return PRESS_BUTTON_LEFT + w;
        return -1;
    }

    // Every press from the mouse or the keyboard joins the session's queue: they reach the
    // board one after another, each held until the firmware has read it, however quick the
    // click or the typing.
    int press(int target) { return finished ? 0 : session.queue_press(target); }
    // Takes the ticket by reference and zeroes it, so a second release of the same hold does
    // nothing.
    void release(int& ticket) {
        if (ticket) session.queue_release(ticket);
        ticket = 0;
    }

    void take_screenshot();
    bool save_screenshot(std::string& lcd_path, std::string& window_path, std::string& error);

    // Empties SDL's queue. Each loop that waits calls it, so the window answers during a pause,
    // while pacing and after the run.
    void handle_events() {
        SDL_Event e;
        while (sdl_lib().SDL_PollEvent(&e)) {
            switch (e.type) {
            case SDL_QUIT: quit = true; break;
            case SDL_WINDOWEVENT:
                if (e.window.event == SDL_WINDOWEVENT_CLOSE) quit = true;
                if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) relayout();
                break;
            case SDL_KEYDOWN:
            case SDL_KEYUP: {
                const bool down = e.type == SDL_KEYDOWN;
                // Auto-repeat of a held key would otherwise release the press and queue a new one
                // each time.
                if (down && e.key.repeat) break;
                const SDL_Keycode k = e.key.keysym.sym;
                const int target = key_of(k);
                // Board keys are looked up first; the commands below see only keys that are no
                // target.
                if (target >= 0) {
                    int& ticket = key_tickets[k];
                    release(ticket);  // a down without its up (focus lost) is let go first
                    if (down) ticket = press(target);
                } else if (down && k == SDLK_SPACE) {
                    // After the run there is no board time left to pause.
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
                // The mouse holds one press at a time: a further down is ignored until the first
                // is released, so its ticket is not overwritten.
                if (e.button.button == SDL_BUTTON_LEFT && !mouse_ticket) {
                    const int target = target_at(e.button.x, e.button.y);
                    if (target >= 0) mouse_ticket = press(target);
                }
                break;
            case SDL_MOUSEBUTTONUP:
                // Released wherever the pointer is, so dragging off a key before letting go does
                // not leave it down.
                if (e.button.button == SDL_BUTTON_LEFT) release(mouse_ticket);
                break;
            default: break;
            }
        }
    }

    // ---- drawing ----

    void color(uint8_t r, uint8_t g, uint8_t b) { sdl_lib().SDL_SetRenderDrawColor(ren, r, g, b, 255); }
    void fill(const rect_t& r) {
        const SDL_Rect s = sdl(r);
        sdl_lib().SDL_RenderFillRect(ren, &s);
    }
    void fill(int x, int y, int w, int h) { fill(rect_t{x, y, w, h}); }

    void draw_lcd() {
        const std::vector<uint8_t> frame = session.board().lcd.frame();
        void* pixels;
        int pitch;
        // If the lock fails, the texture is drawn below with the picture it already had.
        if (sdl_lib().SDL_LockTexture(lcd_tex, nullptr, &pixels, &pitch) == 0) {
            for (unsigned y = 0; y < 240; ++y) {
                // Rows are pitch bytes apart, which may be more than the 1280 bytes of 320 pixels.
                uint32_t* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pixels) + y * pitch);
                for (unsigned x = 0; x < 320; ++x) {
                    // A frame of any other size is shown as level 0, all white, and is not
                    // indexed.
                    const uint32_t g = grey_of(frame.size() == 320 * 240 ? frame[y * 320 + x] : 0);
                    // Opaque ARGB, as the texture was created: level 8, grey 119, becomes
                    // 0xFF777777.
                    row[x] = 0xFF000000u | g << 16 | g << 8 | g;
                }
            }
            sdl_lib().SDL_UnlockTexture(lcd_tex);
        }
        color(40, 40, 44);
        fill(layout.lcd_frame);
        const SDL_Rect dst = sdl(layout.lcd);
        sdl_lib().SDL_RenderCopy(ren, lcd_tex, nullptr, &dst);
    }

    void draw_leds() {
        // Width of the dark border round each LED, at least one pixel however small the panel.
        const int s = std::max(1, static_cast<int>(layout.panel_scale));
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
        const double u = layout.panel_scale;
        // t is the thickness of a segment, 4.5 panel units cut to whole pixels and at least 2: 4
        // at panel scale 1, 9 at 2.
        const int x = d.x, y = d.y, w = d.w, h = d.h, t = std::max(2, static_cast<int>(9 * u / 2));
        color(20, 20, 20);
        fill(layout.digit_frame);
        // Draws one segment in its lit or dim colour from its latch bit. With the latch at 0x9F
        // only bits 6 and 5 are 0, so b and c light up and the digit reads 1.
        auto seg = [&](int bit, const rect_t& r) {
            !(latch & (1 << bit)) ? color(255, 40, 30) : color(60, 16, 14);  // lit while its bit is 0
            fill(r);
        };
        // The upright segments stop half a thickness short of this middle line on either side,
        // which leaves room for the middle bar.
        const int half = h / 2;
        seg(7, {x + t, y, w - 2 * t, t});                            // a
        seg(6, {x + w - t, y + t, t, half - t - t / 2});             // b
        seg(5, {x + w - t, y + half + t / 2, t, half - t - t / 2});  // c
        seg(3, {x + t, y + h - t, w - 2 * t, t});                    // d
        seg(2, {x, y + half + t / 2, t, half - t - t / 2});          // e
        seg(1, {x + t, y + half - t / 2, w - 2 * t, t});             // g
        seg(0, {x, y + t, t, half - t - t / 2});                     // f
        seg(4, {x + w + static_cast<int>(5 * u / 2), y + h - t, t, t});  // the point
    }

    void draw_buttons() {
        for (int w = 0; w < 2; ++w) {
            const rect_t& r = layout.buttons[w];
            drawn_pressed(PRESS_BUTTON_LEFT + w) ? color(170, 170, 185) : color(90, 90, 100);
            fill(r);
            const int line = text.height(FONT_BOLD, layout.label_px);
            // Centres two lines in the button, both reckoned at the height of the bold font.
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
            drawn_pressed(k) ? color(170, 170, 180) : color(70, 70, 80);
            fill(r);
            // Key 9 is labelled 9 and key 10 A, up to F for 15.
            const char label[2] = {static_cast<char>(k < 10 ? '0' + k : 'A' + k - 10), 0};
            const int key_h = text.height(FONT_BOLD, layout.key_px);
            // Zero for a key without a role, which centres its label alone and skips the second
            // line below.
            const int role_h = KEY_ROLE[k][0] ? text.height(FONT_SANS, layout.role_px) : 0;
            const int top = r.y + (r.h - key_h - role_h) / 2;
            text.draw(r.x + r.w / 2, top, FONT_BOLD, layout.key_px, {240, 240, 240, 255}, label, window_text_t::CENTRE);
            // A role too wide for the key is left out, not cut short.
            if (role_h && text.width(FONT_SANS, layout.role_px, KEY_ROLE[k]) <= r.w - 2)
                text.draw(r.x + r.w / 2, top + key_h - static_cast<int>(layout.panel_scale), FONT_SANS, layout.role_px, {190, 190, 120, 255},
                          KEY_ROLE[k], window_text_t::CENTRE);
        }
    }

    std::string status_text() const {
        const board::rtc_model_t::fields_t r = session.board().rtc.time();
        char rtc[64];
        // The remainders keep each field to two digits, so the text fits the buffer whatever the
        // clock registers hold.
        std::snprintf(rtc, sizeof rtc, "RTC 20%02u-%02u-%02u %02u:%02u:%02u", r.year % 100, r.mon % 100, r.mday % 100,
                      r.hour % 100, r.min % 100, r.sec % 100);
        const cycles_t t = session.now();
        // Board time is cut, not rounded, to tenths of a second: 12.37 s shows as 12.3 s.
        std::string s = what_runs_short(session) + "   " + rtc + "   board time " +
                        time_text(t - t % ms_to_cycles(100));
        if (!finished) s += "   speed " + speed_text(speed);
        if (paused) s += "   paused";
        // With a device open, "sound off" means that the speed or a pause has silenced it; nothing
        // is added while sound is live or once the run is over.
        s += !audio_up ? "   no sound" : (sound->live || finished ? "" : "   sound off");
        return s;
    }

    void draw_help() {
        const SDL_Color key_colour{220, 220, 160, 255}, label_colour{175, 175, 175, 255};
        int y = layout.help.y;
        for (const window_key_t& k : WINDOW_KEYS) {
            text.draw(layout.help.x, y, FONT_BOLD, layout.help_px, key_colour, k.keys);
            text.draw(layout.help_label_x, y, FONT_SANS, layout.help_px, label_colour, k.label);
            y += layout.help_line;
        }
    }

    // fresh: the subtitle as it is now; otherwise the transcript is read a few times a second.
    void draw_subtitle(bool fresh) {
        const auto now = wall_clock_t::now();
        // Working out the subtitle copies and joins the clips, so ordinary frames may show one up
        // to 100 ms old.
        if (fresh || now - subtitle_at >= std::chrono::milliseconds(100)) {
            subtitle_shown = subtitle();
            subtitle_at = now;
        }
        const rect_t& r = layout.subtitle;
        if (subtitle_shown.empty()) return;
        // Cut from the front, so the newest words stay in view as the phrase grows.
        const std::string shown = fit_text(text, FONT_BOLD, layout.subtitle_px, subtitle_shown, r.w, true);
        const int y = r.y + (r.h - text.height(FONT_BOLD, layout.subtitle_px)) / 2;
        text.draw(r.x + r.w / 2, y, FONT_BOLD, layout.subtitle_px, {250, 235, 140, 255}, shown, window_text_t::CENTRE);
    }

    void draw_console() {
        const rect_t& r = layout.console;
        // The layout may leave the console no height; then nothing of it is drawn.
        if (r.h <= 0) return;
        color(18, 20, 22);
        fill(r);
        const int pad = layout.console_pad;
        // Clamped before the conversion to size_t below, where a negative number would become
        // huge.
        const int rows = std::max(0, layout.console_rows());
        const std::vector<std::string> lines = console_lines();
        const size_t first = lines.size() > static_cast<size_t>(rows) ? lines.size() - rows : 0;
        int y = r.y + pad;
        for (size_t i = first; i < lines.size(); ++i, y += layout.console_line)
            text.draw(r.x + pad, y, FONT_MONO, layout.console_px, {175, 215, 175, 255},
                      fit_text(text, FONT_MONO, layout.console_px, lines[i], r.w - 2 * pad, false));
    }

    void draw_status() {
        color(28, 28, 32);
        fill(layout.status);
        const int ty = layout.status.y + (layout.status.h - text.height(FONT_MONO, layout.status_px)) / 2;
        // A notice takes the place of the status text until its time is over; the result on the
        // right stays.
        const bool show_notice = !notice.empty() && wall_clock_t::now() < notice_until;
        const std::string left = show_notice ? notice : status_text();
        const int x0 = layout.lcd.x, x1 = layout.status.x + layout.status.w - layout.lcd.x;
        text.draw(x0, ty, FONT_MONO, layout.status_px, {220, 220, 220, 255}, left);
        if (result.empty()) return;
        const SDL_Color colour = result_kind == RESULT_PASS   ? SDL_Color{90, 220, 110, 255}
                                 : result_kind == RESULT_FAIL ? SDL_Color{255, 90, 70, 255}
                                                              : SDL_Color{220, 220, 220, 255};
        // Room left for the result after the left text and a gap of three text sizes. It can be
        // negative, and then fit_text() returns nothing to draw.
        const int room = x1 - x0 - text.width(FONT_MONO, layout.status_px, left) - 3 * layout.status_px;
        text.draw(x1, ty, FONT_BOLD, layout.status_px, colour,
                  fit_text(text, FONT_BOLD, layout.status_px, result, room, false), window_text_t::RIGHT);
    }

    // fresh: everything as it is now (a screenshot, a read-back).
    void draw(bool fresh = false) {
        // draw() only fills the back buffer. The caller presents it, after reading the pixels back
        // if it wants them.
        color(52, 54, 60);
        sdl_lib().SDL_RenderClear(ren);
        draw_lcd();
        draw_leds();
        draw_digit();
        draw_buttons();
        draw_keypad();
        draw_help();
        draw_subtitle(fresh);
        draw_console();
        draw_status();
        // Comes after the keypad and buttons, so a press's display time starts with a frame that
        // showed it.
        presses_drawn();
        last_render = wall_clock_t::now();
    }

    void render_if_due() {
        // At most about 60 frames a second. A call that comes too early returns at once, so the
        // loops can call this on every turn.
        if (wall_clock_t::now() - last_render >= std::chrono::milliseconds(16)) {
            draw();
            sdl_lib().SDL_RenderPresent(ren);
        }
    }

    // The whole window as drawn now, 3 bytes a pixel.
    bool read_window(std::vector<uint8_t>& rgb, int& w, int& h, std::string& error) {
        draw(true);
        if (sdl_lib().SDL_GetRendererOutputSize(ren, &w, &h) != 0) {
            error = sdl_lib().SDL_GetError();
            return false;
        }
        // Rows are packed without padding, which is why the read below passes w * 3 as its pitch.
        rgb.assign(static_cast<size_t>(w) * h * 3, 0);
        if (sdl_lib().SDL_RenderReadPixels(ren, nullptr, SDL_PIXELFORMAT_RGB24, rgb.data(), w * 3) != 0) {
            error = sdl_lib().SDL_GetError();
            return false;
        }
        // Only now, as SDL does not keep the back buffer's contents valid after a present.
        sdl_lib().SDL_RenderPresent(ren);
        return true;
    }
};

// Opens nothing yet. The session is held by reference and must outlive its use by the window.
window_t::window_t(session_t& session) : impl_(std::make_unique<impl_t>(session)) {}

// Undoes open() from whichever step it reached, in reverse order of dependence, so it also serves
// after a failed open().
window_t::~window_t() {
    impl_t& w = *impl_;
    w.sound->live = false;
    // Comes before the members are destroyed: the callback holds a bare pointer to w.sound, and
    // closing the device ends the callbacks.
    if (w.audio) sdl_lib().SDL_CloseAudioDevice(w.audio);
    // Text, texture and renderer go before the window, each while what it was made with still
    // exists.
    w.text.close();
    if (w.lcd_tex) sdl_lib().SDL_DestroyTexture(w.lcd_tex);
    if (w.ren) sdl_lib().SDL_DestroyRenderer(w.ren);
    if (w.win) sdl_lib().SDL_DestroyWindow(w.win);
    if (w.audio_up) sdl_lib().SDL_QuitSubSystem(SDL_INIT_AUDIO);
    if (w.video_up) sdl_lib().SDL_QuitSubSystem(SDL_INIT_VIDEO);
    // SDL is shut down only when no subsystem is in use, so another window keeps working. The
    // loaded test comes first, because without the library the table holds null pointers.
    if (sdl_lib_loaded() && sdl_lib().SDL_WasInit(SDL_INIT_EVERYTHING) == 0) sdl_lib().SDL_Quit();
}

// Only stores the value; open() and attach() apply it.
void window_t::set_speed(double speed) { impl_->speed = speed; }
// An empty directory means the current one, which save_screenshot() leaves out of the file names.
void window_t::set_screenshot_dir(const std::string& dir) { impl_->shot_dir = dir.empty() ? "." : dir; }
double window_t::speed() const { return impl_->speed; }
int window_t::scale() const { return impl_->layout.scale; }
const std::string& window_t::sound_error() const { return impl_->sound_error; }
const std::string& window_t::font_error() const { return impl_->font_error; }

// A failure on the video side returns false and leaves what was already opened to the destructor.
// Fonts and sound may fail without that: each leaves its reason in its own error string.
bool window_t::open(std::string& error) {
    impl_t& w = *impl_;
    // SDL falls back to drawing into memory when there is no display: that is no window
    // for a user, unless the offscreen or dummy driver was asked for by name.
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    // A variable that is set but empty counts as not asked.
    const bool asked_for_one = asked && *asked;
    if (!asked_for_one && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
        error = "DISPLAY and WAYLAND_DISPLAY are not set";
        return false;
    }
    if (!sdl_lib_load(error)) return false;
    // SIGINT and SIGTERM stay the program's own (set_interrupted): SDL would turn them into
    // closing the window.
    sdl_lib().SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (sdl_lib().SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        error = sdl_lib().SDL_GetError();
        return false;
    }
    w.video_up = true;
    const char* driver = sdl_lib().SDL_GetCurrentVideoDriver();
    // Only the driver's exact name, apart from upper and lower case, lets a driver without a
    // display through.
    if (driver && (sdl_lib().SDL_strcasecmp(driver, "offscreen") == 0 || sdl_lib().SDL_strcasecmp(driver, "dummy") == 0) &&
        !(asked_for_one && sdl_lib().SDL_strcasecmp(asked, driver) == 0)) {
        error = std::string("SDL found only its ") + driver + " video driver";
        return false;
    }
    // SDL reads this hint when a texture is created, so it has to be set before lcd_tex is made.
    sdl_lib().SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");  // the LCD's pixels stay sharp squares
    // The first size: scale 2, or less when the screen is smaller.
    int scale = INITIAL_SCALE;
    SDL_Rect usable;
    if (sdl_lib().SDL_GetDisplayUsableBounds(0, &usable) == 0)
        while (scale > 1 && (layout_at(scale).width > usable.w || layout_at(scale).height > usable.h)) --scale;
    // The search ends at scale 1 even on a screen too small for that, and stays at the first scale
    // when the bounds are unknown.
    w.layout = layout_at(scale);
    // The title says what runs, as the status line does, with the image's whole path.
    const std::string title = "torivel-sim: " + what_runs_long(w.session);
    w.win = sdl_lib().SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w.layout.width,
                             w.layout.height, SDL_WINDOW_RESIZABLE);
    if (!w.win) {
        error = sdl_lib().SDL_GetError();
        return false;
    }
    // The window cannot be made smaller than the layout at scale 1.
    const window_layout_t least = layout_at(1);
    sdl_lib().SDL_SetWindowMinimumSize(w.win, least.width, least.height);
    // No vsync is asked for, as on_slice() does the pacing. If SDL's own choice of renderer fails,
    // the software one is tried.
    w.ren = sdl_lib().SDL_CreateRenderer(w.win, -1, 0);
    if (!w.ren) w.ren = sdl_lib().SDL_CreateRenderer(w.win, -1, SDL_RENDERER_SOFTWARE);
    if (!w.ren) {
        error = sdl_lib().SDL_GetError();
        return false;
    }
    // A streaming texture, since draw_lcd() locks and rewrites it for each frame.
    w.lcd_tex = sdl_lib().SDL_CreateTexture(w.ren, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, 320, 240);
    if (!w.lcd_tex) {
        error = sdl_lib().SDL_GetError();
        return false;
    }
    // The window may have been given another size than the one asked for.
    w.relayout();
    // Without fonts the window still opens; font_error keeps the reason.
    if (!w.text.open(w.ren, w.font_error)) w.text.close();

    // Has to come before the audio subsystem starts, as libasound would print its messages during
    // that.
    alsa_quiet();
    if (sdl_lib().SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        w.sound_error = sdl_lib().SDL_GetError();
    } else {
        w.audio_up = true;
        SDL_AudioSpec want{}, have{};
        want.freq = 31250;  // the board's IIS frame rate; SDL converts to the device's
        want.format = AUDIO_S16SYS;
        want.channels = 2;
        // Frames per callback, about 33 ms at this rate; half the reserve the ring gathers before
        // it starts to play.
        want.samples = 1024;
        want.callback = &sound_t::callback;
        want.userdata = w.sound.get();
        // With 0 as the allowed changes SDL converts where the device differs, so the callback
        // always sees the format asked for.
        w.audio = sdl_lib().SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (!w.audio) {
            w.sound_error = sdl_lib().SDL_GetError();
            // Withdrawn together with the subsystem, so the destructor does not quit it a second
            // time.
            w.audio_up = false;
            sdl_lib().SDL_QuitSubSystem(SDL_INIT_AUDIO);
        } else {
            // SDL opens a device paused. From here the callback runs, giving silence until the
            // ring is primed.
            sdl_lib().SDL_PauseAudioDevice(w.audio, 0);
        }
    }
    // Comes after the sound setup, because live depends on audio_up.
    w.apply_speed();
    w.draw();
    sdl_lib().SDL_RenderPresent(w.ren);
    return true;
}

void window_t::attach() {
    // The hook captures this, so the session may run with it only while the window exists.
    impl_->session.set_slice_hook([this](session_t&) { return on_slice(); }, ms_to_cycles(5));
    // Sets the slice for the current speed and anchors the pacing here, so time spent since open()
    // does not count as lag.
    impl_->apply_speed();
}

bool window_t::on_slice() {
    impl_t& w = *impl_;
    const cycles_t now = w.session.now();
    // Once a minute of board time the recording is dropped, but only after more than two seconds
    // without sound; otherwise it waits for the next check. min() keeps the difference from going
    // below zero.
    if (now - w.last_trim >= s_to_cycles(60)) {
        w.last_trim = now;
        board::audio_record_t& audio = w.session.board().audio;
        if (now - std::min(now, audio.last_sound_time()) > s_to_cycles(2)) {
            audio.reset();
            // The read position points into the recording and has to go back with it.
            w.sound_read = 0;
        }
    }
    if (w.sound->live) {
        const std::vector<int16_t>& rec = w.session.board().audio.samples();
        if (rec.size() < w.sound_read) w.sound_read = 0;  // the recording was started afresh
        // Only what was added since the last slice: 5 ms of board time brings about 312 samples.
        w.sound->push(rec.data() + w.sound_read, rec.size() - w.sound_read);
        w.sound_read = rec.size();
    }
    w.handle_events();
    if (w.stop_asked()) return false;
    // Board time stands still because the hook does not return. Resuming goes through
    // apply_speed(), which re-anchors, so the pause is not made up afterwards.
    while (w.paused && !w.quit && !w.stop_asked()) {
        w.render_if_due();
        sdl_lib().SDL_Delay(10);
        w.handle_events();
    }
    if (w.quit) return false;
    // At SPEED_MAX there is nothing to wait for, and the division by the speed below would be by
    // zero.
    if (w.speed != SPEED_MAX) {
        const auto board_elapsed =
            std::chrono::duration<double>(cycles_to_seconds(w.session.now() - w.anchor_board) / w.speed);
        // The wall time at which this board time should be reached: 2 s of board time past the
        // anchor at speed 4 is due 0.5 s after it.
        const auto due = w.anchor_wall + std::chrono::duration_cast<wall_clock_t::duration>(board_elapsed);
        for (;;) {
            const auto now = wall_clock_t::now();
            if (now >= due) {
                // Far behind (the board is slower than wall time here): do not rush to catch up.
                if (now - due > std::chrono::milliseconds(250)) w.reanchor();
                break;
            }
            w.render_if_due();
            // Sleeps in pieces of at most 4 ms, so input and drawing go on during a long wait; at
            // speed 0.25 a 5 ms slice lasts 20 ms.
            std::this_thread::sleep_for(std::min<wall_clock_t::duration>(due - now, std::chrono::milliseconds(4)));
            w.handle_events();
            if (w.quit || w.stop_asked()) return false;
            if (w.paused) return true;  // the next slice waits in the pause loop
        }
    }
    // When the slice was already due, or at SPEED_MAX, the loop above has drawn nothing.
    w.render_if_due();
    return !w.quit && !w.stop_asked();
}

// Draws at once, without the 16 ms limit of render_if_due().
void window_t::render() {
    impl_->draw();
    sdl_lib().SDL_RenderPresent(impl_->ren);
}

// The function is asked again on every turn of the waiting loops, so it should return quickly.
void window_t::set_interrupted(std::function<bool()> interrupted) { impl_->interrupted = std::move(interrupted); }

std::string window_t::subtitle() const { return impl_->subtitle(); }
std::vector<std::string> window_t::console_lines() const { return impl_->console_lines(); }
bool window_t::drawn_pressed(int target) const { return impl_->drawn_pressed(target); }

// The status line's text with the result added in full; a passing notice is not part of it.
std::string window_t::status() const {
    const impl_t& w = *impl_;
    return w.status_text() + (w.result.empty() ? "" : "   " + w.result);
}

void window_t::hold_until_closed(const std::string& result, result_t kind) {
    impl_t& w = *impl_;
    w.result = result;
    w.result_kind = kind;
    // Set before apply_speed(), which turns the live sound off because of it; from now on press()
    // queues nothing.
    w.finished = true;
    w.paused = false;
    w.apply_speed();  // the sound falls silent
    while (!w.quit && !w.stop_asked()) {
        w.handle_events();
        w.render_if_due();
        // No pacing slows this loop, so it sleeps here to leave the processor free.
        sdl_lib().SDL_Delay(15);
    }
}

bool window_t::impl_t::save_screenshot(std::string& lcd_path, std::string& window_path, std::string& error) {
    impl_t& w = *this;
    std::string base;
    // Takes the first number for which both names are free, so the two pictures share it. The
    // width is a minimum: 7 gives torivel-007 and 1000 gives torivel-1000.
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
    // The window is read before anything is written, so a failed read leaves no file behind.
    if (!w.read_window(rgb, width, height, error)) return false;
    // Written from the board's own LCD at scale 1, so this picture does not depend on the window's
    // size.
    if (!w.session.board().lcd.write_png(lcd_path, 1, error)) return false;
    return png_write_rgb(window_path, rgb, width, height, error);
}

// The key's way to a screenshot: paths or error go to standard error, and a short notice to the
// status line.
void window_t::impl_t::take_screenshot() {
    std::string lcd_path, window_path, error;
    if (!save_screenshot(lcd_path, window_path, error)) {
        std::fprintf(stderr, "torivel-sim: screenshot not saved: %s\n", error.c_str());
        notice = "screenshot not saved";
    } else {
        int w = 0, h = 0;
        sdl_lib().SDL_GetRendererOutputSize(ren, &w, &h);
        std::fprintf(stderr, "torivel-sim: screenshot at board time %s: %s (320 x 240), %s (%d x %d)\n",
                     time_text(session.now()).c_str(), lcd_path.c_str(), window_path.c_str(), w, h);
        notice = "saved " + lcd_path + " and " + window_path;
    }
    // Counted from after the saving, so a slow disk does not shorten the notice.
    notice_until = wall_clock_t::now() + std::chrono::seconds(3);
}

bool window_t::screenshot(std::string& lcd_path, std::string& window_path, std::string& error) {
    return impl_->save_screenshot(lcd_path, window_path, error);
}

bool window_t::read_window(std::vector<uint8_t>& rgb, int& width, int& height, std::string& error) {
    return impl_->read_window(rgb, width, height, error);
}

bool window_t::read_lcd(std::vector<uint8_t>& grey, std::string& error) {
    impl_t& w = *impl_;
    // Drawn afresh and read before the present, as in read_window().
    w.draw();
    const int S = w.layout.scale;
    const int W = 320 * S, H = 240 * S;
    std::vector<uint32_t> px(static_cast<size_t>(W) * H);
    const SDL_Rect area = sdl(w.layout.lcd);
    if (sdl_lib().SDL_RenderReadPixels(w.ren, &area, SDL_PIXELFORMAT_ARGB8888, px.data(), W * 4) != 0) {
        error = sdl_lib().SDL_GetError();
        return false;
    }
    sdl_lib().SDL_RenderPresent(w.ren);
    grey.assign(320 * 240, 0);
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) {
            // The top-left pixel of the square stands for the whole. At scale 2, LCD pixel (3, 1)
            // starts at row 2, column 6: index 2 * 640 + 6 = 1286.
            const uint32_t p = px[static_cast<size_t>(y * S) * W + x * S];
            for (int dy = 0; dy < S; ++dy)
                for (int dx = 0; dx < S; ++dx)
                    if (px[static_cast<size_t>(y * S + dy) * W + x * S + dx] != p) {
                        error = "LCD pixel (" + std::to_string(x) + ", " + std::to_string(y) +
                                ") is not drawn as one square";
                        return false;
                    }
            const unsigned r = p >> 16 & 0xFF, g = p >> 8 & 0xFF, b = p & 0xFF;
            // Grey means three equal channels, so red alone gives the value stored below.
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
