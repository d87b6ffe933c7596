#pragma once
// The Dynarmic core (arm_core.h): Debian's libdynarmic, a JIT, configured as an ARMv4T. The
// JIT is in a module loaded on the core's first use (arm_jit.h); without it the core does
// not load, and says so.
//
// Board RAM is the JIT's page table: code, loads and stores in RAM run as translated host
// code, in blocks linked to each other. Board time comes from the JIT's own cycle counting,
// one tick an instruction: a run of the JIT is given the ticks until the next board event or
// the run's limit, and ends at the first checked block end past them, where the host takes
// interrupts, sleeps or stops. A fall-through link (arm_block.h) is never where a run ends,
// so that where a run ends never hangs on what the code cache holds: into a translated
// block it jumps on without looking at the ticks, and before one into a block not yet
// translated, which goes back to the dispatcher, the host syncs and leaves the JIT enough
// ticks to pass it. Such a block is translated again without its sync once its target is;
// what throws a block away throws away the sync-less blocks linking into it (arm_link_book.h).
// Returns go through the JIT's return stack buffer, which does not look at the ticks either:
// the JIT's own bl runs only where its return address is translated (and goes with it), so
// that no entry a return can hit sends it back to the dispatcher, and a return is never
// where a run ends; an emulated instruction's block end stays checked (the host halts the
// JIT there when its ticks run out).
//
// The host steps in, at an exact board time, wherever an instruction is one it emulates:
// such a word is handed to the JIT as an SVC, whose call the JIT makes after telling the
// ticks so far (then asking for the ticks left, which lets the host stop the JIT right after
// that instruction). Emulated are
//   - loads and stores that reach a device: each load or store (but stack and literal
//     accesses) is emulated the first time it runs; one that stayed in RAM goes back to the
//     JIT, one that reached a device stays emulated. A device access sees the board time of
//     the start of its block. A plain one (arm_plain_transfer: ldr, str and their byte and
//     halfword forms, always run, no pc) is then handed over otherwise: the JIT sees a
//     branch to the next instruction there, with a call to the host before it that names
//     the instruction. The block ends where the svc ended it, the host makes the access and
//     asks the ticks left in that call as in the svc's, and the JIT goes on through a link
//     that looks at the ticks left rather than through its dispatcher and block lookup;
//   - what the JIT leaves to its host on a core without banked registers: mrs, msr, the
//     exception returns (subs pc, lr, #4; movs pc, lr; ldm {.., pc}^) and the user-bank
//     ldm/stm; the host keeps the banked r8-r14 and the SPSRs;
//   - a conditional flag-setter alone at a block's start whose link would go back to the
//     dispatcher, and a bl whose return address is not translated (read_code());
//   - b . (a wait for an interrupt, or a fatal handler's end) and the coprocessors (none on
//     the board: a fault).
// Unaligned word loads in RAM rotate as on the ARM7TDMI (the JIT sends them to the host).
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/zeroed.h"
#include "hosts/arm/arm_block.h"
#include "hosts/arm/arm_core.h"
#include "hosts/arm/arm_insn.h"
#include "hosts/arm/arm_jit.h"
#include "hosts/arm/arm_link_book.h"

namespace board {

struct arm_dynarmic_debug_t;

class arm_core_dynarmic_t : public arm_core_t, private arm_jit_callbacks_t {
public:
    explicit arm_core_dynarmic_t(board_t& b);
    ~arm_core_dynarmic_t() override;

