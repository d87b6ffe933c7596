/*
 * Builds the two-level page table that the header's decode walks, and words the reports for
 * accesses that no model handles. map files a range under each 4 KiB page it touches, and gives
 * the device the bus pointer through which it later reports. unclaimed and unmodelled share
 * warned_, so an address is reported once in total, whichever of them, read or write, comes first.
 * Both end in report, which keeps the text before passing it on.
 */
#include "core/bus.h"

#include <algorithm>
#include <cstdio>

namespace board {

void bus_t::map(uint32_t base, uint32_t size, device_t* dev) {
    if (size == 0) return;
    const cell_t range{base, size, dev, NONE};
    // Summed in 64 bits and clipped: base 0xFFFFF000 with size 0x2000 would end at 0x100000FFF, so
    // last becomes 0xFFFFFFFF and the loop stops at page 0xFFFFF, inside the directory.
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
        // Only after the link is written, since link may point into more_ and growing the vector
        // would leave it dangling.
        more_.push_back(range);
    }
    dev->bus_ = this;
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
    report(buf);
}

void bus_t::unmodelled(const device_t& dev, uint32_t addr, bool write, uint32_t value, const char* what) {
    if (!warned_.insert(addr).second) return;
    // The datasheet's name, or the model's name and the offset from where it is mapped.
    char name[64];
    if (const char* reg = register_name(addr)) {
        std::snprintf(name, sizeof name, "%s", reg);
    } else {
        // The range of this model that holds the address: the page's first, or one after it.
        uint32_t base = addr;
        // If no range of dev matches, base stays addr and the name ends in +0x0.
        if (const page_table_t* table = directory_[addr >> (PAGE_BITS + TABLE_BITS)].get())
            for (const cell_t* c = &(*table)[(addr >> PAGE_BITS) & (TABLE_SIZE - 1)]; c;
                 c = c->next == NONE ? nullptr : &more_[c->next])
                if (c->dev == &dev && addr - c->base < c->size) base = c->base;
        std::snprintf(name, sizeof name, "%s+0x%X", dev.name(), addr - base);
    }
    char buf[224];
    if (write)
        std::snprintf(buf, sizeof buf, "board: %s: unmodelled write of 0x%X to 0x%08X (%s)%s%s", dev.name(), value,
                      addr, name, what ? ": " : "", what ? what : "");
    else
        std::snprintf(buf, sizeof buf, "board: %s: unmodelled read of 0x%08X (%s)", dev.name(), addr, name);
    report(buf);
}

void bus_t::report(const char* text) {
    warnings_.push_back(text);
    if (warn_) warn_(text);
    else std::fprintf(stderr, "%s\n", text);
}

}  // namespace board
