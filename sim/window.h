#pragma once
// The interactive view of the board (SDL2): the LCD at 2x in its grey levels, the two LEDs,
// the seven-segment digit, the 4 x 4 keypad and the two push-buttons (mouse and keyboard),
// live sound at the board's frame rate, board time paced to wall time, pause and speed.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "session.h"

namespace sim {

class window_t {
public:
    static constexpr int LCD_SCALE = 2;
    static constexpr int LCD_X = 12, LCD_Y = 12;  // top-left corner of the LCD area

    explicit window_t(session_t& session);
    ~window_t();
    window_t(const window_t&) = delete;
    window_t& operator=(const window_t&) = delete;

    // Opens the display and the sound. False (error says why) when no display can be
    // opened; sound that cannot be opened only leaves the window silent (sound_error()).
    bool open(std::string& error);
    const std::string& sound_error() const;

    // Installs itself as the session's slice hook: from then on run_until() is paced to
    // wall time and serves the window between slices.
    void attach();

    // The board's sink keeps every audio frame of the run (for a WAV and the transcript).
    // When neither is wanted, the window lets the recording go after each quiet minute, so
    // a clock left running in it does not fill the memory (about 450 MB an hour otherwise).
    void set_keep_recording(bool keep);

    // Takes input, paces, draws. False once the user has closed the window.
    bool on_slice();
    // Draws one frame of the current board state.
    void render();
    // After the run: keeps showing the board, with a word in the status line, until closed.
    void hold_until_closed(const std::string& status);

    // Draws a frame and reads its LCD area back from the renderer: one 8-bit grey value per
    // LCD pixel (320 x 240). False if a pixel is not drawn as one LCD_SCALE square of grey.
    bool read_lcd(std::vector<uint8_t>& grey, std::string& error);

private:
    struct impl_t;
    std::unique_ptr<impl_t> impl_;
};

}  // namespace sim
