// The LCD controller model at register level: a frame buffer written straight into board
// RAM at a known address, the controller programmed over the bus, and the picture it shows.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <string>
#include <vector>

#include "board.h"
#include "chip/png_stored.h"

namespace {

constexpr uint32_t LCDCON1 = 0x01F00000, LCDCON2 = 0x01F00004, LCDSADDR1 = 0x01F00008,
                   LCDSADDR2 = 0x01F0000C, LCDSADDR3 = 0x01F00010, BLUELUT = 0x01F0001C,
                   LCDCON3 = 0x01F00040;
constexpr unsigned W = 320, H = 240;

class LcdModel : public ::testing::Test {
protected:
    // The panel as the clock programs it: 4-bit single scan, 320 x 240, 16 grey levels,
    // byte swap, 160 bytes a row, the frame buffer at `start`.
    void program(uint32_t start, uint32_t bytes = 38400, uint32_t con1 = 0x1C021, uint32_t con2 = 0x13CEF,
                 uint32_t modesel = 2, bool swap = true, uint32_t sa3 = 0x50) {
        w(LCDCON1, con1);
        w(LCDCON2, con2);
        w(LCDSADDR1, (modesel << 27) | (start >> 1));
        w(LCDSADDR2, (swap ? 0x20000000u : 0u) | (((start + bytes) & 0x3FFFFF) >> 1));
        w(LCDSADDR3, sa3);
    }
    void w(uint32_t addr, uint32_t v) { b.bus.write(addr, v, 4); }
    uint32_t r(uint32_t addr) { return b.bus.read(addr, 4); }
    // Fills n bytes at addr with a pattern whose nibbles are not periodic in 160 bytes.
    void pattern(uint32_t addr, uint32_t n) {
        for (uint32_t i = 0; i < n; ++i) b.ram.write8(addr + i, static_cast<uint8_t>((i * 29 + i / 160 * 7 + 3) & 0xFF));
    }
    uint8_t nibble(uint32_t addr, unsigned x) const {
        const uint8_t v = b.ram.read8(addr);
        return (x % 2) ? v & 0xF : v >> 4;
    }

