#include "chip/lcd_model.h"

// Without libpng (the page's build) screenshots are written uncompressed, and PNG pictures
// cannot be read.
#if __has_include(<png.h>)
#include <png.h>
#define TORIVEL_HAVE_LIBPNG 1
#else
#include "chip/png_stored.h"
#define TORIVEL_HAVE_LIBPNG 0
#endif

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>


namespace board {

namespace {

// Bits a write can change in each register (the others read as 0; LINECNT, bits 31 to 22
// of LCDCON1, is not modelled and reads 0).
constexpr uint32_t WRITABLE[lcd_model_t::SIZE / 4] = {
    0x003FFFFF,  // LCDCON1: CLKVAL, WLH, WDLY, MMODE, DISMODE, INVCLK, INVLINE, INVFRAME, INVVD, ENVID
    0xFFFFFFFF,  // LCDCON2: LINEBLANK, HOZVAL, LINEVAL
    0x1FFFFFFF,  // LCDSADDR1: MODESEL, LCDBANK, LCDBASEU
    0x3FFFFFFF,  // LCDSADDR2: BSWP, MVAL, LCDBASEL
    0x000FFFFF,  // LCDSADDR3: OFFSIZE, PAGEWIDTH
    0xFFFFFFFF,  // REDLUT
    0xFFFFFFFF,  // GREENLUT
    0x0000FFFF,  // BLUELUT
    0x0000FFFF,  // DP1_2
    0x0FFFFFFF,  // DP4_7
    0x000FFFFF,  // DP3_5
    0x00000FFF,  // DP2_3
    0x0FFFFFFF,  // DP5_7
    0x0000FFFF,  // DP3_4
    0x000FFFFF,  // DP4_5
    0x0FFFFFFF,  // DP6_7
    0x00000001,  // LCDCON3: SELFREF
    0x0007FFFF,  // DITHMODE
};

constexpr uint32_t ENVID = 1u << 0;
constexpr uint32_t SELFREF = 1u << 0;
constexpr uint32_t BSWP = 1u << 29;

}  // namespace

// The controller's settings as they bear on the picture, decoded once per picture.
struct lcd_model_t::scan_t {
    bool shown = false;       // ENVID on and a mode the grey panel can show
    unsigned bpp = 4;         // 1 (mono), 2 (4 grey levels through BLUELUT), 4 (16 levels)
    unsigned width = 0;       // pixels a line, from HOZVAL and the interface width
    unsigned height = 0;      // lines, from LINEVAL (twice as many in dual scan)
    bool dual = false;        // upper half from LCDBASEU, lower half from LCDBASEL
    uint32_t bank = 0;        // address bits 27 to 22
    uint32_t upper = 0;       // byte offsets inside the 4 MB bank
    uint32_t lower = 0;       // single scan: the end of the frame; dual scan: the lower half
    uint32_t page_bytes = 0;  // PAGEWIDTH
    uint32_t line_bytes = 0;  // PAGEWIDTH + OFFSIZE
    bool swap = false;        // BSWP
    uint32_t lut = 0;         // BLUELUT, for 4 grey levels
};

lcd_model_t::lcd_model_t(const board_ram_t& ram) : ram_(ram) { reset(); }

void lcd_model_t::reset() {
    for (uint32_t& r : regs_) r = 0;
    // The duty patterns start at the values the datasheet recommends.
    reg(DP1_2) = 0xA5A5;
    reg(DP4_7) = 0xBA5DA65;
    reg(DP3_5) = 0xA5A5F;
    reg(DP2_3) = 0xD6B;
    reg(DP5_7) = 0xEB7B5ED;
    reg(DP3_4) = 0x7DBE;
    reg(DP4_5) = 0x7EBDF;
    reg(DP6_7) = 0x7FDFBFE;
    held_.clear();
}

uint32_t lcd_model_t::read(uint32_t addr, unsigned size) { return peek(addr, size); }

uint32_t lcd_model_t::peek(uint32_t addr, unsigned size) const {
    const uint32_t offset = addr - BASE;
    const uint32_t v = reg(offset & ~3u);
    if (size >= 4) return v;
    const uint32_t lane = (offset & 3) * 8;
    return (v >> lane) & (size == 2 ? 0xFFFFu : 0xFFu);
}

void lcd_model_t::write(uint32_t addr, uint32_t value, unsigned size) {
    const uint32_t offset = (addr - BASE) & ~3u;
    uint32_t v = value;
    if (size < 4) {
        const uint32_t lane = ((addr - BASE) & 3) * 8;
        const uint32_t mask = (size == 2 ? 0xFFFFu : 0xFFu) << lane;
        v = (reg(offset) & ~mask) | ((value << lane) & mask);
    }
    const bool was_self_refresh = reg(LCDCON3) & SELFREF;
    if (offset == LCDCON3 && (v & SELFREF) && !was_self_refresh) held_ = frame();
    reg(offset) = v & WRITABLE[offset / 4];
    if (!(reg(LCDCON3) & SELFREF)) held_.clear();
}

bool lcd_model_t::enabled() const { return reg(LCDCON1) & ENVID; }

uint32_t lcd_model_t::frame_start() const {
    const uint32_t sa1 = reg(LCDSADDR1);
    return (((sa1 >> 21) & 0x3F) << 22) | ((sa1 & 0x1FFFFF) << 1);
}

lcd_model_t::scan_t lcd_model_t::scan() const {
    scan_t s;
    const uint32_t con1 = reg(LCDCON1), con2 = reg(LCDCON2);
    const uint32_t sa1 = reg(LCDSADDR1), sa2 = reg(LCDSADDR2), sa3 = reg(LCDSADDR3);
    const unsigned dismode = (con1 >> 5) & 3;  // 4-bit dual, 4-bit single, 8-bit single scan
    const unsigned modesel = (sa1 >> 27) & 3;  // mono, 4 grey, 16 grey, colour
    // Colour mode drives R, G and B sub-pixels, which a grey panel cannot show; DISMODE 11
    // is reserved. Both leave the panel without a picture.
    if (!(con1 & ENVID) || dismode == 3 || modesel == 3) return s;
    s.shown = true;
    s.bpp = 1u << modesel;
    const unsigned hozval = (con2 >> 10) & 0x7FF, lineval = con2 & 0x3FF;
    s.dual = dismode == 0;
    s.width = (hozval + 1) * (dismode == 2 ? 8 : 4);
    s.height = (lineval + 1) * (s.dual ? 2 : 1);
    s.bank = (sa1 >> 21) & 0x3F;
    s.upper = (sa1 & 0x1FFFFF) << 1;
    s.lower = (sa2 & 0x1FFFFF) << 1;
    s.swap = sa2 & BSWP;
    s.page_bytes = (sa3 & 0x1FF) * 2;
    s.line_bytes = s.page_bytes + ((sa3 >> 9) & 0x7FF) * 2;
    s.lut = reg(BLUELUT);
    return s;
}

// One pixel as the controller fetches it: line y starts line_bytes after line y - 1; the
// controller reads memory in words, and without BSWP it sends a word's bytes from the
// most significant down (address 3, 2, 1, 0 of each word in this little-endian system),
// with BSWP in address order; within a byte the most significant bits come first. The
// address counter covers address bits 21 to 1 only, the bank staying fixed (so it wraps
// inside the 4 MB bank). In single scan the frame ends where the counter reaches LCDBASEL:
// nothing is fetched from there on and the rest of the frame shows white, as does memory
// outside board RAM.
uint8_t lcd_model_t::level(const scan_t& s, unsigned x, unsigned y) const {
    if (!s.shown || x >= s.width || y >= s.height) return 0;
    uint32_t start = s.upper;
    unsigned line = y;
    if (s.dual && y >= s.height / 2) {
        start = s.lower;
        line = y - s.height / 2;
    }
    const uint32_t bit = x * s.bpp;
    if (bit / 8 >= s.page_bytes) return 0;
    const uint32_t distance = line * s.line_bytes + bit / 8;  // bytes from the start
    if (!s.dual && distance >= ((s.lower - s.upper) & 0x3FFFFF)) return 0;
    uint32_t addr = (s.bank << 22) | ((start + distance) & 0x3FFFFF);
    if (!s.swap) addr ^= 3;
    if (!board_ram_t::contains(addr)) return 0;
    const unsigned shift = 8 - s.bpp - bit % 8;
    const unsigned v = (ram_.read8(addr) >> shift) & ((1u << s.bpp) - 1);
    switch (s.bpp) {
        case 1: return v ? 15 : 0;
        case 2: return (s.lut >> (4 * v)) & 0xF;
        default: return static_cast<uint8_t>(v);
    }
}

std::vector<uint8_t> lcd_model_t::frame() const {
    if (!held_.empty()) return held_;
    std::vector<uint8_t> f(WIDTH * HEIGHT, 0);
    const scan_t s = scan();
    if (!s.shown) return f;
    for (unsigned y = 0; y < HEIGHT; ++y)
        for (unsigned x = 0; x < WIDTH; ++x) f[y * WIDTH + x] = level(s, x, y);
    return f;
}

uint8_t lcd_model_t::pixel(unsigned x, unsigned y) const {
    if (x >= WIDTH || y >= HEIGHT) return 0;
    if (!held_.empty()) return held_[y * WIDTH + x];
    return level(scan(), x, y);
}

uint64_t lcd_model_t::frame_hash() const {
    uint64_t h = 0xCBF29CE484222325ull;
    for (uint8_t v : frame()) {
        h ^= v;
        h *= 0x100000001B3ull;
    }
    return h;
}

#if TORIVEL_HAVE_LIBPNG
namespace {

struct png_file_t {
    FILE* f = nullptr;
    ~png_file_t() {
        if (f) std::fclose(f);
    }
};

struct png_message_t {
    std::string text;
};

void png_error_fn(png_structp png, png_const_charp msg) {
    static_cast<png_message_t*>(png_get_error_ptr(png))->text = msg;
    png_longjmp(png, 1);
}

void png_warning_fn(png_structp, png_const_charp) {}

}  // namespace
#endif

bool lcd_model_t::write_png(const std::string& path, unsigned scale, std::string& error) const {
    if (scale < 1 || scale > 16) {
        error = "PNG scale must be 1 to 16, not " + std::to_string(scale);
        return false;
    }
    const std::vector<uint8_t> levels = frame();
    const unsigned w = WIDTH * scale, h = HEIGHT * scale;
    std::vector<uint8_t> image(size_t{w} * h);
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x)
            image[size_t{y} * w + x] = static_cast<uint8_t>(255 - 17 * levels[(y / scale) * WIDTH + x / scale]);
#if !TORIVEL_HAVE_LIBPNG
    return png_stored_write(path, image, w, h, 1, error);
#else
    std::vector<png_bytep> rows(h);
    for (unsigned y = 0; y < h; ++y) rows[y] = &image[size_t{y} * w];

