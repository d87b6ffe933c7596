#include "bus.h"

#include <algorithm>
#include <cstdio>

namespace board {

void bus_t::map(uint32_t base, uint32_t size, device_t* dev) {
    if (size == 0) return;
    const cell_t range{base, size, dev, NONE};
    const uint64_t last = std::min<uint64_t>(uint64_t{base} + size - 1, UINT32_MAX);
    for (uint64_t page = base >> PAGE_BITS; page <= last >> PAGE_BITS; ++page) {
        std::unique_ptr<page_table_t>& table = directory_[page >> TABLE_BITS];
        if (!table) table = std::make_unique<page_table_t>();
        cell_t& first = (*table)[page & (TABLE_SIZE - 1)];
        if (first.size == 0) {
            first = range;
            continue;
        }
        // Linked at the end of the page's list: an earlier range keeps its claim.
        uint32_t* link = &first.next;
        while (*link != NONE) link = &more_[*link].next;
        *link = static_cast<uint32_t>(more_.size());
        more_.push_back(range);
    }
}

void bus_t::unclaimed(bool write, uint32_t addr, uint32_t value) {
    if (!warned_.insert(addr).second) return;
    char buf[160];
    const char* name = register_name(addr);
    if (write)
        std::snprintf(buf, sizeof buf, "board: unmodelled write of 0x%X to 0x%08X%s%s%s", value, addr,
                      name ? " (" : "", name ? name : "", name ? ")" : "");
    else
        std::snprintf(buf, sizeof buf, "board: unmodelled read of 0x%08X%s%s%s", addr,
                      name ? " (" : "", name ? name : "", name ? ")" : "");
    warnings_.push_back(buf);
    if (warn_) warn_(buf);
    else std::fprintf(stderr, "%s\n", buf);
}

}  // namespace board
