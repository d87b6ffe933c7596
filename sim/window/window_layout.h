#pragma once
// Where everything sits in the window: the LCD at a whole-number scale of its 320 x 240
// pixels at the top left, the subtitle line under it, the panel (LEDs, digit, push-buttons,
// keypad, the keys' help) to its right, scaled by any factor to fill its column, the console
// pane below them both taking the height that is left, and the status line at the foot.
// Pure arithmetic, so resizing can be tested without a display.
namespace sim {

struct rect_t {
    int x = 0, y = 0, w = 0, h = 0;
    bool contains(int px, int py) const { return px >= x && px < x + w && py >= y && py < y + h; }
};

struct window_layout_t {
    int scale = 1;              // the LCD's
    double panel_scale = 1;     // the panel's, any factor from the LCD's up
    int width = 0, height = 0;  // the whole window
    rect_t lcd, lcd_frame;
    rect_t subtitle;     // the phrase being said
    rect_t leds[2];
    int led_label_y = 0;
    rect_t digit;        // the seven-segment digit's segments span this box
    rect_t digit_frame;
    rect_t buttons[2];
    rect_t keys[16];
    rect_t help;         // one line per window key
    int help_line = 0;   // pixels from one help line to the next
    int help_label_x = 0;
    rect_t console;      // the console's latest lines
    int console_line = 0;
    int console_pad = 0;  // between the pane's edge and its text
    int console_rows() const { return console_line ? (console.h - 2 * console_pad) / console_line : 0; }
    rect_t status;
    // Text sizes, in pixels.
    int label_px = 0, key_px = 0, role_px = 0, help_px = 0, status_px = 0, subtitle_px = 0, console_px = 0;
};

// The console pane shows at least this many lines.
constexpr int LAYOUT_CONSOLE_LINES = 4;

// The smallest layout at this LCD scale (1 or more): the window's size when it opens.
window_layout_t layout_at(int scale);
// The layout that fills width x height: the largest LCD scale whose smallest layout fits (at
// least 1), the panel grown to fill its column, the console pane the height left.
window_layout_t layout_fit(int width, int height);

}  // namespace sim