    png_file_t file;
    file.f = std::fopen(path.c_str(), "wb");
    if (!file.f) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    png_message_t message;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &message, png_error_fn, png_warning_fn);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        error = "cannot write " + path + ": out of memory";
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        error = "cannot write " + path + ": " + message.text;
        return false;
    }
    png_init_io(png, file.f);
    png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_rows(png, info, rows.data());
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    if (std::fflush(file.f) != 0 || std::ferror(file.f)) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
#endif
}

bool read_png_levels(const std::string& path, std::vector<uint8_t>& levels, unsigned& width, unsigned& height,
                     std::string& error) {
#if !TORIVEL_HAVE_LIBPNG
    (void)levels;
    (void)width;
    (void)height;
    error = "cannot read " + path + ": this build has no libpng to read PNG pictures";
    return false;
#else
    png_file_t file;
    file.f = std::fopen(path.c_str(), "rb");
    if (!file.f) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    png_byte sig[8];
    if (std::fread(sig, 1, 8, file.f) != 8 || png_sig_cmp(sig, 0, 8) != 0) {
        error = "cannot read " + path + ": not a PNG file";
        return false;
    }
    png_message_t message;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &message, png_error_fn, png_warning_fn);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        error = "cannot read " + path + ": out of memory";
        return false;
    }
    std::vector<png_byte> image;
    std::vector<png_bytep> rows;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        error = "cannot read " + path + ": " + message.text;
        return false;
    }
    png_init_io(png, file.f);
    png_set_sig_bytes(png, 8);
    png_read_info(png, info);
    // Whatever the file holds, read 8-bit grey.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_strip_alpha(png);
    if (png_get_color_type(png, info) & PNG_COLOR_MASK_COLOR) png_set_rgb_to_gray_fixed(png, 1, -1, -1);
    png_read_update_info(png, info);
    const png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    image.resize(size_t{w} * h);
    rows.resize(h);
    for (png_uint_32 y = 0; y < h; ++y) rows[y] = &image[size_t{y} * w];
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    levels.resize(image.size());
    for (size_t i = 0; i < image.size(); ++i) levels[i] = static_cast<uint8_t>((255 - image[i] + 8) / 17);
    width = w;
    height = h;
    return true;
#endif
}

}  // namespace board
