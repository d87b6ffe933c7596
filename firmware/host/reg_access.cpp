// The register layer of the PC build: each access the firmware makes goes to the native
// host running it, which reaches the board model's bus and advances board time.
#include "reg_access.h"

#include <cstdio>
#include <cstdlib>

#include "core/memory_map.h"
#include "core/ram.h"
#include "hosts/native/native_host.h"

namespace {
board::native_host_t& host() {
    board::native_host_t* h = board::native_host_t::current();
    if (!h) {
        std::fprintf(stderr, "torivel: firmware touched a register with no board attached\n");
        std::abort();
    }
    h->settle_credits();
    return *h;
}
}  // namespace

uint32_t host_read32(uint32_t addr) { return host().read(addr, 4); }
void host_write32(uint32_t addr, uint32_t value) { host().write(addr, value, 4); }
uint16_t host_read16(uint32_t addr) { return static_cast<uint16_t>(host().read(addr, 2)); }
void host_write16(uint32_t addr, uint16_t value) { host().write(addr, value, 2); }
uint8_t host_read8(uint32_t addr) { return static_cast<uint8_t>(host().read(addr, 1)); }
void host_write8(uint32_t addr, uint8_t value) { host().write(addr, value, 1); }

isr_t& host_isr_slot(uint32_t addr) { return host().slot(addr); }
void host_delay_pass(void) { host().delay_pass(); }
void host_halt(void) { host().halt(); }
uint32 cpsr_read(void) { return host().cpsr(); }
void cpsr_write_control(uint32 v) { host().write_cpsr_control(v); }

void* host_board_static(uint32_t bytes, const char* name) {
    // Placed where the image's data would lie on the board, in order of construction.
    static uint32_t next = board::IMAGE_BASE;
    const uint32_t addr = (next + 3) & ~3u;
    if (addr + bytes > board::IMAGE_LIMIT) {
        std::fprintf(stderr, "torivel: no room in board RAM for %s (%u bytes)\n", name, bytes);
        std::abort();
    }
    next = addr + bytes;
    return board::ram_mapping() + (addr - board::RAM_BASE);
}
