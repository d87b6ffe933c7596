/*
 * Moves data between memory and the IIS interface in units of 1, 2 or 4 bytes, without any delay
 * in board time. A write to BDICNT copies the initial registers to the current ones through load()
 * and arms the channel; serve() then moves units while the request line is up. It is entered from
 * that write and again from iis_request() when the lines may have changed. terminal_count() ends
 * or restarts a run, and serving_, shared by both channels, keeps serve() from being entered
 * twice.
 */
#include "chip/bdma_model.h"

namespace board {

namespace {
constexpr uint32_t ADDR_MASK = 0x0FFFFFFF;

// Step of an address field (bits 29-28): 01 up, 10 down, 00 and 11 fixed.
int32_t step(uint32_t reg, unsigned unit) {
    switch ((reg >> 28) & 3u) {
    case 1: return static_cast<int32_t>(unit);
    case 2: return -static_cast<int32_t>(unit);
    default: return 0;
    }
}
}  // namespace

bdma_model_t::bdma_model_t(bus_t& bus, board_ram_t& ram, const std::array<irq_line_t, CHANNELS>& done)
    : bus_(bus), ram_(ram), done_irq_(done) {
    reset();
}

void bdma_model_t::reset() {
    // Clears the unit and terminal counters too, but leaves the IIS pointer and the interrupt
    // lines connected.
    for (channel_t& c : ch_) c = channel_t{};
    serving_ = false;
}

unsigned bdma_model_t::unit_bytes(const channel_t& c) {
    switch (c.isrc >> 30) {
    case 0: return 1;
    case 1: return 2;
    default: return 4;
    }
}

void bdma_model_t::load(channel_t& c) {
    // The mask strips the unit and step bits: 0x5C100000 loads as 0x0C100000. The initial
    // registers stay as written, so auto-reload can load them again.
    c.csrc = c.isrc & ADDR_MASK;
    c.cdes = c.ides & ADDR_MASK;
    c.ccnt = c.icnt & ICNT_COUNT;
}

bool bdma_model_t::value_at(uint32_t off, uint32_t& v) const {
    v = 0;
    // Offset 0x34 gives channel 1, register 0x14 (BDCDES). An address below BASE wraps to a huge
    // offset and fails the channel check.
    const unsigned n = off / CHANNEL_STRIDE;
    if (n >= CHANNELS) return false;
    const channel_t& c = ch_[n];
    switch (off % CHANNEL_STRIDE) {
    case BDCON: v = c.con; return true;
    case BDISRC: v = c.isrc; return true;
    case BDIDES: v = c.ides; return true;
    case BDICNT: v = c.icnt; return true;
    case BDCSRC: v = c.csrc; return true;
    case BDCDES: v = c.cdes; return true;
    case BDCCNT: v = c.ccnt; return true;
    default: return false;
    }
}

uint32_t bdma_model_t::peek(uint32_t addr, unsigned) const {
    uint32_t v;
    // The result can be ignored because value_at() zeroes v first; unlike read(), a peek reports
    // nothing.
    value_at(addr - BASE, v);
    return v;
}

uint32_t bdma_model_t::read(uint32_t addr, unsigned) {
    uint32_t v;
    if (!value_at(addr - BASE, v)) unmodelled_read(addr);
    return v;
}

void bdma_model_t::write(uint32_t addr, uint32_t value, unsigned) {
    const uint32_t off = addr - BASE;
    const unsigned n = off / CHANNEL_STRIDE;
    if (n >= CHANNELS) {
        unmodelled_write(addr, value);
        return;
    }
    channel_t& c = ch_[n];
    switch (off % CHANNEL_STRIDE) {
    case BDCON: c.con = value; break;
    // In a running transfer the new unit and step bits count from the next unit moved, but the new
    // address waits for the next load().
    case BDISRC: c.isrc = value; break;
    case BDIDES: c.ides = value; break;
    case BDICNT:
        c.icnt = value;
        if (value & ICNT_EN) {
            const uint32_t tdm = c.ides >> 30;
            if ((value >> 30) != QSC_IIS || (tdm != TDM_M2IO && tdm != TDM_IO2M))
                unmodelled_write(addr, value, "a transfer other than between memory and the IIS (the channel waits)");
            load(c);
            c.armed = true;
            // Such a count must not reach serve(), which moves a unit before it checks the count:
            // 3 bytes less a 4-byte word would wrap around.
            if (c.ccnt < unit_bytes(c)) {
                terminal_count(n);
                if (c.armed) {  // auto-reload of an empty count: nothing ever to move
                    c.armed = false;
                    c.icnt &= ~ICNT_EN;
                }
                return;
            }
            // The request line may be up already, so the first units go now instead of waiting for
            // a change.
            serve(n);
        } else {
            c.armed = false;
        }
        break;
    case BDCSRC: case BDCDES: case BDCCNT: break;  // read only
    default: unmodelled_write(addr, value); break;
    }
}

void bdma_model_t::iis_request() {
    for (unsigned n = 0; n < CHANNELS; ++n) serve(n);
}

uint32_t bdma_model_t::mem_read(uint32_t addr, unsigned size) {
    board_ram_t& ram = ram_;
    if (board_ram_t::contains(addr, size)) {
        if (size == 1) return ram.read8(addr);
        if (size == 2) return ram.read16(addr);
        return ram.read32(addr);
    }
    return bus_.read(addr, size);
}

void bdma_model_t::mem_write(uint32_t addr, uint32_t value, unsigned size) {
    board_ram_t& ram = ram_;
    if (board_ram_t::contains(addr, size)) {
        if (size == 1) ram.write8(addr, static_cast<uint8_t>(value));
        else if (size == 2) ram.write16(addr, static_cast<uint16_t>(value));
        else ram.write32(addr, value);
        return;
    }
    bus_.write(addr, value, size);
}

void bdma_model_t::serve(unsigned n) {
    channel_t& c = ch_[n];
    // Writing a unit through the bus can reach the IIS model and come back here by
    // dma_request_changed(). The nested call returns at once, and the loop below tests the line
    // again itself.
    if (!c.armed || (c.icnt >> 30) != QSC_IIS || serving_) return;
    const uint32_t tdm = c.ides >> 30;
    if ((tdm != TDM_M2IO && tdm != TDM_IO2M) || !iis_) return;
    serving_ = true;
    // Each unit needs the request line up; the FIFO bounds how many go in one call.
    while (c.armed && (tdm == TDM_M2IO ? iis_->dma_tx_request() : iis_->dma_rx_request())) {
        const unsigned unit = unit_bytes(c);
        mem_write(c.cdes, mem_read(c.csrc, unit), unit);
        // A downward step is added as a wrapped unsigned number, and the mask brings the sum back
        // to 28 bits.
        c.csrc = (c.csrc + static_cast<uint32_t>(step(c.isrc, unit))) & ADDR_MASK;
        c.cdes = (c.cdes + static_cast<uint32_t>(step(c.ides, unit))) & ADDR_MASK;
        c.ccnt -= unit;
        ++c.units;
        // A remainder smaller than a unit is not moved: 10 bytes in words end after two units.
        // With auto-reload the channel stays armed and the loop goes on in the same call.
        if (c.ccnt < unit) terminal_count(n);
    }
    serving_ = false;
}

void bdma_model_t::terminal_count(unsigned n) {
    channel_t& c = ch_[n];
    ++c.tcs;
    // With BDICNT at 0x40D00008 and word units, the second unit requests the interrupt, and the
    // register then reads 0x40C00008, its enable bit cleared. At 0x40F00008 the count returns to 8
    // instead.
    if (((c.icnt >> 22) & 3u) == 3u) done_irq_[n].request();
    if (c.icnt & ICNT_AUTO_RELOAD) {
        load(c);
        if (c.ccnt < unit_bytes(c)) {
            c.armed = false;
            c.icnt &= ~ICNT_EN;
        }
    } else {
        c.ccnt = 0;
        c.armed = false;
        c.icnt &= ~ICNT_EN;
    }
}

}  // namespace board
