#pragma once
// The JIT under the Dynarmic core, as the core sees it: an ARMv4T that runs from a page
// table of host memory and calls its host back for everything else. Dynarmic (and the LLVM
// it links) lives in a module of its own, libtorivel_dynarmic.so (arm_jit_dynarmic.cpp),
// loaded only when the Dynarmic core runs (arm_jit_module.h): the PC build and the Unicorn
// core never map it. This header is all the two sides share; the module needs nothing of the
// board.
#include <array>
#include <cstddef>
#include <cstdint>

namespace board {

// Raised when this interface changes: a module built for another one is refused.
constexpr uint32_t ARM_JIT_ABI = 3;

constexpr unsigned ARM_JIT_PAGE_BITS = 12;
constexpr size_t ARM_JIT_PAGES = size_t{1} << (32 - ARM_JIT_PAGE_BITS);
// Host memory behind each 4 KiB page of the core's address space; nullptr: the callbacks.
using arm_jit_page_table_t = std::array<uint8_t*, ARM_JIT_PAGES>;
using arm_jit_regs_t = std::array<uint32_t, 16>;

// What the JIT asks of its host.
class arm_jit_callbacks_t {
public:
    // The instruction word at addr; false: no code there (a prefetch abort).
    virtual bool read_code(uint32_t addr, uint32_t& word) = 0;
    // Loads and stores outside the page table (and the unaligned ones), size 1, 2 or 4.
    virtual uint32_t read(uint32_t addr, unsigned size) = 0;
    virtual void write(uint32_t addr, uint32_t value, unsigned size) = 0;
    // An instruction the JIT does not translate.
    virtual void interpreter_fallback(uint32_t pc) = 0;
    // svc: PC is already past it.
    virtual void call_svc(uint32_t swi) = 0;
    // An undefined or unpredictable instruction, a breakpoint, code outside the page table.
    virtual void exception_raised(uint32_t pc, const char* what) = 0;
    // The instructions run since the last call, and how many more the JIT may run.
    virtual void add_ticks(uint64_t ticks) = 0;
    virtual uint64_t ticks_remaining() = 0;
    // A coprocessor instruction ran (the JIT is halted at its block's end).
    virtual void coprocessor_used() = 0;
    // The JIT is about to translate the instruction at pc, in a block of its own or the one
    // it is translating. Not 0: a call to the host goes in first, at run time an svc of the
    // returned number, which call_svc() gets after add_ticks() and before ticks_remaining().
    virtual uint32_t translating(uint32_t pc) = 0;

protected:
    ~arm_jit_callbacks_t() = default;
};

// The host's own svc numbers in the JIT's calls: a sync before a fall-through link (the low
// 16 bits carry a count), and a device access the host makes before a branch (the low 21 bits
// carry the word's index in RAM, the 3 above them how many instructions of its block come
// before it, ARM_JIT_DEVICE_BEFORE_MAX for that many or more).
constexpr uint32_t ARM_JIT_SYNC_SVC = 0x5C0000;
constexpr uint32_t ARM_JIT_SYNC_MASK = 0xFF0000;
constexpr uint32_t ARM_JIT_DEVICE_SVC = 0x5D000000;
constexpr uint32_t ARM_JIT_CALL_MASK = 0xFF000000;
constexpr unsigned ARM_JIT_DEVICE_INDEX_BITS = 21;
constexpr uint32_t ARM_JIT_DEVICE_BEFORE_MAX = 7;

struct arm_jit_config_t {
    arm_jit_page_table_t* page_table = nullptr;
    arm_jit_callbacks_t* callbacks = nullptr;
    size_t code_cache_size = 0;
    // Word (32) and halfword (16) accesses that are not aligned go to the callbacks.
    unsigned misaligned_sizes = 0;
};

class arm_jit_t {
public:
    virtual ~arm_jit_t() = default;
    // Runs until the ticks run out or halt() (both at a block's end).
    virtual void run() = 0;
    // One instruction.
    virtual void step() = 0;
    virtual void halt() = 0;
    virtual bool executing() const = 0;
    // The same array for the JIT's whole life.
    virtual arm_jit_regs_t& regs() = 0;
    virtual uint32_t cpsr() const = 0;
    virtual void set_cpsr(uint32_t value) = 0;
    // Code translated from [addr, addr + len) goes (its space in the code cache stays taken).
    virtual void invalidate(uint32_t addr, size_t len) = 0;
    // All translated code goes, and the code cache is empty again.
    virtual void clear() = 0;
    // The return stack buffer forgets what it holds.
    virtual void forget_returns() = 0;
};

// The module's one entry point: a new JIT, or nullptr with why in error (a NUL-terminated
// text of at most error_size bytes).
using arm_jit_make_fn = arm_jit_t* (*)(uint32_t abi, const arm_jit_config_t* config, char* error, size_t error_size);
constexpr const char* ARM_JIT_MAKE_SYMBOL = "torivel_arm_jit_make";
constexpr const char* ARM_JIT_MODULE_FILE = "libtorivel_dynarmic.so";

}  // namespace board
