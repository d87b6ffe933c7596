#include "bus.h"

#include <cstdio>

namespace board {

void bus_t::map(uint32_t base, uint32_t size, device_t* dev) {
    ranges_.push_back({base, size, dev});
    dev->bus_ = this;
}

device_t* bus_t::device_at(uint32_t addr) const {
    for (const range_t& r : ranges_)
        if (addr >= r.base && addr - r.base < r.size) return r.dev;
    return nullptr;
}

uint32_t bus_t::read(uint32_t addr, unsigned size) {
    if (device_t* d = device_at(addr)) return d->read(addr, size);
    unclaimed("read", addr, 0);
    return 0;
}

void bus_t::write(uint32_t addr, uint32_t value, unsigned size) {
    if (device_t* d = device_at(addr)) return d->write(addr, value, size);
    unclaimed("write", addr, value);
}

void bus_t::unclaimed(const char* what, uint32_t addr, uint32_t value) {
    if (!warned_.insert(addr).second) return;
    char buf[160];
    const char* name = register_name(addr);
    if (std::string(what) == "write")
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
        uint32_t base = addr;
        for (const range_t& r : ranges_)
            if (r.dev == &dev && addr >= r.base && addr - r.base < r.size) base = r.base;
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
