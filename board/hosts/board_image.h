#pragma once
// A board image as the monitor would load it: an ELF (its loadable segments, its entry, its
// function symbols) or a raw binary (loaded at LOAD_ADDR and entered there). Everything is
// checked before anything is loaded: an image that is not ARM (or is big-endian code, BE8),
// has a damaged header, is truncated, puts a byte outside the image window (over the clip
// area or outside board RAM), or whose entry instruction is not among the bytes it loads (a
// raw image shorter than one instruction, an ELF entry in the zero-filled data) is refused
// with a message that says why; so is a folder.
#include <cstdint>
#include <string>
#include <vector>

#include "core/memory_map.h"

namespace board {

struct image_segment_t {
    uint32_t addr;
    std::vector<uint8_t> bytes;  // what the file holds
    uint32_t mem_size;           // bytes in memory; past bytes.size() they are zero
};

struct image_symbol_t {
    uint32_t addr;
    uint32_t size;
    std::string name;
};

struct board_image_t {
    uint32_t entry = 0;
    std::vector<image_segment_t> segments;
    std::vector<image_symbol_t> functions;  // sorted by address; empty for a raw image

    // The function that holds addr ("main+0x1c"), or "".
    std::string symbol_at(uint32_t addr) const;
    // The function's address by name; false if it has no such symbol.
    bool find_function(const std::string& name, uint32_t& addr) const;
};

// Where an image may lie (memory_map.h): from IMAGE_BASE up to IMAGE_LIMIT, the first
// preloaded sound.

// Reads an ELF (by its magic) or a raw binary. False with error set when refused.
bool board_image_read(const std::string& path, board_image_t& out, std::string& error);
bool board_image_parse(const std::vector<uint8_t>& file, board_image_t& out, std::string& error);

}  // namespace board
