#pragma once
// The whole clock on the simulated board, seen and heard the way a user meets it: keys and
// push-buttons in, and out the console, the clips spoken, the LCD, the LEDs and the digit.
//
// Speech is compared by the clips heard: the expected phrase texts go through the speech
// engine's own rewriting and segmenting, and both sides are compared with every run of the
// silent pause clips (espacio, coma, punto) replaced by its length: silence does not tell in
// which order the pauses of one run came.
#include <gtest/gtest.h>

#include <cstdlib>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "board.h"
#include "clock_expect.h"
#include "font8x16.h"
#include "run/session.h"
#include "sintesisVoz_internal.h"
#include "testbench/clipset.h"

namespace clocktest {

using board::cycles_t;
using board::ms_to_cycles;
using board::s_to_cycles;

constexpr uint8_t INK = 0xF;  // BLACK

// ---- speech ----

using clockexpect::clips_of;

inline unsigned silence_ms(const std::string& name) {
    if (name == "espacio") return 60;
    if (name == "coma") return 190;
    if (name == "punto") return 260;
    return 0;
}

// Names joined by spaces, each run of pause clips as "_<ms>".
inline std::string canonical(const std::vector<std::string>& names) {
    std::string out;
    unsigned quiet = 0;
    auto put = [&out](const std::string& w) {
        if (!out.empty()) out += ' ';
        out += w;
    };
    for (const std::string& n : names) {
        if (const unsigned ms = silence_ms(n)) {
            quiet += ms;
            continue;
        }
        if (quiet) put("_" + std::to_string(quiet));
        quiet = 0;
        put(n);
    }
    if (quiet) put("_" + std::to_string(quiet));
    return out;
}

// What the clock should say: these texts, one call each, in order. A chronometer sound is
// written as "<silbato>", "<gato>"...
inline std::string phrases(const std::vector<std::string>& texts) {
    std::vector<std::string> names;
    for (const std::string& t : texts) {
        if (t.size() > 2 && t.front() == '<' && t.back() == '>') {
            names.push_back(t.substr(1, t.size() - 2));
            continue;
        }
        for (const std::string& n : clips_of(t)) names.push_back(n);
    }
    return canonical(names);
}
inline std::string phrases(std::initializer_list<std::string> texts) {
    return phrases(std::vector<std::string>(texts));
}

// ---- the screen ----

// The character drawn in the 8 x 16 cell at (x, y): ' ' for a white cell, '?' for a picture
// that is no glyph of the font in BLACK on WHITE.
inline char cell_at(const std::vector<uint8_t>& f, unsigned x, unsigned y) {
    bool blank = true;
    for (unsigned r = 0; r < 16 && blank; ++r)
        for (unsigned c = 0; c < 8; ++c)
            if (f[(y + r) * 320 + x + c] != 0) { blank = false; break; }
    if (blank) return ' ';
    for (unsigned ch = 0x21; ch < 0x7F; ++ch) {
        bool same = true;
        for (unsigned r = 0; r < 16 && same; ++r)
            for (unsigned c = 0; c < 8 && same; ++c) {
                const bool ink = (font[ch * 16 + r] >> (7 - c)) & 1;
                same = f[(y + r) * 320 + x + c] == (ink ? INK : 0);
            }
        if (same) return static_cast<char>(ch);
    }
    return '?';
}

inline std::string text_at(const std::vector<uint8_t>& f, unsigned x, unsigned y, unsigned n) {
    std::string s;
    for (unsigned i = 0; i < n; ++i) s += cell_at(f, x + 8 * i, y);
    return s;
}

// The double-size glyph at (x, y) is ch's, over its top `rows` rows (a label drawn below
// it may cover the rest of its cell).
inline bool big_char_at(const std::vector<uint8_t>& f, unsigned x, unsigned y, char ch, unsigned rows = 32) {
    for (unsigned r = 0; r < rows; ++r)
        for (unsigned c = 0; c < 16; ++c) {
            const bool ink = (font[static_cast<uint8_t>(ch) * 16 + r / 2] >> (7 - c / 2)) & 1;
            if (f[(y + r) * 320 + x + c] != (ink ? INK : 0)) return false;
        }
    return true;
}

// The large digit in the rectangle from xleft to xright (rows 59 to 179): '0'..'9', ' ' when
// dark, '?' for any other picture. One pixel inside each segment is enough to tell.
inline char big_digit(const std::vector<uint8_t>& f, unsigned xl, unsigned xr) {
    auto lit = [&f](unsigned x, unsigned y) { return f[y * 320 + x] == INK; };
    const unsigned seg = (lit(xl + 39, 69) << 6) | (lit(xr - 13, 94) << 5) | (lit(xr - 13, 144) << 4) |
                         (lit(xl + 39, 169) << 3) | (lit(xl + 15, 144) << 2) | (lit(xl + 15, 94) << 1) |
                         lit(xl + 39, 119);
    //                             abcdefg
    static const unsigned DIG[10] = {0b1111110, 0b0110000, 0b1101101, 0b1111001, 0b0110011,
                                     0b1011011, 0b1011111, 0b1110010, 0b1111111, 0b1111011};
    if (seg == 0) return ' ';
    for (unsigned d = 0; d < 10; ++d)
        if (DIG[d] == seg) return static_cast<char>('0' + d);
    return '?';
}

// The four large digits: hours and minutes, "1330"; "    " when blanked.
inline std::string digits(const std::vector<uint8_t>& f) {
    static const unsigned X[4][2] = {{0, 79}, {79, 159}, {159, 239}, {239, 319}};
    std::string s;
    for (const auto& r : X) s += big_digit(f, r[0], r[1]);
    return s;
}

// Marks of the seconds bar lit from mark 0 on; -1 when the lit marks are not one run from 0.
inline int bar(const std::vector<uint8_t>& f) {
    int n = 0;
    bool gap = false;
    for (unsigned i = 0; i < 60; ++i) {
        const bool on = f[55 * 320 + 99 + 2 * i] == INK && f[55 * 320 + 100 + 2 * i] == INK;
        if (on && gap) return -1;
        if (on) ++n;
        else gap = true;
    }
    return n;
}

// The date line as its eight cells show it: "25/12/24", or "1 /1 /5 " for one-digit fields.
inline std::string date_line(const std::vector<uint8_t>& f) {
    std::string s;
    for (unsigned x : {118u, 126u, 134u, 152u, 160u, 172u, 192u, 200u}) s += cell_at(f, x, 32);
    return s;
}

inline std::string title(const std::vector<uint8_t>& f) { return text_at(f, 112, 8, 13); }

// What the clock shows at one moment.
struct view_t {
    std::string digits;
    int bar;
    bool left, right;
    bool operator==(const view_t& o) const {
        return digits == o.digits && bar == o.bar && left == o.left && right == o.right;
    }
};
inline std::ostream& operator<<(std::ostream& os, const view_t& v) {
    return os << "{digits \"" << v.digits << "\" bar " << v.bar << " leds " << v.left << v.right << "}";
}
// The blinking clock's two faces.
inline const view_t ZEROS{"0000", 60, true, true};
inline const view_t BLANK{"    ", 0, false, false};

// ---- the fixture ----

// The host the cases run on: the PC build, or with TORIVEL_HOST=arm the board image on the
// emulated core. ctest runs every case on both.
inline sim::session_options_t host_options() {
    sim::session_options_t o;
    const char* host = std::getenv("TORIVEL_HOST");
    if (host && std::string(host) == "arm") o.image = TORIVEL_ARM_IMAGE;
    return o;
}

class ClockTest : public ::testing::Test {
protected:
    sim::session_t s{host_options()};

