#pragma once
// Address decode from the core to the device models. An access no model claims, and an
// access a model claims but does not model (device_t::unmodelled_read/_write), is reported
// once per address, with the register's name where it is known.
//
// Decode is a two-level page table over the 32-bit space in 4 KiB pages: a directory of
// 4 MiB blocks, each with a table of its pages made when something is mapped there. A page
// holds the first range that touches it and links to any others in the order they were
// mapped; each is checked for the address itself, so a device smaller than a page claims
// only its own registers. An access allocates nothing; only the first report for an address
// does. The latest addresses decoded are remembered, so a register read again and again costs
// one compare.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/device.h"

namespace board {

class bus_t {
public:
    bus_t() { hot_refill(); }
    // Where ranges overlap, the one mapped first claims the address.
    void map(uint32_t base, uint32_t size, device_t* dev);
    uint32_t read(uint32_t addr, unsigned size) {
        if (device_t* d = device_at(addr)) return d->read(addr, size);
        unclaimed(false, addr, 0);
        return 0;
    }
    void write(uint32_t addr, uint32_t value, unsigned size) {
        if (device_t* d = device_at(addr)) return d->write(addr, value, size);
        unclaimed(true, addr, value);
    }

    // A debugger's look at a register (device_t::peek): false where no model claims addr.
    // The decode goes around the remembered decodes, so a look leaves the bus as it was.
    bool peek(uint32_t addr, unsigned size, uint32_t& value) const {
        const device_t* d = decode(addr);
        if (!d) return false;
        value = d->peek(addr, size);
        return true;
    }
    bool claims(uint32_t addr) const { return decode(addr) != nullptr; }

    device_t* device_at(uint32_t addr) const {
        hot_t& h = hot_[(addr >> 2) & (HOT_ENTRIES - 1)];
        if (h.addr != addr) h = {addr, decode(addr)};
        return h.dev;
    }
    // A mapped model's report of an access it does not model.
    void unmodelled(const device_t& dev, uint32_t addr, bool write, uint32_t value, const char* what);
    // Where the one-off reports go (standard error by default); all of them, in order.
    void set_warning_sink(std::function<void(const std::string&)> sink) { warn_ = std::move(sink); }
    const std::vector<std::string>& warnings() const { return warnings_; }

private:
    static constexpr unsigned PAGE_BITS = 12;   // 4 KiB pages
    static constexpr unsigned TABLE_BITS = 10;  // 1024 pages to a table: 4 MiB
    static constexpr uint32_t TABLE_SIZE = 1u << TABLE_BITS;
    static constexpr uint32_t NONE = UINT32_MAX;
    // One range as seen from one page, and the next range touching that page (in more_).
    // An empty cell has size 0: no address falls in it.
    struct cell_t {
        uint32_t base = 0, size = 0;
        device_t* dev = nullptr;
        uint32_t next = NONE;
    };
    using page_table_t = std::array<cell_t, TABLE_SIZE>;  // the first range of each page
    // The latest address decoded in each set of words a multiple of HOT_ENTRIES words apart,
    // and where it went: a polling loop's registers take one compare. Every entry always
    // holds a true decode (map() redoes them all).
    static constexpr unsigned HOT_ENTRIES = 64;
    struct hot_t {
        uint32_t addr;
        device_t* dev;
    };
    void hot_refill();

    void unclaimed(bool write, uint32_t addr, uint32_t value);
    void report(const char* text);
    // The walk through the page table that device_at remembers.
    device_t* decode(uint32_t addr) const {
        const page_table_t* table = directory_[addr >> (PAGE_BITS + TABLE_BITS)].get();
        if (!table) return nullptr;
        const cell_t* c = &(*table)[(addr >> PAGE_BITS) & (TABLE_SIZE - 1)];
        for (;;) {
            if (addr - c->base < c->size) return c->dev;
            if (c->next == NONE) return nullptr;
            c = &more_[c->next];
        }
    }

    std::array<std::unique_ptr<page_table_t>, 1u << (32 - PAGE_BITS - TABLE_BITS)> directory_;
    std::vector<cell_t> more_;  // the second and later ranges of pages shared by several
    mutable std::array<hot_t, HOT_ENTRIES> hot_ = {};  // hot_refill() in the constructor
    std::set<uint32_t> warned_;
    std::vector<std::string> warnings_;
    std::function<void(const std::string&)> warn_;
};

// The register's datasheet name at addr, or nullptr.
const char* register_name(uint32_t addr);

}  // namespace board
