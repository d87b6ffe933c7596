#pragma once
// The Unicorn core (arm_core.h): QEMU's translator as Debian's libunicorn 2.0.1 ships it.
// Board RAM is the core's RAM (outside the image's code read-only to the core, its stores
// written by a hook: Unicorn's own store path is slow); the register window and the 8-bit
// devices reach the board's bus. Board time advances by a fixed cost per instruction,
// counted per translated block in a hook at every block; interrupts are taken at block
// boundaries through the vector slots in RAM, as the monitor's vector code would.
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "hosts/arm/arm_core.h"

struct uc_struct;

namespace board {

struct arm_unicorn_debug_t;
struct unicorn_lib_t;

class arm_core_unicorn_t : public arm_core_t {
public:
    explicit arm_core_unicorn_t(board_t& b);
    // Maps the image's zero-filled data as plain RAM of the core, as this host did before
    // (every store there takes Unicorn's slow path): only for the bench's figure of before.
    void map_data_as_plain_ram() { plain_data_ = true; }
    ~arm_core_unicorn_t() override;

    bool load(const board_image_t& image) override;
    void run_until(cycles_t t) override;
    uint32_t reg(unsigned i) const override;
    void set_reg(unsigned i, uint32_t value) override;
    void code_changed(uint32_t addr, uint32_t len) override;
    void forget_translations() override;
    void forget_translations(uint32_t addr, uint32_t len) override;
    void device_write(uint32_t addr, uint32_t value, unsigned size) override {
        pending_skip_ = NEVER;
        quiet_until_ = 0;
        arm_core_t::device_write(addr, value, size);
    }
    void restart() override;

    void set_debugger(arm_debugger_t* debugger) override;
    void debug_request_stop() override;
    bool add_breakpoint(uint32_t addr) override;
    bool remove_breakpoint(uint32_t addr) override;
    bool add_watchpoint(uint32_t addr, uint32_t len, watch_kind_t kind) override;
    bool remove_watchpoint(uint32_t addr, uint32_t len, watch_kind_t kind) override;
    void clear_debug_points() override;

private:
    static void on_block(uc_struct* uc, uint64_t addr, uint32_t size, void* self);
    static void on_intr(uc_struct* uc, uint32_t intno, void* self);
    static bool on_store(uc_struct* uc, int type, uint64_t addr, int size, int64_t value, void* self);
    static uint64_t on_mmio_read(uc_struct* uc, uint64_t offset, unsigned size, void* self);
    static void on_mmio_write(uc_struct* uc, uint64_t offset, unsigned size, uint64_t value, void* self);

    bool fail(const std::string& what);
    void enter_main();
    bool run_core(cycles_t t);
    void block(uint32_t addr, uint32_t size);
    void update_quiet();
    bool branches_to_itself(uint32_t addr, uint32_t size) const;
    void take_irq(uint32_t return_pc);
    void stop_core(state_t why, const std::string& report);
    void resume_after_store(uint32_t store_addr);
    bool stores_to_memory(uint32_t addr, uint32_t size);
    uint8_t learn_block(uint32_t addr, uint32_t size);
    bool block_stores(uint32_t addr, uint32_t size) const;
    void forget_blocks();
    uint32_t read_reg(int id) const;
    void write_reg(int id, uint32_t v);

    // Debugging (arm_core_unicorn_debug.cpp).
    static void on_code(uc_struct* uc, uint64_t addr, uint32_t size, void* self);
    static void on_code_all(uc_struct* uc, uint64_t addr, uint32_t size, void* self);
    static void on_watch(uc_struct* uc, int type, uint64_t addr, int size, int64_t value, void* self);
    // True when the block hook has nothing more to do: the core stops here for the
    // debugger, or the block is the rest of one counted before a stop inside it.
    bool debug_block(uint32_t addr, uint32_t size);
    bool debug_serve();  // true: the debugger ends the run
    void debug_breakpoint(uint32_t addr);
    void debug_instruction(uint32_t addr);
    void debug_stop(const arm_stop_t& stop, bool mid_block);
    void debug_core_stopped(state_t why, uint32_t pc);
    bool breakpoint_at(uint32_t addr) const;
    void update_code_hook();
    void flush_code(uint32_t addr, uint32_t len);

    // The register window and the 8-bit devices, each reaching the bus from its own base.
    struct mmio_region_t { arm_core_unicorn_t* host; uint32_t base; uint32_t size; };
    static constexpr unsigned MMIO_REGIONS = 1 + std::size(EXT_DEVICES);

    bool plain_data_ = false;
    const unicorn_lib_t* lib_ = nullptr;  // set by load()
    uc_struct* uc_ = nullptr;
    uint8_t* ram_ = nullptr;  // board RAM at RAM_BASE
    mmio_region_t regions_[MMIO_REGIONS];
    cycles_t stop_ = 0;
    bool stopping_ = false;
    uint32_t block_addr_ = 0, block_size_ = 0;
    // The block a stop in the block hook left before it ran (NO_PAUSE: none).
    static constexpr uint32_t NO_PAUSE = 0xFFFFFFFF;
    uint32_t paused_at_ = NO_PAUSE;
    // Where a confirmed polling loop may take board time at the next block (NEVER: nowhere).
    cycles_t pending_skip_ = NEVER;
    // Board time before which a block needs only counting (0: look at every block).
    cycles_t quiet_until_ = 0;
    // What the block hook needs to know of the block starting at each word of the image,
    // learnt from its code the first time it runs: whether it stores (polling loops only
    // wait) and whether it is a `b .` (the wait for an interrupt).
    enum : uint8_t { BLOCK_UNKNOWN = 0, BLOCK_KNOWN = 1, BLOCK_STORES = 2, BLOCK_SELF_LOOP = 4 };
    std::vector<uint8_t> block_kinds_;
    std::unordered_map<uint32_t, bool> block_stores_;
    int current_source_ = -1;
    std::unique_ptr<arm_unicorn_debug_t> debug_;  // while a debugger is set
};

}  // namespace board