    void SetUp() override {
        ASSERT_TRUE(s.ok()) << s.error() << " (the clip set is made by torivel-clips into TORIVEL_CLIPS_DIR)";
        s.start();
    }

    // Nor does a normal run touch anything the board model leaves out.
    void TearDown() override {
        EXPECT_FALSE(s.halted()) << s.halt_report();
        EXPECT_EQ(s.board().bus.warnings(), std::vector<std::string>{});
    }

    // Start-up is over once the ninth task has announced itself (after the welcome speech).
    void start_up() {
        const cycles_t limit = s.now() + s_to_cycles(60);
        while (s.console().find(" Task 9: iniciada.\n") == std::string::npos && s.now() < limit && !s.halted())
            s.run_for(ms_to_cycles(100));
        ASSERT_NE(s.console().find(" Task 9: iniciada.\n"), std::string::npos) << "start-up did not end";
    }

    // Where "since" starts: transcript and console as they are now.
    struct mark_t {
        size_t clips, bytes;
    };
    mark_t mark() const { return {s.transcript().size(), s.console().size()}; }

    std::string said_since(const mark_t& m) const {
        std::vector<std::string> names;
        const auto t = s.transcript();
        for (size_t i = m.clips; i < t.size(); ++i) names.push_back(t[i].name);
        return canonical(names);
    }
    std::string console_since(const mark_t& m) const { return s.console().substr(m.bytes); }

