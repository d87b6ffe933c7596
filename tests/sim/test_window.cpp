// The window under SDL's offscreen driver: the LCD area shows the model's frame in its grey
// levels, and the mouse and keys reach the keypad.
#include <gtest/gtest.h>
#include <SDL.h>

#include <cstdlib>

#include "lcd.h"
#include "session.h"
#include "window.h"

namespace {

using namespace sim;

class SimWindow : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        // SDL's own software renderer: no GL driver is loaded (Mesa's allocations left at
        // exit would otherwise count as leaks in the sanitizer build).
        setenv("SDL_RENDER_DRIVER", "software", 1);
        setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 1);
        session_options_t o;
        o.load_clips = false;
        session_ = std::make_unique<session_t>(o);
        window_ = std::make_unique<window_t>(*session_);
        std::string err;
        ASSERT_TRUE(window_->open(err)) << err;
    }
    std::unique_ptr<session_t> session_;
    std::unique_ptr<window_t> window_;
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

void push_mouse(Uint32 type, int x, int y) {
    SDL_Event e{};
    e.type = type;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.x = x;
    e.button.y = y;
    e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    SDL_PushEvent(&e);
}

void push_key(Uint32 type, SDL_Keycode k) {
    SDL_Event e{};
    e.type = type;
    e.key.keysym.sym = k;
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    SDL_PushEvent(&e);
}

TEST_F(SimWindow, MouseAndKeyboardPressTheKeypad) {
    board::board_t& b = session_->board();
    ASSERT_FALSE(b.keypad.any_down());
    // Key 6 sits in the second row, third column of the drawn keypad.
    push_mouse(SDL_MOUSEBUTTONDOWN, 680 + 2 * 54 + 20, 214 + 54 + 20);
    EXPECT_TRUE(window_->on_slice());
    EXPECT_TRUE(b.keypad.any_down());
    push_mouse(SDL_MOUSEBUTTONUP, 680 + 2 * 54 + 20, 214 + 54 + 20);
    EXPECT_TRUE(window_->on_slice());
    EXPECT_FALSE(b.keypad.any_down());

    // The keyboard's E, and the mouse on the same time: up only when both have let go.
    push_key(SDL_KEYDOWN, SDLK_e);
    push_mouse(SDL_MOUSEBUTTONDOWN, 680 + 2 * 54 + 20, 214 + 3 * 54 + 20);
    EXPECT_TRUE(window_->on_slice());
    EXPECT_TRUE(b.keypad.any_down());
    push_key(SDL_KEYUP, SDLK_e);
    EXPECT_TRUE(window_->on_slice());
    EXPECT_TRUE(b.keypad.any_down());
    push_mouse(SDL_MOUSEBUTTONUP, 0, 0);
    EXPECT_TRUE(window_->on_slice());
    EXPECT_FALSE(b.keypad.any_down());

    push_key(SDL_KEYDOWN, SDLK_ESCAPE);
    EXPECT_FALSE(window_->on_slice()) << "Esc closes the window";
}

}  // namespace