    board::board_t b;
};

TEST_F(LcdModel, ResetStateAndWritableBits) {
    EXPECT_FALSE(b.lcd.enabled());
    EXPECT_EQ(b.lcd.frame(), std::vector<uint8_t>(W * H, 0));
    const struct { uint32_t addr, reset, writable; } regs[] = {
        {0x01F00000, 0, 0x003FFFFF}, {0x01F00004, 0, 0xFFFFFFFF}, {0x01F00008, 0, 0x1FFFFFFF},
        {0x01F0000C, 0, 0x3FFFFFFF}, {0x01F00010, 0, 0x000FFFFF}, {0x01F00014, 0, 0xFFFFFFFF},
        {0x01F00018, 0, 0xFFFFFFFF}, {0x01F0001C, 0, 0x0000FFFF}, {0x01F00020, 0xA5A5, 0xFFFF},
        {0x01F00024, 0xBA5DA65, 0x0FFFFFFF}, {0x01F00028, 0xA5A5F, 0xFFFFF}, {0x01F0002C, 0xD6B, 0xFFF},
        {0x01F00030, 0xEB7B5ED, 0x0FFFFFFF}, {0x01F00034, 0x7DBE, 0xFFFF}, {0x01F00038, 0x7EBDF, 0xFFFFF},
        {0x01F0003C, 0x7FDFBFE, 0x0FFFFFFF}, {0x01F00040, 0, 0x1}, {0x01F00044, 0, 0x7FFFF},
    };
    for (const auto& g : regs) {
        EXPECT_EQ(r(g.addr), g.reset) << std::hex << g.addr;
        w(g.addr, 0xFFFFFFFF);
        EXPECT_EQ(r(g.addr), g.writable) << std::hex << g.addr;
    }
    b.reset();
    for (const auto& g : regs) EXPECT_EQ(r(g.addr), g.reset) << std::hex << g.addr;

    // Byte and half-word accesses reach their lanes.
    w(LCDSADDR3, 0);
    b.bus.write(LCDSADDR3 + 1, 0x12, 1);
    EXPECT_EQ(r(LCDSADDR3), 0x1200u);
    EXPECT_EQ(b.bus.read(LCDSADDR3 + 1, 1), 0x12u);
    b.bus.write(LCDSADDR3 + 2, 0xFFFF, 2);
    EXPECT_EQ(r(LCDSADDR3), 0xF1200u);
}

// The clock's settings: pixel (x, y) is nibble x % 2 of byte y * 160 + x / 2 from the
// start, high nibble first, whatever address the buffer is at.
TEST_F(LcdModel, SixteenGreyLevelsInAddressOrderWithByteSwap) {
    for (const uint32_t start : {0x0C100000u, 0x0C200006u, 0x0C7F0000u}) {
        SCOPED_TRACE(std::to_string(start));
        b.reset();
        pattern(start, 38400);
        program(start);
        ASSERT_TRUE(b.lcd.enabled());
        EXPECT_EQ(b.lcd.frame_start(), start);
        const std::vector<uint8_t> f = b.lcd.frame();
        for (unsigned y = 0; y < H; ++y)
            for (unsigned x = 0; x < W; ++x) {
                const uint8_t want = nibble(start + y * 160 + x / 2, x);
                ASSERT_EQ(f[y * W + x], want) << x << "," << y;
                if ((x * 7 + y) % 97 == 0) {
                    ASSERT_EQ(b.lcd.pixel(x, y), want) << x << "," << y;
                }
            }
    }
}

TEST_F(LcdModel, WithoutByteSwapEachWordShowsItsBytesFromTheTop) {
    const uint32_t start = 0x0C100000;
    const uint8_t bytes[] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    for (unsigned i = 0; i < 8; ++i) b.ram.write8(start + i, bytes[i]);
    program(start, 38400, 0x1C021, 0x13CEF, 2, false);
    const uint8_t want[] = {6, 7, 4, 5, 2, 3, 0, 1, 0xE, 0xF, 0xC, 0xD, 0xA, 0xB, 8, 9};
    for (unsigned x = 0; x < 16; ++x) EXPECT_EQ(b.lcd.pixel(x, 0), want[x]) << x;
}

TEST_F(LcdModel, BlankWhileTheOutputIsOff) {
    const uint32_t start = 0x0C100000;
    pattern(start, 38400);
    program(start, 38400, 0x1C020);
    EXPECT_FALSE(b.lcd.enabled());
    EXPECT_EQ(b.lcd.frame(), std::vector<uint8_t>(W * H, 0));
    const uint64_t blank = b.lcd.frame_hash();
    EXPECT_EQ(b.lcd.pixel(0, 0), 0);

    w(LCDCON1, r(LCDCON1) | 1);
    EXPECT_TRUE(b.lcd.enabled());
    const uint64_t shown = b.lcd.frame_hash();
    EXPECT_NE(shown, blank);
    b.ram.write8(start + 38399, static_cast<uint8_t>(b.ram.read8(start + 38399) ^ 1));
    EXPECT_NE(b.lcd.frame_hash(), shown) << "one pixel changes the hash";
    EXPECT_EQ(b.lcd.pixel(320, 0), 0);
    EXPECT_EQ(b.lcd.pixel(0, 240), 0);
}

// Start and end address, page width and offset, bank bits, size of the scan.
TEST_F(LcdModel, ScanFollowsTheProgrammedGeometry) {
    const uint32_t start = 0x0C300000;
    pattern(start, 100000);

    // The frame ends at LCDBASEL: the rows past it show white.
    program(start, 160 * 100);
    std::vector<uint8_t> f = b.lcd.frame();
    EXPECT_EQ(f[99 * W + 319], nibble(start + 99 * 160 + 159, 319));
    for (unsigned y = 100; y < H; ++y)
        for (unsigned x = 0; x < W; ++x) ASSERT_EQ(f[y * W + x], 0) << x << "," << y;

    // 160 bytes shown a line, 40 skipped: rows lie 200 bytes apart.
    program(start, 200 * 240, 0x1C021, 0x13CEF, 2, true, (20u << 9) | 80);
    f = b.lcd.frame();
    for (unsigned y = 0; y < H; y += 13)
        for (unsigned x = 0; x < W; ++x) ASSERT_EQ(f[y * W + x], nibble(start + y * 200 + x / 2, x)) << x << "," << y;

    // A page narrower than the line: the rest of the line shows white.
    program(start, 100 * 240, 0x1C021, 0x13CEF, 2, true, 50);
    EXPECT_EQ(b.lcd.pixel(199, 1), nibble(start + 100 + 99, 199));
    EXPECT_EQ(b.lcd.pixel(200, 1), 0);

    // HOZVAL 39 and LINEVAL 119: a 160 x 120 scan on the 320 x 240 panel.
    program(start, 38400, 0x1C021, (39u << 10) | 119);
    EXPECT_EQ(b.lcd.pixel(159, 119), nibble(start + 119 * 160 + 79, 159));
    EXPECT_EQ(b.lcd.pixel(160, 0), 0);
    EXPECT_EQ(b.lcd.pixel(0, 120), 0);

    // 8-bit interface: HOZVAL counts 8 pixels.
    program(start, 38400, 0x1C041, (39u << 10) | 239);
    EXPECT_EQ(b.lcd.pixel(319, 239), nibble(start + 38399, 319));
}

TEST_F(LcdModel, AddressCounterStaysInsideTheBank) {
    // A buffer just below the top of the 4 MB bank at 0x0C000000: its tail is fetched from
    // the bottom of the same bank, the bank bits (27 to 22) being given once.
    const uint32_t start = 0x0C3FFF00;
    b.ram.write8(start, 0x12);
    b.ram.write8(0x0C000000, 0x9A);  // byte 256 of the frame
    b.ram.write8(0x0C400000, 0x55);  // the next bank: never read
    program(start);
    EXPECT_EQ(b.lcd.pixel(0, 0), 1);
    EXPECT_EQ(b.lcd.pixel(192, 1), 9);  // byte 160 + 96 = 256
    EXPECT_EQ(b.lcd.pixel(193, 1), 0xA);

    // Bank 0 is the boot ROM, not board RAM: it shows white.
    program(0x00001000);
    EXPECT_EQ(b.lcd.frame(), std::vector<uint8_t>(W * H, 0));
}

TEST_F(LcdModel, MonoAndFourGreyModes) {
    const uint32_t start = 0x0C100000;
    b.ram.write8(start, 0xA5);  // mono: 1 0 1 0 0 1 0 1
    program(start, 9600, 0x1C021, 0x13CEF, 0, true, 20);
    const uint8_t mono[] = {15, 0, 15, 0, 0, 15, 0, 15};
    for (unsigned x = 0; x < 8; ++x) EXPECT_EQ(b.lcd.pixel(x, 0), mono[x]) << x;

    b.ram.write8(start, 0x1B);  // 4 grey: 0 1 2 3, each through BLUELUT
    w(BLUELUT, 0xF950);
    program(start, 19200, 0x1C021, 0x13CEF, 1, true, 40);
    const uint8_t grey[] = {0, 5, 9, 15};
    for (unsigned x = 0; x < 4; ++x) EXPECT_EQ(b.lcd.pixel(x, 0), grey[x]) << x;

    // Colour mode cannot drive a grey panel: no picture.
    program(start, 76800, 0x1C021, 0x13CEF, 3, true, 160);
    EXPECT_EQ(b.lcd.frame(), std::vector<uint8_t>(W * H, 0));
}

TEST_F(LcdModel, DualScanTakesTheLowerHalfFromLcdBaseL) {
    const uint32_t upper = 0x0C100000, lower = 0x0C180000;
    pattern(upper, 19200);
    for (uint32_t i = 0; i < 19200; ++i) b.ram.write8(lower + i, static_cast<uint8_t>(~b.ram.read8(upper + i)));
    w(LCDCON1, 0x1C001);  // DISMODE 00
    w(LCDCON2, (79u << 10) | 119);
    w(LCDSADDR1, (2u << 27) | (upper >> 1));
    w(LCDSADDR2, 0x20000000u | ((lower & 0x3FFFFF) >> 1));
    w(LCDSADDR3, 0x50);
    const std::vector<uint8_t> f = b.lcd.frame();
    for (unsigned y = 0; y < H; y += 7)
        for (unsigned x = 0; x < W; x += 3) {
            const uint32_t a = (y < 120 ? upper + y * 160 : lower + (y - 120) * 160) + x / 2;
            ASSERT_EQ(f[y * W + x], nibble(a, x)) << x << "," << y;
        }
}

TEST_F(LcdModel, SelfRefreshHoldsThePicture) {
    const uint32_t start = 0x0C100000;
    b.ram.write8(start, 0xF0);
    program(start);
    w(LCDCON3, 1);
    b.ram.write8(start, 0x0F);
    EXPECT_EQ(b.lcd.pixel(0, 0), 15);
    EXPECT_EQ(b.lcd.pixel(1, 0), 0);
    w(LCDCON3, 0);
    EXPECT_EQ(b.lcd.pixel(0, 0), 0);
    EXPECT_EQ(b.lcd.pixel(1, 0), 15);
}

// Raw luminance of a PNG, as libpng's simplified reader gives it.
std::vector<uint8_t> luminance(const std::string& path, unsigned& width, unsigned& height) {
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    std::vector<uint8_t> px;
    if (!png_image_begin_read_from_file(&img, path.c_str())) return px;
    img.format = PNG_FORMAT_GRAY;
    px.resize(PNG_IMAGE_SIZE(img));
    if (!png_image_finish_read(&img, nullptr, px.data(), 0, nullptr)) px.clear();
    width = img.width;
    height = img.height;
    return px;
}

TEST_F(LcdModel, PngShowsLevelZeroWhiteAndFifteenBlackAtAnyScale) {
    const uint32_t start = 0x0C100000;
    for (unsigned y = 0; y < H; ++y)
        for (unsigned x = 0; x < W; x += 2)
            b.ram.write8(start + y * 160 + x / 2, static_cast<uint8_t>(((x / 20) << 4) | ((y / 15) & 0xF)));
    program(start);
    const std::vector<uint8_t> f = b.lcd.frame();
    for (const unsigned scale : {1u, 3u}) {
        SCOPED_TRACE("scale " + std::to_string(scale));
        const std::string path = std::string(TORIVEL_BIN_DIR) + "/lcd_model_" + std::to_string(scale) + ".png";
        std::string error;
        ASSERT_TRUE(b.lcd.write_png(path, scale, error)) << error;

        unsigned pw = 0, ph = 0;
        const std::vector<uint8_t> lum = luminance(path, pw, ph);
        ASSERT_EQ(pw, W * scale);
        ASSERT_EQ(ph, H * scale);
        for (unsigned y = 0; y < ph; y += 5)
            for (unsigned x = 0; x < pw; x += 3)
                ASSERT_EQ(lum[y * pw + x], 255 - 17 * f[(y / scale) * W + x / scale]) << x << "," << y;

        std::vector<uint8_t> levels;
        unsigned lw = 0, lh = 0;
        ASSERT_TRUE(board::read_png_levels(path, levels, lw, lh, error)) << error;
        ASSERT_EQ(lw, W * scale);
        if (scale == 1) {
            EXPECT_EQ(levels, f);
        }
        std::remove(path.c_str());
    }
    EXPECT_EQ(f[0], 0);
    EXPECT_EQ(f[W - 2], 15);
}

TEST_F(LcdModel, PngErrorsAreReported) {
    std::string error;
    EXPECT_FALSE(b.lcd.write_png(std::string(TORIVEL_BIN_DIR) + "/x.png", 0, error));
    EXPECT_NE(error.find("scale"), std::string::npos) << error;
    EXPECT_FALSE(b.lcd.write_png(std::string(TORIVEL_BIN_DIR) + "/x.png", 17, error));
    EXPECT_FALSE(b.lcd.write_png("/nonexistent-dir/screen.png", 1, error));
    EXPECT_NE(error.find("/nonexistent-dir/screen.png"), std::string::npos) << error;

    std::vector<uint8_t> levels;
    unsigned w = 0, h = 0;
    EXPECT_FALSE(board::read_png_levels("/nonexistent-dir/screen.png", levels, w, h, error));
    EXPECT_NE(error.find("/nonexistent-dir/screen.png"), std::string::npos) << error;
    const std::string not_png = std::string(TORIVEL_BIN_DIR) + "/not_a_png.png";
    if (FILE* f = std::fopen(not_png.c_str(), "wb")) {
        std::fputs("GIF89a, not a PNG at all", f);
        std::fclose(f);
    }
    EXPECT_FALSE(board::read_png_levels(not_png, levels, w, h, error));
    EXPECT_NE(error.find("not a PNG"), std::string::npos) << error;
    std::remove(not_png.c_str());
}

}  // namespace

