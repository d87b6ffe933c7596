/*
 * Runs the body on a thread of its own and passes a single turn, body_turn, between it and the
 * caller. Whoever hands the turn over notifies and then waits on the same condition variable until
 * it comes back. The mutex guards the turn, and start() must come before a resume() has any
 * effect.
 */
#include <condition_variable>
#include <mutex>
#include <thread>

#include "hosts/native/firmware_context.h"

namespace board {

namespace {
struct ended_t {};  // unwinds the body's thread at teardown
}  // namespace

struct firmware_context_t::impl_t {
    std::thread thread;
    std::thread::id id;
    std::mutex m;
    std::condition_variable cv;
    bool body_turn = false;
    bool ending = false;
    bool done = false;

    // The lock is dropped before the body runs, because yield() takes the same mutex. A body ended
    // before its first turn is not called at all.
    void run(body_fn_t body, void* arg) {
        {
            std::unique_lock<std::mutex> lk(m);
            cv.wait(lk, [this] { return body_turn; });
        }
        try {
            if (!ending) body(arg);
        } catch (const ended_t&) {
        }
        std::lock_guard<std::mutex> lk(m);
        done = true;
        body_turn = false;
        cv.notify_all();
    }
};

firmware_context_t::firmware_context_t() : impl_(std::make_unique<impl_t>()) {}

firmware_context_t::~firmware_context_t() { end(); }

// Gives the body a last turn with ending set, then joins, so its frames are unwound on return. The
// body must let ended_t through: yielding again after swallowing it would leave the join waiting.
void firmware_context_t::end() {
    impl_t& c = *impl_;
    if (!c.thread.joinable()) return;
    {
        std::lock_guard<std::mutex> lk(c.m);
        c.ending = true;
        c.body_turn = true;
    }
    c.cv.notify_all();
    c.thread.join();
}

void firmware_context_t::start(body_fn_t body, void* arg) {
    impl_t& c = *impl_;
    if (c.thread.joinable()) return;
    std::lock_guard<std::mutex> lk(c.m);  // the thread waits for its first turn until id is set
    c.thread = std::thread([&c, body, arg] { c.run(body, arg); });
    c.id = c.thread.get_id();
}

bool firmware_context_t::started() const { return impl_->thread.joinable(); }

void firmware_context_t::resume() {
    impl_t& c = *impl_;
    std::unique_lock<std::mutex> lk(c.m);
    // A finished body cannot give the turn back, so waiting for it would not end.
    if (!c.thread.joinable() || c.done) return;
    c.body_turn = true;
    c.cv.notify_all();
    c.cv.wait(lk, [&c] { return !c.body_turn; });
}

void firmware_context_t::yield() {
    impl_t& c = *impl_;
    std::unique_lock<std::mutex> lk(c.m);
    c.body_turn = false;
    c.cv.notify_all();
    // Waiting releases the mutex, which lets the caller's resume() go on.
    c.cv.wait(lk, [&c] { return c.body_turn; });
    if (c.ending) throw ended_t{};
}

bool firmware_context_t::in_body() const {
    return impl_->thread.joinable() && std::this_thread::get_id() == impl_->id;
}

}  // namespace board