    // A key pressed for PRESS_HOLD, then whatever it causes is let finish.
    void key(int k) {
        s.press(k);
        ASSERT_TRUE(s.wait_quiet()) << "still speaking after key " << k;
    }
    // Each character a key, 0-9 and A-F.
    void type(const std::string& keys) {
        for (char c : keys) {
            const int k = c <= '9' ? c - '0' : c - 'A' + 10;
            key(k);
        }
    }
    void button(int which) {
        s.press(sim::PRESS_BUTTON_LEFT + which);
        ASSERT_TRUE(s.wait_quiet()) << "still speaking after button " << which;
    }

    // The setting dialogue: key E, then the twelve digits DDMMYYhhmmss.
    void set_clock(const std::string& ddmmyyhhmmss) {
        key(0xE);
        type(ddmmyyhhmmss);
    }
    // Key C twice: the mode switch, confirmed.
    void switch_mode() {
        key(0xC);
        key(0xC);
    }

    std::vector<uint8_t> screen() const { return s.board().lcd.frame(); }
    // The screen once the firmware is not redrawing it (no digit half drawn, the same picture a
    // millisecond on): a picture taken during a redraw catches the digits between two faces, at a
    // moment that depends on the host's speed and on how long the clock has been speaking.
    std::vector<uint8_t> settled_screen() {
        std::vector<uint8_t> f = screen();
        for (int i = 0; i < 20; ++i) {
            s.run_for(ms_to_cycles(1));
            std::vector<uint8_t> next = screen();
            const bool settled = next == f && digits(next).find('?') == std::string::npos;
            f = std::move(next);
            if (settled) break;
        }
        return f;
    }
    view_t view() {
        const auto f = settled_screen();
        return {digits(f), bar(f), s.board().leds.lit(0), s.board().leds.lit(1)};
    }
    // Whether the clock blinks for the next `seconds`, once the screen task has had its
    // next run (it runs once a second).
    ::testing::AssertionResult blinks_for(unsigned seconds);

    // Views sampled every `step` for `span`.
    std::vector<view_t> watch(cycles_t span, cycles_t step = ms_to_cycles(100)) {
        std::vector<view_t> v;
        const cycles_t end = s.now() + span;
        while (s.now() < end) {
            s.run_for(step);
            v.push_back(view());
        }
        return v;
    }
};

// Every sample shows one of the blinking clock's two faces, both faces come up, and the
// face changes about once a second.
inline ::testing::AssertionResult blinking(const std::vector<view_t>& views, double seconds) {
    unsigned changes = 0, zeros = 0, blanks = 0;
    for (size_t i = 0; i < views.size(); ++i) {
        if (views[i] == ZEROS) ++zeros;
        else if (views[i] == BLANK) ++blanks;
        else return ::testing::AssertionFailure() << "sample " << i << " shows " << views[i];
        if (i && !(views[i] == views[i - 1])) ++changes;
    }
    if (!zeros || !blanks) return ::testing::AssertionFailure() << "only one face in " << views.size() << " samples";
    if (changes + 1.5 < seconds || changes > seconds + 1.5)
        return ::testing::AssertionFailure() << changes << " changes in " << seconds << " s";
    return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult ClockTest::blinks_for(unsigned seconds) {
    s.run_for(ms_to_cycles(1050));
    return blinking(watch(s_to_cycles(seconds)), seconds);
}

}  // namespace clocktest
