#pragma once
// The ARM host: the board image (torivel.bin, built for the ARM7TDMI) runs on an emulated
// ARMv4T core against the same board model the native host drives. Board RAM is the core's
// RAM (outside the image read-only to the core, its stores written by a hook: Unicorn's own
// store path is slow); the register window and the 8-bit devices reach the board's bus.
// Board time advances by a fixed cost per instruction, counted per translated block;
// interrupts are taken at block boundaries through the vector slots in RAM, as the
// monitor's vector code would.
//
//   board::board_t b;
//   board::arm_host_t host(b);
//   if (!host.load_file("build/arm/torivel.bin")) ... host.error() ...
//   host.run_until(board::s_to_cycles(1));   // may be called again to continue
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "board.h"
#include "hosts/arm/arm_debug.h"
#include "hosts/board_image.h"
#include "hosts/host.h"
#include "hosts/host_core.h"

struct uc_struct;

namespace board {

struct arm_debug_state_t;

class arm_host_t : public host_t {
public:
    // Where the monitor loads the image and enters it.
    static constexpr uint32_t LOAD_ADDR = IMAGE_BASE;
    // The image must end below the first preloaded sound.
    static constexpr uint32_t LOAD_LIMIT = IMAGE_LIMIT;
    // Stacks as the monitor leaves them: supervisor mode and IRQ mode, below the vector slots.
    static constexpr uint32_t SVC_SP = SVC_STACK_TOP;
    static constexpr uint32_t IRQ_SP = IRQ_STACK_TOP;
    static constexpr uint32_t SLOT_BASE = VECTOR_SLOT_BASE;
    // Where main returns to: a branch to itself in the monitor's area, below the image.
    static constexpr uint32_t RETURN_ADDR = MONITOR_RETURN_ADDR;
    // Board time one instruction stands for (an average over loads, stores and branches
    // from uncached RAM, and register accesses).
    static constexpr cycles_t CYCLES_PER_INSN = 2;

    enum state_t { NOT_LOADED, RUNNING, HALTED, RETURNED, FAULTED };

    explicit arm_host_t(board_t& b);
    ~arm_host_t();
    arm_host_t(const arm_host_t&) = delete;
    arm_host_t& operator=(const arm_host_t&) = delete;

    // Places the raw image at LOAD_ADDR and sets the core up as the monitor enters main.
    // False (and error() says why) when the file cannot be read, is empty or too large,
    // or the core cannot be set up.
    // An ELF (its loadable segments, its entry) or a raw image; refused (error()) before
    // anything is loaded when it is not ARM, is truncated or lies outside the image window.
    bool load_file(const std::string& path);
    bool load(const std::vector<uint8_t>& file);
    bool load(const board_image_t& image);
    const board_image_t& image() const { return image_; }
    // r0..pc and CPSR, for reports.
    std::string registers_text() const;
    const std::string& error() const { return error_; }

    // Runs the core until board time t. After a halt, a return from main or a fault the
    // core stays where it is and only the peripherals go on to t.
    void run_until(cycles_t t) override;

    state_t state() const { return state_; }
    // Why the core stopped: the fatal handler's interrupt, a return from main, a fault.
    const std::string& halt_report() const override { return halt_report_; }
    bool stopped_fatally() const override { return state_ == HALTED || state_ == FAULTED; }

    uint64_t interrupts_taken() const override { return irqs_; }
    // Interrupts taken, per source (INTPND bit numbers).
    uint64_t interrupts_taken(int source) const;
    uint64_t instructions() const { return insns_; }
    // Board time the core spent in IDLE (CLKCON), waiting for an interrupt: the rest of the
    // run is the firmware's CPU load.
    cycles_t idle_cycles() const { return idle_cycles_; }
    uint32_t reg_pc() const;
    uint32_t reg_cpsr() const;

    // ---- run observers (profile, trace): they see blocks and interrupts, change nothing ----
    void set_observer(arm_observer_t* observer) { observer_ = observer; }

    // ---- debugging (arm_host_debug.cpp) ----
    // The debugger is told of every stop (arm_debug.h); nullptr: none, every point cleared.
    void set_debugger(arm_debugger_t* debugger);
    // Stop at the next block boundary and tell the debugger (callable from its poll()).
    void debug_request_stop();
    // r0..r15, then CPSR.
    static constexpr unsigned DEBUG_REGS = 17;
    uint32_t debug_reg(unsigned i) const;
    bool debug_set_reg(unsigned i, uint32_t value);
    // Board RAM only: the registers' side effects would change the run. False when a byte
    // lies outside it.
    bool debug_read(uint32_t addr, uint8_t* out, uint32_t n) const;
    bool debug_write(uint32_t addr, const uint8_t* in, uint32_t n);
    static constexpr unsigned MAX_BREAKPOINTS = 64;
    static constexpr unsigned MAX_WATCHPOINTS = 16;
    static constexpr uint32_t MAX_WATCH_LEN = 4096;
    // False when the table is full, the address is not in RAM, or (remove) no such point.
    bool add_breakpoint(uint32_t addr);
    bool remove_breakpoint(uint32_t addr);
    bool add_watchpoint(uint32_t addr, uint32_t len, watch_kind_t kind);
    bool remove_watchpoint(uint32_t addr, uint32_t len, watch_kind_t kind);
    void clear_debug_points();

private:
    static void on_block(uc_struct* uc, uint64_t addr, uint32_t size, void* self);
    static void on_intr(uc_struct* uc, uint32_t intno, void* self);
    static bool on_store(uc_struct* uc, int type, uint64_t addr, int size, int64_t value, void* self);
    static uint64_t on_mmio_read(uc_struct* uc, uint64_t offset, unsigned size, void* self);
    static void on_mmio_write(uc_struct* uc, uint64_t offset, unsigned size, uint64_t value, void* self);

    bool fail(const std::string& what);
    void block(uint32_t addr, uint32_t size);
    bool branches_to_itself(uint32_t addr, uint32_t size) const;
    void take_irq(uint32_t return_pc);
    void stop_core(state_t why, const std::string& report);
    void resume_after_store(uint32_t store_addr);
    bool stores_to_memory(uint32_t addr, uint32_t size);
    uint32_t read_reg(int id) const;
    void write_reg(int id, uint32_t v);

    // Debugging (arm_host_debug.cpp).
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
    struct mmio_region_t { arm_host_t* host; uint32_t base; uint32_t size; };
    static constexpr unsigned MMIO_REGIONS = 1 + std::size(EXT_DEVICES);

    board_t& board_;
    host_core_t core_;
    uc_struct* uc_ = nullptr;
    uint8_t* ram_ = nullptr;  // board RAM at RAM_BASE
    mmio_region_t regions_[MMIO_REGIONS];
    state_t state_ = NOT_LOADED;
    board_image_t image_;
    std::string error_;
    std::string halt_report_;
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
    // Whether each word of the image starts a block that stores (polling loops only wait).
    enum : uint8_t { STORES_UNKNOWN, STORES_NO, STORES_YES };
    std::vector<uint8_t> store_flags_;
    std::unordered_map<uint32_t, bool> block_stores_;
    int current_source_ = -1;
    uint64_t irqs_ = 0;
    uint64_t irqs_by_source_[INT_SOURCES] = {};
    uint64_t insns_ = 0;
    cycles_t idle_cycles_ = 0;
    arm_observer_t* observer_ = nullptr;
    std::unique_ptr<arm_debug_state_t> debug_;  // while a debugger is set
};

}  // namespace board
