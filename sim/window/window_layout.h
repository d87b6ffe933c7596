#pragma once
// Where everything sits in the window, for a whole-number LCD scale: the LCD at scale x its
// 320 x 240 pixels, the panel (LEDs, digit, push-buttons, keypad, the keys' help) beside it,
// the status line below. Pure arithmetic, so resizing can be tested without a display.
namespace sim {

struct rect_t {
    int x = 0, y = 0, w = 0, h = 0;
    bool contains(int px, int py) const { return px >= x && px < x + w && py >= y && py < y + h; }
};

struct window_layout_t {
    int scale = 1;
    int width = 0, height = 0;  // the whole content
    rect_t lcd, lcd_frame;
    rect_t leds[2];
    int led_label_y = 0;
    rect_t digit;        // the seven-segment digit's segments span this box
    rect_t digit_frame;
    rect_t buttons[2];
    rect_t keys[16];
    rect_t help;         // one line per window key
    int help_line = 0;   // pixels from one help line to the next
    int help_label_x = 0;
    rect_t status;
    // Text sizes, in pixels.
    int label_px = 0, key_px = 0, role_px = 0, help_px = 0, status_px = 0;
};

// The layout at this LCD scale (1 or more), from (0, 0).
window_layout_t layout_at(int scale);
// The largest scale whose layout fits in width x height (at least 1), centred in it.
window_layout_t layout_fit(int width, int height);

}  // namespace sim
