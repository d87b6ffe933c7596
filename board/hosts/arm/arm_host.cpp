/*
 * Puts a board image on the chosen core and gives a debugger byte access to RAM and model
 * registers. Loading goes through the core, then copies the image window out of RAM, so a restart
 * can put it back before the core enters it again. Debug accesses try RAM first; any other range
 * is checked whole, then split by the same helper, so a refused range moves no byte.
 */
#include "hosts/arm/arm_host.h"

#include <algorithm>

#include "hosts/arm/arm_core_unicorn.h"

namespace board {

namespace {

// An empty range counts as one byte, so its address must still lie in RAM.
bool ram_holds(uint32_t addr, uint32_t n) { return board_ram_t::contains(addr, n == 0 ? 1 : n); }

// The widest access at addr, with n bytes left, that the core could make to one register:
// aligned to its size and ending in a model's window. 0 when no model claims addr.
unsigned register_access(const bus_t& bus, uint32_t addr, uint32_t n) {
    // With 7 bytes left at an address ending in 2, successive calls give 2, 4 and 1, if a model
    // claims them all.
    for (unsigned size = 4; size > 0; size /= 2)
        if (addr % size == 0 && size <= n && bus.claims(addr) && bus.claims(addr + size - 1)) return size;
    return 0;
}

// Whether every byte of the range lies in a model's window, as register_access splits it.
bool registers_hold(const bus_t& bus, uint32_t addr, uint32_t n) {
    if (n == 0) return bus.claims(addr);
    for (uint32_t done = 0; done < n;) {
        const unsigned size = register_access(bus, addr + done, n - done);
        // Zero would also keep the loop from advancing; the debug loops rely on this check having
        // passed.
        if (size == 0) return false;
        done += size;
    }
    return true;
}

}  // namespace

arm_host_t::arm_host_t(board_t& b, arm_core_kind_t kind) : board_(b), kind_(kind), core_(arm_core_make(kind, b)) {}

arm_host_t::~arm_host_t() = default;

void arm_host_t::map_data_as_plain_ram() {
    // The cast holds because kind_ also chose the core in the constructor; for other kinds this
    // does nothing.
    if (kind_ == CORE_UNICORN) static_cast<arm_core_unicorn_t&>(*core_).map_data_as_plain_ram();
}

bool arm_host_t::load_file(const std::string& path) {
    board_image_t image;
    if (!board_image_read(path, image, error_)) return false;
    return load(image);
}

bool arm_host_t::load(const std::vector<uint8_t>& file) {
    board_image_t image;
    if (!board_image_parse(file, image, error_)) return false;
    return load(image);
}

bool arm_host_t::load(const board_image_t& image) {
    const bool ok = core_->load(image);
    error_ = core_->error();
    // A failed load leaves the previous copy as it was.
    if (ok) image_ram_.assign(board_.ram.at(LOAD_ADDR), board_.ram.at(LOAD_ADDR) + (LOAD_LIMIT - LOAD_ADDR));
    return ok;
}

void arm_host_t::restart() {
    if (state() == NOT_LOADED) return;
    std::copy(image_ram_.begin(), image_ram_.end(), board_.ram.at(LOAD_ADDR));
    core_->restart();
}

bool arm_host_t::debug_set_reg(unsigned i, uint32_t value) {
    if (i >= DEBUG_REGS || state() == NOT_LOADED) return false;
    core_->set_reg(i, value);
    return true;
}

bool arm_host_t::debug_read(uint32_t addr, uint8_t* out, uint32_t n) const {
    if (ram_holds(addr, n)) {
        std::copy(board_.ram.at(addr), board_.ram.at(addr) + n, out);
        return true;
    }
    const bus_t& bus = board_.bus;
    if (!registers_hold(bus, addr, n)) return false;
    for (uint32_t done = 0; done < n;) {
        const unsigned size = register_access(bus, addr + done, n - done);
        uint32_t v = 0;
        bus.peek(addr + done, size, v);
        for (unsigned i = 0; i < size; ++i) out[done + i] = static_cast<uint8_t>(v >> (8 * i));  // little-endian
        done += size;
    }
    return true;
}

bool arm_host_t::debug_write(uint32_t addr, const uint8_t* in, uint32_t n) {
    if (!ram_holds(addr, n)) {
        if (!registers_hold(board_.bus, addr, n)) return false;
        for (uint32_t done = 0; done < n;) {
            const unsigned size = register_access(board_.bus, addr + done, n - done);
            uint32_t v = 0;
            // Lowest address goes lowest: bytes 34 12 (hex) become 0x1234.
            for (unsigned i = 0; i < size; ++i) v |= static_cast<uint32_t>(in[done + i]) << (8 * i);
            core_->device_write(addr + done, v, size);
            done += size;
        }
        return true;
    }
    std::copy(in, in + n, board_.ram.at(addr));
    core_->code_changed(addr, std::max<uint32_t>(n, 1));
    if (image_ram_.empty()) return true;
    // This must precede the copy below, or it would erase the bytes just written. A one-word patch
    // at LOAD_ADDR keeps the rest.
    if (addr == LOAD_ADDR && n > 4) std::fill(image_ram_.begin(), image_ram_.end(), 0);
    // The part inside the image window goes into the image as loaded.
    const uint64_t from = std::max<uint64_t>(addr, LOAD_ADDR), to = std::min<uint64_t>(uint64_t{addr} + n, LOAD_LIMIT);
    // The 64-bit bounds cannot wrap, and a write outside the window leaves from >= to, so nothing
    // is copied. Twelve bytes starting 4 below LOAD_LIMIT copy only in[0] to in[3].
    for (uint64_t a = from; a < to; ++a) image_ram_[a - LOAD_ADDR] = in[a - addr];
    return true;
}

}  // namespace board
