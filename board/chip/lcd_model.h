#pragma once
// The S3C44B0X's LCD controller and the board's 320 x 240 grey STN panel.
//
// Register face: LCDCON1 to LCDCON3, LCDSADDR1 to LCDSADDR3, the colour look-up registers,
// the dithering duty patterns and DITHMODE. Test-bench face: the picture the panel shows,
// rebuilt on demand from board RAM exactly as the controller fetches it (bank, start and
// end address, page width and offset, bits per pixel, byte order), blank while the video
// output (ENVID) is off; as grey levels, a hash, or a PNG.
// Not modelled: the frame timing (LINECNT reads 0), dithering (the duty patterns are stored; a
// pixel's value is its grey level), colour panels.
#include <cstdint>
#include <string>
#include <vector>

#include "core/device.h"
#include "core/memory_map.h"

#include "core/ram.h"

namespace board {

class lcd_model_t : public device_t {
public:
    static constexpr uint32_t BASE = LCD_BASE;
    static constexpr uint32_t SIZE = 0x48;
    static constexpr unsigned WIDTH = 320;   // the panel
    static constexpr unsigned HEIGHT = 240;

    // Register offsets from BASE.
    enum : uint32_t {
        LCDCON1 = 0x00, LCDCON2 = 0x04, LCDSADDR1 = 0x08, LCDSADDR2 = 0x0C, LCDSADDR3 = 0x10,
        REDLUT = 0x14, GREENLUT = 0x18, BLUELUT = 0x1C,
        DP1_2 = 0x20, DP4_7 = 0x24, DP3_5 = 0x28, DP2_3 = 0x2C, DP5_7 = 0x30, DP3_4 = 0x34,
        DP4_5 = 0x38, DP6_7 = 0x3C, LCDCON3 = 0x40, DITHMODE = 0x44,
    };

    explicit lcd_model_t(const board_ram_t& ram);
    const char* name() const override { return "lcd"; }
    uint32_t read(uint32_t addr, unsigned size) override;
    void write(uint32_t addr, uint32_t value, unsigned size) override;
    void reset() override;
    // A read has no side effect here: the same answer.
    uint32_t peek(uint32_t addr, unsigned size) const override;

    // ---- test-bench face ----
    bool enabled() const;  // ENVID
    // WIDTH x HEIGHT grey levels, row-major, 0 white .. 15 black; all 0 while ENVID is off.
    std::vector<uint8_t> frame() const;
    uint8_t pixel(unsigned x, unsigned y) const;  // 0 outside the panel
    uint64_t frame_hash() const;                  // FNV-1a over frame()
    // 8-bit grey PNG, each pixel a scale x scale square (scale 1 to 16); grey level 0 is
    // white (255) and 15 black (0).
    bool write_png(const std::string& path, unsigned scale, std::string& error) const;

    // Board address of the first byte the controller fetches (bank and LCDBASEU).
    uint32_t frame_start() const;

private:
    struct scan_t;
    scan_t scan() const;
    uint8_t level(const scan_t& s, unsigned x, unsigned y) const;
    uint32_t& reg(uint32_t offset) { return regs_[offset / 4]; }
    uint32_t reg(uint32_t offset) const { return regs_[offset / 4]; }

    const board_ram_t& ram_;
    uint32_t regs_[SIZE / 4];
    // While LCDCON3's SELFREF is set the controller stops fetching and the panel holds the
    // picture it had when self-refresh began.
    std::vector<uint8_t> held_;
};

// Reads a PNG back as grey levels, one per PNG pixel (luminance 255 - 17 n is level n,
// rounded to the nearest level; colour and alpha are reduced to grey). For comparing a
// picture with a committed golden one by its pixels, not by its file bytes.
bool read_png_levels(const std::string& path, std::vector<uint8_t>& levels, unsigned& width,
                     unsigned& height, std::string& error);

}  // namespace board
