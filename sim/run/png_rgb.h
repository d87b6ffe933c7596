#pragma once
// A PNG file of 8-bit RGB pixels (the window's screenshot).
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

// rgb: width x height pixels, 3 bytes each, rows top to bottom.
bool png_write_rgb(const std::string& path, const std::vector<uint8_t>& rgb, int width, int height, std::string& error);

}  // namespace sim