    bool ready(std::string& error) override;
    bool load(const board_image_t& image) override;
    void run_until(cycles_t t) override;
    uint32_t reg(unsigned i) const override;
    void set_reg(unsigned i, uint32_t value) override;
    void code_changed(uint32_t addr, uint32_t len) override;
    void forget_translations() override { forget_all_code(); }
    void forget_translations(uint32_t addr, uint32_t len) override { forget_code(addr, len); }
    void device_write(uint32_t addr, uint32_t value, unsigned size) override {
        pending_skip_ = NEVER;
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
    void set_observer(arm_observer_t* observer) override;

    // Device accesses from loads and stores the JIT ran itself (they had stayed in RAM
    // before): they see the board time of the JIT's last call to the host. None in the
    // board image.
    uint64_t untimed_device_accesses() const { return untimed_device_accesses_; }
    // How often the run went back to the host for its own sake, and how often the JIT's
    // code was thrown away: what keeps the JIT from running on by itself.
    struct link_counts_t {
        uint64_t syncs = 0;          // syncs before fall-through links, run
        uint64_t flag_setters = 0;   // conditional flag-setters run by the host
        uint64_t retranslated = 0;   // blocks taken out to come back without their sync
        uint64_t cache_clears = 0;   // the whole code cache emptied by the host
        uint64_t cache_lost = 0;     // the JIT emptied its code cache on its own
    };
    const link_counts_t& link_counts() const { return link_counts_; }
    std::string counts_text() const override;

private:
    // ---- the JIT's callbacks ----
    bool read_code(uint32_t addr, uint32_t& word) override;
    uint32_t read(uint32_t addr, unsigned size) override { return untimed_read(addr, size); }
    void write(uint32_t addr, uint32_t value, unsigned size) override { untimed_write(addr, value, size); }
    void interpreter_fallback(uint32_t pc) override;
    void call_svc(uint32_t swi) override;
    void exception_raised(uint32_t pc, const char* what) override;
    void add_ticks(uint64_t ticks) override;
    uint64_t ticks_remaining() override;
    void coprocessor_used() override { coprocessor_used_ = true; }
    uint32_t translating(uint32_t pc) override;

    // ---- the run (arm_core_dynarmic.cpp) ----
    bool fail(const std::string& what);
    void enter_main();
    bool run_core(cycles_t t);
    // What happens at a block boundary before the core goes on: sleep, a polling skip, an
    // interrupt. False when the run stops here.
    bool boundary();
    void take_irq(uint32_t return_pc);
    void stop_core(state_t why, const std::string& report, uint32_t pc);
    void fault(const std::string& what, uint32_t pc);
    // The ticks the JIT may run before the host must look again (0: stop at the next
    // boundary).
    uint64_t ticks_left() const;
    uint64_t step_ticks_remaining();
    // The instruction the JIT handed over as an svc, and a device access made from a call
    // before a branch.
    void handed_over(uint32_t swi);
    void linked_device(uint32_t addr);
    void count_ticks(uint64_t ticks);
    // The word at addr in RAM as the JIT sees it when the host runs it: an SVC (a conditional
    // flag-setter as an svc of its condition, SVC_FLAGS).
    uint32_t code_word(uint32_t addr) const;
    static constexpr uint32_t SVC_FLAGS = 0x0F000001;
    // The svc of any other emulated instruction carries its block's instruction count, and
    // that of a bl the host runs (while its return address is not translated) is told apart.
    static constexpr uint32_t SVC_COUNTED = 0x100000, SVC_CALL = 0x200000, SVC_COUNT = 0xFFFF;
    static bool flags_svc(uint32_t word) { return (word & 0x0FFFFFFF) == SVC_FLAGS && arm_cond(word) < ARM_COND_AL; }
    static bool is_call(uint32_t insn) { return (insn & 0x0F000000) == 0x0B000000 && arm_cond(insn) != ARM_COND_NV; }
    // Whether the instruction at addr is a device access made from a call before a branch.
    bool linked_device_at(uint32_t addr) const {
        return board_ram_t::contains(addr, 4) && site_[(addr - RAM_BASE) / 4] == SITE_DEVICE_LINKED;
    }
    arm_insn_kind_t emulated_kind(uint32_t addr, uint32_t insn) const;
    void forget_code(uint32_t addr, uint32_t len);
    void forget_all_code();
    // Between runs of the JIT: the blocks due to come back without their sync go, or all
    // the code when the code cache may be near full.
    void settle_translations();

    // ---- registers: the banks the JIT does not keep ----
    arm_jit_regs_t& regs() const { return *regs_; }
    uint32_t cpsr() const;
    void set_cpsr(uint32_t value);
    uint32_t& spsr();
    uint32_t user_reg(unsigned r) const;
    void set_user_reg(unsigned r, uint32_t v);

    // ---- emulated instructions (arm_core_dynarmic_emulate.cpp) ----
    void emulate(uint32_t addr, uint32_t insn, arm_insn_kind_t kind);
    bool emulate_device_register(uint32_t addr, uint32_t insn);
    void emulate_memory(uint32_t addr, uint32_t insn);
    void emulate_block_transfer(uint32_t addr, uint32_t insn);
    void emulate_privileged(uint32_t addr, uint32_t insn);
    void emulate_self_loop(uint32_t addr);
    void emulate_flags(uint32_t addr, uint32_t insn);
    void emulate_call(uint32_t addr, uint32_t insn);
    uint32_t operand_reg(unsigned r, uint32_t addr) const;
    void return_from_exception(uint32_t new_pc);
    // A timed access from an emulated instruction: RAM directly, the rest through the bus.
    uint32_t timed_read(uint32_t addr, unsigned size);
    void timed_write(uint32_t addr, uint32_t value, unsigned size);
    uint32_t untimed_read(uint32_t addr, unsigned size);
    void untimed_write(uint32_t addr, uint32_t value, unsigned size);
    uint32_t ram_read(uint32_t addr, unsigned size) const;
    void ram_write(uint32_t addr, uint32_t value, unsigned size);

    // ---- debugging and observing (arm_core_dynarmic_debug.cpp) ----
    // With a debugger's points, a step asked for, or an observer, the core runs instruction
    // by instruction and keeps the course of a run without them: board time, interrupts and
    // device accesses fall at the same instructions, block by block as the JIT would form the
    // blocks.
    struct stepper_t {
        bool emulated = false;   // an emulated instruction ran: the next ask is a run's
        uint64_t ticks = 0;      // the block's ticks so far
        // The block the JIT would have formed, so far: its start and how its conditions go.
        // Inside it the JIT's ticks wait for its end.
        bool in_block = false;
        uint32_t start = 0;
        unsigned count = 0;
        enum { COND_NONE, COND_LEADING, COND_TRAILING } cond_state = COND_NONE;
        uint32_t cond = 0;
        bool cond_passed = true;  // the leading condition, as the block's entry tests it
        // Where the run would stop: the first block end at or past this board time.
        cycles_t until = 0;
        void set_until(uint64_t ticks_left, cycles_t now) { until = ticks_left ? now + ticks_left * CYCLES_PER_INSN : 0; }
    };
    bool debug_serve();
    bool debug_stop_pending() const;
    bool stepping_mode() const;
    void step_run();
    // False when the run stops at this block end.
    bool end_block();
    void sync_block();
    void watch_access(uint32_t addr, unsigned size, bool write);
    void update_page_table();
    void debug_core_stopped(state_t why, uint32_t pc);
    bool breakpoint_at(uint32_t addr) const;
    void debug_stop(arm_stop_t::kind_t kind, uint32_t pc);

    static constexpr unsigned BANKS = 6;  // usr/sys, fiq, irq, svc, abt, und

    zeroed_ptr_t<arm_jit_page_table_t> page_table_;  // fresh pages: only the RAM entries are written
    std::unique_ptr<arm_jit_t> jit_;
    arm_jit_regs_t* regs_ = nullptr;  // the JIT's registers
    bool coprocessor_used_ = false;
    uint8_t* ram_ = nullptr;

    // What each word of RAM is to the JIT: a load or store that stayed in RAM, one that
    // reached a device (emulated), or a plain one that reached a device (emulated from a call
    // before a branch).
    enum : uint8_t { SITE_UNKNOWN, SITE_RAM, SITE_DEVICE, SITE_DEVICE_LINKED };
    zeroed_bytes_t site_;  // fresh pages: SITE_UNKNOWN (0) until learnt
    // What arm_insn_kind() said of the word last seen at an address (addr 0: no word yet;
    // RAM starts well above it).
    struct kind_memo_t {
        uint32_t addr = 0, insn = 0;
        arm_insn_kind_t kind = INSN_PLAIN;
    };
    static constexpr uint32_t KIND_MEMO_SIZE = 1024;
    mutable std::array<kind_memo_t, KIND_MEMO_SIZE> kind_memo_{};

    uint32_t bank_sp_[BANKS] = {}, bank_lr_[BANKS] = {}, spsr_[BANKS] = {};
    uint32_t fiq_r8_r12_[5] = {}, usr_r8_r12_[5] = {};

    cycles_t stop_ = 0;
    // Where a confirmed polling loop may take board time at the next boundary.
    cycles_t pending_skip_ = NEVER;
    int current_source_ = -1;
    // The emulated instruction ran into a device (or, for the first time, stayed in RAM).
    bool touched_device_ = false;
    bool touched_ram_ = false;
    uint64_t untimed_device_accesses_ = 0;
    stepper_t stepper_;
    // The block the JIT is translating, and whether it translates a single step.
    arm_block_former_t former_;
    bool jit_stepping_ = false;
    // What the JIT holds translated, and the start of the block it is translating.
    arm_link_book_t links_;
    uint32_t block_start_ = 0;
    // The word read_code() last gave, for translating() (addr 0: none).
    uint32_t read_addr_ = 0, read_word_ = 0;
    // The instruction count of the block whose emulated instruction just ran (0: none).
    int64_t svc_block_ = 0;
    bool svc_called_ = false;  // and it went elsewhere than past the svc, maybe as a call
    // The JIT's return stack buffer may hold an entry a return must not hit: the return
    // address a call's svc pushed (the JIT halted at its end), or what steps left.
    bool stale_returns_ = false;
    // The most the translations since the code cache was last emptied may take of it.
    uint64_t code_bound_ = 0;
    bool clear_code_ = false;  // the book lost track: all code goes before the next run
    link_counts_t link_counts_;
    // The ticks the JIT has left: what it was last given, less what it has told since.
    int64_t budget_ = 0;
    // A sync before a fall-through link: the ticks the JIT has left there are made to cover
    // at least the rest of its block (0: none pending).
    int64_t sync_min_ = 0;
    std::unique_ptr<arm_dynarmic_debug_t> debug_;
};

}  // namespace board
