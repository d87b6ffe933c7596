#include "hosts/arm/arm_host.h"

#include <algorithm>

#include "hosts/arm/arm_core_unicorn.h"

namespace board {

namespace {

bool ram_holds(uint32_t addr, uint32_t n) { return board_ram_t::contains(addr, n == 0 ? 1 : n); }

}  // namespace

arm_host_t::arm_host_t(board_t& b, arm_core_kind_t kind) : board_(b), kind_(kind), core_(arm_core_make(kind, b)) {}

arm_host_t::~arm_host_t() = default;

void arm_host_t::map_data_as_plain_ram() {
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
    if (!ram_holds(addr, n)) return false;
    std::copy(board_.ram.at(addr), board_.ram.at(addr) + n, out);
    return true;
}

bool arm_host_t::debug_write(uint32_t addr, const uint8_t* in, uint32_t n) {
    if (!ram_holds(addr, n)) return false;
    std::copy(in, in + n, board_.ram.at(addr));
    core_->code_changed(addr, std::max<uint32_t>(n, 1));
    if (image_ram_.empty()) return true;
    if (addr == LOAD_ADDR && n > 4) std::fill(image_ram_.begin(), image_ram_.end(), 0);
    // The part inside the image window goes into the image as loaded.
    const uint64_t from = std::max<uint64_t>(addr, LOAD_ADDR), to = std::min<uint64_t>(uint64_t{addr} + n, LOAD_LIMIT);
    for (uint64_t a = from; a < to; ++a) image_ram_[a - LOAD_ADDR] = in[a - addr];
    return true;
}

}  // namespace board
