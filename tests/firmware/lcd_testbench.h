#pragma once
// What the LCD tests share: a board with the firmware's LCD set up (init, clear, on, as
// start-up does), the picture as the controller shows it, and expected pictures built from
// rectangles, compared pixel by pixel with a readable account of the differences.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "board.h"
#include "hosts/native/native_host.h"

#include "font8x16.h"
#include "lcd.h"

namespace lcdtest {

constexpr unsigned W = 320, H = 240;

// A picture: W x H grey levels, row-major.
struct picture_t {
    std::vector<uint8_t> level = std::vector<uint8_t>(W * H, 0);

    // Paints the inclusive rectangle (x0, y0) to (x1, y1), clipped to the screen.
    picture_t& fill(unsigned x0, unsigned y0, unsigned x1, unsigned y1, uint8_t c) {
        for (unsigned y = y0; y <= y1 && y < H; ++y)
            for (unsigned x = x0; x <= x1 && x < W; ++x) level[y * W + x] = c;
        return *this;
    }
    picture_t& set(unsigned x, unsigned y, uint8_t c) { return fill(x, y, x, y, c); }
    uint8_t at(unsigned x, unsigned y) const { return level[y * W + x]; }
    unsigned count(uint8_t c) const {
        unsigned n = 0;
        for (uint8_t v : level) n += v == c;
        return n;
    }
};

// "" when equal; otherwise how many pixels differ and the first few of them.
inline std::string diff(const std::vector<uint8_t>& got, const picture_t& want) {
    if (got.size() != want.level.size()) return "picture of " + std::to_string(got.size()) + " pixels";
    unsigned n = 0;
    std::string first;
    for (unsigned i = 0; i < got.size(); ++i) {
        if (got[i] == want.level[i]) continue;
        if (++n <= 8) {
            char buf[64];
            std::snprintf(buf, sizeof buf, " (%u,%u) is %u, want %u;", i % W, i / W, got[i], want.level[i]);
            first += buf;
        }
    }
    return n ? std::to_string(n) + " pixels differ:" + first : "";
}

class LcdTest : public ::testing::Test {
protected:
    void SetUp() override {
        lcd_init();
        lcd_clear();
        lcd_on();
    }
    // The picture the panel shows, decoded by the controller model from board RAM.
    std::vector<uint8_t> screen() const { return b.lcd.frame(); }
    // Where the controller was told the frame buffer starts.
    uint32_t buffer_addr() const { return b.lcd.frame_start(); }

    board::board_t b;
    board::native_host_t host{b};
};

// The glyph of ch from the font table, as a picture of `scale`-sized pixels at (x, y) in
// `color` on WHITE (the whole cell: 8 x 16 times scale).
inline void glyph(picture_t& p, unsigned x, unsigned y, char ch, uint8_t color, unsigned scale = 1) {
    for (unsigned r = 0; r < 16; ++r)
        for (unsigned c = 0; c < 8; ++c) {
            const bool ink = (font[static_cast<uint8_t>(ch) * 16 + r] >> (7 - c)) & 1;
            p.fill(x + c * scale, y + r * scale, x + c * scale + scale - 1, y + r * scale + scale - 1,
                   ink ? color : 0);
        }
}

inline void text(picture_t& p, unsigned x, unsigned y, const std::string& s, uint8_t color, unsigned scale = 1) {
    for (char ch : s) {
        glyph(p, x, y, ch, color, scale);
        x += 8 * scale;
    }
}

}  // namespace lcdtest
