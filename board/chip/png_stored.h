#pragma once
// PNG files written without compression (deflate's stored blocks), for a build that has no
// libpng: the page, where the screenshots of a scenario still have to be written. Any PNG
// reader reads them; they are only larger.
#include <cstdint>
#include <string>
#include <vector>

namespace board {

// pixels: width x height, `channels` bytes each (1 grey, 3 RGB), rows top to bottom.
bool png_stored_write(const std::string& path, const std::vector<uint8_t>& pixels, unsigned width, unsigned height,
                      unsigned channels, std::string& error);

}  // namespace board
