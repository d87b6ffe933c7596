#pragma once
// The interactive view of the board (SDL2): the LCD at a whole-number scale in its grey
// levels, the two LEDs, the seven-segment digit, the 4 x 4 keypad and the two push-buttons
// (mouse and keyboard), live sound at the board's frame rate, board time paced to wall time,
// pause, speed and screenshots. The window can be resized; the LCD takes the largest whole
// scale that fits.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "run/session.h"

namespace sim {

class window_t {
public:
    explicit window_t(session_t& session);
    ~window_t();
    window_t(const window_t&) = delete;
    window_t& operator=(const window_t&) = delete;

    // Before open(): the starting speed (speed.h; 1 by default) and the folder the
    // screenshot key writes to ("." by default).
    void set_speed(double speed);
    void set_screenshot_dir(const std::string& dir);

    // Opens the display and the sound. False (error says why) when no display can be
    // opened; sound that cannot be opened only leaves the window silent (sound_error()),
    // fonts that cannot be found leave it without text (font_error()).
    bool open(std::string& error);
    const std::string& sound_error() const;
    const std::string& font_error() const;

    // Installs itself as the session's slice hook: from then on run_until() is paced to
    // wall time and serves the window between slices. The board's recording of the speaker
    // serves the live sound alone (--wav streams to its file): it is let go after each quiet
    // minute, so a clock left running in the window does not fill the memory.
    void attach();

    // Takes input, paces, draws. False once the user has closed the window.
    bool on_slice();
    // Draws one frame of the current board state.
    void render();
    // After the run: keeps showing the board, with a word in the status line, until closed.
    // Board time stands still; the screenshot key still works.
    void hold_until_closed(const std::string& status);

    double speed() const;
    int scale() const;  // the LCD's current scale

    // Saves the LCD (320 x 240) and the whole window as the next free pair of PNG files in
    // the screenshot folder: torivel-NNN-lcd.png and torivel-NNN-window.png.
    bool screenshot(std::string& lcd_path, std::string& window_path, std::string& error);

    // Draws a frame and reads its LCD area back from the renderer: one 8-bit grey value per
    // LCD pixel (320 x 240). False if a pixel is not drawn as one square of grey at the
    // current scale.
    bool read_lcd(std::vector<uint8_t>& grey, std::string& error);

private:
    struct impl_t;
    std::unique_ptr<impl_t> impl_;
};

}  // namespace sim
