/*
 * Writes a block of RGB pixels to a PNG file, through libpng where its header is found at compile
 * time and otherwise through the uncompressed writer. Both ways share one size check, and both
 * report failure as false.
 */
#include "run/png_rgb.h"

// Without libpng (the page's build) the picture is written uncompressed.
#if __has_include(<png.h>)
#include <png.h>
#define TORIVEL_HAVE_LIBPNG 1
#else
#include "chip/png_stored.h"
#define TORIVEL_HAVE_LIBPNG 0
#endif

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace sim {

bool png_write_rgb(const std::string& path, const std::vector<uint8_t>& rgb, int width, int height, std::string& error) {
    // The product is taken in size_t, so it is not limited to int; a 2 x 2 picture needs exactly
    // 12 bytes.
    if (width <= 0 || height <= 0 || rgb.size() != static_cast<size_t>(width) * height * 3) {
        error = "cannot write " + path + ": no picture";
        return false;
    }
#if !TORIVEL_HAVE_LIBPNG
    return board::png_stored_write(path, rgb, static_cast<unsigned>(width), static_cast<unsigned>(height), 3, error);
#else
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGB;
    const bool written = png_image_write_to_stdio(&image, f, 0, rgb.data(), width * 3, nullptr) != 0;
    const std::string why = written ? std::string() : image.message;
    png_image_free(&image);
    // fclose flushes what stdio still buffers, so a full disk may show only here; a failure at
    // either step removes the partial file.
    const bool closed = std::fclose(f) == 0;
    if (!written || !closed) {
        error = "cannot write " + path + ": " + (written ? std::strerror(errno) : why);
        std::remove(path.c_str());
        return false;
    }
    return true;
#endif
}

}  // namespace sim
