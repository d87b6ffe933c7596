#include <emscripten/fiber.h>

#include <cstdint>
#include <vector>

#include "hosts/native/firmware_context.h"

namespace board {

namespace {
struct ended_t {};  // unwinds the body's fiber at teardown

// The body runs the firmware and the board model's events under it: a deep stack, and
// Asyncify keeps every frame's locals while the fiber is swapped out.
constexpr size_t C_STACK_BYTES = 1 << 20;
constexpr size_t ASYNCIFY_STACK_BYTES = 256 << 10;
}  // namespace

struct firmware_context_t::impl_t {
    emscripten_fiber_t caller{}, fiber{};
    std::vector<char> caller_asyncify = std::vector<char>(ASYNCIFY_STACK_BYTES);
    std::vector<char> fiber_asyncify = std::vector<char>(ASYNCIFY_STACK_BYTES);
    std::vector<char> fiber_stack = std::vector<char>(C_STACK_BYTES + 16);
    body_fn_t body = nullptr;
    void* arg = nullptr;
    bool started = false;
    bool inside = false;
    bool ending = false;
    bool done = false;

    static void entry(void* self) {
        impl_t& c = *static_cast<impl_t*>(self);
        try {
            if (!c.ending) c.body(c.arg);
        } catch (const ended_t&) {
        }
        c.done = true;
        c.inside = false;
        // A fiber's entry must not return: hand control back for good.
        emscripten_fiber_swap(&c.fiber, &c.caller);
    }
};

firmware_context_t::firmware_context_t() : impl_(std::make_unique<impl_t>()) {}

firmware_context_t::~firmware_context_t() { end(); }

void firmware_context_t::end() {
    impl_t& c = *impl_;
    if (!c.started || c.done) return;
    c.ending = true;
    resume();
}

void firmware_context_t::start(body_fn_t body, void* arg) {
    impl_t& c = *impl_;
    if (c.started) return;
    c.started = true;
    c.body = body;
    c.arg = arg;
    emscripten_fiber_init_from_current_context(&c.caller, c.caller_asyncify.data(), c.caller_asyncify.size());
    // The fiber's stack must be 16-byte aligned at both ends.
    char* base = c.fiber_stack.data();
    char* aligned = base + ((16 - reinterpret_cast<uintptr_t>(base) % 16) % 16);
    emscripten_fiber_init(&c.fiber, &impl_t::entry, &c, aligned, C_STACK_BYTES, c.fiber_asyncify.data(),
                          c.fiber_asyncify.size());
}

bool firmware_context_t::started() const { return impl_->started; }

void firmware_context_t::resume() {
    impl_t& c = *impl_;
    if (!c.started || c.done || c.inside) return;
    c.inside = true;
    emscripten_fiber_swap(&c.caller, &c.fiber);
}

void firmware_context_t::yield() {
    impl_t& c = *impl_;
    c.inside = false;
    emscripten_fiber_swap(&c.fiber, &c.caller);
    c.inside = true;
    if (c.ending) throw ended_t{};
}

bool firmware_context_t::in_body() const { return impl_->inside; }

}  // namespace board
