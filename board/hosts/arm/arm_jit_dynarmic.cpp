// libtorivel_dynarmic.so: Debian's libdynarmic as the Dynarmic core's JIT (arm_jit.h), an
// ARMv4T with the JIT's cycle counting, linked blocks, its return stack buffer, the host's
// syncs before fall-through links into code not yet translated and every coprocessor slot
// filled.
#include <dynarmic/interface/A32/a32.h>
#include <dynarmic/interface/A32/config.h>
#include <dynarmic/interface/A32/coprocessor.h>

#include <cstdio>
#include <exception>
#include <memory>

#include "hosts/arm/arm_jit.h"

// The two calls of the JIT's IR emitter the translation hook makes (Debian ships the IR
// headers, not all of what they include: jit_ir/ fills in the rest for value.h).
#include "dynarmic/ir/value.h"

namespace Dynarmic::IR {
class IREmitter {
public:
    U32 Imm32(u32 value) const;
};
}  // namespace Dynarmic::IR
namespace Dynarmic::A32 {
class IREmitter : public IR::IREmitter {
public:
    void CallSupervisor(const IR::U32& value);
};
}  // namespace Dynarmic::A32

namespace {

namespace A32 = Dynarmic::A32;
using board::arm_jit_callbacks_t;

static_assert(A32::UserConfig::PAGE_BITS == board::ARM_JIT_PAGE_BITS);
static_assert(A32::UserConfig::NUM_PAGE_TABLE_ENTRIES == board::ARM_JIT_PAGES);

const char* exception_name(A32::Exception e) {
    switch (e) {
    case A32::Exception::UndefinedInstruction: return "undefined instruction";
    case A32::Exception::UnpredictableInstruction: return "unpredictable instruction";
    case A32::Exception::Breakpoint: return "breakpoint";
    case A32::Exception::NoExecuteFault: return "prefetch abort (code outside RAM)";
    default: return "exception";
    }
}

// The JIT's callbacks, handed on.
class callbacks_t final : public A32::UserCallbacks {
public:
    explicit callbacks_t(arm_jit_callbacks_t& to) : to_(to) {}
    std::optional<uint32_t> MemoryReadCode(uint32_t addr) override {
        uint32_t word = 0;
        if (!to_.read_code(addr, word)) return std::nullopt;
        return word;
    }
    uint8_t MemoryRead8(uint32_t addr) override { return static_cast<uint8_t>(to_.read(addr, 1)); }
    uint16_t MemoryRead16(uint32_t addr) override { return static_cast<uint16_t>(to_.read(addr, 2)); }
    uint32_t MemoryRead32(uint32_t addr) override { return to_.read(addr, 4); }
    uint64_t MemoryRead64(uint32_t addr) override { return to_.read(addr, 4) | uint64_t{to_.read(addr + 4, 4)} << 32; }
    void MemoryWrite8(uint32_t addr, uint8_t v) override { to_.write(addr, v, 1); }
    void MemoryWrite16(uint32_t addr, uint16_t v) override { to_.write(addr, v, 2); }
    void MemoryWrite32(uint32_t addr, uint32_t v) override { to_.write(addr, v, 4); }
    void MemoryWrite64(uint32_t addr, uint64_t v) override {
        to_.write(addr, static_cast<uint32_t>(v), 4);
        to_.write(addr + 4, static_cast<uint32_t>(v >> 32), 4);
    }
    void InterpreterFallback(uint32_t pc, size_t) override { to_.interpreter_fallback(pc); }
    void CallSVC(uint32_t swi) override { to_.call_svc(swi); }
    void ExceptionRaised(uint32_t pc, A32::Exception e) override { to_.exception_raised(pc, exception_name(e)); }
    void AddTicks(uint64_t ticks) override { to_.add_ticks(ticks); }
    uint64_t GetTicksRemaining() override { return to_.ticks_remaining(); }
    void PreCodeTranslationHook(bool, uint32_t pc, A32::IREmitter& ir) override {
        if (const uint32_t call = to_.translating(pc)) ir.CallSupervisor(ir.Imm32(call));
    }

private:
    arm_jit_callbacks_t& to_;
};

// A coprocessor slot left empty would abort the whole program: each one tells the host and
// halts the JIT.
class absent_coprocessor_t final : public A32::Coprocessor {
public:
    absent_coprocessor_t(A32::Jit*& jit, arm_jit_callbacks_t& host) : jit_(jit), host_(host) {}
    std::optional<Callback> CompileInternalOperation(bool, unsigned, A32::CoprocReg, A32::CoprocReg, A32::CoprocReg,
                                                     unsigned) override {
        return use();
    }
    CallbackOrAccessOneWord CompileSendOneWord(bool, unsigned, A32::CoprocReg, A32::CoprocReg, unsigned) override {
        return use();
    }
    CallbackOrAccessTwoWords CompileSendTwoWords(bool, unsigned, A32::CoprocReg) override { return use(); }
    CallbackOrAccessOneWord CompileGetOneWord(bool, unsigned, A32::CoprocReg, A32::CoprocReg, unsigned) override {
        return use();
    }
    CallbackOrAccessTwoWords CompileGetTwoWords(bool, unsigned, A32::CoprocReg) override { return use(); }
    std::optional<Callback> CompileLoadWords(bool, bool, A32::CoprocReg, std::optional<uint8_t>) override { return use(); }
    std::optional<Callback> CompileStoreWords(bool, bool, A32::CoprocReg, std::optional<uint8_t>) override { return use(); }

private:
    Callback use() { return Callback{&absent_coprocessor_t::on_use, this}; }
    static uint64_t on_use(void* self, uint32_t, uint32_t) {
        auto& c = *static_cast<absent_coprocessor_t*>(self);
        c.host_.coprocessor_used();
        if (c.jit_) c.jit_->HaltExecution();
        return 0;
    }
    A32::Jit*& jit_;
    arm_jit_callbacks_t& host_;
};

class dynarmic_jit_t final : public board::arm_jit_t {
public:
    explicit dynarmic_jit_t(const board::arm_jit_config_t& c) : callbacks_(*c.callbacks) {
        A32::UserConfig config;
        config.callbacks = &callbacks_;
        config.page_table = c.page_table;
        // ARMv4T: ldr pc and ldm {pc} of an odd address do not switch to Thumb.
        config.arch_version = A32::ArchVersion::v4T;
        config.detect_misaligned_access_via_page_table = static_cast<uint8_t>(c.misaligned_sizes);
        config.enable_cycle_counting = true;
        // Blocks link to each other. A run stops at the first checked block end past its
        // ticks: a direct link, the dispatcher, fast dispatch. The fall-through link that
        // ends a block on a change of condition does not look at the ticks once its target
        // is translated, and the dispatcher it goes back to before then does: while the
        // target is not translated the host syncs its ticks just before such a link
        // (translating()), so that the run never stops there either way. The return stack
        // buffer jumps on without looking, into its entry's block or, where that was not
        // translated when the call ran, back to the dispatcher, which looks: the host keeps
        // every entry the buffer can hit pointing at translated code (arm_core_dynarmic.h), and
        // so a return, like the fast dispatch, is never where a run stops.
        config.optimizations = Dynarmic::all_safe_optimizations;
        if (c.code_cache_size) config.code_cache_size = c.code_cache_size;
        for (auto& slot : config.coprocessors) slot = std::make_shared<absent_coprocessor_t>(raw_, *c.callbacks);
        jit_ = std::make_unique<A32::Jit>(config);
        raw_ = jit_.get();
    }
    void run() override {
        jit_->ClearHalt();
        jit_->Run();
    }
    void step() override { jit_->Step(); }
    void halt() override { jit_->HaltExecution(); }
    bool executing() const override { return jit_->IsExecuting(); }
    board::arm_jit_regs_t& regs() override { return jit_->Regs(); }
    uint32_t cpsr() const override { return jit_->Cpsr(); }
    void set_cpsr(uint32_t value) override { jit_->SetCpsr(value); }
    void invalidate(uint32_t addr, size_t len) override { jit_->InvalidateCacheRange(addr, len); }
    void clear() override { jit_->ClearCache(); }
    // An invalidation of no code (no RAM at 0) resets the buffer as any invalidation does.
    void forget_returns() override { jit_->InvalidateCacheRange(0, 4); }

private:
    callbacks_t callbacks_;
    A32::Jit* raw_ = nullptr;  // for the coprocessor slots
    std::unique_ptr<A32::Jit> jit_;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) board::arm_jit_t* torivel_arm_jit_make(
    uint32_t abi, const board::arm_jit_config_t* config, char* error, size_t error_size) {
    auto say = [&](const char* what) {
        if (error && error_size) std::snprintf(error, error_size, "%s", what);
        return nullptr;
    };
    if (abi != board::ARM_JIT_ABI) return say("the module was built for another version of torivel-sim");
    if (!config || !config->page_table || !config->callbacks) return say("no page table or callbacks");
    try {
        return new dynarmic_jit_t(*config);
    } catch (const std::exception& e) {
        return say(e.what());
    }
}