// The uncompressed writer of the builds without libpng, read back by libpng: grey and RGB,
// one stored block and several (a block holds at most 65535 bytes).
TEST(PngStored, LibpngReadsBackEveryPixel) {
    struct case_t {
        unsigned w, h, channels;
    };
    for (const case_t c : {case_t{3, 2, 1}, case_t{320, 240, 1}, case_t{200, 150, 3}}) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + "x" + std::to_string(c.channels));
        std::vector<uint8_t> px(size_t{c.w} * c.h * c.channels);
        for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<uint8_t>(i * 7 + i / 613);
        const std::string path = std::string(TORIVEL_BIN_DIR) + "/png_stored.png";
        std::string error;
        ASSERT_TRUE(board::png_stored_write(path, px, c.w, c.h, c.channels, error)) << error;
        png_image img{};
        img.version = PNG_IMAGE_VERSION;
        ASSERT_TRUE(png_image_begin_read_from_file(&img, path.c_str())) << img.message;
        img.format = c.channels == 1 ? PNG_FORMAT_GRAY : PNG_FORMAT_RGB;
        std::vector<uint8_t> back(PNG_IMAGE_SIZE(img));
        ASSERT_TRUE(png_image_finish_read(&img, nullptr, back.data(), 0, nullptr)) << img.message;
        EXPECT_EQ(img.width, c.w);
        EXPECT_EQ(img.height, c.h);
        EXPECT_EQ(back, px);
        std::remove(path.c_str());
    }
    std::string error;
    EXPECT_FALSE(board::png_stored_write("/nonexistent-dir/p.png", std::vector<uint8_t>(4), 2, 2, 1, error));
    EXPECT_NE(error.find("/nonexistent-dir/p.png"), std::string::npos) << error;
    EXPECT_FALSE(board::png_stored_write("x.png", std::vector<uint8_t>(3), 2, 2, 1, error));
    EXPECT_NE(error.find("no picture"), std::string::npos) << error;
}
