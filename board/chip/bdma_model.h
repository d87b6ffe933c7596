#pragma once
// Bridge DMA channels 0 and 1 (BDCONn, BDISRCn, BDIDESn, BDICNTn and the current-value
// registers BDCSRCn, BDCDESn, BDCCNTn, channel 1 at +0x20).
//
// The fields that matter:
//  - BDISRC: bits 31-30 unit (00 byte, 01 half-word, 10 word), 29-28 source address
//    (01 increment, 10 decrement, 00 or 11 fixed), 27-0 source address;
//  - BDIDES: bits 31-30 direction (01 memory to peripheral, 10 peripheral to memory),
//    29-28 destination address (as above), 27-0 destination address;
//  - BDICNT: bits 31-30 request source (01 the IIS interface), 23-22 interrupt (11 at the
//    terminal count), 21 auto-reload, 20 enable, 19-0 byte count.
// Writing BDICNT with the enable bit loads the current registers from the initial ones and
// arms the channel. An armed channel on the IIS moves one unit per request while the IIS
// request line is up (transmit: room in the FIFO; receive: data in it), at once, through the
// bus. When the count runs out it raises the end interrupt if asked for, then reloads and goes
// on (auto-reload) or disarms, clearing the enable bit. A count below one unit ends at once.
// Other request sources (external DREQ, UART, SIO) are not modelled: such a channel waits.
// Not modelled either: BDCON's status and command bits (stored), transfers between two
// peripherals or two memory areas.
#include <array>
#include <cstdint>

#include "core/bus.h"
#include "core/device.h"
#include "core/memory_map.h"
#include "core/ram.h"
#include "core/signals.h"

namespace board {

class bdma_model_t : public device_t, public dma_server_t {
public:
    static constexpr uint32_t BASE = BDMA_BASE;
    static constexpr uint32_t SIZE = 0x40;
    static constexpr unsigned CHANNELS = 2;
    static constexpr uint32_t CHANNEL_STRIDE = 0x20;

    // Register offsets inside a channel.
    enum : uint32_t {
        BDCON = 0x00, BDISRC = 0x04, BDIDES = 0x08, BDICNT = 0x0C,
        BDCSRC = 0x10, BDCDES = 0x14, BDCCNT = 0x18,
    };
    static constexpr uint32_t ICNT_COUNT = 0xFFFFF, ICNT_EN = 1u << 20, ICNT_AUTO_RELOAD = 1u << 21;
    static constexpr uint32_t QSC_IIS = 1;
    static constexpr uint32_t TDM_M2IO = 1, TDM_IO2M = 2;

    // done: each channel's end-of-count interrupt line, channel 0 first.
    bdma_model_t(bus_t& bus, board_ram_t& ram, const std::array<irq_line_t, CHANNELS>& done);
    // The IIS interface's request lines.
    void connect_iis(const dma_requester_t* iis) { iis_ = iis; }
    const char* name() const override { return "bdma"; }
    uint32_t read(uint32_t addr, unsigned size) override;
    void write(uint32_t addr, uint32_t value, unsigned size) override;
    void reset() override;
    uint32_t peek(uint32_t addr, unsigned size) const override;

    // The IIS interface's request lines may have changed.
    void dma_request_changed() override { iis_request(); }
    void iis_request();

    // Test-bench face.
    bool armed(unsigned ch) const { return ch_[ch].armed; }
    uint32_t remaining(unsigned ch) const { return ch_[ch].ccnt; }
    uint64_t units_moved(unsigned ch) const { return ch_[ch].units; }
    uint64_t terminal_counts(unsigned ch) const { return ch_[ch].tcs; }

private:
    struct channel_t {
        uint32_t con = 0, isrc = 0, ides = 0, icnt = 0;
        uint32_t csrc = 0, cdes = 0, ccnt = 0;
        bool armed = false;
        uint64_t units = 0, tcs = 0;
    };
    // The register's value, shared by read and peek; false for an offset with no register.
    bool value_at(uint32_t off, uint32_t& v) const;
    static unsigned unit_bytes(const channel_t& c);
    void load(channel_t& c);
    void serve(unsigned ch);
    void terminal_count(unsigned ch);
    uint32_t mem_read(uint32_t addr, unsigned size);
    void mem_write(uint32_t addr, uint32_t value, unsigned size);

    bus_t& bus_;
    board_ram_t& ram_;
    std::array<irq_line_t, CHANNELS> done_irq_;
    const dma_requester_t* iis_ = nullptr;
    channel_t ch_[CHANNELS];
    bool serving_ = false;
};

}  // namespace board
