#pragma once
// Board RAM (RAM_BASE, RAM_SIZE of the memory map). On the PC it is mapped at the same
// virtual address, so a pointer the firmware builds from a board address (a clip slot, the
// frame buffer) is the host pointer to the same byte, and models read it by board address.
#include <cstddef>
#include <cstdint>

#include "core/memory_map.h"

namespace board {

class board_ram_t {
public:
    board_ram_t();
    ~board_ram_t();
    board_ram_t(const board_ram_t&) = delete;
    board_ram_t& operator=(const board_ram_t&) = delete;

    // True when [addr, addr + len) lies inside the RAM.
    static bool contains(uint32_t addr, uint32_t len = 1) {
        return addr >= RAM_BASE && len <= RAM_SIZE && addr - RAM_BASE <= RAM_SIZE - len;
    }
    // Host pointer to the byte at board address addr; addr must lie inside the RAM.
    uint8_t* at(uint32_t addr);
    const uint8_t* at(uint32_t addr) const;

    uint8_t read8(uint32_t addr) const;
    uint16_t read16(uint32_t addr) const;  // little-endian, as the board
    uint32_t read32(uint32_t addr) const;
    void write8(uint32_t addr, uint8_t v);
    void write16(uint32_t addr, uint16_t v);
    void write32(uint32_t addr, uint32_t v);

    // Power-on state: every byte zero.
    void clear();
    // Before [addr, addr + len) is written whole (a file read into RAM): its pages backed in
    // one call rather than a fault each. Changes no byte.
    void prefault(uint32_t addr, uint32_t len);

private:
    uint8_t* base_;
};

// The one mapping of board RAM in this process (created on first use).
uint8_t* ram_mapping();

}  // namespace board
