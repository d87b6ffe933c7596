#include "window/window_layout.h"

#include <algorithm>

#include "window/window_keys.h"

namespace sim {

namespace {

constexpr int HELP_LINES = sizeof WINDOW_KEYS / sizeof WINDOW_KEYS[0];

void shift(rect_t& r, int dx, int dy) {
    r.x += dx;
    r.y += dy;
}

// Text never shrinks below what can be read.
int text_px(int per_scale, int scale, int least) { return std::max(least, per_scale * scale / 2); }

}  // namespace

window_layout_t layout_at(int scale) {
    const int s = std::max(1, scale);
    window_layout_t l;
    l.scale = s;
    l.label_px = text_px(13, s, 10);
    l.key_px = text_px(22, s, 12);
    l.role_px = text_px(9, s, 8);
    l.help_px = text_px(13, s, 11);
    l.status_px = text_px(14, s, 11);

    const int margin = 6 * s;
    l.lcd = {margin, margin, 320 * s, 240 * s};
    l.lcd_frame = {l.lcd.x - 4 * s, l.lcd.y - 4 * s, l.lcd.w + 8 * s, l.lcd.h + 8 * s};

    const int px = l.lcd.x + l.lcd.w + 14 * s;  // the panel's left edge
    const int key = 24 * s, gap = 3 * s;
    const int panel_w = 4 * key + 3 * gap;
    for (int w = 0; w < 2; ++w) l.leds[w] = {px + 3 * s + w * 28 * s, 11 * s, 14 * s, 14 * s};
    l.led_label_y = l.leds[0].y + l.leds[0].h + 3 * s;
    l.digit = {px + 65 * s, 6 * s, 27 * s, 48 * s};
    l.digit_frame = {l.digit.x - 5 * s, l.digit.y - 3 * s, l.digit.w + 16 * s, l.digit.h + 6 * s};
    const int button_w = (panel_w - 6 * s) / 2;
    for (int w = 0; w < 2; ++w) l.buttons[w] = {px + w * (button_w + 6 * s), 67 * s, button_w, 28 * s};
    const int keys_y = 107 * s;
    for (int k = 0; k < 16; ++k) l.keys[k] = {px + (k % 4) * (key + gap), keys_y + (k / 4) * (key + gap), key, key};

    // The help's two columns need some room at the smallest scales, where the text does
    // not shrink with the keys.
    l.help_line = l.help_px * 4 / 3 + 1;
    const int keys_bottom = keys_y + 4 * key + 3 * gap;
    const int help_w = std::max(panel_w, l.help_px * 12);
    l.help = {px, keys_bottom + 6 * s, help_w, HELP_LINES * l.help_line};
    l.help_label_x = px + std::max(38 * s, l.help_px * 5 + 4);

    const int status_h = l.status_px * 8 / 5 + 2 * s;
    const int status_y = std::max(l.lcd_frame.y + l.lcd_frame.h + 2 * s, l.help.y + l.help.h + 3 * s);
    l.width = px + help_w + margin;
    l.status = {0, status_y, l.width, status_h};
    l.height = status_y + status_h;
    return l;
}

window_layout_t layout_fit(int width, int height) {
    int s = 1;
    while (s < 64) {
        const window_layout_t next = layout_at(s + 1);
        if (next.width > width || next.height > height) break;
        ++s;
    }
    window_layout_t l = layout_at(s);
    const int dx = std::max(0, (width - l.width) / 2), dy = std::max(0, (height - l.height) / 2);
    for (rect_t* r : {&l.lcd, &l.lcd_frame, &l.leds[0], &l.leds[1], &l.digit, &l.digit_frame, &l.buttons[0],
                      &l.buttons[1], &l.help, &l.status})
        shift(*r, dx, dy);
    for (rect_t& r : l.keys) shift(r, dx, dy);
    l.led_label_y += dy;
    l.help_label_x += dx;
    // The status line spans the whole window, at its foot.
    l.status.x = 0;
    l.status.w = std::max(width, l.width);
    l.status.y = std::max(height, l.height) - l.status.h;
    return l;
}

}  // namespace sim
