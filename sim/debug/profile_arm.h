#pragma once
// The ARM host's profile (profile.h): instructions and busy board time per function of the
// board image's symbols, attributed block by block.
#include <cstdint>
#include <string>
#include <vector>

#include "debug/profile.h"
#include "hosts/arm/arm_host.h"

namespace sim {

class profile_arm_t : public board::arm_observer_t {
public:
    profile_arm_t(const board::arm_host_t& host, const board::board_t& b, std::string image);
    void on_block(uint32_t addr) override;
    void on_irq(int, uint32_t, uint32_t) override {}
    profile_report_t report() const;

private:
    void settle();
    int function_of(uint32_t addr) const;

    const board::arm_host_t& host_;
    const board::board_t& board_;
    std::string image_;
    std::vector<profile_row_t> rows_;  // one per symbol, then "(outside every symbol)"
    std::vector<uint32_t> starts_;
    // The function of each instruction word of the image window: the lookup a block costs.
    std::vector<int16_t> word_fn_;
    int current_;  // the function of the block the core is in
    cycles_t start_, last_time_;
    uint64_t last_insns_;
    cycles_t last_idle_, start_idle_;
    uint64_t start_insns_;
};

}  // namespace sim
