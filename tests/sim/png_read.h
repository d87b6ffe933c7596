#pragma once
// Reads a PNG back as 8-bit RGB, for the tests of the window's screenshots.
#include <png.h>

#include <cstdint>
#include <string>
#include <vector>

namespace windowtest {

inline bool read_rgb_png(const std::string& path, std::vector<uint8_t>& rgb, int& w, int& h) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    image.format = PNG_FORMAT_RGB;
    w = static_cast<int>(image.width);
    h = static_cast<int>(image.height);
    rgb.resize(PNG_IMAGE_SIZE(image));
    const bool ok = png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) != 0;
    png_image_free(&image);
    return ok;
}

}  // namespace windowtest
