// The spectrogram picture, drawn into an RGB buffer and written with libpng; the labels use
// the firmware's own 8 x 16 font.
#include "spectrogram.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "font8x16.h"
#include "testbench/clipset.h"

namespace speechq {

namespace {

constexpr int FFT = 512;         // 61 Hz a row, 256 rows up to 15.6 kHz
constexpr int HOP = 156;         // 5 ms a column
constexpr int ROWS = FFT / 2;
constexpr int PITCH_ROWS = 80;   // 50 to 250 Hz
constexpr double PITCH_LO = 50, PITCH_HI = 250;
constexpr double RANGE_DB = 90;  // the darkest shade, under the loudest cell
constexpr int LEFT = 56;         // room for the axis labels
constexpr int GAP = 6;

struct rgb_t {
    uint8_t r, g, b;
};
static_assert(sizeof(rgb_t) == 3, "a row of pixels is handed to libpng as bytes");
constexpr rgb_t WHITE{255, 255, 255}, BLACK{0, 0, 0}, RED{230, 40, 40}, BLUE{60, 120, 255}, GREEN{40, 200, 90},
    GREY{150, 150, 150};

struct canvas_t {
    int w, h;
    std::vector<rgb_t> px;
    canvas_t(int width, int height) : w(width), h(height), px(static_cast<size_t>(width * height), WHITE) {}
    // Pixels outside the canvas are dropped, so the drawing code can let labels, dots and lines
    // run over an edge without checks of its own.
    void set(int x, int y, rgb_t c) {
        if (x >= 0 && x < w && y >= 0 && y < h) px[static_cast<size_t>(y * w + x)] = c;
    }
    // Each character advances 8 pixels, and the top bit of a font row is its leftmost pixel. Clear
    // bits leave the background as it was. The cast to uint8 keeps characters above 127 from
    // giving a negative font index.
    void text(int x, int y, const std::string& s, rgb_t c) {
        for (size_t i = 0; i < s.size(); ++i) {
            const uint8 code = static_cast<uint8>(s[i]);
            for (int r = 0; r < FONT_GLYPH_ROWS; ++r) {
                uint8 bits = font[code * FONT_GLYPH_ROWS + r];
                for (int b = 0; b < 8; ++b)
                    if (bits & (0x80 >> b)) set(x + 8 * static_cast<int>(i) + b, y + r, c);
            }
        }
    }
};

// Black through blue, red and yellow to white, for 0 (quiet) to 1 (loud).
rgb_t heat(double v) {
    v = std::clamp(v, 0.0, 1.0);
    const rgb_t stops[] = {{255, 255, 255}, {250, 230, 80}, {220, 60, 40}, {70, 20, 140}, {0, 0, 0}};
    // The stops run from loud to quiet, hence the reversal: v = 1 gives s = 0, white, and v = 0.5
    // gives s = 2, red.
    double s = (1.0 - v) * 4.0;
    // At v = 0, s is exactly 4. Holding i at 3 makes t = 1, which lands on the last stop instead
    // of reading past the array.
    int i = std::min(3, static_cast<int>(s));
    double t = s - i;
    auto mix = [&](uint8_t a, uint8_t b) { return static_cast<uint8_t>(a + (b - a) * t); };
    return {mix(stops[i].r, stops[i + 1].r), mix(stops[i].g, stops[i + 1].g), mix(stops[i].b, stops[i + 1].b)};
}

// One spectrogram and its pitch track from row y0; returns the row after it.
int draw_panel(canvas_t& c, int y0, const samples_t& x, const std::string& label) {
    c.text(4, y0, label, BLACK);
    y0 += 18;
    const int columns = static_cast<int>(x.size() / HOP);
    std::vector<std::vector<double>> cells;
    // The tiny starting value keeps the division by `loudest` defined when the whole signal is
    // silent.
    double loudest = 1e-12;
    for (int col = 0; col < columns; ++col) {
        // The window is centred on the middle of its column, so it reaches past the signal at the
        // edges: column 0 starts at 78 - 256 = -178. At least ROWS values must come back, since
        // the drawing loop reads that many.
        cells.push_back(power_spectrum(x, static_cast<long>(col) * HOP - FFT / 2 + HOP / 2, FFT, FFT));
        for (double p : cells.back()) loudest = std::max(loudest, p);
    }
    for (int col = 0; col < columns; ++col) {
        for (int row = 0; row < ROWS; ++row) {
            double p = cells[static_cast<size_t>(col)][static_cast<size_t>(row)];
            // Levels are relative to this panel's own loudest cell, so equal shades in the two
            // panels need not mean equal power. A cell 45 dB down gives 0.5, and zero power takes
            // the floor because its logarithm is not finite.
            double level = p > 0 ? 10 * std::log10(p / loudest) : -RANGE_DB;
            // Canvas rows count downwards while frequency rises, so row 0 is drawn at the bottom
            // of the panel.
            c.set(LEFT + col, y0 + ROWS - 1 - row, heat(1.0 + level / RANGE_DB));
        }
        // The 11.5 kHz line, dotted.
        if (col % 4 == 0) c.set(LEFT + col, y0 + ROWS - 1 - static_cast<int>(11500.0 * FFT / FRAME_RATE), GREEN);
    }
    for (int k = 0; k <= 15; k += 5) {
        int row = static_cast<int>(k * 1000.0 * FFT / FRAME_RATE);
        c.text(4, y0 + ROWS - 1 - row - 8, std::to_string(k) + " kHz", BLACK);
    }
    c.text(4, y0 + ROWS - 1 - static_cast<int>(11500.0 * FFT / FRAME_RATE) - 8, "11.5", GREEN);
    y0 += ROWS + 2;

    // Pitch: one YIN estimate a column, a dot where voiced.
    for (int row = 0; row < PITCH_ROWS; row += 20) {
        for (int col = 0; col < columns; col += 3) c.set(LEFT + col, y0 + PITCH_ROWS - 1 - row, GREY);
        int hz = static_cast<int>(PITCH_LO + (PITCH_HI - PITCH_LO) * row / PITCH_ROWS);
        c.text(4, y0 + PITCH_ROWS - 1 - row - 8, std::to_string(hz) + " Hz", BLACK);
    }
    const long span = yin_span(FRAME_RATE);
    for (int col = 0; col < columns; ++col) {
        // The estimate is centred on the same point as the column's spectrum, so the pitch track
        // lines up with the picture above it.
        double f0 = yin_f0(x, static_cast<long>(col) * HOP + HOP / 2 - span / 2, FRAME_RATE);
        if (f0 <= 0) continue;
        // A row is 2.5 Hz, so 120 Hz lands on row 28. An estimate of 250 Hz gives row 80, one past
        // the top, and is left out like everything else beyond the scale.
        int row = static_cast<int>(std::lround((f0 - PITCH_LO) * PITCH_ROWS / (PITCH_HI - PITCH_LO)));
        if (row < 0 || row >= PITCH_ROWS) continue;
        for (int d = -1; d <= 1; ++d) c.set(LEFT + col, y0 + PITCH_ROWS - 1 - row + d, BLACK);
    }
    return y0 + PITCH_ROWS;
}

// libpng reports errors by longjmp: nothing here lives across the jump but the two handles.
bool write_png(FILE* f, int width, int height, const uint8_t* rgb) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    // A libpng error in the calls below returns here with a nonzero value, and both handles are
    // freed. The file is not closed on any path; that is left to the caller.
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int row = 0; row < height; ++row) png_write_row(png, rgb + static_cast<size_t>(row) * width * 3);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

bool spectrogram_png(const std::string& path, const std::string& title, const rendering_t& clips,
                     const samples_t& reference, std::string& error) {
    // The longer of the two signals sets the width, which keeps both panels on one time scale.
    const int columns = static_cast<int>(std::max(clips.samples.size(), reference.size()) / HOP) + 1;
    // This must equal the rows draw_panel uses: 18 + 256 + 2 + 80 = 356. If the layout there grows
    // and this does not, the canvas silently cuts off or overlaps what no longer fits.
    const int panel = 18 + ROWS + 2 + PITCH_ROWS;
    const int width = std::max(LEFT + columns + 8, 8 * static_cast<int>(title.size()) + 16);
    const int names = 34;  // two staggered rows of clip names
    const int height = 20 + names + panel + GAP + 2 * 16 + panel + 18;
    canvas_t c(width, height);
    c.text(4, 2, title, BLACK);

    int y = 20;
    for (size_t k = 0; k < clips.spans.size(); ++k) {
        const clip_span_t& s = clips.spans[k];
        // Pauses get no name, yet they still count in k, so the choice between the two name rows
        // follows the position among all spans.
        if (clip_is_pause(s.id)) continue;
        c.text(LEFT + static_cast<int>(s.start / HOP), y + (k % 2) * 17, board::clipset_syllable_name(s.id), BLACK);
    }
    y += names;
    const int top = y;
    y = draw_panel(c, y, clips.samples, "clips");
    // Joins: a dashed line through the clips' spectrogram and pitch track.
    for (size_t k = 1; k < clips.spans.size(); ++k) {
        bool speech = !clip_is_pause(clips.spans[k - 1].id) && !clip_is_pause(clips.spans[k].id);
        int x = LEFT + static_cast<int>(clips.spans[k].start / HOP);
        // By now y is the row after the first panel, so the line runs from below the panel's label
        // to the end of its pitch track, three pixels on and three off.
        for (int yy = top + 18; yy < y; ++yy)
            if ((yy / 3) % 2 == 0) c.set(x, yy, speech ? RED : BLUE);
    }
    y += GAP;
    draw_panel(c, y, reference, "espeak-ng, the whole phrase");

    // Time axis along the bottom: a tick every 100 ms, the seconds written.
    const int axis = height - 18;
    for (int col = 0; col < columns; ++col) {
        if (col % 20 == 0) c.set(LEFT + col, axis, BLACK);
        if (col % 200 == 0) c.text(LEFT + col, axis + 1, std::to_string(col / 200) + " s", BLACK);
    }

    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        error = "cannot write " + path;
        return false;
    }
    bool written = write_png(f, width, height, &c.px[0].r);
    // fclose comes first in the condition so that the file is closed even after a failed write.
    // Its result counts too, because buffered data may fail to reach the disk only at that point.
    if (std::fclose(f) != 0 || !written) {
        error = "libpng could not write " + path;
        return false;
    }
    return true;
}

}  // namespace speechq
