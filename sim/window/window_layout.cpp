#include "window/window_layout.h"

#include <algorithm>
#include <cmath>

#include "window/window_keys.h"

namespace sim {

namespace {

constexpr int HELP_LINES = sizeof WINDOW_KEYS / sizeof WINDOW_KEYS[0];

// Text never shrinks below what can be read.
int text_px(int per_scale, double scale, int least) {
    return std::max(least, static_cast<int>(per_scale * scale / 2));
}
int at(double units, double scale) { return static_cast<int>(std::lround(units * scale)); }

// The parts that scale with the LCD: margins, the subtitle, the console's and status's text.
struct frame_t {
    int margin, gap, subtitle_h, console_line, console_pad, status_h;
    int lcd_w, lcd_h;  // the LCD with its frame
};
frame_t frame_at(int s) {
    frame_t f;
    f.margin = 6 * s;
    f.gap = 14 * s;
    f.subtitle_h = text_px(16, s, 12) * 3 / 2 + 2 * s;
    f.console_line = text_px(12, s, 11) * 4 / 3 + 1;
    f.console_pad = 2 * s;
    f.status_h = text_px(14, s, 11) * 8 / 5 + 2 * s;
    f.lcd_w = 328 * s;
    f.lcd_h = 248 * s;
    return f;
}

// The panel at factor u, from (x, y): its width and height.
void panel_size(double u, int& w, int& h) {
    const int help_px = text_px(13, u, 11);
    w = std::max(at(105, u), help_px * 12);
    h = at(104 + 105 + 6, u) + HELP_LINES * (help_px * 4 / 3 + 1);
}

void place_panel(window_layout_t& l, int x, int y, int width, double u) {
    l.panel_scale = u;
    l.label_px = text_px(13, u, 10);
    l.key_px = text_px(22, u, 12);
    l.role_px = text_px(9, u, 8);
    l.help_px = text_px(13, u, 11);
    // The keypad and the buttons span the column; their heights follow the factor.
    const int gap = at(3, u);
    const int key_w = (width - 3 * gap) / 4, key_h = at(24, u);
    const int keys_w = 4 * key_w + 3 * gap;
    for (int w = 0; w < 2; ++w) l.leds[w] = {x + at(3 + 28 * w, u), y + at(8, u), at(14, u), at(14, u)};
    l.led_label_y = l.leds[0].y + l.leds[0].h + at(3, u);
    l.digit = {x + at(65, u), y + at(3, u), at(27, u), at(48, u)};
    l.digit_frame = {l.digit.x - at(5, u), l.digit.y - at(3, u), l.digit.w + at(16, u), l.digit.h + at(6, u)};
    const int button_w = (keys_w - at(6, u)) / 2;
    for (int w = 0; w < 2; ++w)
        l.buttons[w] = {x + w * (keys_w - button_w), y + at(64, u), button_w, at(28, u)};
    const int keys_y = y + at(104, u);
    for (int k = 0; k < 16; ++k)
        l.keys[k] = {x + (k % 4) * (key_w + gap), keys_y + (k / 4) * (key_h + gap), key_w, key_h};
    l.help_line = l.help_px * 4 / 3 + 1;
    const int keys_bottom = keys_y + 4 * key_h + 3 * gap;
    l.help = {x, keys_bottom + at(6, u), width, HELP_LINES * l.help_line};
    l.help_label_x = x + std::max(at(38, u), l.help_px * 5 + 4);
}

// The console pane goes under the LCD and its subtitle (tall windows), or beside the panel,
// as a column of its own (wide ones).
enum arrangement_t { CONSOLE_BELOW, CONSOLE_BESIDE };

constexpr int CONSOLE_LEAST_CHARS = 40;  // the console column's least width, in characters

int console_least_w(int s) { return CONSOLE_LEAST_CHARS * text_px(12, s, 11) * 3 / 5; }

// The room the smallest layout of LCD scale s needs.
void least_size(int s, arrangement_t a, int& width, int& height) {
    const frame_t f = frame_at(s);
    int pw, ph;
    panel_size(s, pw, ph);
    const int console_h = LAYOUT_CONSOLE_LINES * f.console_line + 2 * f.console_pad;
    if (a == CONSOLE_BELOW) {
        width = f.margin + f.lcd_w + f.gap + pw + f.margin;
        height = f.margin + std::max(f.lcd_h + f.subtitle_h + f.margin + console_h, ph) + f.margin + f.status_h;
    } else {
        width = f.margin + f.lcd_w + f.gap + pw + f.gap + console_least_w(s) + f.margin;
        height = f.margin + std::max({f.lcd_h + f.subtitle_h, ph, console_h}) + f.margin + f.status_h;
    }
}

bool fits(int s, arrangement_t a, int width, int height) {
    int w, h;
    least_size(s, a, w, h);
    return w <= width && h <= height;
}

// The layout of LCD scale s and arrangement a in width x height (which it fits).
window_layout_t build(int s, arrangement_t a, int W, int H) {
    const frame_t f = frame_at(s);
    window_layout_t l;
    l.scale = s;
    l.width = W;
    l.height = H;
    l.status_px = text_px(14, s, 11);
    l.subtitle_px = text_px(16, s, 12);
    l.console_px = text_px(12, s, 11);
    l.console_line = f.console_line;
    l.console_pad = f.console_pad;
    l.lcd_frame = {f.margin, f.margin, f.lcd_w, f.lcd_h};
    l.lcd = {l.lcd_frame.x + 4 * s, l.lcd_frame.y + 4 * s, 320 * s, 240 * s};
    l.subtitle = {l.lcd_frame.x, l.lcd_frame.y + l.lcd_frame.h, l.lcd_frame.w, f.subtitle_h};
    l.status = {0, std::max(H - f.status_h, 0), W, f.status_h};

    // The panel: the largest factor, from the LCD's scale up, that fits its room.
    const int px = l.lcd_frame.x + l.lcd_frame.w + f.gap;
    const int bottom = l.status.y - f.margin;  // of everything above the status line
    const int room_w = a == CONSOLE_BELOW ? W - px - f.margin : W - px - f.gap - console_least_w(s) - f.margin;
    const int room_h = bottom - f.margin;
    double u = s;
    for (double step = 1; step >= 1.0 / 64; step /= 2)
        for (;;) {
            int pw, ph;
            panel_size(u + step, pw, ph);
            if (pw > room_w || ph > room_h) break;
            u += step;
        }
    int pw, ph;
    panel_size(u, pw, ph);
    place_panel(l, px, f.margin, pw, u);

    if (a == CONSOLE_BELOW) {
        const int y = l.subtitle.y + l.subtitle.h + f.margin;
        l.console = {f.margin, y, l.lcd_frame.w, std::max(bottom - y, 0)};
    } else {
        const int x = px + pw + f.gap;
        l.console = {x, f.margin, std::max(W - x - f.margin, 0), std::max(bottom - f.margin, 0)};
    }
    return l;
}

// How much of the window the layout's parts cover.
double covered(const window_layout_t& l) {
    auto area = [](const rect_t& r) { return static_cast<double>(r.w) * r.h; };
    const rect_t panel{l.leds[0].x, l.digit_frame.y, l.help.x + l.help.w - l.leds[0].x,
                       l.help.y + l.help.h - l.digit_frame.y};
    return (area(l.lcd_frame) + area(l.subtitle) + area(panel) + area(l.console) + area(l.status)) /
           (static_cast<double>(l.width) * l.height);
}

}  // namespace

window_layout_t layout_at(int scale) {
    const int s = std::max(1, scale);
    int w, h;
    least_size(s, CONSOLE_BELOW, w, h);
    return build(s, CONSOLE_BELOW, w, h);
}

window_layout_t layout_fit(int width, int height) {
    const int W = std::max(width, 1), H = std::max(height, 1);
    window_layout_t best = build(1, CONSOLE_BELOW, W, H);  // too small a window clips it
    bool found = false;
    for (arrangement_t a : {CONSOLE_BELOW, CONSOLE_BESIDE}) {
        if (!fits(1, a, W, H)) continue;
        int s = 1;
        while (s < 64 && fits(s + 1, a, W, H)) ++s;
        const window_layout_t l = build(s, a, W, H);
        if (!found || l.scale > best.scale || (l.scale == best.scale && covered(l) > covered(best))) best = l;
        found = true;
    }
    return best;
}

}  // namespace sim
