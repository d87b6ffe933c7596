#pragma once
// The firmware's own line of execution beside the caller's, for the native host's started
// mode: the body runs only between resume() on the caller's side and yield() on its own, so
// only one side ever runs and a run stays deterministic. Chosen at build time: a thread on
// the PC (firmware_context_thread.cpp), a fiber in the browser (firmware_context_fiber.cpp,
// emscripten's fibers on Asyncify, where there are no threads).
#include <memory>

namespace board {

class firmware_context_t {
public:
    using body_fn_t = void (*)(void* arg);

    firmware_context_t();
    ~firmware_context_t();
    firmware_context_t(const firmware_context_t&) = delete;
    firmware_context_t& operator=(const firmware_context_t&) = delete;

    // Sets the body up; it first runs at the first resume(). Once only.
    void start(body_fn_t body, void* arg);
    bool started() const;
    // The caller's side: the body runs until it yields (or returns: it then never runs again).
    void resume();
    // The body's side: hands control back until the next resume().
    void yield();
    // Ends a started body where it waits: its yield() unwinds it, and it never runs again.
    void end();
    // Whether the code calling this is the body.
    bool in_body() const;

private:
    struct impl_t;
    std::unique_ptr<impl_t> impl_;
};

}  // namespace board
