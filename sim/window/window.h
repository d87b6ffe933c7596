#pragma once
// The interactive view of the board (SDL2): the LCD at a whole-number scale in its grey
// levels, the two LEDs, the seven-segment digit, the 4 x 4 keypad and the two push-buttons
// (mouse and keyboard), a subtitle with the phrase being said, a pane with the console's
// latest lines, a status line (host, the board's clock, board time, speed, the run's result),
// live sound at the board's frame rate, board time paced to wall time, pause, speed and
// screenshots. The window can be resized: the LCD takes the largest whole scale that fits,
// the panel and the console pane fill the rest (window_layout.h).
#include <cstdint>
#include <functional>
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

    // Asked between slices: true ends the run as closing the window does (a signal).
    void set_interrupted(std::function<bool()> interrupted);

    // Takes input, paces, draws. False once the user has closed the window (or interrupted()).
    bool on_slice();
    // Draws one frame of the current board state.
    void render();
    // After the run: keeps showing the board, with the run's result at the end of the status
    // line ("PASS run.scn", "FAIL run.scn:7: expected ..."), until closed or interrupted().
    // Board time stands still; the screenshot key still works.
    enum result_t { RESULT_PASS, RESULT_FAIL, RESULT_ENDED };
    void hold_until_closed(const std::string& result, result_t kind);

    // What the window shows in words: the subtitle (the latest phrase heard, spelled as the
    // transcript's phrase lines spell it, while it is said and SUBTITLE_LINGER after), the
    // console pane's lines (the latest CONSOLE_LINES_KEPT, the line being printed last) and
    // the status line.
    static constexpr board::cycles_t SUBTITLE_LINGER = board::s_to_cycles(3);
    static constexpr size_t CONSOLE_LINES_KEPT = 200;
    std::string subtitle() const;
    std::vector<std::string> console_lines() const;
    std::string status() const;
    // Whether the keypad key or push-button (run/press.h) is drawn pressed now: while it is
    // down on the board, and a press too short for a frame is still drawn for PRESS_SHOWN.
    static constexpr int PRESS_SHOWN_MS = 150;
    bool drawn_pressed(int target) const;

    double speed() const;
    int scale() const;  // the LCD's current scale

    // Saves the LCD (320 x 240) and the whole window as the next free pair of PNG files in
    // the screenshot folder: torivel-NNN-lcd.png and torivel-NNN-window.png.
    bool screenshot(std::string& lcd_path, std::string& window_path, std::string& error);

    // Draws a frame and reads its LCD area back from the renderer: one 8-bit grey value per
    // LCD pixel (320 x 240). False if a pixel is not drawn as one square of grey at the
    // current scale.
    bool read_lcd(std::vector<uint8_t>& grey, std::string& error);
    // Draws a frame and reads the whole window back, 3 bytes a pixel.
    bool read_window(std::vector<uint8_t>& rgb, int& width, int& height, std::string& error);

private:
    struct impl_t;
    std::unique_ptr<impl_t> impl_;
};

}  // namespace sim
