#include "core/ram.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/bytes.h"

namespace board {

#ifdef __EMSCRIPTEN__
// WebAssembly has one linear memory, addressed from 0, and no mapping at a chosen address:
// the heap's break is moved past the board's RAM, so that range of the memory is the RAM and
// nothing else is ever allocated there. What lies below it and was not yet used stays unused.
uint8_t* ram_mapping() {
    static uint8_t* base = [] {
        const uintptr_t end = uintptr_t{RAM_BASE} + RAM_SIZE;
        const uintptr_t brk = reinterpret_cast<uintptr_t>(sbrk(0));
        if (brk > RAM_BASE || sbrk(static_cast<intptr_t>(end - brk)) == reinterpret_cast<void*>(-1)) {
            std::fprintf(stderr, "torivel: cannot reserve the board RAM at 0x%08X in this memory (%s)\n", RAM_BASE,
                         brk > RAM_BASE ? "the heap is already past it" : std::strerror(errno));
            std::abort();
        }
        return reinterpret_cast<uint8_t*>(uintptr_t{RAM_BASE});
    }();
    return base;
}
#else
uint8_t* ram_mapping() {
    static uint8_t* base = [] {
        void* want = reinterpret_cast<void*>(static_cast<uintptr_t>(RAM_BASE));
        void* got = mmap(want, RAM_SIZE, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
        if (got != want) {
            std::fprintf(stderr,
                         "torivel: cannot map the board RAM at 0x%08X on this host (%s)\n",
                         RAM_BASE, got == MAP_FAILED ? std::strerror(errno) : "address taken");
            std::abort();
        }
        return static_cast<uint8_t*>(got);
    }();
    return base;
}
#endif

board_ram_t::board_ram_t() : base_(ram_mapping()) { clear(); }
board_ram_t::~board_ram_t() = default;

uint8_t* board_ram_t::at(uint32_t addr) { return base_ + (addr - RAM_BASE); }
const uint8_t* board_ram_t::at(uint32_t addr) const { return base_ + (addr - RAM_BASE); }

uint8_t board_ram_t::read8(uint32_t addr) const { return *at(addr); }
uint16_t board_ram_t::read16(uint32_t addr) const { return le16(at(addr)); }
uint32_t board_ram_t::read32(uint32_t addr) const { return le32(at(addr)); }
void board_ram_t::write8(uint32_t addr, uint8_t v) { *at(addr) = v; }
void board_ram_t::write16(uint32_t addr, uint16_t v) {
    uint8_t* p = at(addr);
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void board_ram_t::write32(uint32_t addr, uint32_t v) {
    uint8_t* p = at(addr);
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

#ifdef __EMSCRIPTEN__
void board_ram_t::clear() { std::memset(base_, 0, RAM_SIZE); }
void board_ram_t::prefault(uint32_t, uint32_t) {}
#else
// A kernel without it (before Linux 5.14) refuses, and the pages fault in one by one.
void board_ram_t::prefault(uint32_t addr, uint32_t len) {
#ifdef MADV_POPULATE_WRITE
    if (!contains(addr, len)) return;
    const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t from = reinterpret_cast<uintptr_t>(at(addr)) & ~(page - 1);
    const uintptr_t to = reinterpret_cast<uintptr_t>(at(addr)) + len;
    madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
#else
    (void)addr;
    (void)len;
#endif
}

// The kernel hands the pages back as zeros on their next touch: a fresh board costs nothing
// for the RAM the firmware never uses. Should it refuse, the bytes are zeroed by hand.
void board_ram_t::clear() {
    if (madvise(base_, RAM_SIZE, MADV_DONTNEED) != 0) std::memset(base_, 0, RAM_SIZE);
}
#endif

}  // namespace board
