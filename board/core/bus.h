#pragma once
// Address decode from the core to the device models. An access no model claims, and an
// access a model claims but does not model (device_t::unmodelled_read/_write), is reported
// once per address, with the register's name where it is known.
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "device.h"

namespace board {

class bus_t {
public:
    void map(uint32_t base, uint32_t size, device_t* dev);
    uint32_t read(uint32_t addr, unsigned size);
    void write(uint32_t addr, uint32_t value, unsigned size);

    device_t* device_at(uint32_t addr) const;
    // A mapped model's report of an access it does not model.
    void unmodelled(const device_t& dev, uint32_t addr, bool write, uint32_t value, const char* what);
    // Where the one-off reports go (standard error by default); all of them, in order.
    void set_warning_sink(std::function<void(const std::string&)> sink) { warn_ = std::move(sink); }
    const std::vector<std::string>& warnings() const { return warnings_; }

private:
    struct range_t { uint32_t base, size; device_t* dev; };
    void unclaimed(const char* what, uint32_t addr, uint32_t value);
    void report(const char* text);

    std::vector<range_t> ranges_;
    std::set<uint32_t> warned_;
    std::vector<std::string> warnings_;
    std::function<void(const std::string&)> warn_;
};

// The register's datasheet name at addr, or nullptr.
const char* register_name(uint32_t addr);

}  // namespace board
